#include "images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "macpaint.h"

namespace {

// The Patterns dialog's window in pels, and where its boxes lie.  Its
// coordinates run from the lower-left corner upward; image rows run down.
constexpr int kPatternsWidth = 640;
constexpr int kPatternsHeight = 144;
constexpr int kBoxSize = 32;       // pels between a box's two boundary lines
constexpr int kBoxesLeft = 8;
constexpr int kBoxesBottom = 32;

void SetBlack(BilevelImage &image, int x, int y)
{
    image.bits[y * image.Stride() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

// Area-averages one axis: each of `outCount` output cells covers
// inCount / outCount input cells, partial cells weighted by the part covered.
std::vector<float> AverageAxis(const std::vector<float> &in, int inCount, int outCount, int lines, bool alongRows)
{
    std::vector<float> out(static_cast<std::size_t>(outCount) * lines);
    const double scale = static_cast<double>(inCount) / outCount;
    for (int o = 0; o < outCount; ++o) {
        const double from = o * scale, to = (o + 1) * scale;
        const int first = static_cast<int>(from), last = std::min(inCount, static_cast<int>(std::ceil(to)));
        for (int line = 0; line < lines; ++line) {
            double sum = 0;
            for (int i = first; i < last; ++i) {
                double weight = std::min<double>(i + 1, to) - std::max<double>(i, from);
                std::size_t at = alongRows ? static_cast<std::size_t>(line) * inCount + i
                                           : static_cast<std::size_t>(i) * lines + line;
                sum += weight * in[at];
            }
            std::size_t at = alongRows ? static_cast<std::size_t>(line) * outCount + o
                                       : static_cast<std::size_t>(o) * lines + line;
            out[at] = static_cast<float>(sum / scale);
        }
    }
    return out;
}

}   // namespace

BilevelImage PictureImage(const unsigned char *bottomUpBits)
{
    BilevelImage image{kMacPictureWidth, kMacPictureHeight, std::vector<unsigned char>(kMacPictureBytes)};
    for (int y = 0; y < kMacPictureHeight; ++y)
        std::memcpy(&image.bits[y * kMacLineBytes], bottomUpBits + (kMacPictureHeight - 1 - y) * kMacLineBytes,
                    kMacLineBytes);
    return image;
}

BilevelImage PatternsImage(const unsigned char *fileHeader)
{
    BilevelImage image{kPatternsWidth, kPatternsHeight, {}};
    image.bits.assign(image.Stride() * kPatternsHeight, 0);
    for (int i = 0; i < kMacPatternCount; ++i) {
        const unsigned char *pattern = fileHeader + kMacPatternsOffset + kMacPatternBytes * i;
        const int left = kBoxSize * (i / 2) + kBoxesLeft, bottom = kBoxSize * (i % 2) + kBoxesBottom;
        const int right = left + kBoxSize, top = bottom + kBoxSize;
        for (int y = bottom; y <= top; ++y) {
            for (int x = left; x <= right; ++x) {
                bool outline = x == left || x == right || y == bottom || y == top;
                // The pattern tiles from the window's origin: byte y mod 8 is
                // the row, so byte 0 is the bottom row of every tile.
                bool patternBlack = pattern[y % 8] & (0x80 >> (x % 8));
                if (outline || patternBlack)
                    SetBlack(image, x, kPatternsHeight - 1 - y);
            }
        }
    }
    return image;
}

GreyImage ThumbnailImage(const BilevelImage &picture, int size)
{
    double scale = std::min({1.0, static_cast<double>(size) / picture.width, static_cast<double>(size) / picture.height});
    int width = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, picture.width);
    int height = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, picture.height);

    // White is 1, so that the averages are the grey levels directly.
    std::vector<float> light(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            light[static_cast<std::size_t>(y) * picture.width + x] = picture.Black(x, y) ? 0.0f : 1.0f;

    std::vector<float> narrowed = AverageAxis(light, picture.width, width, picture.height, true);
    std::vector<float> scaled = AverageAxis(narrowed, picture.height, height, width, false);

    GreyImage thumbnail{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    for (std::size_t k = 0; k < scaled.size(); ++k)
        thumbnail.pels[k] = static_cast<unsigned char>(std::lround(std::clamp(scaled[k], 0.0f, 1.0f) * 255));
    return thumbnail;
}
