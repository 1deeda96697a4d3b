// Photograph-like pictures for the benchmarks of MacPaint out: smooth
// colour fields, fine detail and noise, with an alpha channel that fades out
// at the edges, different for each seed.  Written by libpng (its default
// compression) or libjpeg-turbo (quality 90).
#pragma once

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace photo {

using Bytes = std::vector<unsigned char>;

// The RGBA pels of row y.
inline void Row(int width, int height, int y, unsigned seed, unsigned char *out)
{
    // The noise starts from seed and row number alone, so a row comes out the same whichever rows
    // were made before it.
    std::uint32_t noise = seed * 2654435761u + static_cast<std::uint32_t>(y) * 40503u;
    // The rings' centre stays between 0.3 and 0.7 of each side: seed 1 at 1000 x 700 gives cx =
    // 1000 x (0.3 + 0.4 / 6), about 367, and cy = 700 x 0.4 = 280.
    const double cx = width * (0.3 + 0.4 * (seed % 7) / 6.0), cy = height * (0.3 + 0.4 * (seed % 5) / 4.0);
    for (int x = 0; x < width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        // The top four bits, 0 to 15, become a grain of -8 to 7; the low bits of such a generator
        // repeat after a few steps.
        const int grain = static_cast<int>(noise >> 28) - 8;
        const double d = std::hypot(x - cx, y - cy);
        const double wave = std::sin(d / (12.0 + seed % 11)) * std::cos(x / 37.0);
        // Limits before the cast, since converting a double outside the range of unsigned char is
        // undefined.
        const auto clamp = [](double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
        out[4 * x] = clamp(128 + 100 * wave + grain);
        out[4 * x + 1] = clamp(255.0 * x / width + grain);
        out[4 * x + 2] = clamp(255.0 * y / height - 60 * wave + grain);
        // Distance to the nearest border in units of 40 pels: alpha is 0 on the border, 63 at 10
        // pels in (255 x 0.25, cut), and 255 from 40 on.
        const double edge = std::min({x, y, width - 1 - x, height - 1 - y}) / 40.0;
        out[4 * x + 3] = clamp(255 * edge);
    }
}

inline Bytes Png(int width, int height, unsigned seed)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        throw std::runtime_error("png");
    png_set_write_fn(png, &out,
                     [](png_structp p, png_bytep data, png_size_t n) {
                         auto *bytes = static_cast<Bytes *>(png_get_io_ptr(p));
                         bytes->insert(bytes->end(), data, data + n);
                     },
                     nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    Bytes row(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        Row(width, height, y, seed, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline Bytes Jpeg(int width, int height, unsigned seed, bool progressive)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Null and 0 make jpeg_mem_dest allocate the buffer itself and grow it as needed; freeing it
    // is left to this function.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Chooses its settings from in_color_space, so that is set first; quality and progression
    // change these defaults and must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    Bytes rgba(std::size_t(width) * 4), rgb(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        Row(width, height, y, seed, rgba.data());
        // JPEG holds no alpha: the colours are copied without blending, so the borders do not
        // fade.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[3 * x + c] = rgba[4 * x + c];
        JSAMPROW rows[1] = {rgb.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // buffer and size are final only after jpeg_finish_compress.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}   // namespace photo
