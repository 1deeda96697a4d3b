#include "images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "macpaint.h"
#include "patterns.h"

namespace {

void SetBlack(BilevelImage &image, int x, int y)
{
    image.bits[y * image.Stride() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

// How one output cell of an axis averages its input cells: inCount /
// outCount input cells from `first`, partial cells weighted by the part
// covered.
struct Span {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Span> AxisSpans(int inCount, int outCount)
{
    std::vector<Span> spans(outCount);
    const double scale = static_cast<double>(inCount) / outCount;
    for (int o = 0; o < outCount; ++o) {
        const double from = o * scale, to = (o + 1) * scale;
        const int first = static_cast<int>(from), last = std::min(inCount, static_cast<int>(std::ceil(to)));
        spans[o].first = first;
        for (int i = first; i < last; ++i)
            spans[o].weights.push_back(std::min<double>(i + 1, to) - std::max<double>(i, from));
    }
    return spans;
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
    const double scaleX = static_cast<double>(picture.width) / width;
    const double scaleY = static_cast<double>(picture.height) / height;
    const std::vector<Span> columns = AxisSpans(picture.width, width), rows = AxisSpans(picture.height, height);

    // A source row narrowed to `width` cells, white 1 and black 0, so that
    // the averages are the grey levels directly.  Where no cell covers more
    // than kMostTabled pels, each cell's value for every pattern of its pels
    // is worked out once, and a row is narrowed by looking its patterns up.
    constexpr std::size_t kMostTabled = 8;
    std::size_t most = 0;
    for (const Span &span : columns)
        most = std::max(most, span.weights.size());
    const bool tabled = most <= kMostTabled;
    std::vector<float> table;
    if (tabled) {
        table.resize(static_cast<std::size_t>(width) << most);
        for (int o = 0; o < width; ++o) {
            const Span &span = columns[o];
            for (unsigned pattern = 0; pattern < 1u << span.weights.size(); ++pattern) {
                // Bit k of the pattern, counted from the top, is pel first + k; 1 is black.
                double sum = 0;
                for (std::size_t k = 0; k < span.weights.size(); ++k)
                    sum += span.weights[k] * (pattern >> (span.weights.size() - 1 - k) & 1 ? 0.0f : 1.0f);
                table[(static_cast<std::size_t>(o) << most) + pattern] = static_cast<float>(sum / scaleX);
            }
        }
    }
    std::vector<float> narrowed(width);
    const unsigned char *narrowedBits = nullptr;
    auto narrow = [&](int y) {
        const unsigned char *bits = &picture.bits[y * picture.Stride()];
        // A row with the same bits as the one narrowed last (white space,
        // mostly) gives the same cells again.
        if (narrowedBits && std::memcmp(bits, narrowedBits, picture.Stride()) == 0)
            return;
        narrowedBits = bits;
        for (int o = 0; o < width; ++o) {
            const Span &span = columns[o];
            const std::size_t count = span.weights.size();
            if (tabled) {
                // The cell's pels lie within the two bytes from its first one.
                const std::size_t at = static_cast<std::size_t>(span.first) / 8;
                unsigned twoBytes = static_cast<unsigned>(bits[at]) << 8;
                if (at + 1 < picture.Stride())
                    twoBytes |= bits[at + 1];
                unsigned pattern = twoBytes >> (16 - span.first % 8 - count) & ((1u << count) - 1);
                narrowed[o] = table[(static_cast<std::size_t>(o) << most) + pattern];
            } else {
                double sum = 0;
                for (std::size_t k = 0; k < count; ++k)
                    sum += span.weights[k] * (picture.Black(span.first + static_cast<int>(k), y) ? 0.0f : 1.0f);
                narrowed[o] = static_cast<float>(sum / scaleX);
            }
        }
    };

    GreyImage thumbnail{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    std::vector<double> sums(width);
    for (int q = 0; q < height; ++q) {
        const Span &span = rows[q];
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            narrow(span.first + static_cast<int>(k));
            for (int o = 0; o < width; ++o)
                sums[o] += span.weights[k] * narrowed[o];
        }
        for (int o = 0; o < width; ++o) {
            float grey = std::clamp(static_cast<float>(sums[o] / scaleY), 0.0f, 1.0f) * 255;
            thumbnail.pels[static_cast<std::size_t>(q) * width + o] = static_cast<unsigned char>(RoundHalfUp(grey));
        }
    }
    return thumbnail;
}
