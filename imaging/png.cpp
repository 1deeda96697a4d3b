// PNG: the common kinds read whole (pngwhole.cpp), the others, and every
// file that path leaves, through libpng: every colour type and bit depth, made 8-bit samples
// gamma-encoded as sRGB is (the file's gAMA, or its sRGB chunk, honoured; a
// file with neither is taken as sRGB), with palettes expanded and tRNS made
// an alpha channel.  Rows are read one at a time; an interlaced file, whose
// last rows come with its last pass, is read whole first.
//
// libpng reports errors by longjmp: the functions that call it keep no
// object with a destructor in their frame, and what they use lives in the
// caller's State.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "imaging.h"
#include "pngwhole.h"

namespace imaging {

namespace {

// An interlaced picture is held whole while its passes come in.
constexpr std::int64_t kMostInterlacedPels = std::int64_t{1} << 24;

struct State {
    ByteInput *input = nullptr;
    RowSink *sink = nullptr;
    std::string error;    // libpng's message, or the sink's refusal
    std::string warning;  // libpng's first warning, which may say more than the error after it
    std::vector<unsigned char> row, image;
    std::vector<png_bytep> rows;
    bool cutShort = false;
    bool refused = false;   // error is a whole message of its own
};

void ReadData(png_structp png, png_bytep out, png_size_t count)
{
    auto *state = static_cast<State *>(png_get_io_ptr(png));
    while (count > 0) {
        const std::size_t got = state->input->Read(out, count);
        if (got == 0) {
            state->cutShort = true;
            png_error(png, "the data ends early");
        }
        out += got;
        count -= got;
    }
}

void OnError(png_structp png, png_const_charp message)
{
    auto *state = static_cast<State *>(png_get_error_ptr(png));
    if (state->error.empty())
        state->error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message)
{
    auto *state = static_cast<State *>(png_get_error_ptr(png));
    if (state->warning.empty())
        state->warning = message;
}

// Sets up the transformations and returns false when the sink refuses the
// picture or it is too large to read.  May longjmp.
bool Prepare(png_structp png, png_infop info, State &state)
{
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    state.error = CheckImageSize(width, height);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (state.error.empty() && interlaced && std::int64_t(width) * height > kMostInterlacedPels)
        state.error = "an interlaced picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pels is too large to read (at most " + std::to_string(kMostInterlacedPels) + ")";
    if (!state.error.empty()) {
        state.refused = true;
        return false;
    }

    const int colourType = png_get_color_type(png, info);
    png_set_expand(png);   // palette to RGB, grey of 1, 2 or 4 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    // The codes made sRGB's (libpng's power-law 2.2 for it): a file with an
    // sRGB chunk, or with nothing said, needs nothing done; one with gAMA
    // is converted from it (libpng takes the file's gamma from the caller).
    double fileGamma = 0;
    int intent = 0;
    if (!png_get_sRGB(png, info, &intent) && png_get_gAMA(png, info, &fileGamma) && fileGamma > 0)
        png_set_gamma(png, PNG_DEFAULT_sRGB, fileGamma);
    if (interlaced)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    const bool colour = colourType & PNG_COLOR_MASK_COLOR;
    const PixelLayout layout = colour ? (alpha ? PixelLayout::Rgba : PixelLayout::Rgb)
                                      : (alpha ? PixelLayout::GreyAlpha : PixelLayout::Grey);
    if (png_get_rowbytes(png, info) != std::size_t(width) * SamplesPerPel(layout))
        png_error(png, "unexpected row layout");
    state.error = state.sink->Begin(static_cast<int>(width), static_cast<int>(height), layout, 1);
    if (!state.error.empty()) {
        state.refused = true;
        return false;
    }
    state.row.resize(png_get_rowbytes(png, info));
    if (interlaced) {
        state.image.resize(state.row.size() * height);
        state.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            state.rows[y] = state.image.data() + std::size_t(y) * state.row.size();
    }
    return true;
}

// Reads the picture into the sink; false after an error (in state.error).
bool ReadRows(png_structp png, png_infop info, State &state)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (!Prepare(png, info, state))
        return false;
    const png_uint_32 height = png_get_image_height(png, info);
    if (!state.rows.empty()) {
        png_read_image(png, state.rows.data());
        for (png_uint_32 y = 0; y < height; ++y)
            state.sink->Row(state.rows[y]);
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, state.row.data(), nullptr);
            state.sink->Row(state.row.data());
        }
    }
    // The image data's end (its checksum) and the chunks after it; what
    // follows IEND is never read.
    png_read_end(png, nullptr);
    return true;
}

}   // namespace

std::string DecodePng(ByteInput &input, RowSink &sink)
{
    thread_local HeldBytes held;
    std::string error;
    switch (DecodePngWhole(input, sink, held, error)) {
    case WholePngOutcome::Decoded: return {};
    case WholePngOutcome::Refused: return error;
    case WholePngOutcome::LeftToLibpng: break;
    }
    PrefixedInput rest(held.data(), held.size(), input);
    std::string result = DecodePngByLibpng(rest, sink);
    held.Empty(kMostKeptBytes);
    return result;
}

std::string DecodePngByLibpng(ByteInput &input, RowSink &sink)
{
    State state;
    state.input = &input;
    state.sink = &sink;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "PNG: out of memory";
    }
    png_set_read_fn(png, &state, ReadData);
    // libpng takes some chunks whole into memory, cleared, as large as their
    // length says (up to 2 GiB, for a file of 50 bytes): the ones that change
    // nothing read here are skipped unread instead.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0hIST\0tIME\0pCAL\0sCAL\0pHYs\0oFFs\0bKGD\0sBIT";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, static_cast<int>(sizeof kSkipped / 5));
    const bool read = ReadRows(png, info, state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (read)
        return {};
    if (state.cutShort)
        return input.Failed() ? "PNG: the data could not be read" : "PNG: the data ends early";
    if (state.refused)
        return state.error;
    // "Invalid IHDR data" comes after the warning that says what is wrong.
    if (state.error == "Invalid IHDR data" && !state.warning.empty())
        return "PNG: " + state.warning;
    return "PNG: " + state.error;
}

}   // namespace imaging
