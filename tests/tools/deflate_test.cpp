// The converter's deflate compressor against zlib's inflate: whatever goes
// in must come out of zlib byte for byte, at the edges a hand-written
// compressor gets wrong (the last bytes after a match, the far end of the
// window, block boundaries, nothing to compress, nothing compressible).
//
// Every input is placed so that its last byte is the last one before a page
// that may not be read, and again so that its first byte is the first one
// after such a page: a search that looks past either end of the data
// faults in any build, not only under AddressSanitizer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "deflate.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kWindow = 32768;

// A copy of bytes between two unreadable pages, that ends where the second
// begins, or (atStart) begins where the first ends.
class GuardedCopy {
public:
    GuardedCopy(const Bytes &bytes, bool atStart)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (bytes.size() + page - 1) / page * page + 2 * page;
        void *map = mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            throw std::bad_alloc();
        base_ = static_cast<unsigned char *>(map);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + pages_ - page, page, PROT_NONE);
        data_ = atStart ? base_ + page : base_ + pages_ - page - bytes.size();
        if (!bytes.empty())
            std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedCopy() { munmap(base_, pages_); }
    GuardedCopy(const GuardedCopy &) = delete;
    GuardedCopy &operator=(const GuardedCopy &) = delete;
    const unsigned char *data() const { return data_; }

private:
    unsigned char *base_ = nullptr, *data_ = nullptr;
    std::size_t pages_ = 0;
};

Bytes Random(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char &byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The stream for data, compressed from a copy that ends at a guard page,
// and from one that begins at one, which must give the same stream.
Bytes Compress(const Bytes &data, std::size_t rowBytes)
{
    Bytes streams[2];
    for (bool atStart : {false, true}) {
        GuardedCopy copy(data, atStart);
        DeflateRows(data.empty() ? nullptr : copy.data(), data.size(), rowBytes, streams[atStart]);
    }
    EXPECT_TRUE(streams[0] == streams[1]);
    return streams[0];
}

// What zlib makes of a stream: the bytes, or an error.
struct Inflated {
    int status = Z_OK;
    Bytes bytes;
};

Inflated Inflate(const Bytes &stream, std::size_t expected)
{
    Inflated result;
    result.bytes.resize(expected + 1);   // room for one byte too many
    uLongf length = result.bytes.size();
    result.status = uncompress(result.bytes.data(), &length, stream.data(), stream.size());
    result.bytes.resize(length);
    return result;
}

// The most a stream may take: the data stored as it is, with a stored
// block's five bytes of header for each 65,535 and the zlib stream's six.
std::size_t StoredBound(std::size_t size)
{
    return size + 5 * (size / 65535 + 1) + 6;
}

// The same where stored blocks and coded ones take turns: a coded block is
// written only where it is no larger than stored, so each of them (one for
// every 16,384 symbols at most) may add one stored block's header.
std::size_t MixedBound(std::size_t size)
{
    return StoredBound(size) + 5 * (size / 16384 + 1);
}

struct Case {
    std::string name;
    Bytes data;
    std::size_t rowBytes;
    std::size_t atMost;   // the stream's size must not exceed this (0: the bound of stored and coded blocks)
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // The last bytes after a match: either more of what the match repeats
    // (the match must stop at the end) or bytes it does not.
    const Bytes motif = Random(64, 1);
    for (std::size_t tail = 0; tail <= 16; ++tail) {
        const Bytes repeatTail(motif.begin(), motif.begin() + static_cast<std::ptrdiff_t>(tail));
        cases.push_back({"Tail" + std::to_string(tail) + "RepeatingTheMatch", Concat({motif, motif, repeatTail}), 64,
                         64 + 50});
        cases.push_back({"Tail" + std::to_string(tail) + "AfterTheMatch", Concat({motif, motif, Random(tail, 2)}), 64,
                         64 + tail + 50});
        cases.push_back({"Tail" + std::to_string(tail) + "AfterARun", Concat({Bytes(300, 0xFF), Random(tail, 3)}), 73,
                         tail + 40});
    }
    // The far end of the window: a block of bytes that occurs once, then a
    // run (whose places go into one bucket and leave the block's own
    // there), then the block again, exactly the window or one byte more
    // back.  At 32,768 the repeat is a match; at 32,769 it may not be.
    const Bytes block = Random(300, 4);
    auto farRepeat = [&](std::size_t back) { return Concat({block, Bytes(back - block.size(), 0), block}); };
    cases.push_back({"RepeatExactlyTheWindowBack", farRepeat(kWindow), 73, block.size() + 200});
    cases.push_back({"RepeatOneByteBeyondTheWindow", farRepeat(kWindow + 1), 73, 0});
    // The same where the bytes just before the repeat match nothing, so
    // that it is found by the search made for places that mostly do not.
    const Bytes unmatched = Random(64, 14);
    auto farRepeatAfterMisses = [&](std::size_t back) {
        return Concat({block, Bytes(back - block.size() - unmatched.size(), 0), unmatched, block});
    };
    cases.push_back({"RepeatExactlyTheWindowBackAfterMisses", farRepeatAfterMisses(kWindow), 73,
                     block.size() + unmatched.size() + 200});
    cases.push_back({"RepeatOneByteBeyondTheWindowAfterMisses", farRepeatAfterMisses(kWindow + 1), 73, 0});
    // Places are noted modulo 65,536: a place noted that far back and a
    // little more reads as near, and must be compared, not taken.
    cases.push_back({"RepeatAPlaceNumberingBeyond", farRepeat(65536 + 100), 73, 0});
    // The same through the rows above: 8 rows of 4,096 bytes are the
    // window; one row of 32,769 bytes is beyond it.
    const Bytes row8 = Random(4096, 5);
    cases.push_back({"RowEightAboveExactlyTheWindowBack",
                     Concat({row8, Bytes(7 * 4096, 0x55), row8}), 4096, row8.size() + 300});
    const Bytes wide = Random(kWindow + 1, 6);
    cases.push_back({"RowAboveBeyondTheWindow", Concat({wide, wide}), kWindow + 1, 0});
    // Nothing compressible: stored blocks, more than one of them.
    cases.push_back({"Incompressible", Random(200000, 7), 73, StoredBound(200000)});
    cases.push_back({"OneByte", Bytes{0x42}, 73, 0});
    // Block boundaries: one literal a symbol, 16,384 symbols a block.
    for (std::size_t size : {16383u, 16384u, 16385u, 3 * 16384u + 1})
        cases.push_back({"Literals" + std::to_string(size), Random(size, 8), 73, 0});
    // Blocks of both kinds in one stream: stored, coded, stored.
    Bytes compressibleLiterals(40000);
    for (std::size_t k = 0; k < compressibleLiterals.size(); ++k)
        compressibleLiterals[k] = static_cast<unsigned char>("ab"[(k * 7 / 3) % 2] + (k % 5 == 0));
    cases.push_back({"StoredCodedStored", Concat({Random(20000, 9), compressibleLiterals, Random(20000, 10)}), 73, 0});
    // Literals whose make-up changes within a block, away from the chunks'
    // edges: 64 bytes, then 64 others, then the first again.  Coded in one
    // block, each costs 7 bits; split where the bytes change, 6.
    Bytes alphabets(40000);
    std::mt19937 pick(15);
    for (std::size_t k = 0; k < alphabets.size(); ++k)
        alphabets[k] = static_cast<unsigned char>((k >= 10000 && k < 25000 ? 128 : 0) + pick() % 64);
    cases.push_back({"MakeUpChangesWithinABlock", alphabets, 73, 40000 * 6 / 8 + 1000});
    // A picture-shaped input: rows that repeat rows 1, 2, 4 and 8 above,
    // with edits, across many blocks.
    Bytes rows;
    std::mt19937 random(11);
    for (int y = 0; y < 720; ++y) {
        Bytes row(73, static_cast<unsigned char>(y % 8 == 0 ? 0xAA : 0xFF));
        row[0] = 0;
        if (y >= 8 && y % 3)
            std::copy_n(&rows[rows.size() - 73 * (1u << (y % 4))], 73, row.begin());
        for (int edits = static_cast<int>(random() % 6); edits > 0; --edits)
            row[1 + random() % 72] = static_cast<unsigned char>(random());
        rows.insert(rows.end(), row.begin(), row.end());
    }
    cases.push_back({"PictureRows", rows, 73, 0});
    cases.push_back({"RowLengthZero", rows, 0, 0});   // taken as 1
    return cases;
}

class DeflateRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(DeflateRoundTrip, InflatesToTheSameBytes)
{
    const Case &c = GetParam();
    const Bytes stream = Compress(c.data, c.rowBytes);
    const Inflated back = Inflate(stream, c.data.size());
    ASSERT_EQ(back.status, Z_OK) << "zlib refuses the stream";
    EXPECT_TRUE(back.bytes == c.data);
    EXPECT_LE(stream.size(), c.atMost != 0 ? c.atMost : MixedBound(c.data.size()));
}

INSTANTIATE_TEST_SUITE_P(Edges, DeflateRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto &row) { return row.param.name; });

TEST(Deflate, NothingToCompressIsAnEmptyStream)
{
    Bytes stream = {0xEE};   // what was there before stays
    DeflateRows(nullptr, 0, 73, stream);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0xEE);
    const Inflated back = Inflate(Bytes(stream.begin() + 1, stream.end()), 0);
    EXPECT_EQ(back.status, Z_OK);
    EXPECT_TRUE(back.bytes.empty());
}

// The tables a thread keeps from one input to the next leave no trace: an
// input gives the same stream after others as on a thread of its own.
TEST(Deflate, SameStreamWhateverCameBefore)
{
    const Bytes first = Concat({Random(5000, 12), Bytes(30000, 0), Random(5000, 12)});
    const Bytes second = Concat({Random(3000, 13), Random(3000, 12), Random(3000, 13)});
    Bytes fresh;
    std::thread([&] { fresh = Compress(second, 73); }).join();
    Compress(first, 73);
    Compress(second, 4096);
    EXPECT_TRUE(Compress(second, 73) == fresh);
}

}   // namespace
