#include "images.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "macpaint.h"
#include "patterns.h"

namespace {

void SetBlack(BilevelImage &image, int x, int y)
{
    image.bits[y * image.Stride() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

// One axis of the scaling in whole units: a source pel is pelUnits long and
// an output cell cellUnits (the two counts over their greatest common
// divisor), so every part of a pel a cell covers is a whole number of units.
// Cell o weighs the `taps` pels from first[o] by weights[o * taps + k]: the
// units of each it covers, zeros past the last.
struct Axis {
    std::uint32_t pelUnits = 0;
    std::uint32_t cellUnits = 0;
    std::size_t taps = 0;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> weights;
};

Axis AxisOf(int inCount, int outCount)
{
    Axis axis;
    const int common = std::gcd(inCount, outCount);
    axis.pelUnits = static_cast<std::uint32_t>(outCount / common);
    axis.cellUnits = static_cast<std::uint32_t>(inCount / common);
    axis.first.resize(outCount);
    std::vector<std::uint32_t> last(outCount);
    for (int o = 0; o < outCount; ++o) {
        const std::uint64_t from = std::uint64_t{axis.cellUnits} * o, to = from + axis.cellUnits;
        axis.first[o] = static_cast<std::uint32_t>(from / axis.pelUnits);
        last[o] = static_cast<std::uint32_t>((to + axis.pelUnits - 1) / axis.pelUnits);
        axis.taps = std::max<std::size_t>(axis.taps, last[o] - axis.first[o]);
    }
    axis.weights.assign(axis.taps * outCount, 0);
    for (int o = 0; o < outCount; ++o) {
        const std::uint64_t from = std::uint64_t{axis.cellUnits} * o, to = from + axis.cellUnits;
        for (std::uint32_t i = axis.first[o]; i < last[o]; ++i) {
            const std::uint64_t pelFrom = std::uint64_t{i} * axis.pelUnits, pelTo = pelFrom + axis.pelUnits;
            axis.weights[o * axis.taps + (i - axis.first[o])] =
                static_cast<std::uint32_t>(std::min(pelTo, to) - std::max(pelFrom, from));
        }
    }
    return axis;
}

// round(255 * white / whole), halves up, for 0 <= white <= whole: by a
// multiplication and a shift (Granlund and Montgomery's exact division by an
// invariant integer) while the numerator stays below 2^31, as it does for a
// 576 x 720 picture at any size.
class GreyByMultiplying {
public:
    static bool Fits(std::uint64_t whole) { return 511 * whole < std::uint64_t{1} << 31; }
    explicit GreyByMultiplying(std::uint64_t whole) : whole_(whole)
    {
        const std::uint64_t divisor = 2 * whole;
        unsigned bits = 0;
        while (std::uint64_t{1} << bits < divisor)
            ++bits;
        shift_ = 31 + bits;
        multiplier_ = ((std::uint64_t{1} << shift_) + divisor - 1) / divisor;
    }
    unsigned char operator()(std::uint64_t white) const
    {
        return static_cast<unsigned char>((510 * white + whole_) * multiplier_ >> shift_);
    }

private:
    std::uint64_t whole_, multiplier_;
    unsigned shift_;
};

// The same by dividing, for any larger whole.
class GreyByDividing {
public:
    explicit GreyByDividing(std::uint64_t whole) : whole_(whole) {}
    unsigned char operator()(std::uint64_t white) const
    {
        return static_cast<unsigned char>((510 * white + whole_) / (2 * whole_));
    }

private:
    std::uint64_t whole_;
};

// For every byte of a picture row, its eight pels as lanes: all ones where
// the pel is black.
template <typename Lane>
constexpr std::array<std::array<Lane, 8>, 256> MakeBlackMasks()
{
    std::array<std::array<Lane, 8>, 256> masks{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned k = 0; k < 8; ++k)
            masks[byte][k] = byte & (0x80u >> k) ? static_cast<Lane>(~Lane{0}) : Lane{0};
    return masks;
}

template <typename Lane>
constexpr std::array<std::array<Lane, 8>, 256> kBlackMasks = MakeBlackMasks<Lane>();

// Eight lanes of a Lane, one byte of a picture row, as the compiler's
// vectors.
template <typename Lane>
struct EightLanes;
template <>
struct EightLanes<std::uint16_t> {
    typedef std::uint16_t Type __attribute__((vector_size(16)));
};
template <>
struct EightLanes<std::uint32_t> {
    typedef std::uint32_t Type __attribute__((vector_size(32)));
};

// Scales in two steps a band of rows at a time: the weighted count of black
// in each source column of the band, eight columns at a time, then each
// output pel's weighted sum of the counts of its columns.  A Lane must hold
// the weight of a whole output pel, columns.cellUnits * rows.cellUnits.
//
// The second step takes several lanes at once: with the counts c0..c3 of
// four columns in the lanes of a word and the weights w3..w0 in the lanes of
// another (the reverse order, in memory as in value), their product has
// c0 w0 + c1 w1 + c2 w2 + c3 w3 in its top lane, whatever the byte order;
// no lane carries into the next, since none of the sums of products there
// exceeds the whole pel's weight.
//
// `words` is how many words of lanes an output pel takes (a constant where
// the compiler may unroll the loop over them); `grey` turns its weighted
// white into a grey level.
template <typename Lane, typename Words, typename Grey>
void Scale(const BilevelImage &picture, const Axis &columns, const Axis &rows, Words words, const Grey &grey,
           GreyImage &thumbnail)
{
    using Lanes = typename EightLanes<Lane>::Type;
    constexpr std::size_t kPerWord = sizeof(std::uint64_t) / sizeof(Lane);
    constexpr unsigned kTopLane = 64 - 8 * sizeof(Lane);
    const std::size_t lanes = words * kPerWord;
    std::vector<Lane> reversed(lanes * thumbnail.width, 0);
    for (int o = 0; o < thumbnail.width; ++o)
        for (std::size_t k = 0; k < columns.taps; ++k)
            reversed[o * lanes + k / kPerWord * kPerWord + (kPerWord - 1 - k % kPerWord)] =
                static_cast<Lane>(columns.weights[o * columns.taps + k]);

    const std::size_t stride = picture.Stride();
    // The last cells' words may reach past the row: they weigh zeros there.
    std::vector<Lane> counts(stride * 8 + lanes, 0);
    const std::uint64_t whole = std::uint64_t{columns.cellUnits} * rows.cellUnits;
    for (int q = 0; q < thumbnail.height; ++q) {
        unsigned char *out = &thumbnail.pels[static_cast<std::size_t>(q) * thumbnail.width];
        const std::uint32_t *rowWeights = &rows.weights[q * rows.taps];
        const unsigned char *band = &picture.bits[rows.first[q] * stride];
        std::size_t bandRows = 0;
        while (bandRows < rows.taps && rowWeights[bandRows] != 0)
            ++bandRows;
        // White space is common in drawings: a band with no black is white.
        if (std::all_of(band, band + bandRows * stride, [](unsigned char byte) { return byte == 0; })) {
            std::memset(out, 255, thumbnail.width);
            continue;
        }
        for (std::size_t k = 0; k < bandRows; ++k) {
            const unsigned char *row = band + k * stride;
            const Lanes weight = Lanes{} + static_cast<Lane>(rowWeights[k]);
            for (std::size_t b = 0; b < stride; ++b) {
                Lanes mask, count{};
                std::memcpy(&mask, kBlackMasks<Lane>[row[b]].data(), sizeof mask);
                if (k > 0)
                    std::memcpy(&count, &counts[b * 8], sizeof count);
                count += mask & weight;
                std::memcpy(&counts[b * 8], &count, sizeof count);
            }
        }
        for (int o = 0; o < thumbnail.width; ++o) {
            const Lane *from = &counts[columns.first[o]], *weights = &reversed[o * lanes];
            std::uint64_t black = 0;
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t fromWord, weightWord;
                std::memcpy(&fromWord, from + w * kPerWord, sizeof fromWord);
                std::memcpy(&weightWord, weights + w * kPerWord, sizeof weightWord);
                black += fromWord * weightWord >> kTopLane;
            }
            out[o] = grey(whole - black);
        }
    }
}

// Scale with the fastest of its forms that can take the picture and size:
// in thumbnails of 256 and larger an output pel's columns fit one word.
template <typename Lane>
void ScaleIn(const BilevelImage &picture, const Axis &columns, const Axis &rows, GreyImage &thumbnail)
{
    constexpr std::size_t kPerWord = sizeof(std::uint64_t) / sizeof(Lane);
    const std::size_t words = (columns.taps + kPerWord - 1) / kPerWord;
    const std::uint64_t whole = std::uint64_t{columns.cellUnits} * rows.cellUnits;
    if (!GreyByMultiplying::Fits(whole))
        Scale<Lane>(picture, columns, rows, words, GreyByDividing(whole), thumbnail);
    else if (words == 1)
        Scale<Lane>(picture, columns, rows, std::integral_constant<std::size_t, 1>{}, GreyByMultiplying(whole),
                    thumbnail);
    else
        Scale<Lane>(picture, columns, rows, words, GreyByMultiplying(whole), thumbnail);
}

// x rounded half away from zero, for x >= 0: what lround gives, without
// loading the maths library for it (x - trunc(x) is exact in double).
int RoundHalfUp(double x)
{
    const int whole = static_cast<int>(x);
    return x - whole >= 0.5 ? whole + 1 : whole;
}

}   // namespace

BilevelImage PatternsImage(const unsigned char *fileHeader)
{
    // The dialog's coordinates run from the lower-left corner upward; image
    // rows run down.
    BilevelImage image{kPatternsWindowWidth, kPatternsWindowHeight, {}};
    image.bits.assign(image.Stride() * kPatternsWindowHeight, 0);
    for (int i = 0; i < kMacPatternCount; ++i) {
        const unsigned char *pattern = fileHeader + kMacPatternsOffset + kMacPatternBytes * i;
        const auto [left, bottom] = PatternBoxOf(i);
        const int right = left + kPatternBoxSize, top = bottom + kPatternBoxSize;
        for (int y = bottom; y <= top; ++y) {
            for (int x = left; x <= right; ++x) {
                bool outline = x == left || x == right || y == bottom || y == top;
                // The pattern tiles from the window's origin: byte y mod 8 is
                // the row, so byte 0 is the bottom row of every tile.
                bool patternBlack = pattern[y % 8] & (0x80 >> (x % 8));
                if (outline || patternBlack)
                    SetBlack(image, x, kPatternsWindowHeight - 1 - y);
            }
        }
    }
    return image;
}

GreyImage ThumbnailImage(const BilevelImage &picture, int size)
{
    double scale = std::min({1.0, static_cast<double>(size) / picture.width, static_cast<double>(size) / picture.height});
    int width = std::clamp(RoundHalfUp(picture.width * scale), 1, picture.width);
    int height = std::clamp(RoundHalfUp(picture.height * scale), 1, picture.height);
    const Axis columns = AxisOf(picture.width, width), rows = AxisOf(picture.height, height);
    GreyImage thumbnail{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    const std::uint64_t whole = std::uint64_t{columns.cellUnits} * rows.cellUnits;
    if (whole <= 0xFFFF)
        ScaleIn<std::uint16_t>(picture, columns, rows, thumbnail);
    else
        ScaleIn<std::uint32_t>(picture, columns, rows, thumbnail);
    return thumbnail;
}
