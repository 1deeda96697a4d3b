// Fuzz target for the gdk-pixbuf loader, through the module's own table as
// gdk-pixbuf calls it: the bytes fed in pieces to the incremental load, the
// program answering the size question with "the size" or with "no pixels",
// and now and then the one-shot load from a stream as well.  The pixels
// must be those of the lenient reading, and both ways must agree.
//
// Input: one byte of choices, then the file.  Bits 0-5 of the first byte
// give the size of the pieces (1 + b * b * 16 bytes), bit 6 asks for the
// one-shot load too, bit 7 for a program that wants only the size.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "describe.h"
#include "lenient.h"

extern "C" void fill_vtable(GdkPixbufModule *module);

namespace {

struct Calls {
    bool sizeOnly = false;
    int sized = 0;
    GdkPixbuf *prepared = nullptr;
    int updated = 0;
};

void OnSize(gint *width, gint *height, gpointer data)
{
    auto *calls = static_cast<Calls *>(data);
    ++calls->sized;
    FUZZ_CHECK(*width == kMacPictureWidth && *height == kMacPictureHeight);
    if (calls->sizeOnly)
        *width = *height = 0;
}

void OnPrepared(GdkPixbuf *pixbuf, GdkPixbufAnimation *, gpointer data)
{
    auto *calls = static_cast<Calls *>(data);
    FUZZ_CHECK(calls->prepared == nullptr);
    calls->prepared = GDK_PIXBUF(g_object_ref(pixbuf));
}

void OnUpdated(GdkPixbuf *, int x, int y, int width, int height, gpointer data)
{
    ++static_cast<Calls *>(data)->updated;
    FUZZ_CHECK(x == 0 && y == 0 && width == kMacPictureWidth && height == kMacPictureHeight);
}

// The lenient reading's picture as the loader's RGB rows: each byte of the
// bits is eight pels of three equal bytes, 0 for black and 255 for white.
FUZZ_NO_COVERAGE bool SamePixels(GdkPixbuf *pixbuf, const unsigned char *bits)
{
    if (gdk_pixbuf_get_width(pixbuf) != kMacPictureWidth || gdk_pixbuf_get_height(pixbuf) != kMacPictureHeight ||
        gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_has_alpha(pixbuf))
        return false;
    static const auto kExpanded = [] {
        std::vector<std::array<unsigned char, 24>> table(256);
        for (int byte = 0; byte < 256; ++byte)
            for (int k = 0; k < 24; ++k)
                table[byte][k] = (byte >> (7 - k / 3)) & 1 ? 0 : 255;
        return table;
    }();
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned char expected[kMacPictureWidth * 3];
    for (int y = 0; y < kMacPictureHeight; ++y) {
        const unsigned char *row = bits + y * kMacLineBytes;
        for (int k = 0; k < kMacLineBytes; ++k)
            std::memcpy(expected + 24 * k, kExpanded[row[k]].data(), 24);
        if (std::memcmp(pixels + y * stride, expected, sizeof expected) != 0)
            return false;
    }
    return true;
}

struct Failure {
    GQuark domain = 0;
    int code = 0;
    std::string message;
};

Failure Take(GError *&error)
{
    FUZZ_CHECK(error != nullptr);
    Failure failure{error->domain, error->code, error->message};
    g_clear_error(&error);
    return failure;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static GdkPixbufModule module = [] {
        GdkPixbufModule filled{};
        fill_vtable(&filled);
        return filled;
    }();
    const unsigned choices = data[0];
    const std::size_t piece = 1 + std::size_t{choices & 0x3Fu} * (choices & 0x3Fu) * 16;
    const unsigned char *file = data + 1;
    const std::size_t fileSize = size - 1;

    // What the lenient reading makes of the bytes the loader may take.
    const std::size_t taken = std::min(fileSize, kMacMostFileBytes);
    std::unique_ptr<unsigned char[]> fileHeader(new unsigned char[kMacHeaderBytes]);
    std::unique_ptr<unsigned char[]> bits(new unsigned char[kMacPictureBytes]);
    const LenientReading reading = ReadMacPictureLenient(file, taken, fileHeader.get(), bits.get());
    const MacLayout layout = DetectMacLayout(file, fileSize);

    Calls calls;
    calls.sizeOnly = choices & 0x80;
    GError *error = nullptr;
    gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &calls, &error);
    FUZZ_CHECK(context != nullptr);
    bool ok = true;
    for (std::size_t at = 0; ok && at < fileSize; at += piece)
        ok = module.load_increment(context, file + at, static_cast<guint>(std::min(piece, fileSize - at)), &error);
    Failure failure;
    if (!ok) {
        // A refusal comes only once the bytes show the file is no picture.
        FUZZ_CHECK(layout == MacLayout::Unknown);
        failure = Take(error);
        // gdk-pixbuf ends a failed load all the same, which frees the context.
        GError *ignored = nullptr;
        module.stop_load(context, &ignored);
        g_clear_error(&ignored);
    } else {
        ok = module.stop_load(context, &error);
        if (!ok)
            failure = Take(error);
    }
    // The size is asked for exactly when the file loads.
    FUZZ_CHECK(calls.sized == (reading.Decoded() ? 1 : 0));

    if (calls.sizeOnly && reading.Decoded()) {
        // The program wanted no pixels: none are made, and that is no failure.
        FUZZ_CHECK(ok && calls.prepared == nullptr && calls.updated == 0);
    } else {
        FUZZ_CHECK(ok == reading.Decoded());
        FUZZ_CHECK((calls.prepared != nullptr) == ok && calls.updated == (ok ? 1 : 0));
        if (ok)
            FUZZ_CHECK(SamePixels(calls.prepared, bits.get()));
        else
            FUZZ_CHECK(failure.domain == GDK_PIXBUF_ERROR &&
                       failure.message == DescribeLenientRefusal(reading, fileHeader.get()));
    }
    if (calls.prepared)
        g_object_unref(calls.prepared);

    if (choices & 0x40) {
        std::vector<unsigned char> copy(file, file + fileSize);
        copy.push_back(0);   // fmemopen wants a valid buffer even for no bytes
        std::FILE *fp = fmemopen(copy.data(), fileSize, "rb");
        FUZZ_CHECK(fp != nullptr);
        GdkPixbuf *pixbuf = module.load(fp, &error);
        std::fclose(fp);
        FUZZ_CHECK((pixbuf != nullptr) == reading.Decoded());
        if (pixbuf) {
            FUZZ_CHECK(SamePixels(pixbuf, bits.get()));
            g_object_unref(pixbuf);
        } else {
            const Failure once = Take(error);
            FUZZ_CHECK(once.message == DescribeLenientRefusal(reading, fileHeader.get()));
        }
    }
    return 0;
}
