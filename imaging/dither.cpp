// The grey page to one bit.
//
// Every method works on the gamma-encoded values, with the threshold at half
// of their range (127.5), as the classic Mac look has it: a pel is white when
// its value, with the error it has been given, is above the threshold.  The
// error methods carry the error as it is (no rounding), so a pel that is
// already black or white makes none and a page of only black and white comes
// out as it went in.  Error that would leave the page is dropped.
#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging.h"

namespace imaging {

namespace {

constexpr float kThreshold = 127.5f;

void SetBlack(BitPage &bits, int x, int y)
{
    bits[std::size_t(y) * kPageLineBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

// Rows of the page being diffused: value plus the error given so far, with
// two pels of margin on either side so that no neighbour needs a test.
class ErrorRows {
public:
    ErrorRows(const GreyPage &page, int count) : page_(page), rows_(count, std::vector<float>(kPageWidth + 4))
    {
        for (int k = 0; k < count; ++k)
            Load(k, k);
    }
    float &At(int ahead, int x) { return rows_[ahead][x + 2]; }
    // The row ahead, from its pel 0 (margins at -2 and past the end).
    float *Row(int ahead) { return rows_[ahead].data() + 2; }
    // A row all white and given no error: its pels stay white and pass on
    // none, so it needs no diffusing (the margins of a page fitted in).
    bool Blank(int ahead) const
    {
        const float *row = rows_[ahead].data() + 2;
        return std::all_of(row, row + kPageWidth, [](float v) { return v == 255.0f; });
    }
    // Moves on a row: the next row of the page comes in at the bottom.
    void Advance(int y)
    {
        std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
        Load(static_cast<int>(rows_.size()) - 1, y + static_cast<int>(rows_.size()));
    }

private:
    void Load(int slot, int y)
    {
        float *row = rows_[slot].data();
        row[0] = row[1] = row[kPageWidth + 2] = row[kPageWidth + 3] = 0.0f;
        if (y >= kPageHeight) {
            std::fill_n(row + 2, kPageWidth, 0.0f);
            return;
        }
        const unsigned char *grey = page_.data() + std::ptrdiff_t(y) * kPageWidth;
#if defined(__SSE2__)
        // Sixteen values at a time: the page's width is a multiple of 16.
        static_assert(kPageWidth % 16 == 0);
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < kPageWidth; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(grey + x));
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            _mm_storeu_ps(row + 2 + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
            _mm_storeu_ps(row + 6 + x, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
            _mm_storeu_ps(row + 10 + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
            _mm_storeu_ps(row + 14 + x, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
        }
#else
        std::copy_n(grey, kPageWidth, row + 2);
#endif
    }
    const GreyPage &page_;
    std::vector<std::vector<float>> rows_;
};

// Error goes only to pels of the page: a margin pel takes it and is never read.
BitPage Atkinson(const GreyPage &page)
{
    BitPage bits(std::size_t(kPageLineBytes) * kPageHeight, 0);
    ErrorRows rows(page, 3);
    for (int y = 0; y < kPageHeight; ++y) {
        if (!rows.Blank(0)) {
            float *here = rows.Row(0), *below = rows.Row(1), *twoBelow = rows.Row(2);
            unsigned char *line = bits.data() + std::size_t(y) * kPageLineBytes;
            for (int x = 0; x < kPageWidth; ++x) {
                const float value = here[x];
                const bool white = value > kThreshold;
                if (!white)
                    line[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
                // An eighth each to six neighbours: three quarters travels.
                const float share = (value - (white ? 255.0f : 0.0f)) / 8;
                here[x + 1] += share;
                here[x + 2] += share;
                below[x - 1] += share;
                below[x] += share;
                below[x + 1] += share;
                twoBelow[x] += share;
            }
        }
        rows.Advance(y);
    }
    return bits;
}

// Serpentine: even rows left to right, odd rows right to left, the error
// sent on in the direction of travel.
BitPage FloydSteinberg(const GreyPage &page)
{
    BitPage bits(std::size_t(kPageLineBytes) * kPageHeight, 0);
    ErrorRows rows(page, 2);
    for (int y = 0; y < kPageHeight; ++y) {
        if (rows.Blank(0)) {
            rows.Advance(y);
            continue;
        }
        const int step = y % 2 == 0 ? 1 : -1;
        for (int k = 0; k < kPageWidth; ++k) {
            const int x = step == 1 ? k : kPageWidth - 1 - k;
            const float value = rows.At(0, x);
            const bool white = value > kThreshold;
            if (!white)
                SetBlack(bits, x, y);
            const float error = value - (white ? 255.0f : 0.0f);
            rows.At(0, x + step) += error * 7 / 16;
            rows.At(1, x - step) += error * 3 / 16;
            rows.At(1, x) += error * 5 / 16;
            rows.At(1, x + step) += error * 1 / 16;
        }
        rows.Advance(y);
    }
    return bits;
}

// The 8 x 8 Bayer matrix: pel (x, y) is white when its value is above
// (index + 1/2) / 64 of the range.
BitPage Ordered(const GreyPage &page)
{
    static constexpr std::array<std::array<int, 8>, 8> kBayer{{
        {0, 32, 8, 40, 2, 34, 10, 42},
        {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},
        {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},
        {63, 31, 55, 23, 61, 29, 53, 21},
    }};
    BitPage bits(std::size_t(kPageLineBytes) * kPageHeight, 0);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if (page[std::size_t(y) * kPageWidth + x] * 64.0f <= (kBayer[y % 8][x % 8] + 0.5f) * 255.0f)
                SetBlack(bits, x, y);
    return bits;
}

BitPage Threshold(const GreyPage &page)
{
    BitPage bits(std::size_t(kPageLineBytes) * kPageHeight, 0);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if (page[std::size_t(y) * kPageWidth + x] <= kThreshold)
                SetBlack(bits, x, y);
    return bits;
}

}   // namespace

BitPage DitherPage(const GreyPage &page, Dither method)
{
    switch (method) {
    case Dither::Atkinson: return Atkinson(page);
    case Dither::FloydSteinberg: return FloydSteinberg(page);
    case Dither::Ordered: return Ordered(page);
    case Dither::Threshold: return Threshold(page);
    }
    return Atkinson(page);
}

}   // namespace imaging
