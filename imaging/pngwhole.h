// The PNG reader's fast path (pngwhole.cpp), for png.cpp.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "imaging.h"

namespace imaging {

struct FreeBytes {
    void operator()(unsigned char *p) const { std::free(p); }
};

// Bytes taken from an input.  Grown by realloc and never cleared, so that a
// large file costs the pages its bytes fill and no copy (the C library moves
// large blocks by remapping them).
class HeldBytes {
public:
    const unsigned char *data() const { return data_.get(); }
    unsigned char *data() { return data_.get(); }
    std::size_t size() const { return size_; }
    // Room for capacity bytes in all; false when there is no memory for it.
    bool Reserve(std::size_t capacity);
    // Up to capacity - size more from input; 0 at its end.
    std::size_t ReadMore(ByteInput &input);
    // Empty, the memory kept for the next picture unless it is more than most.
    void Empty(std::size_t most)
    {
        size_ = 0;
        if (capacity_ > most) {
            data_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<unsigned char, FreeBytes> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

enum class WholePngOutcome {
    Decoded,        // every row handed to the sink
    Refused,        // the sink refused the picture: error says why
    LeftToLibpng,   // not read here: held has the bytes taken from input, for libpng to read first
};

// What a thread keeps from one picture to the next: a batch's pictures are
// mostly alike, and memory given back and taken again costs a page fault a
// page and, with many threads, the flushing of every core's address cache.
constexpr std::size_t kMostKeptBytes = std::size_t{8} << 20;

// Reads a PNG held whole when it is of the common kinds and small enough.
// held is emptied first.
WholePngOutcome DecodePngWhole(ByteInput &input, RowSink &sink, HeldBytes &held, std::string &error);

}   // namespace imaging
