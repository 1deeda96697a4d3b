// Producing test pictures with the formats' own libraries (libpng,
// libjpeg-turbo) and by hand for netpbm, in memory.
#pragma once

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace encoders {

using Bytes = std::vector<unsigned char>;

// What WritePng is to write. An optional field left empty, or a flag left false, means its chunk
// is not written. Size, colour type and depth go to libpng as they are, and a combination it
// refuses comes back as WritePng's exception.
struct PngSpec {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    bool interlaced = false;
    std::optional<double> gamma;   // gAMA, as the file gamma (0.45455 for sRGB-like)
    bool srgb = false;             // an sRGB chunk
    std::vector<png_color> palette;
    Bytes transparency;            // tRNS: palette alphas
    std::optional<png_color_16> transparentColour;   // tRNS for grey or RGB
    int filters = 0;               // png_set_filter's choice (PNG_FILTER_SUB, ...); 0 leaves it to libpng
};

// Sets the four values any PNG needs and leaves the rest at their defaults, for the caller to
// change afterwards, as with transparency or interlaced.
inline PngSpec Png(int width, int height, int colourType, int bitDepth)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = colourType;
    spec.bitDepth = bitDepth;
    return spec;
}

// rows[y] holds the packed row as libpng takes it (bytes, big-endian 16-bit
// samples, sub-byte samples packed from the left).
inline Bytes WritePng(const PngSpec &spec, const std::vector<Bytes> &rows)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // The structures are freed here before the exception leaves, since nothing else owns them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write");
    }
    png_set_write_fn(png, &out,
                     [](png_structp p, png_bytep data, png_size_t n) {
                         // The pointer given to png_set_write_fn, here the address of out. libpng
                         // hands over the file in pieces, which are appended in order.
                         auto *bytes = static_cast<Bytes *>(png_get_io_ptr(p));
                         bytes->insert(bytes->end(), data, data + n);
                     },
                     nullptr);
    // The header values come before the optional chunks, because libpng checks those against the
    // colour type and depth.
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    // Palette alphas go in by array and count, a grey or RGB colour key by the last argument; the
    // call takes one or the other according to the colour type.
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    if (spec.transparentColour) {
        png_color_16 colour = *spec.transparentColour;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (spec.gamma)
        png_set_gAMA(png, info, *spec.gamma);
    if (spec.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // With Adam7 this returns 7, and the whole picture is offered once per pass: libpng picks the
    // pels that belong to the pass. The caller must supply spec.height rows, each long enough for
    // the width, as their sizes are not checked here.
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (const Bytes &row : rows)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JpegSpec {
    int width = 8, height = 8;
    int components = 1;       // 1 grey, 3 RGB (stored as YCbCr)
    bool progressive = false;
    int quality = 95;
    int orientation = 0;      // 0: no EXIF marker
};

// Needs no orientation argument for an ordinary picture: 0 makes WriteJpeg leave out the Exif
// marker.
inline JpegSpec Jpeg(int width, int height, int components, bool progressive, int quality, int orientation = 0)
{
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.components = components;
    spec.progressive = progressive;
    spec.quality = quality;
    spec.orientation = orientation;
    return spec;
}

// An APP1 Exif marker whose IFD0 holds the Orientation tag.
inline Bytes ExifOrientation(int orientation, bool bigEndian)
{
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    // Both writers follow the chosen byte order: 0x0112 becomes 01 12 when big-endian and 12 01
    // when little-endian.
    const auto put16 = [&](unsigned v) {
        if (bigEndian) { exif.push_back(static_cast<unsigned char>(v >> 8)); exif.push_back(static_cast<unsigned char>(v)); }
        else { exif.push_back(static_cast<unsigned char>(v)); exif.push_back(static_cast<unsigned char>(v >> 8)); }
    };
    const auto put32 = [&](std::uint32_t v) {
        if (bigEndian) { put16(v >> 16); put16(v & 0xFFFF); } else { put16(v & 0xFFFF); put16(v >> 16); }
    };
    // The byte order mark, MM or II, has to agree with put16 and put32, since a reader goes by it
    // for all that follows.
    exif.push_back(bigEndian ? 'M' : 'I');
    exif.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    // Offsets count from the byte order mark and not from the Exif letters: 2 + 2 + 4 bytes make
    // 8.
    put32(8);                 // IFD0 right after the TIFF header
    put16(1);                 // one entry
    // Tag 0x0112, type 3 (a 16-bit number), one of them. The value sits in the first two bytes of
    // a four-byte field, so a zero fills the other two.
    put16(0x0112); put16(3); put32(1); put16(static_cast<unsigned>(orientation)); put16(0);
    put32(0);                 // no next IFD
    return exif;
}

// pixel(x, y) gives the grey or the RGB of a pel.
inline Bytes WriteJpeg(const JpegSpec &spec, const std::function<void(int, int, unsigned char *)> &pixel)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Set before jpeg_create_compress, which may already need to report an error. The standard
    // handler ends the process on a fatal error, so the calls below have no failure to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed; it belongs to this
    // function, which frees it at the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(spec.width);
    info.image_height = static_cast<JDIMENSION>(spec.height);
    info.input_components = spec.components;
    // Must be set before jpeg_set_defaults, which chooses the stored colour space from it: grey
    // stays grey, RGB becomes YCbCr.
    info.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // A marker can be written only here, after jpeg_start_compress and before the first row.
    if (spec.orientation) {
        // Even orientations are written big-endian and odd ones little-endian, so a run through 1
        // to 8 tries both byte orders.
        const Bytes exif = ExifOrientation(spec.orientation, spec.orientation % 2 == 0);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    Bytes row(static_cast<std::size_t>(spec.width) * spec.components);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x)
            pixel(x, y, row.data() + std::size_t(x) * spec.components);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing writes out what is still held and settles buffer and size, so the copy below must
    // come after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A netpbm header and its raster as given.
inline Bytes Pnm(const std::string &header, const Bytes &raster = {})
{
    // Nothing is put between header and raster: the header must bring its own closing whitespace,
    // as in "P4\n4 1\n".
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

}   // namespace encoders
