#include "pngwriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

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

// The Paeth predictor of a pel from its left (a), upper (b) and upper-left
// (c) neighbours, as the PNG format defines it, without a branch.
inline int Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bOrC = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bOrC;
}

// What a filtered byte costs in the filter's choice: its value taken as
// signed, made positive.
inline unsigned Cost(unsigned char filtered)
{
    return filtered < 128 ? filtered : 256u - filtered;
}

// Filters one row of 8-bit pels into out (1 + width bytes) with the filter
// whose output has the smallest sum of absolute values, the heuristic the PNG
// format recommends and libpng uses (of equal sums, the first of None, Sub,
// Up, Average, Paeth).  prior is the previous raw row, or all zeros for the
// first; scratch holds 4 x width bytes.  All four filters and their sums are
// made in one pass over the row.
void FilterRow(const unsigned char *row, const unsigned char *prior, std::size_t width, unsigned char *out,
               unsigned char *scratch)
{
    unsigned char *sub = scratch, *up = sub + width, *average = up + width, *paeth = average + width;
    // The first pel has no left neighbour: Sub keeps it, Paeth predicts it
    // by the pel above.
    sub[0] = row[0];
    up[0] = static_cast<unsigned char>(row[0] - prior[0]);
    average[0] = static_cast<unsigned char>(row[0] - prior[0] / 2);
    paeth[0] = up[0];
    unsigned long costNone = Cost(row[0]), costSub = Cost(sub[0]), costUp = Cost(up[0]),
                  costAverage = Cost(average[0]), costPaeth = Cost(paeth[0]);
    for (std::size_t x = 1; x < width; ++x) {
        const int a = row[x - 1], b = prior[x], c = prior[x - 1], here = row[x];
        sub[x] = static_cast<unsigned char>(here - a);
        up[x] = static_cast<unsigned char>(here - b);
        average[x] = static_cast<unsigned char>(here - (a + b) / 2);
        paeth[x] = static_cast<unsigned char>(here - Paeth(a, b, c));
        costNone += Cost(row[x]);
        costSub += Cost(sub[x]);
        costUp += Cost(up[x]);
        costAverage += Cost(average[x]);
        costPaeth += Cost(paeth[x]);
    }

    const unsigned char *best = row;
    unsigned char bestFilter = kNone;
    unsigned long bestCost = costNone;
    const unsigned char *candidates[] = {sub, up, average, paeth};
    const unsigned long costs[] = {costSub, costUp, costAverage, costPaeth};
    const unsigned char filters[] = {kSub, kUp, kAverage, kPaeth};
    for (int k = 0; k < 4; ++k) {
        if (costs[k] < bestCost) {
            bestCost = costs[k];
            best = candidates[k];
            bestFilter = filters[k];
        }
    }
    out[0] = bestFilter;
    std::memcpy(out + 1, best, width);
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
            scratch.assign(rowBytes * 5, 0);
            const unsigned char *prior = scratch.data() + rowBytes * 4;   // zeros before the first row
            for (int y = 0; y < height; ++y) {
                const unsigned char *row = rows + static_cast<std::size_t>(y) * stride;
                FilterRow(row, prior, rowBytes, &filtered[y * (rowBytes + 1)], scratch.data());
                prior = row;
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
