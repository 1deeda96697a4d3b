// JPEG through libjpeg-turbo: baseline and progressive, grey, YCbCr, RGB
// and (Adobe) CMYK, turned upright by its EXIF orientation.
//
// Grey comes straight from the decoder: the luma of a YCbCr file is its Y
// channel, Rec. 601 luma of the encoded values by the format's definition, so
// neither the colour channels' upsampling nor their conversion is needed.
// Tolerance policy: data that ends early, and damage the decoder would paper
// over with grey, refuse the picture; bytes before a marker (which many
// cameras leave) do not.  Memory is capped so that a progressive file, whose
// coefficients are held whole, cannot take more than kMostDecoderBytes.
//
// libjpeg reports errors by longjmp: the functions that call it keep no
// object with a destructor in their frame.
#include <cstdio>   // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "imaging.h"

namespace imaging {

namespace {

constexpr long kMostDecoderBytes = 256L << 20;
constexpr std::size_t kInputBufferBytes = 65536;

struct State {
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf jump;
    ByteInput *input = nullptr;
    RowSink *sink = nullptr;
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> row, converted;
    std::string error;
    bool refused = false;   // error is a whole message of its own
    bool endedEarly = false;
};

State &StateOf(j_common_ptr info)
{
    return *static_cast<State *>(info->client_data);
}

void OnErrorExit(j_common_ptr info)
{
    State &state = StateOf(info);
    if (state.error.empty()) {
        char message[JMSG_LENGTH_MAX];
        info->err->format_message(info, message);
        state.error = message;
    }
    std::longjmp(state.jump, 1);
}

// Warnings are damage the decoder works round; the data's early end is one.
void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    State &state = StateOf(info);
    const int code = info->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA)
        return;
    if (code == JWRN_JPEG_EOF)
        state.endedEarly = true;
    OnErrorExit(info);
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    State &state = StateOf(reinterpret_cast<j_common_ptr>(info));
    const std::size_t got = state.input->Read(state.buffer.data(), state.buffer.size());
    if (got == 0) {
        // An end of image marker, as libjpeg's own sources give at the end;
        // the warning refuses the picture.
        WARNMS(info, JWRN_JPEG_EOF);
        state.buffer[0] = 0xFF;
        state.buffer[1] = JPEG_EOI;
        info->src->next_input_byte = state.buffer.data();
        info->src->bytes_in_buffer = 2;
        return TRUE;
    }
    info->src->next_input_byte = state.buffer.data();
    info->src->bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    while (count > 0) {
        if (info->src->bytes_in_buffer == 0)
            FillInput(info);
        const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(count), info->src->bytes_in_buffer);
        info->src->next_input_byte += taken;
        info->src->bytes_in_buffer -= taken;
        count -= static_cast<long>(taken);
    }
}

void TermSource(j_decompress_ptr) {}

unsigned Read16(const unsigned char *at, bool bigEndian)
{
    return bigEndian ? unsigned(at[0]) << 8 | at[1] : unsigned(at[1]) << 8 | at[0];
}

std::uint32_t Read32(const unsigned char *at, bool bigEndian)
{
    return bigEndian ? std::uint32_t(Read16(at, true)) << 16 | Read16(at + 2, true)
                     : std::uint32_t(Read16(at + 2, false)) << 16 | Read16(at, false);
}

// The Orientation tag (0x0112) of IFD0 in an APP1 "Exif" marker; 1 when there is none.
int ExifOrientation(const jpeg_decompress_struct &info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        const unsigned char *data = marker->data;
        const std::size_t size = marker->data_length;
        if (marker->marker != JPEG_APP0 + 1 || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
            continue;
        const unsigned char *tiff = data + 6;
        const std::size_t tiffSize = size - 6;
        const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
        if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
            continue;
        const std::uint32_t ifd = Read32(tiff + 4, bigEndian);
        if (ifd > tiffSize - 2)
            continue;
        const unsigned entries = Read16(tiff + ifd, bigEndian);
        for (unsigned k = 0; k < entries; ++k) {
            const std::size_t at = ifd + 2 + std::size_t(k) * 12;
            if (at + 12 > tiffSize)
                break;
            if (Read16(tiff + at, bigEndian) == 0x0112 && Read16(tiff + at + 2, bigEndian) == 3) {
                const unsigned value = Read16(tiff + at + 8, bigEndian);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

// Header, set-up and rows into the sink; false after an error.
bool ReadPicture(jpeg_decompress_struct &info, State &state)
{
    if (setjmp(state.jump))
        return false;
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMostDecoderBytes;
    info.src = &state.source;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    state.error = CheckImageSize(info.image_width, info.image_height);
    if (!state.error.empty()) {
        state.refused = true;
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    const int orientation = ExifOrientation(info);
    jpeg_start_decompress(&info);
    const PixelLayout layout = cmyk ? PixelLayout::Rgb : PixelLayout::Grey;
    state.error = state.sink->Begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                                    layout, orientation);
    if (!state.error.empty()) {
        state.refused = true;
        return false;
    }
    state.row.resize(std::size_t(info.output_width) * info.output_components);
    state.converted.resize(std::size_t(info.output_width) * 3);
    // Adobe's CMYK files store the inks inverted (0 is full ink).
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {state.row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        if (!cmyk) {
            state.sink->Row(state.row.data());
            continue;
        }
        for (std::size_t x = 0; x < info.output_width; ++x) {
            const unsigned char *ink = state.row.data() + 4 * x;
            const unsigned k = inverted ? ink[3] : 255 - ink[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned paper = inverted ? ink[c] : 255 - ink[c];
                state.converted[3 * x + c] = static_cast<unsigned char>((paper * k + 127) / 255);
            }
        }
        state.sink->Row(state.converted.data());
    }
    jpeg_finish_decompress(&info);
    return true;
}

}   // namespace

std::string DecodeJpeg(ByteInput &input, RowSink &sink)
{
    State state;
    state.input = &input;
    state.sink = &sink;
    state.buffer.resize(kInputBufferBytes);
    jpeg_decompress_struct info{};
    info.client_data = &state;
    info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = OnErrorExit;
    state.errors.emit_message = OnMessage;
    state.source.init_source = InitSource;
    state.source.fill_input_buffer = FillInput;
    state.source.skip_input_data = SkipInput;
    state.source.resync_to_restart = jpeg_resync_to_restart;
    state.source.term_source = TermSource;
    const bool read = ReadPicture(info, state);
    jpeg_destroy_decompress(&info);
    if (read)
        return {};
    if (state.refused)
        return state.error;
    if (state.endedEarly)
        return input.Failed() ? "JPEG: the data could not be read" : "JPEG: the data ends early";
    return "JPEG: " + state.error;
}

}   // namespace imaging
