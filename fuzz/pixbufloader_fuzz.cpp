// Fuzz target for the gdk-pixbuf loader: any bytes through its whole-file
// path and through its incremental path in chunks of 1, 7 and 4096 bytes,
// as programs feed it.  Both must agree, the callbacks must come in the
// order gdk-pixbuf expects, and a refusal must come with an error.  Built
// with clang it is a libFuzzer target; otherwise main() below replays the
// files and folders named on the command line.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" void fill_vtable(GdkPixbufModule *module);

namespace {

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "pixbufloader_fuzz: %s\n", what);
        std::abort();
    }
}

struct Events {
    int sized = 0, prepared = 0, updated = 0;
    GdkPixbuf *pixbuf = nullptr;
};

void OnSize(int *width, int *height, gpointer data)
{
    Check(*width == 576 && *height == 720, "size is not 576 x 720");
    ++static_cast<Events *>(data)->sized;
}

void OnPrepared(GdkPixbuf *pixbuf, GdkPixbufAnimation *, gpointer data)
{
    Events *events = static_cast<Events *>(data);
    Check(events->sized == 1 && events->prepared == 0, "prepared before the size, or twice");
    ++events->prepared;
    events->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void OnUpdated(GdkPixbuf *pixbuf, int x, int y, int width, int height, gpointer data)
{
    Events *events = static_cast<Events *>(data);
    Check(events->prepared == 1 && pixbuf == events->pixbuf, "updated before prepared");
    Check(x >= 0 && y >= 0 && x + width <= 576 && y + height <= 720, "update outside the picture");
    ++events->updated;
}

bool SamePixels(GdkPixbuf *a, GdkPixbuf *b)
{
    const int bytes = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
        if (std::memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                        gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), bytes) != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    GdkPixbufModule module{};
    fill_vtable(&module);

    // fmemopen wants a writable buffer, and a valid one even for no bytes.
    std::vector<unsigned char> copy(data, data + size);
    copy.push_back(0);
    std::FILE *fp = fmemopen(copy.data(), size, "rb");
    if (!fp)
        return 0;
    GError *error = nullptr;
    GdkPixbuf *whole = module.load(fp, &error);
    std::fclose(fp);
    Check((whole == nullptr) == (error != nullptr), "whole load: a result and an error, or neither");
    if (whole) {
        Check(gdk_pixbuf_get_width(whole) == 576 && gdk_pixbuf_get_height(whole) == 720, "whole load: size");
        Check(gdk_pixbuf_get_n_channels(whole) == 3 && !gdk_pixbuf_get_has_alpha(whole), "whole load: not RGB");
    }
    g_clear_error(&error);

    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        Events events;
        gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &events, &error);
        Check(context != nullptr, "begin_load failed");
        bool ok = true;
        for (std::size_t at = 0; ok && at < size; at += chunk) {
            const std::size_t n = size - at < chunk ? size - at : chunk;
            ok = module.load_increment(context, data + at, static_cast<guint>(n), &error);
            Check(ok == (error == nullptr), "load_increment: result and error disagree");
        }
        // gdk-pixbuf ends every load with stop_load, a failed one too.
        GError *stopError = nullptr;
        const bool stopped = module.stop_load(context, &stopError);
        Check(stopped == (stopError == nullptr), "stop_load: result and error disagree");
        ok = ok && stopped;
        Check(ok == (whole != nullptr), "incremental and whole loads disagree");
        Check(!ok || (events.prepared == 1 && events.updated >= 1), "picture without prepared and updated");
        if (ok)
            Check(SamePixels(whole, events.pixbuf), "incremental pixels differ from the whole load's");
        if (events.pixbuf)
            g_object_unref(events.pixbuf);
        g_clear_error(&error);
        g_clear_error(&stopError);
    }
    if (whole)
        g_object_unref(whole);
    return 0;
}

#ifndef PELORIN_LIBFUZZER
#include "replay.h"

int main(int argc, char **argv) { return ReplayInputs("pixbufloader_fuzz", argc, argv); }
#endif
