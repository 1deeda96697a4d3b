#include "deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <cstdint>
#include <cstring>

// The stream format is RFC 1950 (zlib) around RFC 1951 (deflate).  The
// search: at each position the longest of a run of the byte before, the
// same column kRowsBack rows above, and the kBucketPlaces latest places
// whose four bytes have the same hash; a match is put off by one byte when
// the next position has a longer one (lazy matching); where nothing has
// matched for a while, places are skipped.  On MacPaint drawings
// this makes files a little smaller than zlib's level 6 in about a third of
// its time (and as small as libdeflate's level 7 in about half of its).  The
// symbols go out in dynamic Huffman blocks of at most kBlockSymbols each,
// split where that makes them smaller, each block's codes fitted to its own
// symbols, or in stored blocks where those would be smaller.

namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr int kHashBits = 13;   // a 64 KiB table: 12 bits lose matches on dithered photographs
constexpr int kBucketPlaces = 4;   // the latest places with the same hash tried
// Rows above tried: fill patterns repeat every 1, 2, 4 or 8 rows.
constexpr int kRowsBack[] = {1, 2, 4, 8};
constexpr std::size_t kLazyEnough = 32;   // no look one byte on past a match this long
constexpr std::size_t kInsertWhole = 16;   // matches no longer than this note every place
constexpr std::size_t kInsertTail = 4;
// Symbols are held kBlockSymbols at a time, in chunks of kChunkSymbols:
// what is held goes out as one block, or split in halves, and halves again,
// down to a chunk, wherever the halves' codes come out smaller than the
// whole's.  Dense pictures change their make-up within a few rows (sky,
// then foliage): a third of the bytes of an error-diffused photograph.  A
// drawing, whose symbols stand for kSplitBelowSpan bytes or more each on
// average, gains a few bytes in a thousand for a tenth more time, and is
// not split.
constexpr std::size_t kBlockSymbols = 1 << 14;
constexpr std::size_t kChunkSymbols = 1 << 10;
constexpr std::size_t kChunks = kBlockSymbols / kChunkSymbols;
constexpr std::size_t kSplitBelowSpan = 8;
// Where searches keep finding no match (more than this many misses, each
// match halving the count), places are skipped: one more for every
// kMissesPerSkip further misses, at most kMostSkipped.  Dense pictures (an
// error-diffused photograph, noise) are searched in a fraction of the time,
// and come out smaller: the short matches they have cost more than the
// literals they stand for.  Drawings, whose searches mostly find one, are
// not affected.
constexpr std::size_t kMissesBeforeSkipping = 16;
constexpr std::size_t kMissesPerSkip = 2;
constexpr std::size_t kMostSkipped = 128;
// More misses than this (each match halving the count) and a search takes
// the places that match nothing as the likelier (see MatchFinder::Find).
constexpr std::size_t kSparseAfterMisses = 4;

constexpr int kLiteralLengthCodes = 286;
constexpr int kDistanceCodes = 30;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Tables {
    std::uint8_t lengthCode[kMaxMatch + 1] = {};   // by match length: code - 257
    std::uint8_t distanceCode[512] = {};           // by distance - 1 to 256, then by (distance - 1) >> 7
    constexpr Tables()
    {
        for (int code = 0; code < 29; ++code) {
            int last = code == 28 ? 258 : kLengthBase[code] + (1 << kLengthExtra[code]) - 1;
            if (code == 27)
                last = 257;   // 258 has a code of its own
            for (int length = kLengthBase[code]; length <= last; ++length)
                lengthCode[length] = static_cast<std::uint8_t>(code);
        }
        for (int code = 0; code < 30; ++code) {
            int first = kDistanceBase[code], last = first + (1 << kDistanceExtra[code]) - 1;
            for (int distance = first; distance <= last; ++distance) {
                if (distance <= 256)
                    distanceCode[distance - 1] = static_cast<std::uint8_t>(code);
                else
                    distanceCode[256 + ((distance - 1) >> 7)] = static_cast<std::uint8_t>(code);
            }
        }
    }
};
constexpr Tables kTables;

std::uint64_t Load64(const unsigned char *at)
{
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
}

// The index of the first byte that differs in two loads, 8 when none does.
std::size_t FirstDifference(std::uint64_t differ)
{
    if constexpr (std::endian::native == std::endian::big)
        return static_cast<std::size_t>(std::countl_zero(differ) >> 3);
    return static_cast<std::size_t>(std::countr_zero(differ) >> 3);
}

std::size_t MatchLength(const unsigned char *a, const unsigned char *b, std::size_t limit)
{
    std::size_t length = 0;
    for (; length + 8 <= limit; length += 8)
        if (std::uint64_t differ = Load64(a + length) ^ Load64(b + length))
            return length + FirstDifference(differ);
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

class MatchFinder {
public:
    // The table stays with the thread from one image to the next: made anew
    // each time, its pages would be faulted in again for every file.  It is
    // cleared for each image (64 KiB, a few microseconds), so that an image
    // is compressed the same whatever came before.
    MatchFinder(const unsigned char *data, std::size_t size, std::size_t rowBytes)
        : data_(data), size_(size), rowBytes_(rowBytes)
    {
        thread_local const std::unique_ptr<Bucket[]> buckets = std::make_unique_for_overwrite<Bucket[]>(kBuckets);
        buckets_ = buckets.get();
        std::memset(buckets_, 0, kBuckets * sizeof(Bucket));
    }

    // Notes position at among those that later positions may match.
    void Insert(std::size_t at)
    {
        if (at + 4 > size_)
            return;
        Bucket &bucket = buckets_[Hash(at)];
        bucket = bucket << kPlaceBits | ((at + 1) & kPlaceMask);
    }

    // The longest match for the bytes at `at`, of length 0 when none is
    // kMinMatch long; of equal ones the first tried.  Where most places
    // match something (a drawing), whether a candidate beats the best so
    // far is as good as random, so that comparison is made without a
    // branch; where most match nothing (kSparse: a dense picture), a
    // candidate whose first kMinMatch bytes differ is passed over at once,
    // a branch that is nearly always taken.  Either way the same match is
    // found.
    template <bool kSparse>
    std::size_t Find(std::size_t at, std::size_t &distance) const
    {
        const std::size_t limit = std::min(kMaxMatch, size_ - at);
        distance = 0;
        if (limit < 8 || at == 0)
            return 0;   // the last few bytes go as literals
        const unsigned char *here = data_ + at;
        const std::uint64_t first = Load64(here);
        std::size_t best = 0, bestDistance = 0;
        auto consider = [&](std::size_t back) {
            const unsigned char *there = here - back;
            const std::uint64_t differ = first ^ Load64(there);
            if constexpr (kSparse) {
                if (FirstDifference(differ) < kMinMatch)
                    return;
            }
            std::size_t length = FirstDifference(differ);
            // Past the first eight only where it can beat the best.
            if (length == 8 && (best < 8 || (best < limit && there[best] == here[best])))
                length = 8 + MatchLength(here + 8, there + 8, limit - 8);
            const std::size_t better = 0 - static_cast<std::size_t>(length > best);
            best ^= (best ^ length) & better;
            bestDistance ^= (bestDistance ^ back) & better;
        };
        consider(1);
        const std::size_t rowsBack = rowBytes_ * kRowsBack[std::size(kRowsBack) - 1];
        if (rowsBack <= at && rowsBack <= kWindow) {
            for (int rows : kRowsBack)
                consider(rowBytes_ * static_cast<std::size_t>(rows));
        } else {
            for (int rows : kRowsBack) {
                std::size_t back = rowBytes_ * static_cast<std::size_t>(rows);
                if (back > at || back > kWindow)
                    break;
                consider(back);
            }
        }
        // An empty place (0), or one out of reach, stands for the byte
        // before, tried already.  (Past 64 KiB a place may stand for one
        // 64 KiB further back: a candidate compared like any other.)
        const std::size_t reach = std::min(at, kWindow);
        const Bucket bucket = buckets_[Hash(at)];
        for (int k = 0; k < kBucketPlaces; ++k) {
            const std::size_t back = (at + 1 - (bucket >> (kPlaceBits * k))) & kPlaceMask;
            consider(back - 1 < reach ? back : 1);
        }
        // A short match far back costs more than its literals.
        if (best < kMinMatch || (best == kMinMatch && bestDistance > 4096))
            return 0;
        distance = bestDistance;
        return best;
    }

private:
    std::size_t Hash(std::size_t at) const
    {
        std::uint32_t four;
        std::memcpy(&four, data_ + at, 4);
        return (four * 0x9E3779B1u) >> (32 - kHashBits);
    }

    // The latest places whose four bytes have one hash, 16 bits each, the
    // latest in the lowest: each its position + 1, modulo 65,536 (a window
    // is half that), or 0 when empty.
    using Bucket = std::uint64_t;
    static constexpr int kPlaceBits = 16;
    static constexpr std::size_t kPlaceMask = 0xFFFF;
    static_assert(kBucketPlaces * kPlaceBits == 64);
    static constexpr std::size_t kBuckets = std::size_t{1} << kHashBits;

    const unsigned char *data_;
    std::size_t size_;
    std::size_t rowBytes_;
    Bucket *buckets_;
};

// A literal or a match, as the block writer puts it out, in four bytes (a
// block of a dense picture holds 16,384 of them, pages touched in a new
// process): the byte, or 256 + the match's length, in bits 0-9; the
// distance in bits 10-25 (0 for a literal); its distance code above them
// (kNoDistance for a literal).
constexpr std::uint8_t kNoDistance = kDistanceCodes;
class Symbol {
public:
    Symbol() = default;   // left unset: a block's room is written before it is read
    static Symbol Literal(unsigned char byte) { return Symbol(byte | std::uint32_t{kNoDistance} << 26); }
    static Symbol Match(std::size_t length, std::size_t distance, std::uint8_t distanceCode)
    {
        return Symbol(static_cast<std::uint32_t>(256 + length) | static_cast<std::uint32_t>(distance) << 10 |
                      std::uint32_t{distanceCode} << 26);
    }
    unsigned Code() const { return packed_ & 0x3FF; }
    bool IsLiteral() const { return (packed_ & 0x300) == 0; }   // a byte's code, below 256
    unsigned Distance() const { return (packed_ >> 10) & 0xFFFF; }
    unsigned DistanceCode() const { return packed_ >> 26; }

private:
    explicit Symbol(std::uint32_t packed) : packed_(packed) {}
    std::uint32_t packed_;
};

// The symbols' counts in one block, and the bytes they stand for; zero
// when value-initialised, unset otherwise.
struct BlockStatistics {
    std::size_t symbolCount, span;
    std::uint32_t literalLength[kLiteralLengthCodes];
    std::uint32_t distance[kDistanceCodes];
};

// Code lengths of at most `limit` bits for the symbols' frequencies, a
// complete code over the symbols used.  At least two symbols get a code, as
// a decoder requires of some codes.
void BuildLengths(const std::uint32_t *frequencies, int count, int limit, std::uint8_t *lengths)
{
    std::array<std::uint32_t, kLiteralLengthCodes> weights{};
    std::array<int, kLiteralLengthCodes> used{};
    int usedCount = 0;
    for (int symbol = 0; symbol < count; ++symbol) {
        lengths[symbol] = 0;
        weights[symbol] = frequencies[symbol];
        if (frequencies[symbol] != 0)
            used[usedCount++] = symbol;
    }
    for (int symbol = 0; usedCount < 2; ++symbol)
        if (weights[symbol] == 0) {
            weights[symbol] = 1;
            used[usedCount++] = symbol;
        }

    // Huffman's construction by two queues (the leaves in order of weight,
    // the inner nodes in the order made); weights flattened and the tree
    // made again while it is too deep.
    std::array<std::uint64_t, kLiteralLengthCodes> keys;
    std::array<std::uint32_t, 2 * kLiteralLengthCodes> nodeWeight;
    std::array<int, 2 * kLiteralLengthCodes> parent;
    std::array<int, kLiteralLengthCodes> order;
    std::array<std::uint8_t, 2 * kLiteralLengthCodes> depth;
    for (;;) {
        for (int leaf = 0; leaf < usedCount; ++leaf)
            keys[leaf] = static_cast<std::uint64_t>(weights[used[leaf]]) << 16 | static_cast<std::uint64_t>(used[leaf]);
        std::sort(keys.begin(), keys.begin() + usedCount);
        for (int leaf = 0; leaf < usedCount; ++leaf) {
            order[leaf] = static_cast<int>(keys[leaf] & 0xFFFF);
            nodeWeight[leaf] = static_cast<std::uint32_t>(keys[leaf] >> 16);
        }
        int nextLeaf = 0, nextInner = usedCount, made = usedCount;
        auto takeSmallest = [&] {
            if (nextLeaf < usedCount && (nextInner == made || nodeWeight[nextLeaf] <= nodeWeight[nextInner]))
                return nextLeaf++;
            return nextInner++;
        };
        while (made < 2 * usedCount - 1) {
            int a = takeSmallest(), b = takeSmallest();
            nodeWeight[made] = nodeWeight[a] + nodeWeight[b];
            parent[a] = parent[b] = made;
            ++made;
        }
        const int root = made - 1;
        depth[root] = 0;
        int deepest = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[node] = static_cast<std::uint8_t>(depth[parent[node]] + 1);
            if (node < usedCount)
                deepest = std::max<int>(deepest, depth[node]);
        }
        if (deepest <= limit) {
            for (int leaf = 0; leaf < usedCount; ++leaf)
                lengths[order[leaf]] = depth[leaf];
            return;
        }
        for (int leaf = 0; leaf < usedCount; ++leaf)
            weights[order[leaf]] = (weights[order[leaf]] >> 1) | 1;
    }
}

// The canonical codes for the lengths, their bits reversed, since deflate
// sends a code's first bit first and the writer fills bytes from bit 0.
void AssignCodes(const std::uint8_t *lengths, int count, std::uint16_t *codes)
{
    std::array<std::uint16_t, 16> perLength{}, next{};
    for (int symbol = 0; symbol < count; ++symbol)
        ++perLength[lengths[symbol]];
    perLength[0] = 0;
    std::uint16_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = static_cast<std::uint16_t>((code + perLength[bits - 1]) << 1);
        next[bits] = code;
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        int bits = lengths[symbol];
        if (bits == 0)
            continue;
        // All 16 bits reversed by swapping ever larger groups, then the
        // code's own bits taken from the top.
        std::uint32_t value = next[bits]++;
        value = (value >> 1 & 0x5555) | (value & 0x5555) << 1;
        value = (value >> 2 & 0x3333) | (value & 0x3333) << 2;
        value = (value >> 4 & 0x0F0F) | (value & 0x0F0F) << 4;
        value = (value >> 8 & 0x00FF) | (value & 0x00FF) << 8;
        codes[symbol] = static_cast<std::uint16_t>(value >> (16 - bits));
    }
}

// Writes bits from the lowest of each byte up, as deflate packs them, into
// room the caller has made.
constexpr std::size_t kBitWriterSlack = 8;

class BitWriter {
public:
    explicit BitWriter(unsigned char *at) : at_(at) {}

    // Up to 32 bits at a time.
    void Put(std::uint32_t value, int count)
    {
        pending_ |= static_cast<std::uint64_t>(value) << used_;
        used_ += count;
        if (used_ >= 32) {
            for (int k = 0; k < 4; ++k)
                at_[k] = static_cast<unsigned char>(pending_ >> (8 * k));
            at_ += 4;
            pending_ >>= 32;
            used_ -= 32;
        }
    }

    // Up to 56 bits at a time, where no more than 7 are held (as after
    // FlushBytes), leaving no more than 7 held: the eight bytes held are
    // stored at once, whole or not, and the write moves on by the whole
    // ones.  Needs kBitWriterSlack bytes of room past the stream's end.
    void PutAndFlush(std::uint64_t value, int count)
    {
        pending_ |= value << used_;
        used_ += count;
        std::uint64_t bytes = pending_;
        if constexpr (std::endian::native == std::endian::big)
            bytes = __builtin_bswap64(bytes);
        std::memcpy(at_, &bytes, 8);
        at_ += used_ >> 3;
        pending_ >>= used_ & ~7;
        used_ &= 7;
    }

    // Writes out the whole bytes held, so that no more than 7 bits are.
    void FlushBytes() { PutAndFlush(0, 0); }

    // Pads to the next byte and writes out what is held.
    void Align()
    {
        for (; used_ > 0; used_ -= 8) {
            *at_++ = static_cast<unsigned char>(pending_);
            pending_ >>= 8;
        }
        used_ = 0;
        pending_ = 0;
    }

    // Bytes as they stand, after Align.  data may be null when size is 0
    // (an empty input), which memcpy may not be given.
    void Copy(const unsigned char *data, std::size_t size)
    {
        if (size == 0)
            return;
        std::memcpy(at_, data, size);
        at_ += size;
    }

    unsigned char *At() const { return at_; }

private:
    unsigned char *at_;
    std::uint64_t pending_ = 0;
    int used_ = 0;
};

// A dynamic block's code lengths, run-length coded as deflate does it, and
// its size; the codes themselves are assigned only for the blocks written.
struct BlockCodes {
    std::uint8_t literalLengths[kLiteralLengthCodes];
    std::uint8_t distanceLengths[kDistanceCodes];
    std::uint16_t literalCodes[kLiteralLengthCodes];
    std::uint16_t distanceCodes[kDistanceCodes];
    int literalCount, distanceCount;
    struct Run {
        std::uint8_t code, extra;
    };
    Run runs[kLiteralLengthCodes + kDistanceCodes];   // at most one a length
    int runCount;
    std::uint8_t codeLengthLengths[kCodeLengthCodes];
    std::uint16_t codeLengthCodes[kCodeLengthCodes];
    int codeLengthCount;
    std::size_t bits;   // the whole block's size
};

void PlanBlock(const BlockStatistics &statistics, BlockCodes &block)
{
    std::uint32_t literalFrequency[kLiteralLengthCodes];
    std::copy_n(statistics.literalLength, kLiteralLengthCodes, literalFrequency);
    const std::uint32_t *distanceFrequency = statistics.distance;
    literalFrequency[kEndOfBlock] = 1;
    BuildLengths(literalFrequency, kLiteralLengthCodes, 15, block.literalLengths);
    BuildLengths(distanceFrequency, kDistanceCodes, 15, block.distanceLengths);
    block.literalCount = kLiteralLengthCodes;
    while (block.literalCount > 257 && block.literalLengths[block.literalCount - 1] == 0)
        --block.literalCount;
    block.distanceCount = kDistanceCodes;
    while (block.distanceCount > 1 && block.distanceLengths[block.distanceCount - 1] == 0)
        --block.distanceCount;

    // Both sets of lengths as one sequence, runs of a length coded by 16,
    // of zeros by 17 and 18.
    std::uint8_t all[kLiteralLengthCodes + kDistanceCodes];
    std::copy_n(block.literalLengths, block.literalCount, all);
    std::copy_n(block.distanceLengths, block.distanceCount, all + block.literalCount);
    const int total = block.literalCount + block.distanceCount;
    block.runCount = 0;
    auto addRun = [&block](std::uint8_t code, std::uint8_t extra) { block.runs[block.runCount++] = {code, extra}; };
    std::uint32_t codeLengthFrequency[kCodeLengthCodes] = {};
    for (int at = 0; at < total;) {
        const std::uint8_t length = all[at];
        int run = 1;
        while (at + run < total && all[at + run] == length)
            ++run;
        at += run;
        if (length == 0) {
            while (run >= 11) {
                int taken = std::min(run, 138);
                addRun(18, static_cast<std::uint8_t>(taken - 11));
                run -= taken;
            }
            if (run >= 3) {
                addRun(17, static_cast<std::uint8_t>(run - 3));
                run = 0;
            }
        } else {
            addRun(length, 0);
            --run;
            while (run >= 3) {
                int taken = std::min(run, 6);
                addRun(16, static_cast<std::uint8_t>(taken - 3));
                run -= taken;
            }
        }
        for (; run > 0; --run)
            addRun(length, 0);
    }
    for (int k = 0; k < block.runCount; ++k)
        ++codeLengthFrequency[block.runs[k].code];
    BuildLengths(codeLengthFrequency, kCodeLengthCodes, 7, block.codeLengthLengths);
    block.codeLengthCount = kCodeLengthCodes;
    while (block.codeLengthCount > 4 && block.codeLengthLengths[kCodeLengthOrder[block.codeLengthCount - 1]] == 0)
        --block.codeLengthCount;

    std::size_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::size_t>(block.codeLengthCount);
    for (int k = 0; k < block.runCount; ++k)
        bits += block.codeLengthLengths[block.runs[k].code] +
                (block.runs[k].code == 16 ? 2 : block.runs[k].code == 17 ? 3 : block.runs[k].code == 18 ? 7 : 0);
    for (int symbol = 0; symbol < kLiteralLengthCodes; ++symbol)
        bits += static_cast<std::size_t>(literalFrequency[symbol]) *
                (block.literalLengths[symbol] + (symbol > 256 ? kLengthExtra[symbol - 257] : 0));
    for (int code = 0; code < kDistanceCodes; ++code)
        bits += static_cast<std::size_t>(distanceFrequency[code]) * (block.distanceLengths[code] + kDistanceExtra[code]);
    block.bits = bits;
}

// mostlyLiterals: the block's symbols are nearly all literals.
void WriteDynamicBlock(BitWriter &writer, const Symbol *symbols, std::size_t count, BlockCodes &block,
                       bool mostlyLiterals, bool last)
{
    AssignCodes(block.literalLengths, kLiteralLengthCodes, block.literalCodes);
    AssignCodes(block.distanceLengths, kDistanceCodes, block.distanceCodes);
    AssignCodes(block.codeLengthLengths, kCodeLengthCodes, block.codeLengthCodes);
    writer.Put(last ? 1 : 0, 1);
    writer.Put(2, 2);
    writer.Put(static_cast<std::uint32_t>(block.literalCount - 257), 5);
    writer.Put(static_cast<std::uint32_t>(block.distanceCount - 1), 5);
    writer.Put(static_cast<std::uint32_t>(block.codeLengthCount - 4), 4);
    for (int k = 0; k < block.codeLengthCount; ++k)
        writer.Put(block.codeLengthLengths[kCodeLengthOrder[k]], 3);
    for (int k = 0; k < block.runCount; ++k) {
        const BlockCodes::Run &run = block.runs[k];
        writer.Put(block.codeLengthCodes[run.code], block.codeLengthLengths[run.code]);
        if (run.code >= 16)
            writer.Put(run.extra, run.code == 16 ? 2 : run.code == 17 ? 3 : 7);
    }

    // Every symbol goes out as one put of two fields, a literal's second of
    // no bits, so that the loop has no branch on the kind of symbol: by the
    // table of the literals and the match lengths (code and extra bits
    // together), then the distance's code, whose extra bits are added.
    std::uint32_t firstBits[256 + kMaxMatch + 1];
    std::uint8_t firstCount[256 + kMaxMatch + 1];
    for (int byte = 0; byte < 256; ++byte) {
        firstBits[byte] = block.literalCodes[byte];
        firstCount[byte] = block.literalLengths[byte];
    }
    for (std::size_t length = kMinMatch; length <= kMaxMatch; ++length) {
        const int code = kTables.lengthCode[length];
        firstBits[256 + length] = block.literalCodes[257 + code] |
                                  static_cast<std::uint32_t>(length - kLengthBase[code]) << block.literalLengths[257 + code];
        firstCount[256 + length] = static_cast<std::uint8_t>(block.literalLengths[257 + code] + kLengthExtra[code]);
    }
    std::uint32_t distanceBits[kDistanceCodes + 1];
    std::uint8_t distanceShift[kDistanceCodes + 1], distanceCount[kDistanceCodes + 1];
    std::uint16_t distanceBase[kDistanceCodes + 1];
    for (int code = 0; code < kDistanceCodes; ++code) {
        distanceBits[code] = block.distanceCodes[code];
        distanceShift[code] = block.distanceLengths[code];
        distanceCount[code] = static_cast<std::uint8_t>(block.distanceLengths[code] + kDistanceExtra[code]);
        distanceBase[code] = kDistanceBase[code];
    }
    distanceBits[kNoDistance] = 0;
    distanceShift[kNoDistance] = 0;
    distanceCount[kNoDistance] = 0;
    distanceBase[kNoDistance] = 0;
    // A symbol is at most 48 bits: 15 of code and 5 extra for the length,
    // 15 and 13 for the distance.
    writer.FlushBytes();
    auto put = [&](Symbol symbol) {
        const unsigned code = symbol.DistanceCode();
        const std::uint64_t distanceField =
            distanceBits[code] | (symbol.Distance() - distanceBase[code]) << distanceShift[code];
        writer.PutAndFlush(firstBits[symbol.Code()] | distanceField << firstCount[symbol.Code()],
                           firstCount[symbol.Code()] + distanceCount[code]);
    };
    std::size_t k = 0;
    if (mostlyLiterals) {
        // Three literals (at most 45 bits) in one put where they come
        // together, as nearly all do in such a block.
        for (; k + 3 <= count; ++k) {
            const Symbol a = symbols[k], b = symbols[k + 1], c = symbols[k + 2];
            if (!(a.IsLiteral() & b.IsLiteral() & c.IsLiteral())) {
                put(a);
                continue;
            }
            const unsigned afterA = firstCount[a.Code()], afterB = afterA + firstCount[b.Code()];
            writer.PutAndFlush(firstBits[a.Code()] | std::uint64_t{firstBits[b.Code()]} << afterA |
                                   std::uint64_t{firstBits[c.Code()]} << afterB,
                               static_cast<int>(afterB + firstCount[c.Code()]));
            k += 2;
        }
    }
    for (; k < count; ++k)
        put(symbols[k]);
    writer.Put(block.literalCodes[kEndOfBlock], block.literalLengths[kEndOfBlock]);
}

void WriteStoredBlocks(BitWriter &writer, const unsigned char *data, std::size_t size, bool last)
{
    do {
        const std::size_t length = std::min<std::size_t>(size, 65535);
        writer.Put(last && length == size ? 1 : 0, 1);
        writer.Put(0, 2);
        writer.Align();
        writer.Put(static_cast<std::uint32_t>(length) | (static_cast<std::uint32_t>(~length & 0xFFFF) << 16), 32);
        writer.Align();
        writer.Copy(data, length);
        data += length;
        size -= length;
    } while (size > 0);
}

// The blocks as they come, each written with its codes where that takes no
// more than storing its bytes, so that the stream is never longer than the
// data stored.  Blocks to be stored one after another go out together, in
// stored blocks of up to 65,535 bytes each, not one (and its header) for
// each.
class BlockStream {
public:
    // A plan for each level of halving, and one more for a second half.
    static constexpr int kPlans = std::bit_width(kChunks) + 2;

    // codes has room for kPlans.
    BlockStream(const unsigned char *data, unsigned char *at, BlockCodes *codes)
        : data_(data), writer_(at), codes_(codes)
    {
    }

    // The symbols held, as one block or more (see kChunkSymbols): the
    // counts of the first k chunks together are counted[k], counted[0]
    // none; count chunks in all.
    void Write(const BlockStatistics *counted, std::size_t count, const Symbol *symbols, bool last)
    {
        counted_ = counted;
        symbols_ = symbols;
        const BlockStatistics &whole = counted[count];
        PlanBlock(whole, codes_[0]);
        if (whole.span < kSplitBelowSpan * whole.symbolCount)
            WriteSplit(0, count, whole, 0, last);
        else
            WriteBlock(whole, codes_[0], symbols, last);
    }

    // The end of the stream's last byte, once the last block is written.
    unsigned char *End()
    {
        writer_.Align();
        return writer_.At();
    }

private:
    // At most what storing span bytes takes, after a coded block: for each
    // 65,535 bytes a header of 3 bits, up to 7 to the byte's end, and 4
    // bytes of length.  Halves are chosen only where they are smaller by
    // this count, so a split stream is never longer than an unsplit one.
    static std::size_t StoredBits(std::size_t span) { return span * 8 + 42 * (span / 65535 + 1); }
    static std::size_t Cost(const BlockStatistics &statistics, const BlockCodes &codes)
    {
        return std::min(codes.bits, StoredBits(statistics.span));
    }

    // The counts of chunks from to to.
    BlockStatistics Between(std::size_t from, std::size_t to) const
    {
        BlockStatistics between;
        const BlockStatistics &first = counted_[from], &last = counted_[to];
        between.symbolCount = last.symbolCount - first.symbolCount;
        between.span = last.span - first.span;
        for (int code = 0; code < kLiteralLengthCodes; ++code)
            between.literalLength[code] = last.literalLength[code] - first.literalLength[code];
        for (int code = 0; code < kDistanceCodes; ++code)
            between.distance[code] = last.distance[code] - first.distance[code];
        return between;
    }

    // Chunks from to to as one block, whose counts are whole and whose plan
    // is codes_[depth], or as its halves where they come out smaller.
    void WriteSplit(std::size_t from, std::size_t to, const BlockStatistics &whole, int depth, bool last)
    {
        if (to - from >= 2) {
            const std::size_t half = from + (to - from) / 2;
            const BlockStatistics first = Between(from, half), second = Between(half, to);
            PlanBlock(first, codes_[depth + 1]);
            PlanBlock(second, codes_[depth + 2]);
            if (Cost(first, codes_[depth + 1]) + Cost(second, codes_[depth + 2]) < Cost(whole, codes_[depth])) {
                // The second half's plan is kept while the first goes out.
                codes_[depth] = codes_[depth + 2];
                WriteSplit(from, half, first, depth + 1, false);
                WriteSplit(half, to, second, depth, last);
                return;
            }
        }
        WriteBlock(whole, codes_[depth], symbols_ + counted_[from].symbolCount, last);
    }

    void WriteBlock(const BlockStatistics &statistics, BlockCodes &codes, const Symbol *symbols, bool last)
    {
        if (codes.bits <= StoredBits(statistics.span)) {
            if (storedSpan_ > 0)
                WriteStoredBlocks(writer_, data_ + storedFrom_, storedSpan_, false);
            storedSpan_ = 0;
            std::size_t matches = 0;
            for (std::uint32_t distances : statistics.distance)
                matches += distances;
            WriteDynamicBlock(writer_, symbols, statistics.symbolCount, codes, matches < statistics.symbolCount / 8,
                              last);
        } else {
            if (storedSpan_ == 0)
                storedFrom_ = consumed_;
            storedSpan_ += statistics.span;
            if (last)
                WriteStoredBlocks(writer_, data_ + storedFrom_, storedSpan_, true);
        }
        consumed_ += statistics.span;
    }

    const unsigned char *data_;
    BitWriter writer_;
    const BlockStatistics *counted_ = nullptr;
    const Symbol *symbols_ = nullptr;
    BlockCodes *codes_;
    std::size_t consumed_ = 0, storedFrom_ = 0, storedSpan_ = 0;
};

// The parse's output, block by block: the symbols of one block, and their
// counts, taken as they come, the counts so far noted at the start of each
// chunk.  A full block goes out as the next symbol begins another, so that
// only one block's symbols are held (a dense picture has a symbol for
// nearly every byte).
class SymbolSink {
public:
    // symbols has room for kBlockSymbols.
    // counted has room for kChunks + 1.
    SymbolSink(Symbol *symbols, BlockStatistics *counted, BlockStream &stream)
        : symbols_(symbols), stream_(stream), counted_(counted)
    {
        counted_[0] = {};
    }

    void Literal(unsigned char byte)
    {
        BlockStatistics &block = Current();
        ++block.literalLength[byte];
        ++block.span;
        symbols_[block.symbolCount - 1] = Symbol::Literal(byte);
    }

    // count literals, as many calls of Literal would take them.
    void Literals(const unsigned char *bytes, std::size_t count)
    {
        while (count > 0) {
            NextChunkIfFull();
            const std::size_t taken = std::min(count, kChunkSymbols - block_.symbolCount % kChunkSymbols);
            Symbol *to = symbols_ + block_.symbolCount;
            block_.symbolCount += taken;
            block_.span += taken;
            for (std::size_t k = 0; k < taken; ++k) {
                ++block_.literalLength[bytes[k]];
                to[k] = Symbol::Literal(bytes[k]);
            }
            bytes += taken;
            count -= taken;
        }
    }

    void Match(std::size_t length, std::size_t distance)
    {
        BlockStatistics &block = Current();
        const std::uint8_t code = DistanceCode(distance);
        ++block.literalLength[257 + kTables.lengthCode[length]];
        ++block.distance[code];
        block.span += length;
        symbols_[block.symbolCount - 1] = Symbol::Match(length, distance, code);
    }

    // The last block, possibly empty.
    void Finish()
    {
        counted_[chunks_ + 1] = block_;
        stream_.Write(counted_, chunks_ + 1, symbols_, true);
    }

private:
    BlockStatistics &Current()
    {
        NextChunkIfFull();
        ++block_.symbolCount;
        return block_;
    }

    // Notes the counts at the end of a full chunk, and writes out the
    // block once its last chunk is full.
    void NextChunkIfFull()
    {
        if (block_.symbolCount != (chunks_ + 1) * kChunkSymbols)
            return;
        if (++chunks_ < kChunks) {
            counted_[chunks_] = block_;
            return;
        }
        counted_[kChunks] = block_;
        stream_.Write(counted_, kChunks, symbols_, false);
        block_ = BlockStatistics{};
        chunks_ = 0;
    }

    static std::uint8_t DistanceCode(std::size_t distance)
    {
        return distance <= 256 ? kTables.distanceCode[distance - 1]
                               : kTables.distanceCode[256 + ((distance - 1) >> 7)];
    }

    Symbol *symbols_;
    BlockStream &stream_;
    BlockStatistics block_{};
    std::size_t chunks_ = 0;   // full chunks held
    BlockStatistics *counted_;   // the counts at each chunk's start, and at the end
};

// The data as literals and matches, with lazy matching.
void Parse(const unsigned char *data, std::size_t size, std::size_t rowBytes, SymbolSink &sink)
{
    MatchFinder matches(data, size, rowBytes);
    bool pending = false;   // the byte before has a match waiting
    std::size_t pendingLength = 0, pendingDistance = 0;
    std::size_t misses = 0;   // places searched without a match, halved by each that has one
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = 0, distance = 0;
        if (!pending || pendingLength < kLazyEnough)
            length = misses > kSparseAfterMisses ? matches.Find<true>(at, distance)
                                                 : matches.Find<false>(at, distance);
        matches.Insert(at);
        if (pending && pendingLength >= kMinMatch && length <= pendingLength) {
            sink.Match(pendingLength, pendingDistance);
            // Inside a long match only its last places are noted: they are the
            // likelier to be matched again, and buckets full of one long run
            // would hide the places that differ.
            const std::size_t end = at - 1 + pendingLength;
            for (std::size_t next = pendingLength > kInsertWhole ? end - kInsertTail : at + 1; next < end; ++next)
                matches.Insert(next);
            at = end;
            pending = false;
            misses /= 2;
            continue;
        }
        if (pending)
            sink.Literal(data[at - 1]);
        misses = length == 0 ? misses + 1 : misses / 2;
        if (misses > kMissesBeforeSkipping) {
            // Nothing has matched for a while (noise, an error-diffused
            // photograph): this place and the next few go out as literals,
            // unsearched and unnoted, more of them the longer it lasts.
            const std::size_t skip =
                std::min({(misses - kMissesBeforeSkipping) / kMissesPerSkip + 1, kMostSkipped, size - at});
            sink.Literals(data + at, skip);
            at += skip;
            pending = false;
            continue;
        }
        pending = true;
        pendingLength = length;
        pendingDistance = distance;
        ++at;
    }
    if (pending)
        sink.Literal(data[size - 1]);
}

}   // namespace

void DeflateRows(const unsigned char *data, std::size_t size, std::size_t rowBytes, std::vector<unsigned char> &out)
{
    // The stream is never longer than the data stored, with at most six
    // bytes for each stored block's header and the padding before it (a
    // block for each kBlockSymbols symbols, a symbol for at least one byte,
    // and one for each 65,535 bytes), plus the zlib stream's six.  It is
    // made in a buffer kept from one call to the next, left uncleared: out's
    // new room would be cleared first, and a page of it touched only to be
    // cleared costs a fault.
    const std::size_t room = 2 + size + 6 * (size / kBlockSymbols + 1 + size / 65535 + 1) + 1 + 4;
    thread_local std::unique_ptr<unsigned char[]> buffer;
    thread_local std::size_t bufferSize = 0;
    if (bufferSize < room) {
        buffer = std::make_unique_for_overwrite<unsigned char[]>(room + kBitWriterSlack);
        bufferSize = room;
    }
    unsigned char *stream = buffer.get();
    stream[0] = 0x78;   // deflate with a 32 KiB window
    stream[1] = 0x9C;   // the default level; the check bits make 0x789C a multiple of 31

    // The room for a block's symbols, counts and plans stays with the thread
    // too, left unset: a drawing, a few thousand symbols in one block, never
    // touches most of its pages (nor would the stack, below it, if it were
    // there).
    struct BlockRoom {
        Symbol symbols[kBlockSymbols];
        BlockStatistics counted[kChunks + 1];
        BlockCodes codes[BlockStream::kPlans];
    };
    thread_local const std::unique_ptr<BlockRoom> blockRoom = std::make_unique_for_overwrite<BlockRoom>();
    BlockStream blocks(data, stream + 2, blockRoom->codes);
    SymbolSink sink(blockRoom->symbols, blockRoom->counted, blocks);
    Parse(data, size, rowBytes == 0 ? 1 : rowBytes, sink);
    sink.Finish();

    const std::uint32_t adler = libdeflate_adler32(1, data, size);
    unsigned char *end = blocks.End();
    for (int k = 0; k < 4; ++k)
        *end++ = static_cast<unsigned char>(adler >> (24 - 8 * k));
    out.insert(out.end(), stream, end);
}
