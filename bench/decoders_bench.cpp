// The PNG decoders the converter could read with, side by side on the
// picture the benchmark rows convert: a 1000 x 700 colour photograph-like
// picture with alpha, decoded row by row to 8-bit RGBA with gamma handling,
// the work imaging/png.cpp asks of its decoder; and the converter's own
// reading (imaging's DecodePng: libdeflate for such a picture).
//   build/bench/decoders_bench --benchmark_repetitions=9
#include <png.h>
#include <spng.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "imaging.h"
#include "photo.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Encoded on the first call and kept until the process ends, so the three decoders read the same
// bytes and a Reader may hold a pointer to them.
const Bytes &Picture()
{
    static const Bytes png = photo::Png(1000, 700, 1);
    return png;
}

// A read cursor over bytes it does not own. Each run of a loop makes a new one, which puts
// position back at the start of the PNG.
struct Reader {
    const Bytes *bytes;
    std::size_t position = 0;
};

// libpng takes a return to mean that all count bytes were delivered, so a request past the end
// must not return: png_error jumps to the setjmp in Libpng before the copy.
void LibpngRead(png_structp png, png_bytep out, png_size_t count)
{
    auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
    if (reader->position + count > reader->bytes->size())
        png_error(png, "end of data");
    std::memcpy(out, reader->bytes->data() + reader->position, count);
    reader->position += count;
}

void Libpng(benchmark::State &state)
{
    Bytes row;
    for (auto _ : state) {
        Reader reader{&Picture()};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)))
            throw std::runtime_error("libpng");
        png_set_read_fn(png, &reader, LibpngRead);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gamma(png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
        // Applies the requests above to info; png_get_rowbytes then counts the converted row, 1000
        // x 4 = 4000 bytes here, and not the row as stored.
        png_read_update_info(png, info);
        row.resize(png_get_rowbytes(png, info));
        for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
            png_read_row(png, row.data(), nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(row.data());
    }
}

// Reports a short stream by its return value where LibpngRead jumps; 0 means that all count bytes
// were copied.
int SpngRead(spng_ctx *, void *user, void *out, std::size_t count)
{
    auto *reader = static_cast<Reader *>(user);
    if (reader->position + count > reader->bytes->size())
        return SPNG_IO_EOF;
    std::memcpy(out, reader->bytes->data() + reader->position, count);
    reader->position += count;
    return 0;
}

void Libspng(benchmark::State &state)
{
    Bytes row;
    for (auto _ : state) {
        Reader reader{&Picture()};
        spng_ctx *context = spng_ctx_new(0);
        spng_set_png_stream(context, SpngRead, &reader);
        spng_ihdr header;
        std::size_t size = 0;
        if (spng_get_ihdr(context, &header) || spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size))
            throw std::runtime_error("libspng");
        // The size is that of the whole RGBA picture: 1000 x 700 x 4 = 2,800,000 bytes over 700
        // rows gives 4000 a row.
        row.resize(size / header.height);
        // With SPNG_DECODE_PROGRESSIVE and no buffer this only prepares the decoding; the rows
        // come from spng_decode_row below.
        if (spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | SPNG_DECODE_GAMMA | SPNG_DECODE_PROGRESSIVE))
            throw std::runtime_error("libspng");
        int result;
        // The last row comes with SPNG_EOI instead of 0, so the loop ends with that row decoded;
        // any other code is a failure.
        do
            result = spng_decode_row(context, row.data(), row.size());
        while (result == 0);
        if (result != SPNG_EOI)
            throw std::runtime_error("libspng");
        spng_ctx_free(context);
        benchmark::DoNotOptimize(row.data());
    }
}

// Takes the rows and does nothing with them.
class Discard final : public imaging::RowSink {
public:
    std::string Begin(int, int, imaging::PixelLayout, int) override { return {}; }
    void Row(const unsigned char *samples) override { benchmark::DoNotOptimize(samples); }
};

void Pelorin(benchmark::State &state)
{
    for (auto _ : state) {
        imaging::MemoryInput input(Picture().data(), Picture().size());
        Discard sink;
        if (!imaging::DecodePng(input, sink).empty())
            throw std::runtime_error("Pelorin");
    }
}

}   // namespace

BENCHMARK(Pelorin)->Unit(benchmark::kMillisecond);
BENCHMARK(Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(Libspng)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
