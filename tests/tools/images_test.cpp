// The converter's thumbnail against a plain area average written out here:
// every pel the same, for the samples at sizes whose cells cover few pels
// and many, whose weights fit 16 bits and do not, for a picture of rows alike
// but for their last byte, and for a large one of odd sizes whose whole
// weight is past what a multiplication can divide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "macpaint.h"
#include "support.h"

namespace {

// The cells' extent along one axis of inCount source pels and outCount
// output pels, in units of which a source pel is outCount long and an output
// pel inCount: the part of source pel i that output pel o covers.
std::int64_t Overlap(int i, int o, int inCount, int outCount)
{
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{i} * outCount, std::int64_t{o} * inCount);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{i + 1} * outCount, std::int64_t{o + 1} * inCount);
    return std::max<std::int64_t>(0, to - from);
}

// Each output pel the average of the source area it covers, partial pels
// weighted by the part covered, the whole area and the white in it counted
// exactly in those units, rounded half away from zero.
GreyImage Reference(const BilevelImage &picture, int size)
{
    double scale = std::min({1.0, static_cast<double>(size) / picture.width, static_cast<double>(size) / picture.height});
    int width = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, picture.width);
    int height = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, picture.height);
    GreyImage grey{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    const std::int64_t area = std::int64_t{picture.width} * picture.height;
    for (int q = 0; q < height; ++q) {
        const int top = static_cast<int>(std::int64_t{q} * picture.height / height);
        for (int o = 0; o < width; ++o) {
            const int left = static_cast<int>(std::int64_t{o} * picture.width / width);
            std::int64_t white = 0;
            for (int y = top; y < picture.height && Overlap(y, q, picture.height, height) > 0; ++y)
                for (int x = left; x < picture.width && Overlap(x, o, picture.width, width) > 0; ++x)
                    if (!picture.Black(x, y))
                        white += Overlap(x, o, picture.width, width) * Overlap(y, q, picture.height, height);
            grey.pels[static_cast<std::size_t>(q) * width + o] =
                static_cast<unsigned char>((510 * white + area) / (2 * area));
        }
    }
    return grey;
}

// White rows that differ from the row above only in their last byte (a
// black pel at the right edge on every other row, the last pel of all on
// every third): the rows look alike to any shortcut that compares them a
// byte short.
tooltest::Bytes LastByteStripes()
{
    tooltest::Bytes topDown(kMacPictureBytes, 0);
    for (int y = 0; y < kMacPictureHeight; ++y)
        topDown[static_cast<std::size_t>(y + 1) * kMacLineBytes - 1] =
            static_cast<unsigned char>((y % 2 ? 0x80 : 0) | (y % 3 ? 0 : 0x01));
    return topDown;
}

void ExpectReference(const BilevelImage &picture, int size, const std::string &name)
{
    GreyImage expected = Reference(picture, size);
    GreyImage thumbnail = ThumbnailImage(picture, size);
    ASSERT_EQ(thumbnail.width, expected.width) << name;
    ASSERT_EQ(thumbnail.height, expected.height) << name;
    EXPECT_EQ(thumbnail.pels, expected.pels) << name;
}

class ThumbnailPelsTest : public ::testing::TestWithParam<int> {};

TEST_P(ThumbnailPelsTest, AreTheAreaAverages)
{
    for (const char *name : {"cafe.mac", "harbour.mac", "patterns.mac", "shapes.mac", "last-byte stripes"}) {
        const bool stripes = std::string(name) == "last-byte stripes";
        tooltest::Bytes topDown =
            stripes ? LastByteStripes() : tooltest::DecodeWithLibrary(std::string(SAMPLES_DIR) + "/" + name);
        ASSERT_FALSE(topDown.empty()) << name;
        ExpectReference(BilevelImage{kMacPictureWidth, kMacPictureHeight, topDown}, GetParam(), name);
    }
}

// 16, 40 and 128: an output pel takes the sums of more columns than one word
// holds.  103 and 257: the whole weight of an output pel is past 16 bits.
// 300 and 576: pels exactly halfway between two grey levels.
INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailPelsTest,
                         ::testing::Values(16, 40, 100, 103, 128, 200, 256, 257, 300, 576, 1000),
                         [](const auto &row) { return "Size" + std::to_string(row.param); });

// Sides of prime lengths, thumbnailed to 2 x 2: no common divisor makes the
// units smaller, so an output pel's whole weight (8209 x 8191) is too large
// for the grey level's multiplication and is divided instead.
TEST(ThumbnailPels, AreTheAreaAveragesOfALargePictureOfOddSides)
{
    BilevelImage picture{8209, 8191, {}};
    picture.bits.resize(picture.Stride() * picture.height);
    std::mt19937 random(7);
    for (unsigned char &byte : picture.bits)
        byte = static_cast<unsigned char>(random() & random());   // a quarter black
    ExpectReference(picture, 2, "8209 x 8191");
}

}   // namespace
