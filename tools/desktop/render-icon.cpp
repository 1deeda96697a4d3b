// Renders the viewer's two-colour 32 x 32 icon resource (an "IC" pointer
// resource with an XOR and an AND mask) as an RGBA PNG of a given size, for
// the desktop's icon theme.  Build-time tool: standard library and libpng.
//
//   pelorin-render-icon ICON.ico SIZE OUT.png
#include <png.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The resource: a 14-byte file header ("IC", total size, hot spot, offset of
// the bits), a 12-byte bitmap header, two 3-byte colour entries (blue, green,
// red), then 64 bottom-up scan lines of 4 bytes: the XOR mask in lines 0-31,
// the AND mask in lines 32-63.  Numbers are little-endian.
constexpr std::size_t kResourceBytes = 288;
constexpr std::size_t kBitsOffset = 32;
constexpr std::size_t kColourTableOffset = 26;
constexpr int kIconSize = 32;
constexpr int kScanLineBytes = 4;

struct Icon {
    // Top row first: the colour-table index of each pel, and whether the AND
    // mask lets the background through there.
    std::array<std::array<int, kIconSize>, kIconSize> colour{};
    std::array<std::array<bool, kIconSize>, kIconSize> transparent{};
    std::array<std::array<unsigned char, 3>, 2> rgb{};
};

unsigned Little16(const unsigned char *bytes) { return bytes[0] | bytes[1] << 8; }
std::uint32_t Little32(const unsigned char *bytes)
{
    return Little16(bytes) | static_cast<std::uint32_t>(Little16(bytes + 2)) << 16;
}

std::optional<Icon> ParseIcon(const std::vector<unsigned char> &data, std::string &error)
{
    const unsigned char *d = data.data();
    if (data.size() != kResourceBytes || d[0] != 'I' || d[1] != 'C' || Little32(d + 2) != kResourceBytes ||
        Little32(d + 10) != kBitsOffset || Little32(d + 14) != 12 || Little16(d + 18) != kIconSize ||
        Little16(d + 20) != 2 * kIconSize || Little16(d + 22) != 1 || Little16(d + 24) != 1) {
        error = "not a 288-byte two-colour 32 x 32 icon resource";
        return std::nullopt;
    }
    Icon icon;
    for (int entry = 0; entry < 2; ++entry) {
        const unsigned char *bgr = d + kColourTableOffset + 3 * entry;
        icon.rgb[entry] = {bgr[2], bgr[1], bgr[0]};
    }
    auto bit = [&](int scanLine, int x) {
        return (d[kBitsOffset + scanLine * kScanLineBytes + x / 8] >> (7 - x % 8)) & 1;
    };
    for (int y = 0; y < kIconSize; ++y) {
        int xorLine = kIconSize - 1 - y, andLine = 2 * kIconSize - 1 - y;
        for (int x = 0; x < kIconSize; ++x) {
            icon.colour[y][x] = bit(xorLine, x);
            // Where the AND bit is set the screen shows through (or, with an
            // XOR bit of 1, is inverted, which a PNG cannot say): transparent.
            icon.transparent[y][x] = bit(andLine, x) != 0;
        }
    }
    return icon;
}

bool WritePng(const char *path, const std::vector<unsigned char> &rgba, int size)
{
    std::FILE *fp = std::fopen(path, "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * size * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(fp) == 0;
}

}   // namespace

int main(int argc, char **argv)
{
    int size = 0;
    if (argc != 4 || std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), size).ec != std::errc() || size < 1 ||
        size > 1024) {
        std::fprintf(stderr, "usage: %s ICON.ico SIZE OUT.png\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> data;
    if (in)
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::string error;
    std::optional<Icon> icon = ParseIcon(data, error);
    if (!icon) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }

    // Nearest neighbour, sampling each output pel's centre, keeps the hard
    // edges of the 32 x 32 drawing at every size.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        int sy = (2 * y + 1) * kIconSize / (2 * size);
        for (int x = 0; x < size; ++x) {
            int sx = (2 * x + 1) * kIconSize / (2 * size);
            unsigned char *pel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            const auto &rgb = icon->rgb[icon->colour[sy][sx]];
            bool clear = icon->transparent[sy][sx];
            pel[0] = clear ? 0 : rgb[0];
            pel[1] = clear ? 0 : rgb[1];
            pel[2] = clear ? 0 : rgb[2];
            pel[3] = clear ? 0 : 255;
        }
    }
    if (!WritePng(argv[3], rgba, size)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
