// gdk-pixbuf loader for MacPaint pictures, so that every GTK program and the
// desktop's pixbuf thumbnailers read them.
//
// Files are read with the picture library's lenient reading: what the
// viewer refuses but can be salvaged (bare documents, runs across line
// ends, data that ends early) is shown.  Both ways in end in one decode of
// the bytes held in memory, at most kMacMostFileBytes of them, since no
// reading takes more: a stream is buffered until the program closes it.
// The size is reported as soon as the bytes in show a picture, so that
// programs asking only for it stop early, and never for a file that then
// fails to load.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "containers.h"
#include "describe.h"
#include "lenient.h"

namespace {

// An incremental load in progress.
struct Context {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    std::vector<unsigned char> data;
    bool sized = false;      // sizeFunc has been asked
    bool sizeOnly = false;   // ... and answered that no pixels are wanted
};

// The bytes that decide the layout: the picture type at 65 wins over a bare version.
constexpr std::size_t kLayoutBytes = kMacFileTypeOffset + 4;

void SetRefusal(GError **error, const LenientReading &reading, const unsigned char *fileHeader)
{
    const GdkPixbufError code = reading.layout == MacLayout::Unknown ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                                                                      : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, DescribeLenientRefusal(reading, fileHeader).c_str());
}

// A picture's bits, decoded from the bytes in; empty with error set when the
// file is refused or memory runs out.
std::unique_ptr<unsigned char[]> DecodeBits(const std::vector<unsigned char> &data, GError **error)
{
    std::unique_ptr<unsigned char[]> fileHeader(new (std::nothrow) unsigned char[kMacHeaderBytes]);
    std::unique_ptr<unsigned char[]> bits(new (std::nothrow) unsigned char[kMacPictureBytes]);
    if (!fileHeader || !bits) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "Out of Memory");
        return nullptr;
    }
    // A picture in BinHex or AppleSingle, as the MacBinary file it wraps.
    std::optional<std::vector<std::uint8_t>> wrapped;
    if (DetectMacLayout(data.data(), data.size()) == MacLayout::Unknown)
        wrapped = containers::WrappedPicture({data.data(), data.size()});
    const std::vector<unsigned char> &picture = wrapped ? *wrapped : data;
    const LenientReading reading =
        ReadMacPictureLenient(picture.data(), picture.size(), fileHeader.get(), bits.get());
    if (!reading.Decoded()) {
        SetRefusal(error, reading, fileHeader.get());
        return nullptr;
    }
    return bits;
}

// A new 576 x 720 RGB pixbuf; null with error set when memory runs out.
GdkPixbuf *NewPixbuf(GError **error)
{
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kMacPictureWidth, kMacPictureHeight);
    if (!pixbuf) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Out of Memory");
        return nullptr;
    }
    return pixbuf;
}

// Writes the picture's bits into pixbuf, black and white.
void Paint(GdkPixbuf *pixbuf, const unsigned char *bits)
{
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < kMacPictureHeight; ++y) {
        // Rows come top first; a set bit is black.
        const unsigned char *row = bits + y * kMacLineBytes;
        guchar *out = pixels + y * stride;
        for (int x = 0; x < kMacPictureWidth; ++x) {
            const guchar value = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            *out++ = value;
            *out++ = value;
            *out++ = value;
        }
    }
}

// The bytes of a layout's headers: once one more is in, the reading takes
// the file for a picture, however little of it there is.
std::size_t HeaderBytes(MacLayout layout)
{
    return layout == MacLayout::Wrapped ? kMacHeaderBytes : kMacPaintHeaderBytes;
}

// Once the bytes in show that the file is a picture (its layout, its
// headers and a packed byte), the program is asked which size it wants; a
// file that is none is refused as soon as that is plain (a layout unknown
// once the whole header is in, so that the message can quote its type, or
// any file once it has ended).  complete: no more bytes will come.
gboolean CheckStart(Context *context, bool complete, GError **error)
{
    if (context->sized || (!complete && context->data.size() < kLayoutBytes))
        return TRUE;
    const MacLayout layout = DetectMacLayout(context->data.data(), context->data.size());
    // BinHex or AppleSingle is known for a picture only once whole.
    const bool wrapper = layout == MacLayout::Unknown &&
                         containers::LooksLikeWrappedFile({context->data.data(), context->data.size()});
    const bool picture = (layout != MacLayout::Unknown && context->data.size() > HeaderBytes(layout)) ||
                         (wrapper && complete && containers::WrappedPicture({context->data.data(), context->data.size()}));
    if (!picture) {
        const bool refused =
            complete || (layout == MacLayout::Unknown && !wrapper && context->data.size() >= kMacHeaderBytes);
        if (!refused)
            return TRUE;
        // The reading refuses it and words why.
        DecodeBits(context->data, error);
        return FALSE;
    }
    context->sized = true;
    int width = kMacPictureWidth, height = kMacPictureHeight;
    if (context->sizeFunc) {
        context->sizeFunc(&width, &height, context->userData);
        context->sizeOnly = width == 0 || height == 0;
    }
    return TRUE;
}

}   // namespace

extern "C" {

static GdkPixbuf *MacPaintLoad(FILE *fp, GError **error)
{
    std::vector<unsigned char> data;
    try {
        data.resize(kMacMostFileBytes);
    } catch (const std::bad_alloc &) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Out of Memory");
        return nullptr;
    }
    data.resize(std::fread(data.data(), 1, data.size(), fp));
    if (std::ferror(fp)) {
        const int code = errno;
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "cannot read: %s", g_strerror(code));
        return nullptr;
    }
    const std::unique_ptr<unsigned char[]> bits = DecodeBits(data, error);
    GdkPixbuf *pixbuf = bits ? NewPixbuf(error) : nullptr;
    if (pixbuf)
        Paint(pixbuf, bits.get());
    return pixbuf;
}

static gpointer MacPaintBeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                                  GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error)
{
    Context *context = new (std::nothrow) Context{sizeFunc, preparedFunc, updatedFunc, userData, {}};
    if (!context)
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Out of Memory");
    return context;
}

static gboolean MacPaintLoadIncrement(gpointer data, const guchar *buffer, guint size, GError **error)
{
    Context *context = static_cast<Context *>(data);
    // Bytes past the most any reading takes are never looked at.
    const std::size_t room = kMacMostFileBytes - std::min(context->data.size(), kMacMostFileBytes);
    const std::size_t taken = std::min<std::size_t>(size, room);
    if (!context->sizeOnly && taken > 0) {
        try {
            context->data.insert(context->data.end(), buffer, buffer + taken);
        } catch (const std::bad_alloc &) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Out of Memory");
            return FALSE;
        }
    }
    return CheckStart(context, false, error);
}

static gboolean MacPaintStopLoad(gpointer data, GError **error)
{
    std::unique_ptr<Context> context(static_cast<Context *>(data));
    if (!CheckStart(context.get(), true, error))
        return FALSE;
    if (context->sizeOnly)
        return TRUE;
    const std::unique_ptr<unsigned char[]> bits = DecodeBits(context->data, error);
    GdkPixbuf *pixbuf = bits ? NewPixbuf(error) : nullptr;
    if (!pixbuf)
        return FALSE;
    // Programs may show the pixbuf once it is prepared, so it is paper
    // then, and may clear it (Geeqie blanks it): the pels are written
    // after, and only then updated.
    gdk_pixbuf_fill(pixbuf, 0xffffffffu);
    if (context->preparedFunc)
        context->preparedFunc(pixbuf, nullptr, context->userData);
    Paint(pixbuf, bits.get());
    if (context->updatedFunc)
        context->updatedFunc(pixbuf, 0, 0, kMacPictureWidth, kMacPictureHeight, context->userData);
    g_object_unref(pixbuf);
    return TRUE;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module)
{
    module->load = MacPaintLoad;
    module->begin_load = MacPaintBeginLoad;
    module->stop_load = MacPaintStopLoad;
    module->load_increment = MacPaintLoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info)
{
    // The picture type at byte 65, the wrapper's file type; the 65 bytes
    // before it may hold anything ('x' in the mask).
    static char prefix[kLayoutBytes + 1], mask[kLayoutBytes + 1];
    std::memset(prefix, 'x', kMacFileTypeOffset);
    std::memcpy(prefix + kMacFileTypeOffset, kMacPictureType, kMacFileTypeBytes);
    std::memset(mask, 'x', kMacFileTypeOffset);
    std::memset(mask + kMacFileTypeOffset, ' ', kMacFileTypeBytes);
    static GdkPixbufModulePattern signature[] = {
        {prefix, mask, 100},
        {nullptr, nullptr, 0},
    };
    static const gchar *mimeTypes[] = {"image/x-macpaint", nullptr};
    static const gchar *extensions[] = {"mac", "pntg", nullptr};

    info->name = const_cast<gchar *>("macpaint");
    info->signature = signature;
    info->description = const_cast<gchar *>("MacPaint picture");
    info->mime_types = const_cast<gchar **>(mimeTypes);
    info->extensions = const_cast<gchar **>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
}

}   // extern "C"
