#include "pngwriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "deflate.h"

namespace {

enum Filter : unsigned char { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void PutBig32(unsigned char *at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// Appends a chunk whose data the caller has already placed `length` bytes
// after the 8 reserved for length and type; adds the CRC.
void FinishChunk(std::vector<unsigned char> &out, std::size_t start, const char *type, std::size_t length)
{
    PutBig32(&out[start], static_cast<std::uint32_t>(length));
    std::memcpy(&out[start + 4], type, 4);
    std::uint32_t crc = libdeflate_crc32(0, &out[start + 4], length + 4);
    PutBig32(&out[start + 8 + length], crc);
}

// Copies size bytes with every bit flipped, eight at a time.
void Invert(const unsigned char *from, std::size_t size, unsigned char *to)
{
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, from + at, 8);
        bits = ~bits;
        std::memcpy(to + at, &bits, 8);
    }
    for (; at < size; ++at)
        to[at] = static_cast<unsigned char>(~from[at]);
}

// Sixteen pels of a row; eight of them, and the same widened for the Paeth
// predictor's sums; and eight sums of filtered bytes' costs.  (Vectors of
// 16 bytes: wider ones are split up, lane by lane, without AVX.)
typedef unsigned char Pels __attribute__((vector_size(16)));
typedef signed char SignedPels __attribute__((vector_size(16)));
typedef unsigned char HalfPels __attribute__((vector_size(8)));
typedef short WideHalf __attribute__((vector_size(16)));
typedef unsigned short CostSums __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Pels), kHalf = sizeof(HalfPels);

template <typename Vector>
Vector Load(const unsigned char *at)
{
    Vector pels;
    std::memcpy(&pels, at, sizeof pels);
    return pels;
}

// Adds what filtered bytes cost in the filter's choice: each taken as
// signed, made positive; two bytes to a lane of the sums.
void AddCost(CostSums &sums, Pels filtered)
{
    // The sign's mask from the signed bytes; the negation in unsigned ones,
    // where -128 has an absolute value.
    const Pels sign = reinterpret_cast<Pels>(reinterpret_cast<SignedPels>(filtered) >> 7);
    const CostSums cost = reinterpret_cast<CostSums>((filtered ^ sign) - sign);
    sums += (cost & 0xFF) + (cost >> 8);
}

// The Paeth predictor of eight pels from their left (a), upper (b) and
// upper-left (c) neighbours, as the PNG format defines it.
HalfPels Paeth(HalfPels a8, HalfPels b8, HalfPels c8)
{
    const WideHalf a = __builtin_convertvector(a8, WideHalf), b = __builtin_convertvector(b8, WideHalf),
                   c = __builtin_convertvector(c8, WideHalf);
    const WideHalf da = b - c, db = a - c, dc = da + db;
    const WideHalf signA = da >> 15, signB = db >> 15, signC = dc >> 15;
    const WideHalf pa = (da ^ signA) - signA, pb = (db ^ signB) - signB, pc = (dc ^ signC) - signC;
    const WideHalf takeA = (pa <= pb) & (pa <= pc), takeB = pb <= pc;
    const WideHalf predicted = (takeA & a) | (~takeA & ((takeB & b) | (~takeB & c)));
    return __builtin_convertvector(predicted, HalfPels);
}

// The Paeth predictions of sixteen pels at x.
Pels PaethAt(const unsigned char *row, const unsigned char *prior, std::size_t x)
{
    const HalfPels low = Paeth(Load<HalfPels>(row + x - 1), Load<HalfPels>(prior + x), Load<HalfPels>(prior + x - 1));
    const HalfPels high = Paeth(Load<HalfPels>(row + x + kHalf - 1), Load<HalfPels>(prior + x + kHalf),
                                Load<HalfPels>(prior + x + kHalf - 1));
    unsigned char both[kLanes];
    std::memcpy(both, &low, kHalf);
    std::memcpy(both + kHalf, &high, kHalf);
    return Load<Pels>(both);
}

// Filters one row of 8-bit pels into out (1 + width bytes) with the filter
// whose output has the smallest sum of absolute values, the heuristic the PNG
// format recommends and libpng uses (of equal sums, the first of None, Sub,
// Up, Average, Paeth; Average only where tryAverage is set).  row and prior
// (the previous raw row, or zeros for the first) have a zero before them,
// the left neighbour of their first pel, and may be read up to a whole
// number of vectors past their end; scratch holds 4 vectors' room per
// vector of the row.  All four filters and their sums are made in one pass
// over the row, sixteen pels at a time.
void FilterRow(const unsigned char *row, const unsigned char *prior, std::size_t width, bool tryAverage,
               unsigned char *out, unsigned char *scratch)
{
    const std::size_t room = (width + kLanes - 1) / kLanes * kLanes;
    unsigned char *const filtered[] = {scratch, scratch + room, scratch + 2 * room, scratch + 3 * room};
    unsigned long costs[5] = {};
    CostSums sums[5] = {};
    // 255 vectors of at most 2 x 128 a lane fit the lanes' 16 bits.
    constexpr std::size_t kVectorsBetweenTotals = 255;
    std::size_t vectors = 0;
    for (std::size_t x = 0; x < width; x += kLanes) {
        const Pels here = Load<Pels>(row + x), a = Load<Pels>(row + x - 1), b = Load<Pels>(prior + x);
        const Pels candidates[] = {here, here - a, here - b, here - ((a & b) + ((a ^ b) >> 1)),
                                   here - PaethAt(row, prior, x)};
        // Past the end of the row the lanes count for nothing.
        Pels inRow = ~Pels{};
        for (std::size_t lane = width - x; lane < kLanes; ++lane)
            inRow[lane] = 0;
        for (int k = 0; k < 5; ++k) {
            AddCost(sums[k], candidates[k] & inRow);
            if (k > 0)
                std::memcpy(filtered[k - 1] + x, &candidates[k], kLanes);
        }
        if (++vectors == kVectorsBetweenTotals || x + kLanes >= width) {
            for (int k = 0; k < 5; ++k) {
                for (std::size_t lane = 0; lane < kLanes / 2; ++lane)
                    costs[k] += sums[k][lane];
                sums[k] = CostSums{};
            }
            vectors = 0;
        }
    }

    const unsigned char *best = row;
    unsigned char bestFilter = kNone;
    unsigned long bestCost = costs[0];
    const unsigned char filters[] = {kSub, kUp, kAverage, kPaeth};
    for (int k = 0; k < 4; ++k) {
        if (costs[k + 1] < bestCost && (filters[k] != kAverage || tryAverage)) {
            bestCost = costs[k + 1];
            best = filtered[k];
            bestFilter = filters[k];
        }
    }
    out[0] = bestFilter;
    std::memcpy(out + 1, best, width);
}

// Appends the zlib stream of the filtered grey rows to out, by libdeflate at
// its default level: on the thumbnails it makes smaller streams than zlib's
// level 6 (libpng's) in less time than the converter's own compressor,
// whose searches are shaped for one bit a pel.  The compressor and its
// output buffer stay with the thread, as the one-bit compressor's tables do.
void DeflateGrey(const unsigned char *filtered, std::size_t size, std::vector<unsigned char> &out)
{
    constexpr int kGreyLevel = 6;
    struct Free {
        void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, Free> compressor;
    thread_local std::unique_ptr<unsigned char[]> buffer;
    thread_local std::size_t bufferSize = 0;
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(kGreyLevel));
        if (!compressor)
            throw std::bad_alloc();
    }
    const std::size_t room = libdeflate_zlib_compress_bound(compressor.get(), size);
    if (bufferSize < room) {
        buffer = std::make_unique_for_overwrite<unsigned char[]>(room);
        bufferSize = room;
    }
    const std::size_t compressed = libdeflate_zlib_compress(compressor.get(), filtered, size, buffer.get(), room);
    if (compressed == 0)
        throw std::bad_alloc();   // not reached: the bound is room enough
    out.insert(out.end(), buffer.get(), buffer.get() + compressed);
}

// The PNG of filtered rows of rowBytes bytes each, filter byte included.
std::vector<unsigned char> PngOfFilteredRows(int width, int height, int bitDepth, const unsigned char *filtered,
                                             std::size_t rowBytes)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> out;
    try {
        out.resize(sizeof kSignature + 25 + 8);
        std::memcpy(out.data(), kSignature, sizeof kSignature);
        std::size_t at = sizeof kSignature;
        unsigned char *ihdr = &out[at + 8];
        PutBig32(ihdr, static_cast<std::uint32_t>(width));
        PutBig32(ihdr + 4, static_cast<std::uint32_t>(height));
        ihdr[8] = static_cast<unsigned char>(bitDepth);
        ihdr[9] = 0;    // greyscale
        ihdr[10] = 0;   // deflate
        ihdr[11] = 0;   // the five standard filters
        ihdr[12] = 0;   // not interlaced
        FinishChunk(out, at, "IHDR", 13);
        at += 25;
        if (bitDepth == 8)
            DeflateGrey(filtered, rowBytes * static_cast<std::size_t>(height), out);
        else
            DeflateRows(filtered, rowBytes * static_cast<std::size_t>(height), rowBytes, out);
        const std::size_t compressed = out.size() - at - 8;
        out.resize(out.size() + 4 + 12);
        FinishChunk(out, at, "IDAT", compressed);
        at += 12 + compressed;
        FinishChunk(out, at, "IEND", 0);
    } catch (const std::bad_alloc &) {
        out.clear();
    }
    return out;
}

}   // namespace

std::vector<unsigned char> EncodeBilevelPng(int width, int height, std::vector<unsigned char> &&bits)
{
    const std::size_t stride = (static_cast<std::size_t>(std::max(width, 0)) + 7) / 8, rowBytes = stride + 1;
    const std::size_t rows = static_cast<std::size_t>(std::max(height, 0));
    if (width <= 0 || height <= 0 || bits.size() != stride * rows || bits.capacity() < rowBytes * rows)
        return EncodeGreyPng(width, height, 1, true, bits.data(), stride);
    // Each row moves on by a byte for every row above it, the last row
    // first, so that none is overwritten before it has moved.
    std::vector<unsigned char> filtered = std::move(bits);
    filtered.resize(rowBytes * rows);
    for (std::size_t y = rows; y-- > 0;) {
        unsigned char *to = &filtered[y * rowBytes];
        std::memmove(to + 1, &filtered[y * stride], stride);
        to[0] = kNone;
        Invert(to + 1, stride, to + 1);
    }
    return PngOfFilteredRows(width, height, 1, filtered.data(), rowBytes);
}

std::vector<unsigned char> EncodeGreyPng(int width, int height, int bitDepth, bool invert,
                                         const unsigned char *rows, std::size_t stride)
{
    if (width <= 0 || height <= 0 || (bitDepth != 1 && bitDepth != 8))
        return {};
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitDepth + 7) / 8;
    try {
        // The filtered image: a filter byte, then the row.  One bit a pel is
        // not filtered, as libpng leaves it: the filters work on whole bytes
        // and gain nothing on packed bits.
        thread_local std::vector<unsigned char> filtered, scratch;
        filtered.resize((rowBytes + 1) * static_cast<std::size_t>(height));
        if (bitDepth == 8) {
            // The filters' outputs, then the row and the one above it, each
            // with the zero before it and a vector's room after it.
            const std::size_t room = (rowBytes + kLanes - 1) / kLanes * kLanes, line = 1 + room + kLanes;
            scratch.assign(4 * room + 2 * line, 0);
            unsigned char *prior = &scratch[4 * room + 1];   // zeros above the first row
            unsigned char *current = prior + line;
            // As libpng: in an image one pel wide or high, the other
            // filters equal None and Sub or Up, but Average does not.
            const bool tryAverage = width > 1 && height > 1;
            for (int y = 0; y < height; ++y) {
                std::memcpy(current, rows + static_cast<std::size_t>(y) * stride, rowBytes);
                FilterRow(current, prior, rowBytes, tryAverage, &filtered[y * (rowBytes + 1)], scratch.data());
                std::swap(current, prior);
            }
        } else {
            for (int y = 0; y < height; ++y) {
                unsigned char *to = &filtered[y * (rowBytes + 1)];
                const unsigned char *from = rows + static_cast<std::size_t>(y) * stride;
                to[0] = kNone;
                if (invert)
                    Invert(from, rowBytes, to + 1);
                else
                    std::memcpy(to + 1, from, rowBytes);
            }
        }
        return PngOfFilteredRows(width, height, bitDepth, filtered.data(), rowBytes + 1);
    } catch (const std::bad_alloc &) {
        return {};
    }
}
