// The converter's thumbnail against a plain area average written out here:
// every pel the same, for the samples at sizes whose cells cover few pels
// (looked up in tables) and many (summed one by one), and for a picture of
// rows alike but for their last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "images.h"
#include "macpaint.h"
#include "support.h"

namespace {

// Each output pel the average of the source area it covers, partial pels
// weighted by the part covered: first along the rows, then down the columns,
// in floats between the passes, sums in double, rounded half away from zero.
std::vector<float> Average(const std::vector<float> &in, int inCount, int outCount, int lines, bool alongRows)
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
                sum += weight * in[alongRows ? static_cast<std::size_t>(line) * inCount + i
                                             : static_cast<std::size_t>(i) * lines + line];
            }
            out[alongRows ? static_cast<std::size_t>(line) * outCount + o : static_cast<std::size_t>(o) * lines + line] =
                static_cast<float>(sum / scale);
        }
    }
    return out;
}

GreyImage Reference(const BilevelImage &picture, int size)
{
    double scale = std::min({1.0, static_cast<double>(size) / picture.width, static_cast<double>(size) / picture.height});
    int width = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, picture.width);
    int height = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, picture.height);
    std::vector<float> light(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            light[static_cast<std::size_t>(y) * picture.width + x] = picture.Black(x, y) ? 0.0f : 1.0f;
    std::vector<float> scaled =
        Average(Average(light, picture.width, width, picture.height, true), picture.height, height, width, false);
    GreyImage grey{width, height, std::vector<unsigned char>(scaled.size())};
    for (std::size_t k = 0; k < scaled.size(); ++k)
        grey.pels[k] = static_cast<unsigned char>(std::lround(std::clamp(scaled[k], 0.0f, 1.0f) * 255));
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

class ThumbnailPelsTest : public ::testing::TestWithParam<int> {};

TEST_P(ThumbnailPelsTest, AreTheAreaAverages)
{
    for (const char *name : {"cafe.mac", "harbour.mac", "patterns.mac", "shapes.mac", "last-byte stripes"}) {
        const bool stripes = std::string(name) == "last-byte stripes";
        tooltest::Bytes topDown =
            stripes ? LastByteStripes() : tooltest::DecodeWithLibrary(std::string(SAMPLES_DIR) + "/" + name);
        ASSERT_FALSE(topDown.empty()) << name;
        BilevelImage picture{kMacPictureWidth, kMacPictureHeight, topDown};
        GreyImage expected = Reference(picture, GetParam());
        GreyImage thumbnail = ThumbnailImage(picture, GetParam());
        ASSERT_EQ(thumbnail.width, expected.width) << name;
        ASSERT_EQ(thumbnail.height, expected.height) << name;
        EXPECT_EQ(thumbnail.pels, expected.pels) << name;
    }
}

// 16 and 40: cells of up to 37 and 15 pels, past what the tables take.
INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailPelsTest, ::testing::Values(16, 40, 100, 128, 200, 256, 300, 576, 1000),
                         [](const auto &row) { return "Size" + std::to_string(row.param); });

}   // namespace
