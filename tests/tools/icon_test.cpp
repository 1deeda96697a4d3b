// The desktop icons rendered from the viewer's icon resource: every pel of
// the PNG is the resource's pel at that place, and AND-mask pels are clear.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace tooltest;

// The resource's pel (x, y), y counted from the top: its colour-table index
// (0 black, 1 white) and whether the AND mask lets the background through.
struct IconPel {
    int colour;
    bool transparent;
};

IconPel ResourcePel(const Bytes &ico, int x, int y)
{
    constexpr int kBits = 32, kLineBytes = 4;
    auto bit = [&](int line) { return (ico[kBits + line * kLineBytes + x / 8] >> (7 - x % 8)) & 1; };
    return {bit(31 - y), bit(63 - y) == 1};
}

class IconTest : public ::testing::TestWithParam<int> {};

TEST_P(IconTest, NearestNeighbourOfTheResource)
{
    const int size = GetParam();
    Bytes ico = ReadBytes(PELORIN_ICON);
    ASSERT_EQ(ico.size(), 288u);
    ScratchDir dir;
    std::string command = std::string(PELORIN_RENDER_ICON) + " " + PELORIN_ICON + " " + std::to_string(size) + " " +
                          (dir / "icon.png").string();
    ASSERT_EQ(std::system(command.c_str()), 0);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "icon.png").c_str()));
    ASSERT_EQ(image.width, static_cast<unsigned>(size));
    ASSERT_EQ(image.height, static_cast<unsigned>(size));
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));

    int clear = 0, black = 0, white = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            IconPel source = ResourcePel(ico, x * 32 / size, y * 32 / size);
            const unsigned char *pel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            if (source.transparent) {
                ASSERT_EQ(pel[3], 0) << x << "," << y;
                ++clear;
            } else {
                unsigned char level = source.colour ? 255 : 0;
                ASSERT_EQ(pel[3], 255) << x << "," << y;
                ASSERT_EQ(pel[0], level) << x << "," << y;
                ASSERT_EQ(pel[1], level);
                ASSERT_EQ(pel[2], level);
                ++(source.colour ? white : black);
            }
        }
    }
    // The drawing has all three kinds of pel.
    EXPECT_GT(clear, 0);
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
}

INSTANTIATE_TEST_SUITE_P(ThemeSizes, IconTest, ::testing::Values(32, 64, 256),
                         [](const auto &row) { return "Size" + std::to_string(row.param); });

// Resources the renderer refuses, each with nothing written.
struct BadIcon {
    const char *name;
    std::vector<std::pair<std::size_t, unsigned char>> patches;   // (offset, byte)
    std::size_t size;   // bytes kept; 0 keeps them all
};

class IconRefusal : public ::testing::TestWithParam<BadIcon> {};

TEST_P(IconRefusal, WritesNothing)
{
    const BadIcon &row = GetParam();
    ScratchDir dir;
    Bytes ico = ReadBytes(PELORIN_ICON);
    for (auto [at, byte] : row.patches)
        ico.at(at) = byte;
    if (row.size != 0)
        ico.resize(row.size);
    WriteBytes(dir / "bad.ico", ico);
    std::string command = std::string(PELORIN_RENDER_ICON) + " " + (dir / "bad.ico").string() + " 32 " +
                          (dir / "icon.png").string() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 1 << 8);
    EXPECT_FALSE(fs::exists(dir / "icon.png"));
}

INSTANTIATE_TEST_SUITE_P(Resources, IconRefusal, ::testing::Values(
    BadIcon{"NoRoomForTwoMasks", {{20, 32}}, 0},             // a bitmap 32 high
    BadIcon{"NotSquare", {{18, 16}, {6, 8}}, 0},             // 16 x 32, hot spot inside
    BadIcon{"BitsCutShort", {}, 200},
    BadIcon{"NotAnIcon", {{0, 'B'}, {1, 'M'}}, 0}),
    [](const auto &row) { return std::string(row.param.name); });

}   // namespace
