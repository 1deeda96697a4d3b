// Fuzz target for the converter's images and writers: a bilevel image of any
// small size made from the bytes, its PNG and PBM read back and compared pel
// for pel, its thumbnail checked against the area averages it stands for,
// and the Patterns image of the bytes taken as a header.
//
// Input: width - 1 and height - 1 (each taken modulo 64: small images reach
// every case of the code and keep each run short), the thumbnail size (two
// bytes, big-endian, the top bit asking for the Patterns image as well),
// then the pels, one bit each, rows top first and padded to whole bytes;
// bits the input does not have are white.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "images.h"
#include "macpaint.h"
#include "writers.h"

namespace {

constexpr std::size_t kPrefixBytes = 4;
constexpr int kMostSide = 64;
constexpr int kMostThumbnailSize = 80;   // past kMostSide: full-size thumbnails too

FUZZ_NO_COVERAGE bool Black(const BilevelImage &image, int x, int y)
{
    return image.bits[y * image.Stride() + x / 8] & (0x80 >> (x % 8));
}

// The 8-bit grey pels of a PNG, or nothing when libpng refuses it.
FUZZ_NO_COVERAGE std::vector<unsigned char> ReadPng(const Bytes &png, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    FUZZ_CHECK(image.width == static_cast<png_uint_32>(width));
    FUZZ_CHECK(image.height == static_cast<png_uint_32>(height));
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pels.data(), 0, nullptr))
        return {};
    return pels;
}

FUZZ_NO_COVERAGE void CheckBilevelWriters(const BilevelImage &image)
{
    const Bytes png = EncodePng(image);
    FUZZ_CHECK(!png.empty());
    const std::vector<unsigned char> grey = ReadPng(png, image.width, image.height);
    FUZZ_CHECK(grey.size() == static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            FUZZ_CHECK(grey[static_cast<std::size_t>(y) * image.width + x] == (Black(image, x, y) ? 0 : 255));

    // Filtered within the image's own buffer, given the room, the same PNG.
    BilevelImage roomy{image.width, image.height, {}};
    roomy.bits.reserve(image.bits.size() + static_cast<std::size_t>(image.height));
    roomy.bits = image.bits;
    FUZZ_CHECK(EncodePng(std::move(roomy)) == png);

    const Bytes pbm = EncodePbm(image);
    const std::string head = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    FUZZ_CHECK(pbm.size() == head.size() + image.Stride() * image.height);
    FUZZ_CHECK(std::equal(head.begin(), head.end(), pbm.begin()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const unsigned char byte = pbm[head.size() + y * image.Stride() + x / 8];
            FUZZ_CHECK(((byte & (0x80 >> (x % 8))) != 0) == Black(image, x, y));
        }
}

// Each thumbnail pel lies between the darkest and the lightest source pel of
// the area it covers (exactly 0 or 255 where that area is one colour), the
// grey of the whole is the source's, and a thumbnail not smaller than the
// image is the image.
FUZZ_NO_COVERAGE void CheckThumbnail(const BilevelImage &image, int size)
{
    const GreyImage thumbnail = ThumbnailImage(image, size);
    FUZZ_CHECK(thumbnail.width >= 1 && thumbnail.width <= std::min(size, image.width));
    FUZZ_CHECK(thumbnail.height >= 1 && thumbnail.height <= std::min(size, image.height));
    FUZZ_CHECK(thumbnail.width == std::min(size, image.width) || thumbnail.height == std::min(size, image.height));
    FUZZ_CHECK(thumbnail.pels.size() == static_cast<std::size_t>(thumbnail.width) * thumbnail.height);

    const double sx = static_cast<double>(image.width) / thumbnail.width;
    const double sy = static_cast<double>(image.height) / thumbnail.height;
    double thumbnailSum = 0;
    for (int ty = 0; ty < thumbnail.height; ++ty) {
        // The source cells that the pel's area touches by more than a rounding error.
        const int y0 = static_cast<int>(std::floor(ty * sy + 1e-6));
        const int y1 = std::min(image.height, static_cast<int>(std::ceil((ty + 1) * sy - 1e-6)));
        for (int tx = 0; tx < thumbnail.width; ++tx) {
            const int x0 = static_cast<int>(std::floor(tx * sx + 1e-6));
            const int x1 = std::min(image.width, static_cast<int>(std::ceil((tx + 1) * sx - 1e-6)));
            bool anyBlack = false, anyWhite = false;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    (Black(image, x, y) ? anyBlack : anyWhite) = true;
            const int pel = thumbnail.pels[static_cast<std::size_t>(ty) * thumbnail.width + tx];
            if (!anyBlack)
                FUZZ_CHECK(pel == 255);
            if (!anyWhite)
                FUZZ_CHECK(pel == 0);
            thumbnailSum += pel;
        }
    }
    double white = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            white += Black(image, x, y) ? 0 : 1;
    const double sourceGrey = 255 * white / (static_cast<double>(image.width) * image.height);
    const double thumbnailGrey = thumbnailSum / thumbnail.pels.size();
    FUZZ_CHECK(std::fabs(sourceGrey - thumbnailGrey) <= 0.5 + 1e-3);

    if (size >= image.width && size >= image.height) {
        FUZZ_CHECK(thumbnail.width == image.width && thumbnail.height == image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                FUZZ_CHECK(thumbnail.pels[static_cast<std::size_t>(y) * image.width + x] ==
                           (Black(image, x, y) ? 0 : 255));
    }

    const Bytes png = EncodePng(thumbnail);
    FUZZ_CHECK(!png.empty());
    FUZZ_CHECK(ReadPng(png, thumbnail.width, thumbnail.height) == thumbnail.pels);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < kPrefixBytes)
        return 0;
    BilevelImage image;
    image.width = data[0] % kMostSide + 1;
    image.height = data[1] % kMostSide + 1;
    const int thumbnailSize = 1 + (data[2] << 8 | data[3]) % kMostThumbnailSize;
    const bool drawPatterns = data[2] & 0x80;
    const std::uint8_t *pels = data + kPrefixBytes;
    const std::size_t pelBytes = size - kPrefixBytes;
    image.bits.assign(image.Stride() * image.height, 0);
    std::copy_n(pels, std::min(pelBytes, image.bits.size()), image.bits.begin());

    CheckBilevelWriters(image);
    CheckThumbnail(image, thumbnailSize);

    if (!drawPatterns)
        return 0;
    // The same bytes as a file header: the Patterns image has its fixed size.
    std::vector<unsigned char> fileHeader(kMacHeaderBytes, 0);
    std::copy_n(pels, std::min<std::size_t>(pelBytes, kMacHeaderBytes), fileHeader.begin());
    const BilevelImage patterns = PatternsImage(fileHeader.data());
    FUZZ_CHECK(patterns.width == 640 && patterns.height == 144);
    FUZZ_CHECK(patterns.bits.size() == patterns.Stride() * patterns.height);
    return 0;
}
