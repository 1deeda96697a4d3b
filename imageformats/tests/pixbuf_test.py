#!/usr/bin/python3
"""The gdk-pixbuf loader as GTK programs meet it: registered in a loader
cache written by gdk-pixbuf-query-loaders, files recognised through the
desktop's MIME database with Pelorin's MIME type, read by GdkPixbuf whole
and in chunks, and thumbnailed by gdk-pixbuf-thumbnailer.

    pixbuf_test.py --loaders DIR --query-loaders PROG --mime-xml FILE
                   --convert PROG --samples DIR --bad DIR [--macptopbm PROG]
                   [unittest arguments]

DIR of --loaders holds the loader to test (a build or an installed tree).
"""
import argparse
import glob
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

parser = argparse.ArgumentParser()
for option in ("--loaders", "--query-loaders", "--mime-xml", "--convert", "--samples", "--bad"):
    parser.add_argument(option, required=True)
parser.add_argument("--macptopbm", default="")
ARGS, UNITTEST_ARGS = parser.parse_known_args()

WIDTH, HEIGHT, LINE_BYTES = 576, 720, 72
SCRATCH = tempfile.mkdtemp(prefix="pelorin-pixbuf-")

# A desktop of our own: the MIME database with Pelorin's type, and a loader
# cache holding only the loader under test (PNG is built into gdk-pixbuf).
# Both must be in place before GdkPixbuf is first used.
share = os.path.join(SCRATCH, "share")
os.makedirs(os.path.join(share, "mime", "packages"))
shutil.copy(ARGS.mime_xml, os.path.join(share, "mime", "packages"))
subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True)
CACHE = os.path.join(SCRATCH, "loaders.cache")
LOADERS = sorted(glob.glob(os.path.join(ARGS.loaders, "*.so")))
with open(CACHE, "w") as cache:
    subprocess.run([ARGS.query_loaders] + LOADERS, stdout=cache, check=True)
os.environ.update({
    "XDG_DATA_DIRS": share + ":/usr/share",
    "XDG_DATA_HOME": os.path.join(SCRATCH, "no-home"),
    "GDK_PIXBUF_MODULE_FILE": CACHE,
})

import gi  # noqa: E402
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

SAMPLES = sorted(glob.glob(os.path.join(ARGS.samples, "*.mac")))

# Fixtures the lenient reading refuses, with the message it gives; every
# other bad fixture is salvaged.
REFUSED = {
    "empty.mac": "Invalid File: only 0 bytes, shorter than the 640-byte header",
    "short-639.mac": "Invalid File: only 639 bytes, shorter than the 640-byte header",
    "exact-640.mac": "Invalid File: no picture data after the 640-byte header",
    "wrong-type.mac": 'Invalid File: file type "TEXT" is not "PNTG"; not a bare MacPaint document either',
    "type-lowercase.mac": 'Invalid File: file type "pntg" is not "PNTG"; not a bare MacPaint document either',
    "type-zero-byte.mac":
        'Invalid File: file type "PNT\\x00" is not "PNTG"; not a bare MacPaint document either',
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pbm_rows(data):
    """The rows of a P4 PBM written by pelorin-convert or macptopbm: as many
    whole 72-byte rows as it holds."""
    fields, k = [], 0
    while len(fields) < 3:
        while data[k:k + 1].isspace():
            k += 1
        start = k
        while not data[k:k + 1].isspace():
            k += 1
        fields.append(data[start:k])
    assert fields == [b"P4", b"576", b"720"], fields
    body = data[k + 1:]
    return [body[r * LINE_BYTES:(r + 1) * LINE_BYTES] for r in range(len(body) // LINE_BYTES)]


def converter_rows(path):
    out = subprocess.run([ARGS.convert, "--format", "pbm", path, "-o", "-"], stdout=subprocess.PIPE, check=True)
    return pbm_rows(out.stdout)


def macptopbm_rows(path, skip):
    """netpbm's rows of a picture with skip bytes before the document, as
    many as it wrote, and its exit status."""
    out = subprocess.run([ARGS.macptopbm, "-extraskip", str(skip), path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    return pbm_rows(out.stdout), out.returncode


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def rgb_row(bits):
    """A row of bits as the loader's RGB bytes: a set bit is black."""
    out = bytearray()
    for x in range(WIDTH):
        value = 0 if bits[x // 8] & (0x80 >> (x % 8)) else 255
        out += bytes((value, value, value))
    return bytes(out)


WHITE_ROW = rgb_row(bytes(LINE_BYTES))


def pixbuf_rows(pixbuf):
    data = pixbuf.read_pixel_bytes().get_data()
    stride = pixbuf.get_rowstride()
    row = pixbuf.get_width() * pixbuf.get_n_channels()
    return [data[y * stride:y * stride + row] for y in range(pixbuf.get_height())]


def load_in_chunks(data, chunk, type_name=None, seen=None, watch=None):
    """Feeds data to a PixbufLoader chunk bytes at a time; the pixbuf, and
    the signals in the order they came (also into seen, when given, which
    then keeps them when the load fails).  watch, when given, is called
    with the loader and each signal as it comes."""
    loader = GdkPixbuf.PixbufLoader.new_with_type(type_name) if type_name else GdkPixbuf.PixbufLoader.new()
    seen = [] if seen is None else seen

    def note(ldr, *signal):
        seen.append(signal)
        if watch:
            watch(ldr, signal)
    loader.connect("size-prepared", lambda ldr, w, h: note(ldr, "size", w, h))
    loader.connect("area-prepared", lambda ldr: note(ldr, "prepared"))
    loader.connect("area-updated", lambda ldr, x, y, w, h: note(ldr, "updated", x, y, w, h))
    try:
        for k in range(0, len(data), chunk):
            loader.write(data[k:k + chunk])
    finally:
        # close() also ends a load that write() broke off; its error then
        # repeats the first one.
        try:
            loader.close()
        except GLib.Error:
            if loader.get_pixbuf() is None:
                raise
    return loader.get_pixbuf(), seen


class Loading(unittest.TestCase):
    def assertPicture(self, pixbuf, rows):
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (WIDTH, HEIGHT))
        self.assertEqual((pixbuf.get_n_channels(), pixbuf.get_has_alpha(), pixbuf.get_bits_per_sample()),
                         (3, False, 8))
        self.assertEqual(pixbuf.get_colorspace(), GdkPixbuf.Colorspace.RGB)
        got = pixbuf_rows(pixbuf)
        for y in range(HEIGHT):
            if got[y] != rgb_row(rows[y]):
                self.fail("row %d differs" % (y + 1))

    def test_cache_registers_the_format(self):
        with open(CACHE) as cache:
            text = cache.read()
        self.assertIn('"macpaint" 4 ', text)   # thread-safe
        formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
        self.assertIn("macpaint", formats)
        fmt = formats["macpaint"]
        self.assertEqual(fmt.get_mime_types(), ["image/x-macpaint"])
        self.assertEqual(fmt.get_extensions(), ["mac", "pntg"])
        self.assertFalse(fmt.is_writable())

    def test_samples_in_one_call(self):
        self.assertTrue(SAMPLES)
        for path in SAMPLES:
            with self.subTest(sample=os.path.basename(path)):
                self.assertPicture(GdkPixbuf.Pixbuf.new_from_file(path), converter_rows(path))

    def test_samples_in_chunks(self):
        for path in SAMPLES:
            rows, data = converter_rows(path), read(path)
            for chunk in (1, 7, 4096):
                with self.subTest(sample=os.path.basename(path), chunk=chunk):
                    pixbuf, seen = load_in_chunks(data, chunk)
                    self.assertPicture(pixbuf, rows)
                    self.assertEqual(seen, [("size", WIDTH, HEIGHT), ("prepared",),
                                            ("updated", 0, 0, WIDTH, HEIGHT)])

    def test_pixels_as_a_program_copies_them(self):
        # A program that shows the picture as it loads blanks the pixbuf
        # when it is prepared (Geeqie does) and copies each area when it is
        # updated: what it copied must be netpbm's picture.  At prepared
        # time the pixbuf is paper.
        if not ARGS.macptopbm:
            self.skipTest("macptopbm not found")
        bare = os.path.join(SCRATCH, "bare-shown.mac")
        with open(bare, "wb") as f:
            f.write(read(SAMPLES[0])[128:])
        files = [(path, 128) for path in SAMPLES]
        files += [(os.path.join(ARGS.bad, "packed-across-lines.mac"), 128), (bare, 0)]
        for path, skip in files:
            with self.subTest(file=os.path.basename(path)):
                shown = [bytes(WIDTH * 3)] * HEIGHT
                at_prepared = []

                def watch(loader, signal):
                    pixbuf = loader.get_pixbuf()
                    if signal[0] == "prepared":
                        at_prepared.append(pixbuf_rows(pixbuf))
                        pixbuf.fill(0)
                    elif signal[0] == "updated":
                        _, x, y, w, h = signal
                        rows = pixbuf_rows(pixbuf)
                        for r in range(y, y + h):
                            shown[r] = shown[r][:x * 3] + rows[r][x * 3:(x + w) * 3] + shown[r][(x + w) * 3:]
                load_in_chunks(read(path), 7, "macpaint", watch=watch)
                reference, returncode = macptopbm_rows(path, skip)
                self.assertEqual((returncode, len(reference)), (0, HEIGHT))
                for y in range(HEIGHT):
                    if shown[y] != rgb_row(reference[y]):
                        self.fail("row %d as shown differs from macptopbm" % (y + 1))
                self.assertEqual(len(at_prepared), 1)
                self.assertTrue(at_prepared[0] == [WHITE_ROW] * HEIGHT, "the prepared pixbuf is not paper")

    def test_bare_document_by_its_name(self):
        # The data fork alone: found by the .mac name, read from byte 512.
        path = os.path.join(SCRATCH, "bare.mac")
        with open(path, "wb") as f:
            f.write(read(SAMPLES[0])[128:])
        rows = converter_rows(SAMPLES[0])
        self.assertPicture(GdkPixbuf.Pixbuf.new_from_file(path), rows)
        self.assertPicture(load_in_chunks(read(path), 7, "macpaint")[0], rows)

    def test_binhex_and_applesingle_by_their_name(self):
        # A picture in BinHex (macutils' binhex) or AppleSingle, named as
        # the MIME database types MacPaint files: read as the file it wraps.
        sample = SAMPLES[0]
        mac = read(sample)
        binhex = subprocess.run(["binhex", sample], capture_output=True, check=True).stdout
        name_length = mac[1]
        data_fork = mac[128:128 + int.from_bytes(mac[83:87], "big")]
        entries = [(3, mac[2:2 + name_length]), (9, mac[65:73] + bytes(24)), (1, data_fork)]
        single = struct.pack(">II16sH", 0x00051600, 0x00020000, bytes(16), len(entries))
        offset, body = len(single) + 12 * len(entries), b""
        for entry_id, entry in entries:
            single += struct.pack(">III", entry_id, offset + len(body), len(entry))
            body += entry
        rows = converter_rows(sample)
        for name, data in (("binhex.mac", binhex), ("applesingle.mac", single + body)):
            with self.subTest(name=name):
                path = os.path.join(SCRATCH, name)
                with open(path, "wb") as f:
                    f.write(data)
                self.assertPicture(GdkPixbuf.Pixbuf.new_from_file(path), rows)
                self.assertPicture(load_in_chunks(data, 7, "macpaint")[0], rows)
        # A disk image is no picture, whatever it is called.
        volume = bytearray(819200)
        volume[1024:1026] = b"BD"
        path = os.path.join(SCRATCH, "volume.mac")
        with open(path, "wb") as f:
            f.write(volume)
        with self.assertRaises(GLib.Error):
            GdkPixbuf.Pixbuf.new_from_file(path)

    def test_size_only_for_a_picture(self):
        # The size, which get_file_info stops at, is answered only once the
        # bytes show a picture that loads: never for a file that then fails.
        wrapped = read(SAMPLES[0])
        bare = wrapped[128:]
        for name, data, loads in (
                ("zeros.mac", bytes(4), False),
                ("header-69.mac", wrapped[:69], False),
                ("first-600.mac", wrapped[:600], False),
                ("exact-640.mac", wrapped[:640], False),
                ("first-641.mac", wrapped[:641], True),
                ("bare-512.mac", bare[:512], False),
                ("bare-513.mac", bare[:513], True),
                ("whole.mac", wrapped, True)):
            path = os.path.join(SCRATCH, name)
            with open(path, "wb") as f:
                f.write(data)
            with self.subTest(file=name):
                fmt, width, height = GdkPixbuf.Pixbuf.get_file_info(path)
                if loads:
                    self.assertEqual((fmt.get_name(), width, height), ("macpaint", WIDTH, HEIGHT))
                else:
                    self.assertIsNone(fmt)
                for chunk in (1, 4096):
                    seen = []
                    try:
                        load_in_chunks(data, chunk, "macpaint", seen)
                        self.assertTrue(loads)
                    except GLib.Error:
                        self.assertFalse(loads)
                    self.assertEqual(seen[:1], [("size", WIDTH, HEIGHT)] if loads else [])

    def test_size_answers(self):
        # A program that answers the size with no pels in either direction
        # wants only the size: no pixels are made, and that is no failure.
        # Any other size is gdk-pixbuf's to scale to.
        data = read(SAMPLES[0])
        for width, height, made in ((0, 0, None), (0, HEIGHT, None), (WIDTH, 0, None),
                                    (WIDTH // 2, HEIGHT // 2, (WIDTH // 2, HEIGHT // 2))):
            with self.subTest(size=(width, height)):
                loader = GdkPixbuf.PixbufLoader.new_with_type("macpaint")
                prepared = []
                loader.connect("size-prepared", lambda ldr, _w, _h: ldr.set_size(width, height))
                loader.connect("area-prepared", lambda _l: prepared.append(True))
                loader.write(data)
                loader.close()
                pixbuf = loader.get_pixbuf()
                self.assertEqual(pixbuf and (pixbuf.get_width(), pixbuf.get_height()), made)
                self.assertEqual(bool(prepared), made is not None)

    def test_trailing_bytes_not_held(self):
        # Nothing past the most a picture takes is kept: a stream with 10 MB
        # after the picture costs the loader no memory.  One GBytes fed
        # again and again, so that the feeding itself allocates nothing.
        data = read(SAMPLES[0])
        loader = GdkPixbuf.PixbufLoader.new_with_type("macpaint")
        loader.write(data)
        block = GLib.Bytes.new(bytes(range(256)) * 256)
        before = resident_bytes()
        for _ in range(160):
            loader.write_bytes(block)
        grown = resident_bytes() - before
        loader.close()
        self.assertLess(grown, 2 << 20)
        self.assertPicture(loader.get_pixbuf(), converter_rows(SAMPLES[0]))

    def test_bad_fixtures(self):
        names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(ARGS.bad, "*.mac")))
        self.assertTrue(set(REFUSED) <= set(names))
        for name in names:
            path = os.path.join(ARGS.bad, name)
            with self.subTest(fixture=name):
                if name in REFUSED:
                    with self.assertRaises(GLib.Error) as whole:
                        GdkPixbuf.Pixbuf.new_from_file(path)
                    # gdk-pixbuf names the file before the loader's message;
                    # an empty file it refuses itself, before any loader.
                    expected = "” contains no data" if name == "empty.mac" else "”: " + REFUSED[name]
                    self.assertTrue(whole.exception.message.endswith(expected), whole.exception.message)
                    with self.assertRaises(GLib.Error) as chunks:
                        load_in_chunks(read(path), 7, "macpaint")
                    self.assertEqual(chunks.exception.message, REFUSED[name])
                    continue
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertTrue(pixbuf_rows(load_in_chunks(read(path), 7)[0]) == pixbuf_rows(pixbuf),
                                "chunks and the whole file differ")
                self.assertSalvaged(path, pixbuf)

    def assertSalvaged(self, path, pixbuf):
        """netpbm's decoder, as one stream too, gives the same rows; where
        it stops at the end of the data, the rows after the cut are white."""
        if not ARGS.macptopbm:
            self.skipTest("macptopbm not found")
        reference, returncode = macptopbm_rows(path, 128)
        got = pixbuf_rows(pixbuf)
        self.assertGreater(len(reference), 0)
        for y, bits in enumerate(reference):
            self.assertTrue(got[y] == rgb_row(bits), "row %d differs from macptopbm" % (y + 1))
        if returncode != 0:
            # The cut row keeps what its last packets delivered.
            for y in range(len(reference) + 1, HEIGHT):
                self.assertTrue(got[y] == WHITE_ROW, "row %d after the cut is not white" % (y + 1))
        else:
            self.assertEqual(len(reference), HEIGHT)

    def test_truncated_and_garbage(self):
        truncated = read(SAMPLES[0])[:300]
        rng = random.Random(12)
        garbage = bytes(rng.randrange(256) for _ in range(60000))
        for name, data, message in (
                ("truncated.mac", truncated, "Invalid File: only 300 bytes, shorter than the 640-byte header"),
                ("garbage.mac", garbage, None)):
            path = os.path.join(SCRATCH, name)
            with open(path, "wb") as f:
                f.write(data)
            with self.subTest(file=name):
                with self.assertRaises(GLib.Error) as whole:
                    GdkPixbuf.Pixbuf.new_from_file(path)
                if message:
                    self.assertTrue(whole.exception.message.endswith("”: " + message), whole.exception.message)
                for chunk in (1, 7, 4096):
                    with self.assertRaises(GLib.Error):
                        load_in_chunks(data, chunk, "macpaint")


class Thumbnailer(unittest.TestCase):
    def test_each_sample(self):
        for path in SAMPLES:
            with self.subTest(sample=os.path.basename(path)):
                out = os.path.join(SCRATCH, os.path.basename(path) + ".png")
                subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", path, out], check=True)
                thumbnail = GdkPixbuf.Pixbuf.new_from_file(out)
                self.assertEqual((thumbnail.get_width(), thumbnail.get_height()), (102, 128))
                # The converter's picture, scaled by gdk-pixbuf as the
                # thumbnailer has it scaled; the thumbnail is written as RGB.
                pixels = b"".join(rgb_row(row) for row in converter_rows(path))
                full = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(pixels), GdkPixbuf.Colorspace.RGB, False, 8,
                                                       WIDTH, HEIGHT, WIDTH * 3)
                expected = full.scale_simple(102, 128, GdkPixbuf.InterpType.BILINEAR)
                self.assertFalse(thumbnail.get_has_alpha())
                self.assertTrue(pixbuf_rows(thumbnail) == pixbuf_rows(expected), "thumbnail differs from scale_simple")


if __name__ == "__main__":
    try:
        unittest.main(argv=[sys.argv[0]] + UNITTEST_ARGS)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
