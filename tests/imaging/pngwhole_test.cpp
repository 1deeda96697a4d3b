// The PNG reader's fast path against libpng: every kind it takes makes the
// rows libpng makes, every kind it leaves and every damaged file is read by
// libpng as if the fast path were not there (the same rows, the same message,
// the sink begun no more often).
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "encoders.h"
#include "imaging.h"
#include "pngwhole.h"

namespace {

using encoders::Bytes;
using namespace imaging;

// Keeps what a reader hands over, so that two readings of one file can be compared. The rows are
// joined into a single run of bytes with no marks between them; width and layout are needed to cut
// them apart again.
struct Recorded final : RowSink {
    int begins = 0, width = 0, height = 0;
    PixelLayout layout = PixelLayout::Grey;
    Bytes rows;
    std::string Begin(int w, int h, PixelLayout l, int) override
    {
        // Counted rather than just noted, since the tests compare how often the sink was begun as
        // well as what it got.
        ++begins;
        width = w;
        height = h;
        layout = l;
        // A second Begin drops the rows of the first, so rows holds only what came after the
        // latest one.
        rows.clear();
        return {};
    }
    void Row(const unsigned char *samples) override
    {
        // The row's length comes from the width and layout that Begin stored, so Begin must come
        // before the first Row. A 16-pel row of four samples adds 64 bytes.
        rows.insert(rows.end(), samples, samples + std::size_t(width) * SamplesPerPel(layout));
    }
};

// The result of one reading: the message, which is empty on success, and whatever the sink had
// received by then, which on a damaged file may be some of the rows.
struct Reading {
    std::string error;
    Recorded sink;
};

Reading ByDecodePng(const Bytes &file)
{
    Reading reading;
    MemoryInput input(file.data(), file.size());
    reading.error = DecodePng(input, reading.sink);
    return reading;
}

// The yardstick for ByDecodePng: the same bytes through a new input and a new sink, but straight
// to libpng, so neither reading can affect the other.
Reading ByLibpng(const Bytes &file)
{
    Reading reading;
    MemoryInput input(file.data(), file.size());
    reading.error = DecodePngByLibpng(input, reading.sink);
    return reading;
}

// Runs DecodePngWhole alone, without the fallback, to learn which way it decides. If held is
// given, it receives the number of bytes left in the buffer, whatever the outcome.
WholePngOutcome WholeOutcome(const Bytes &file, std::size_t *held = nullptr)
{
    MemoryInput input(file.data(), file.size());
    Recorded sink;
    HeldBytes bytes;
    std::string error;
    const WholePngOutcome outcome = DecodePngWhole(input, sink, bytes, error);
    if (held)
        *held = bytes.size();
    // What was left is the file's beginning, for libpng to read again.
    if (outcome == WholePngOutcome::LeftToLibpng) {
        // Had the sink been begun already, libpng's reading would begin it a second time.
        EXPECT_EQ(sink.begins, 0);
        // The size is tested first, so that std::equal does not run past the file's end.
        EXPECT_TRUE(bytes.size() <= file.size() && std::equal(bytes.data(), bytes.data() + bytes.size(), file.begin()));
    }
    return outcome;
}

// Reads the file both ways and expects the two to agree, in failure as in success: rows delivered
// before an error have to match too. The name tells which case of a loop went wrong.
void ExpectSameReading(const Bytes &file, const std::string &name)
{
    const Reading fast = ByDecodePng(file), slow = ByLibpng(file);
    EXPECT_EQ(fast.error, slow.error) << name;
    EXPECT_EQ(fast.sink.begins, slow.sink.begins) << name;
    EXPECT_EQ(fast.sink.layout, slow.sink.layout) << name;
    EXPECT_EQ(fast.sink.width, slow.sink.width) << name;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both pictures byte by byte.
    EXPECT_TRUE(fast.sink.rows == slow.sink.rows) << name;
}

// Rows of noise, which every filter and every branch of Paeth's predictor
// meet; sub-byte samples packed, palette indices within the palette.
std::vector<Bytes> Noise(const encoders::PngSpec &spec, unsigned seed)
{
    // Indexed by the PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Types 1
    // and 5 do not exist, hence the zeros.
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    std::mt19937 random(seed);
    const int bits = spec.width * kChannels[spec.colourType] * spec.bitDepth;
    // The largest value a sample may take: the last palette index, or all bits set, such as 15 at
    // 4 bits. It is capped at 255 because 16-bit samples are filled a byte at a time.
    const int most = spec.colourType == PNG_COLOR_TYPE_PALETTE ? static_cast<int>(spec.palette.size()) - 1 : (1 << std::min(spec.bitDepth, 8)) - 1;
    std::vector<Bytes> rows;
    for (int y = 0; y < spec.height; ++y) {
        // Rounded up to whole bytes: 37 pels of 1 bit take 5 bytes, the last with 5 bits used. The
        // unused bits stay zero.
        Bytes row((bits + 7) / 8, 0);
        if (spec.bitDepth >= 8) {
            for (auto &byte : row)
                byte = static_cast<unsigned char>(std::min<unsigned>(random() % 256, spec.colourType == PNG_COLOR_TYPE_PALETTE ? most : 255));
        } else {
            // Samples are packed from the high bits down. At 2 bits, sample 1 is shifted by 8 - 2
            // - 2 = 4 and so lands in bits 5 and 4 of byte 0.
            for (int k = 0; k < bits / spec.bitDepth; ++k)
                row[k * spec.bitDepth / 8] |= static_cast<unsigned char>((random() % (most + 1)) << (8 - spec.bitDepth - k * spec.bitDepth % 8));
        }
        rows.push_back(row);
    }
    return rows;
}

// Colours that differ from entry to entry, so that a wrong index shows up in the rows. The casts
// wrap: entry 7 has red 259 - 256 = 3.
std::vector<png_color> Palette(int entries)
{
    std::vector<png_color> palette;
    for (int k = 0; k < entries; ++k)
        palette.push_back({static_cast<png_byte>(k * 37), static_cast<png_byte>(255 - k * 11), static_cast<png_byte>(k * k)});
    return palette;
}

TEST(PngWhole, ReadsTheCommonKindsAsLibpngDoes)
{
    struct Kind {
        const char *name;
        int colourType, bitDepth;
        // False means that DecodePngWhole must leave the kind to libpng; the rows are compared in
        // either case.
        bool whole;   // read by the fast path
        int transparency = 0;   // 1: a tRNS colour, 2: palette alphas
        std::optional<double> gamma = std::nullopt;
        bool interlaced = false;
    };
    const Kind kinds[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, true},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, true},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, true, 1},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, true},
        {"grey 8, tRNS", PNG_COLOR_TYPE_GRAY, 8, true, 1},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true},
        {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, true},
        {"RGB 8, tRNS", PNG_COLOR_TYPE_RGB, 8, true, 1},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {"RGBA 8, gAMA 1/2.2", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 0, 0.45455},
        {"RGBA 8, gAMA 1", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, 1.0},
        {"RGBA 8, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, std::nullopt, true},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, true},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, true, 2},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, true},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, true},
        {"palette 8, tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, 2},
    };
    // Each filter by itself, then PNG_ALL_FILTERS, which lets the encoder choose row by row.
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    unsigned seed = 1;
    for (const Kind &kind : kinds) {
        for (const int filter : filters) {
            // Odd sizes: a last byte part filled, a pel across the row's end.
            encoders::PngSpec spec = encoders::Png(37, 23, kind.colourType, kind.bitDepth);
            spec.filters = filter;
            spec.gamma = kind.gamma;
            spec.interlaced = kind.interlaced;
            if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
                spec.palette = Palette(std::min(200, (1 << kind.bitDepth) - (kind.bitDepth > 1)));
            if (kind.transparency == 1)
                spec.transparentColour = png_color_16{0, 1, 1, 1, 1};
            if (kind.transparency == 2)
                spec.transparency = {0, 128, 255};
            // A new seed for each picture gives each its own noise, yet the same noise on every
            // run, so a failure can be repeated.
            std::vector<Bytes> rows = Noise(spec, seed++);
            if (kind.transparency == 1) {
                // Some pels are the transparent colour.
                for (auto &row : rows)
                    for (std::size_t k = 0; k < row.size() / 2; ++k)
                        row[k] = kind.bitDepth == 8 ? 1 : 0x11 * (k % 2);
            }
            const Bytes file = encoders::WritePng(spec, rows);
            const std::string name = std::string(kind.name) + ", filter " + std::to_string(filter);
            // Without this a kind the fast path wrongly declined would go unnoticed, since libpng
            // would then make the right rows for it.
            EXPECT_EQ(WholeOutcome(file) == WholePngOutcome::Decoded, kind.whole) << name;
            const Reading fast = ByDecodePng(file);
            // The kinds here are sound files, so two readings that fail alike must not pass for
            // agreement.
            ASSERT_EQ(fast.error, "") << name;
            ASSERT_EQ(fast.sink.height, 23) << name;
            ExpectSameReading(file, name);
        }
    }
}

// ------------------------------------------------------------ damage

struct Chunk {
    std::string name;
    Bytes body;
};

// Big-endian, as PNG stores its numbers: 0x01020304 becomes 1, 2, 3, 4.
void Put32(Bytes &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// The chunks with good CRCs, but for the one named.
Bytes Assemble(const std::vector<Chunk> &chunks, const std::string &badCrcChunk = "")
{
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk &chunk : chunks) {
        // The length counts the body alone, while the CRC covers name and body; hence start is
        // taken after the length is written.
        Put32(file, static_cast<std::uint32_t>(chunk.body.size()));
        const std::size_t start = file.size();
        file.insert(file.end(), chunk.name.begin(), chunk.name.end());
        file.insert(file.end(), chunk.body.begin(), chunk.body.end());
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(file.size() - start)));
        if (chunk.name == badCrcChunk)
            crc ^= 1;
        Put32(file, crc);
    }
    return file;
}

// IHDR of an 8-bit RGBA picture, its IDAT the raw rows (filter byte first) as given.
std::vector<Chunk> RgbaFile(int width, int height, const Bytes &raw)
{
    // The body's offsets matter to the damage cases: width in bytes 0 to 3, height in 4 to 7, then
    // bit depth at 8, colour type at 9 and interlace method at 12.
    Bytes header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    // compressBound gives room for the worst case; compress2 then sets size to the length really
    // written, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes compressed(size);
    compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    compressed.resize(size);
    // The cases below rely on this order: c[0] is IHDR, c[1] IDAT, c[2] IEND. Nothing checks raw
    // against the height, which lets a case declare more or fewer rows than it holds.
    return {{"IHDR", header}, {"IDAT", compressed}, {"IEND", {}}};
}

// Rows as they stand inside the zlib stream: a filter byte, then width * 4 bytes of noise, so 65
// bytes a row at width 16. The filter number is written without applying it, so any value will do,
// even one PNG does not define.
Bytes Raw(int width, int height, int filter)
{
    Bytes raw;
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        raw.push_back(static_cast<unsigned char>(filter));
        for (int k = 0; k < width * 4; ++k)
            raw.push_back(static_cast<unsigned char>(random()));
    }
    return raw;
}

TEST(PngWhole, LeavesDamageToLibpngsWord)
{
    const std::vector<Chunk> good = RgbaFile(16, 8, Raw(16, 8, 4));
    // If the undamaged file were not taken by the fast path, the cases below would not test how it
    // meets damage.
    ASSERT_EQ(WholeOutcome(Assemble(good)), WholePngOutcome::Decoded);
    const Bytes goodFile = Assemble(good);
    std::vector<std::pair<std::string, Bytes>> cases;
    // Changes a copy of the good chunks and assembles it afterwards, so the CRCs fit the changed
    // bodies and the damage lies only where the case puts it.
    const auto with = [&](const std::string &name, auto change) {
        std::vector<Chunk> chunks = good;
        change(chunks);
        cases.emplace_back(name, Assemble(chunks));
    };
    cases.emplace_back("IDAT's CRC wrong", Assemble(good, "IDAT"));
    cases.emplace_back("IHDR's CRC wrong", Assemble(good, "IHDR"));
    cases.emplace_back("IEND's CRC wrong", Assemble(good, "IEND"));
    // The signature takes 8 bytes, IHDR 25 and the IDAT's length and name 8, so 60 bytes leave 19
    // of the compressed data.
    cases.emplace_back("cut in IDAT", Bytes(goodFile.begin(), goodFile.begin() + 60));
    // An empty chunk is 12 bytes long: length, name and CRC of 4 each.
    cases.emplace_back("cut before IEND", Bytes(goodFile.begin(), goodFile.end() - 12));
    with("zlib stream cut short", [](auto &c) { c[1].body.resize(c[1].body.size() / 2); });
    // These belong to the 4-byte Adler-32 at the stream's end, so the pixel data itself is
    // complete.
    with("zlib stream's last bytes gone", [](auto &c) { c[1].body.resize(c[1].body.size() - 2); });
    with("Adler-32 wrong", [](auto &c) { c[1].body.back() ^= 1; });
    // The low four bits name the compression method; 9 is not deflate, which is 8.
    with("zlib header wrong", [](auto &c) { c[1].body[0] = 0x79; });
    with("too few rows", [](auto &c) { c = RgbaFile(16, 8, Raw(16, 7, 1)); c[0].body[7] = 8; });
    with("too many rows: the rest let be", [](auto &c) { c = RgbaFile(16, 8, Raw(16, 9, 2)); c[0].body[7] = 8; });
    with("bytes after the zlib stream", [](auto &c) { c[1].body.insert(c[1].body.end(), {1, 2, 3}); });
    with("a window of 256 bytes declared, rows 513 bytes apart repeated", [](auto &c) {
        // One row of 1 + 128 * 4 = 513 bytes, then three copies, which the compressor encodes as
        // matches reaching 513 bytes back.
        Bytes raw = Raw(128, 1, 0);
        for (int y = 1; y < 4; ++y)
            raw.insert(raw.end(), raw.begin(), raw.begin() + 513);
        c = RgbaFile(128, 4, raw);
        // The high four bits, now 0, declare a window of 2^8 = 256 bytes, too short for those
        // matches.
        c[1].body[0] = 0x08;
        // The two header bytes, read as one big-endian number, must be a multiple of 31. The top
        // three flag bits are kept and the rest made to fit: with flags 0x9C, 0x0880 leaves 6, so
        // 25 is added and 0x0899 = 31 * 71.
        c[1].body[1] = static_cast<unsigned char>((c[1].body[1] & 0xE0) + 31 - (0x08 * 256 + (c[1].body[1] & 0xE0)) % 31);
    });
    // PNG defines filters 0 to 4 only.
    with("filter 5", [](auto &c) { c = RgbaFile(16, 8, Raw(16, 8, 5)); });
    with("no IDAT", [](auto &c) { c.erase(c.begin() + 1); });
    with("no IEND", [](auto &c) { c.pop_back(); });
    with("IEND not empty", [](auto &c) { c.back().body = {0}; });
    with("an unknown critical chunk", [](auto &c) { c.insert(c.begin() + 1, Chunk{"ABCD", {1}}); });
    with("an unknown ancillary chunk", [](auto &c) { c.insert(c.begin() + 1, Chunk{"abCD", {1}}); });
    with("a chunk name not of letters", [](auto &c) { c.insert(c.begin() + 1, Chunk{"ab1D", {1}}); });
    with("IDAT split by another chunk", [](auto &c) {
        // Copied out before the first part is cut to 10 bytes, or the rest of the stream would be
        // lost. PNG wants its IDAT chunks to follow one another, and the tEXt between them breaks
        // that.
        Chunk second{"IDAT", Bytes(c[1].body.begin() + 10, c[1].body.end())};
        c[1].body.resize(10);
        c.insert(c.begin() + 2, Chunk{"tEXt", {'a', 0, 'b'}});
        c.insert(c.begin() + 3, second);
    });
    with("IDAT in many chunks, some empty", [](auto &c) {
        const Bytes all = c[1].body;
        c.erase(c.begin() + 1);
        // Inserting before the last chunk keeps IEND at the end and the pieces in order. The bound
        // takes in all.size() itself, so a length divisible by 7 adds an empty piece here as well.
        for (std::size_t at = 0; at <= all.size(); at += 7)
            c.insert(c.end() - 1, Chunk{"IDAT", Bytes(all.begin() + at, all.begin() + std::min(all.size(), at + 7))});
        c.insert(c.end() - 1, Chunk{"IDAT", {}});
    });
    with("IDAT in many chunks, its checksum wrong", [](auto &c) {
        const Bytes all = c[1].body;
        c.erase(c.begin() + 1);
        for (std::size_t at = 0; at < all.size(); at += 100)
            c.insert(c.end() - 1, Chunk{"IDAT", Bytes(all.begin() + at, all.begin() + std::min(all.size(), at + 100))});
        // The last chunk but one is the final IDAT, whose last byte belongs to the Adler-32.
        c[c.size() - 2].body.back() ^= 1;
    });
    with("IHDR twice", [](auto &c) { c.insert(c.begin() + 1, c[0]); });
    with("IHDR not first", [](auto &c) { c.insert(c.begin(), Chunk{"tEXt", {'a', 0, 'b'}}); });
    with("PLTE in RGBA", [](auto &c) { c.insert(c.begin() + 1, Chunk{"PLTE", {1, 2, 3}}); });
    with("tRNS in RGBA", [](auto &c) { c.insert(c.begin() + 1, Chunk{"tRNS", {0, 1}}); });
    // The width is 16, so clearing its lowest byte makes the whole number zero.
    with("width zero", [](auto &c) { c[0].body[3] = 0; });
    with("colour type 5", [](auto &c) { c[0].body[9] = 5; });
    with("interlace method 2", [](auto &c) { c[0].body[12] = 2; });
    for (const auto &[name, file] : cases)
        ExpectSameReading(file, name);
    // The cases where libpng errs say so.
    EXPECT_EQ(ByDecodePng(cases[0].second).error, "PNG: IDAT: CRC error");
    // Cases are picked by position: 0 is the IDAT with a wrong CRC, 5 the zlib stream cut short. A
    // case added ahead of them shifts both.
    EXPECT_NE(ByDecodePng(cases[5].second).error, "");
    for (const auto &[name, file] : cases) {
        // Found by name, so its place in the list does not matter, but the word "window" must stay
        // in its name and in no other.
        if (name.find("window") != std::string::npos) {
            EXPECT_EQ(ByDecodePng(file).error, "PNG: IDAT: invalid distance too far back");
        }
    }
}

// A picture too large to hold is streamed by libpng, and little read first.
TEST(PngWhole, LeavesLargePicturesToLibpngUnread)
{
    // At one byte a pel this is 16,810,000 bytes of samples, against 16,000,000 for the smaller
    // picture below; the limit on what is held has to lie between the two.
    const encoders::PngSpec spec = encoders::Png(4100, 4100, PNG_COLOR_TYPE_GRAY, 8);
    const Bytes file = encoders::WritePng(spec, std::vector<Bytes>(4100, Bytes(4100, 200)));
    std::size_t held = 0;
    EXPECT_EQ(WholeOutcome(file, &held), WholePngOutcome::LeftToLibpng);
    EXPECT_LT(held, std::size_t{100} << 10);
    const Reading reading = ByDecodePng(file);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.sink.rows.size(), std::size_t{4100} * 4100);
    // One side less and it is held whole.
    const encoders::PngSpec smaller = encoders::Png(4000, 4000, PNG_COLOR_TYPE_GRAY, 8);
    EXPECT_EQ(WholeOutcome(encoders::WritePng(smaller, std::vector<Bytes>(4000, Bytes(4000, 200)))), WholePngOutcome::Decoded);
}

}   // namespace
