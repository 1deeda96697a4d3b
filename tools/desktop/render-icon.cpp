// Renders the viewer's two-colour icon resource (an "IC" pointer resource with
// an XOR and an AND mask) as an RGBA PNG of a given size, for the desktop's
// icon theme.  Build-time tool: the layer's resource parser (which needs no
// window system) reads the resource exactly as the viewer's frame does, and
// libpng writes the result.
//
//   pelorin-render-icon ICON.ico SIZE OUT.png
#include <png.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "pm/resource.h"

namespace {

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
    std::optional<pm::Icon> icon = pm::ParseIcon(data);
    if (!icon) {
        std::fprintf(stderr, "%s: not an icon resource\n", argv[1]);
        return 1;
    }
    // Theme icons are square; stretching another shape would distort it.
    if (icon->width != icon->height) {
        std::fprintf(stderr, "%s: the icon is %d x %d, not square\n", argv[1], icon->width, icon->height);
        return 1;
    }

    // Nearest neighbour, sampling each output pel's centre, keeps the hard
    // edges of the drawing at every size.
    const int side = icon->width;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        int sy = (2 * y + 1) * side / (2 * size);
        for (int x = 0; x < size; ++x) {
            int sx = (2 * x + 1) * side / (2 * size);
            unsigned char *pel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            const RGB &rgb = icon->colours[icon->xorMask[sy][sx] ? 1 : 0];
            // Where the AND bit is set the screen shows through (or, with an
            // XOR bit of 1, is inverted, which a PNG cannot say): transparent.
            bool clear = icon->andMask[sy][sx];
            pel[0] = clear ? 0 : rgb.bRed;
            pel[1] = clear ? 0 : rgb.bGreen;
            pel[2] = clear ? 0 : rgb.bBlue;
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
