#!/usr/bin/python3
"""Asks a real thumbnail service for thumbnails of picture files and judges
what lands in the thumbnail cache.

    thumbnail_services.py tumbler|gnome THUMBNAILER EXPECTED_DIR --good FILE... --salvaged FILE...
                          --refused FILE...

tumbler is asked over the session bus (org.freedesktop.thumbnails.Thumbnailer1),
the GNOME thumbnail factory through its introspection bindings, each for the
normal (128) and the large (256) size. Each good file (and each salvaged one,
which only a lenient reading takes) must get a thumbnail in
the cache named after the MD5 of its URI, carrying Thumb::URI and
Thumb::MTime, whose pixels are those the thumbnailer's own command line makes
(EXPECTED_DIR, filled here by running it). Each refused file must be reported
failed and get no thumbnail; the GNOME factory's failure marker must name it.
"""
import hashlib
import os
import shlex
import subprocess
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

SIZES = {"normal": 128, "large": 256}
MIME_TYPE = "image/x-macpaint"
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def cache_dir():
    return os.path.join(os.environ["XDG_CACHE_HOME"], "thumbnails")


def cache_name(uri):
    return hashlib.md5(uri.encode()).hexdigest() + ".png"


def uri_of(path):
    return Gio.File.new_for_path(path).get_uri()


def expected_thumbnail(thumbnailer, path, size, expected_dir, good):
    """The thumbnail the thumbnailer's own command line makes, into a file
    that exists already, as a service hands it over."""
    exec_line = None
    with open(thumbnailer) as f:
        for line in f:
            if line.startswith("Exec="):
                exec_line = line[len("Exec="):].strip()
    out = os.path.join(expected_dir, "%s-%d.png" % (os.path.basename(path), size))
    open(out, "wb").close()
    argv = [{"%s": str(size), "%i": path, "%o": out}.get(a, a) for a in shlex.split(exec_line)]
    subprocess.run(argv, check=True)
    made = GdkPixbuf.Pixbuf.new_from_file(out)
    if not good:
        return made
    # A good file reads the same under any rules: the thumbnail must be the
    # converter's ordinary one, whose scaling its own tests check.
    ordinary = out + ".ordinary.png"
    subprocess.run(["pelorin-convert", "--thumbnail", str(size), path, "-o", ordinary], check=True)
    if grey_rows(made) != grey_rows(GdkPixbuf.Pixbuf.new_from_file(ordinary)):
        fail("%s at %d: the thumbnailer's picture is not the converter's --thumbnail" % (path, size))
    return made


def mtime_matches(text, path):
    """Thumb::MTime in whole seconds, as the thumbnail standard writes it, or
    with the microseconds that tumbler 4.18 adds."""
    ns = os.stat(path).st_mtime_ns
    if text is None:
        return False
    if text.isdigit():
        return int(text) == ns // 10**9
    seconds, _, fraction = text.partition(".")
    return (seconds.isdigit() and fraction.isdigit() and len(fraction) <= 9 and
            int(seconds) * 10**9 + int(fraction.ljust(9, "0")) == ns // 1000 * 1000)


def grey_rows(pixbuf):
    """The picture as rows of grey values; a pel whose channels differ is
    kept as a tuple so that it cannot pass for grey."""
    n = pixbuf.get_n_channels()
    stride = pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    rows = []
    for y in range(pixbuf.get_height()):
        row = []
        for x in range(pixbuf.get_width()):
            at = y * stride + x * n
            rgb = tuple(data[at:at + 3])
            alpha = data[at + 3] if n == 4 else 255
            row.append(rgb[0] if rgb[0] == rgb[1] == rgb[2] and alpha == 255 else rgb + (alpha,))
        rows.append(row)
    return rows


def judge_good(service, flavor, path, expected):
    uri = uri_of(path)
    thumb = os.path.join(cache_dir(), flavor, cache_name(uri))
    what = "%s %s %s" % (service, flavor, os.path.basename(path))
    if not os.path.exists(thumb):
        fail("%s: no thumbnail in the cache (%s)" % (what, thumb))
        return
    try:
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(thumb)
    except GLib.Error as e:
        fail("%s: the thumbnail does not decode: %s" % (what, e.message))
        return
    if pixbuf.get_option("tEXt::Thumb::URI") != uri:
        fail("%s: Thumb::URI is %r, not %r" % (what, pixbuf.get_option("tEXt::Thumb::URI"), uri))
    if not mtime_matches(pixbuf.get_option("tEXt::Thumb::MTime"), path):
        fail("%s: Thumb::MTime is %r, not the file's %d" % (what, pixbuf.get_option("tEXt::Thumb::MTime"),
                                                          os.stat(path).st_mtime))
    size = (pixbuf.get_width(), pixbuf.get_height())
    want = (expected.get_width(), expected.get_height())
    if size != want:
        fail("%s: %d x %d, not %d x %d" % ((what,) + size + want))
        return
    got, ref = grey_rows(pixbuf), grey_rows(expected)
    for y, (row, ref_row) in enumerate(zip(got, ref)):
        for x, (a, b) in enumerate(zip(row, ref_row)):
            if a != b:
                fail("%s: pel (%d, %d) is %s, not %s" % (what, x, y, a, b))
                return
    print("ok: %s: %d x %d, as the thumbnailer makes it" % ((what,) + size))


def judge_refused(service, path, failed):
    uri = uri_of(path)
    what = "%s %s" % (service, os.path.basename(path))
    for flavor in SIZES:
        if (uri, flavor) not in failed:
            fail("%s: not reported as failed for the %s size" % (what, flavor))
        if os.path.exists(os.path.join(cache_dir(), flavor, cache_name(uri))):
            fail("%s: a %s thumbnail for a refused file" % (what, flavor))
    if service == "tumbler":
        print("ok: %s: reported failed, no thumbnail" % what)
        return
    marker = os.path.join(cache_dir(), "fail", "gnome-thumbnail-factory", cache_name(uri))
    if not os.path.exists(marker):
        fail("%s: no failure marker (%s)" % (what, marker))
        return
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(marker)
    if pixbuf.get_option("tEXt::Thumb::URI") != uri or not mtime_matches(pixbuf.get_option("tEXt::Thumb::MTime"),
                                                                         path):
        fail("%s: the failure marker names %r of %r" % (what, pixbuf.get_option("tEXt::Thumb::URI"),
                                                        pixbuf.get_option("tEXt::Thumb::MTime")))
        return
    print("ok: %s: failure marker, no thumbnail" % what)


def ask_tumbler(paths):
    """Queues every file, one size after the other as a file manager asks,
    and waits for the service to finish each; the URIs it reported as failed
    (tumbler keeps no failure marker on disk: its Error signal is the
    marker)."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    proxy = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.NONE, None,
                                   "org.freedesktop.thumbnails.Thumbnailer1",
                                   "/org/freedesktop/thumbnails/Thumbnailer1",
                                   "org.freedesktop.thumbnails.Thumbnailer1", None)
    loop = GLib.MainLoop()
    waiting = {}
    failed = {}

    def on_signal(_proxy, _sender, signal, params):
        if signal == "Error":
            handle, uris, _code, message = params.unpack()
            for uri in uris:
                failed[(uri, waiting.get("flavor"))] = message
        elif signal == "Finished" and params.unpack()[0] == waiting.get("handle"):
            loop.quit()

    def on_timeout():
        fail("tumbler did not finish in 2 minutes")
        loop.quit()
        return False

    proxy.connect("g-signal", on_signal)
    uris = [uri_of(p) for p in paths]
    for flavor in SIZES:
        waiting["flavor"] = flavor
        waiting["handle"] = proxy.call_sync(
            "Queue", GLib.Variant("(asasssu)", (uris, [MIME_TYPE] * len(uris), flavor, "default", 0)),
            Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        timer = GLib.timeout_add_seconds(120, on_timeout)
        loop.run()
        GLib.source_remove(timer)
    return failed


def ask_gnome(paths):
    """Does what a file manager does with the factory: generate and save, or
    record the failure."""
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop

    failed = {}
    for flavor, enum in (("normal", GnomeDesktop.DesktopThumbnailSize.NORMAL),
                         ("large", GnomeDesktop.DesktopThumbnailSize.LARGE)):
        factory = GnomeDesktop.DesktopThumbnailFactory.new(enum)
        for path in paths:
            uri = uri_of(path)
            mtime = int(os.stat(path).st_mtime)
            if not factory.can_thumbnail(uri, MIME_TYPE, mtime):
                failed[(uri, flavor)] = "the factory has no thumbnailer for it"
                continue
            try:
                pixbuf = factory.generate_thumbnail(uri, MIME_TYPE, None)
                factory.save_thumbnail(pixbuf, uri, mtime, None)
            except GLib.Error as e:
                failed[(uri, flavor)] = e.message
                factory.create_failed_thumbnail(uri, mtime, None)
    return failed


def main():
    service, thumbnailer, expected_dir = sys.argv[1:4]
    rest = sys.argv[4:]
    good = rest[rest.index("--good") + 1:rest.index("--salvaged")]
    salvaged = rest[rest.index("--salvaged") + 1:rest.index("--refused")]
    refused = rest[rest.index("--refused") + 1:]
    expected = {(p, flavor): expected_thumbnail(thumbnailer, p, size, expected_dir, p in good)
                for p in good + salvaged for flavor, size in SIZES.items()}

    failed = (ask_tumbler if service == "tumbler" else ask_gnome)(good + salvaged + refused)
    for p in good + salvaged:
        for flavor in SIZES:
            if (uri_of(p), flavor) in failed:
                fail("%s %s %s: refused: %s" % (service, flavor, os.path.basename(p), failed[(uri_of(p), flavor)]))
            judge_good(service, flavor, p, expected[(p, flavor)])
    for p in refused:
        judge_refused(service, p, failed)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
