// Encoding images as PNG or PBM, and putting the bytes in place safely.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "images.h"

using Bytes = std::vector<unsigned char>;

// Binary PBM (P4): 1 is black, as in the image.
Bytes EncodePbm(const BilevelImage &image);

// The same, the header put in front of the image's own rows: they move
// within its buffer where it has the room (see PictureFile::bits).
Bytes EncodePbm(BilevelImage &&image);

// One-bit greyscale PNG.  Empty when memory runs out.
Bytes EncodePng(const BilevelImage &image);

// Eight-bit greyscale PNG.  Empty when memory runs out.
Bytes EncodePng(const GreyImage &image);

// How an output file is put in place.
struct WriteOptions {
    // Into the existing file itself (opened, emptied and written), for a
    // caller that owns the file and reads it back through a descriptor of its
    // own; otherwise by way of a temporary file renamed over it.
    bool inPlace = false;
    // An output that exists is never replaced, even one that appears while
    // the picture is being written.
    bool noClobber = false;
};

// Writes data to path by way of a temporary file in the same directory,
// flushed to the disk and renamed over path only once it is complete, so that
// path never holds a half-written file.  A file it replaces keeps its mode
// and, where the caller may set it, its owner; its other hard links keep the
// old contents.  Returns the reason on failure, with nothing left behind.
std::optional<std::string> WriteFileReplacing(const std::string &path, const Bytes &data, bool noClobber = false);

// Writes data to the output file path: a regular file (or a new one) by way of
// WriteFileReplacing, or in place with options.inPlace, following a symbolic
// link to the file it names; a device or pipe by writing into it.  Returns
// the reason on failure ("cannot write: ...", "not written: it exists
// already").
std::optional<std::string> WriteOutputFile(const std::string &path, const Bytes &data, WriteOptions options = {});

// Writes data to standard output.  Returns the reason on failure.
std::optional<std::string> WriteStandardOutput(const Bytes &data);

// Which outputs one run may write: never one of its inputs, never one that
// an earlier input of the run already claimed, and with noClobber never one
// that exists.  Outputs are told apart by their paths, with links resolved;
// inputs by their files.  (Inode numbers cannot tell outputs apart: another
// program replacing files in the same folder frees numbers that the file
// system hands out again to new files.)  Safe to use from several threads;
// claims count in the order they are made.
class OutputClaims {
public:
    OutputClaims(const std::vector<std::string> &inputs, bool noClobber);

    // Claims output for the input now being converted.  Returns why it may
    // not be written ("not written: ..."), claiming nothing, otherwise.
    std::optional<std::string> Claim(const std::string &output);

private:
    std::set<std::pair<dev_t, ino_t>> inputs_;
    std::set<std::string> claimed_;
    bool noClobber_;
    std::mutex mutex_;
};
