// Writes the sample pictures (MacPaint documents in MacBinary wrappers) and
// the folder of bad picture files that the reader must refuse.
//
//   mksamples SAMPLES_DIR FIXTURES_DIR
//
// writes SAMPLES_DIR/*.mac and README, FIXTURES_DIR/bad/*.mac and
// FIXTURES_DIR/README.  The output depends on nothing but this program, so
// the committed files can be checked against a fresh run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "canvas.h"
#include "macpaint.h"
#include "macwriter.h"

namespace mksamples {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------------ patterns

// The 38 fill patterns every sample carries in its MacPaint header.
struct NamedPattern {
    // The key that P compares with, so a renamed entry must be renamed in the drawings that ask
    // for it too.
    const char *name;
    // One byte for each of the eight rows, copied unchanged into the document header by
    // MacPaintDocument.
    Pattern bits;
};

// The table is built on the first call and lives until the program ends, so references into it
// stay good. Its order matters twice: MacPaintDocument writes the patterns to the header in this
// order, and DrawPatterns numbers its swatches by it.
const std::vector<NamedPattern> &Patterns()
{
    static const std::vector<NamedPattern> patterns{
        {"black", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"dark grey", {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}},
        {"grey", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
        {"light grey", {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
        {"pale grey", {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}},
        {"sparse dots", {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
        {"white", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"deep grey", {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}},
        {"horizontal lines", {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {"bold horizontal lines", {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
        {"vertical lines", {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}},
        {"bold vertical lines", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {"rising diagonals", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
        {"falling diagonals", {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
        {"bold rising diagonals", {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81}},
        {"bold falling diagonals", {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81}},
        {"diagonal cross-hatch", {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
        {"square grid", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {"fine grid", {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}},
        {"bricks", {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08}},
        {"small bricks", {0xFF, 0x84, 0x84, 0x84, 0xFF, 0x21, 0x21, 0x21}},
        {"basket weave", {0xF5, 0x05, 0xF5, 0x05, 0x5F, 0x50, 0x5F, 0x50}},
        {"big checks", {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}},
        {"small checks", {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33}},
        {"polka dots", {0x00, 0x18, 0x18, 0x00, 0x00, 0x81, 0x81, 0x00}},
        {"rings", {0x3C, 0x42, 0x81, 0x81, 0x81, 0x81, 0x42, 0x3C}},
        {"diamonds", {0x10, 0x28, 0x44, 0x82, 0x44, 0x28, 0x10, 0x00}},
        {"waves", {0x00, 0x30, 0x48, 0x84, 0x03, 0x00, 0x00, 0x00}},
        {"chevrons", {0x18, 0x24, 0x42, 0x81, 0x00, 0x00, 0x00, 0x00}},
        {"scales", {0x80, 0x80, 0x41, 0x3E, 0x08, 0x08, 0x14, 0xE3}},
        {"hearts", {0x6C, 0xFE, 0xFE, 0x7C, 0x38, 0x10, 0x00, 0x00}},
        {"stars", {0x10, 0x10, 0x7C, 0x38, 0x28, 0x44, 0x00, 0x00}},
        {"plus signs", {0x00, 0x10, 0x10, 0x7C, 0x10, 0x10, 0x00, 0x00}},
        {"gravel", {0x40, 0x04, 0x20, 0x01, 0x08, 0x80, 0x02, 0x10}},
        {"dashes", {0xF0, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}},
        {"tiles", {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0x00}},
        {"crosses", {0x00, 0x44, 0x28, 0x10, 0x28, 0x44, 0x00, 0x00}},
        {"lattice", {0x11, 0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA}},
    };
    return patterns;
}

// Searches the table by name and returns a reference into it, not a copy. An unknown name throws,
// and since main catches nothing, a misspelt name in a drawing ends the program before that set of
// files is written.
const Pattern &P(const char *name)
{
    for (const NamedPattern &pattern : Patterns())
        if (std::string(pattern.name) == name)
            return pattern.bits;
    throw std::invalid_argument(std::string("no pattern ") + name);
}

// ------------------------------------------------------------------ packing

// Packs one 72-byte line the way the Macintosh packer does: runs of three or
// more equal bytes (and a pair when no literal is open) become run packets,
// the rest literal packets, none longer than 128 bytes.
Bytes PackBits(const std::uint8_t *data, std::size_t size)
{
    Bytes packed;
    Bytes literal;
    // Closes the open literal packet: a count byte of length - 1, then the bytes themselves. 128
    // bytes give the count 127, the highest a literal may have. With nothing open it does nothing,
    // so it can be called before any run.
    auto flushLiteral = [&] {
        if (literal.empty())
            return;
        packed.push_back(static_cast<std::uint8_t>(literal.size() - 1));
        packed.insert(packed.end(), literal.begin(), literal.end());
        literal.clear();
    };
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t run = 1;
        // The cap of 128 keeps the run's count byte at 129 or above. A longer stretch of equal
        // bytes is taken up again by the next turn of the outer loop.
        while (pos + run < size && run < 128 && data[pos + run] == data[pos])
            ++run;
        // A pair inside a literal stays there, because breaking off would cost a new count byte
        // afterwards. The bytes 1 2 2 3 become 03 01 02 02 03, five bytes; with a run packet for
        // the pair they would take six: 00 01 FF 02 00 03.
        if (run >= 3 || (run == 2 && literal.empty())) {
            flushLiteral();
            // A run of 2 is written as 255, one of 128 as 129. A blank line of 72 zero bytes thus
            // packs to two bytes, 185 and 0.
            packed.push_back(static_cast<std::uint8_t>(257 - run));
            packed.push_back(data[pos]);
            pos += run;
        } else {
            // Adds the one or two bytes found to the literal. The size is tested after each byte,
            // so a pair may be divided, its first byte ending a full packet and its second opening
            // the next.
            for (std::size_t k = 0; k < run; ++k) {
                literal.push_back(data[pos++]);
                if (literal.size() == 128)
                    flushLiteral();
            }
        }
    }
    // Bytes still waiting when the data ends would be lost without this last flush.
    flushLiteral();
    return packed;
}

// Packs each row by itself, so that no packet reaches over a line end. The lines are kept apart
// until MacPaintDocument joins them, which lets BadFiles replace a single line and work out where
// it starts in the file.
std::vector<Bytes> PackLines(const Canvas &canvas)
{
    std::vector<Bytes> lines;
    for (int y = 0; y < kHeight; ++y)
        lines.push_back(PackBits(canvas.Row(y), kRowBytes));
    return lines;
}

// ------------------------------------------------------------------ wrapper

struct MacFile {
    std::string name;         // Mac OS Roman bytes
    // Both codes must have four characters, since MacBinary copies four from each whatever the
    // string's length.
    std::string type = "PNTG";
    std::string creator = "MPNT";
    std::uint32_t created = 0;    // seconds since 1904-01-01 00:00, local time
    std::uint32_t modified = 0;
    std::uint16_t top = 0, left = 0;   // icon position in its Finder window
};

// Stores the low `size` bytes of value, highest first, as the Mac's formats want them: 0x1234 with
// size 2 becomes 12 34. The bytes must exist already, as nothing here makes the vector longer.
void PutBig(Bytes &bytes, std::size_t offset, std::uint32_t value, int size)
{
    for (int k = 0; k < size; ++k)
        bytes[offset + k] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - k)));
}

// Seconds since 1904, the Mac's file dates, of a local date and time.
std::uint32_t MacTime(int year, int month, int day, int hour, int minute)
{
    return MacSecondsFromLocal(year, month, day, hour, minute, 0);
}

// The MacPaint document: version 2 header with the 38 patterns, then the
// packed lines.
Bytes MacPaintDocument(const std::vector<Bytes> &lines)
{
    // The version takes bytes 0 to 3 and the patterns 38 x 8 = 304 bytes from offset 4, so the
    // header is filled up to byte 307 and zero from there to 511.
    Bytes document(512, 0);
    PutBig(document, 0, 2, 4);
    for (std::size_t k = 0; k < Patterns().size(); ++k)
        for (int row = 0; row < 8; ++row)
            document[4 + 8 * k + row] = Patterns()[k].bits[row];
    for (const Bytes &line : lines)
        document.insert(document.end(), line.begin(), line.end());
    return document;
}

// A MacBinary II file: 128-byte header, the data fork padded to a multiple of
// 128 bytes, no resource fork.
Bytes MacBinary(const MacFile &file, const Bytes &dataFork)
{
    // Starting from zeros means that fields not set below, such as the resource fork's length at
    // offset 87, read as zero.
    Bytes out(128, 0);
    out[1] = static_cast<std::uint8_t>(file.name.size());
    for (std::size_t k = 0; k < file.name.size() && k < 63; ++k)
        out[2 + k] = static_cast<std::uint8_t>(file.name[k]);
    for (int k = 0; k < 4; ++k) {
        out[65 + k] = static_cast<std::uint8_t>(file.type[k]);
        out[69 + k] = static_cast<std::uint8_t>(file.creator[k]);
    }
    PutBig(out, 75, file.top, 2);
    PutBig(out, 77, file.left, 2);
    // The fork's length before padding, so a reader can tell picture data from the zeros added at
    // the end.
    PutBig(out, 83, static_cast<std::uint32_t>(dataFork.size()), 4);
    PutBig(out, 91, file.created, 4);
    PutBig(out, 95, file.modified, 4);
    out[122] = 129;   // written as MacBinary II
    out[123] = 129;   // and readable by MacBinary II readers
    // The checksum covers bytes 0 to 123 and has to be computed after the last change to them. A
    // field set below this line would leave it stale.
    PutBig(out, 124, MacBinaryCrc(out.data(), 124), 2);
    out.insert(out.end(), dataFork.begin(), dataFork.end());
    // Rounds the file up to whole 128-byte blocks. With a fork of 1000 bytes, 1128 + 127 is 1255,
    // which holds 128 nine times, so the file becomes 1152 bytes long. A size that is already a
    // multiple stays as it is.
    out.resize((out.size() + 127) / 128 * 128, 0);
    return out;
}

// ------------------------------------------------------------------ drawings

void Centred(Canvas &canvas, int y, const std::string &text, int scale)
{
    canvas.Text((kWidth - Canvas::TextWidth(text, scale)) / 2, y, text, scale);
}

// Offsets for twelve directions, 30 degrees apart, in thousandths.
constexpr std::pair<int, int> kDirections[12]{{1000, 0},   {866, 500},    {500, 866},  {0, 1000},
                                              {-500, 866}, {-866, 500},   {-1000, 0},  {-866, -500},
                                              {-500, -866}, {0, -1000},   {500, -866}, {866, -500}};

// Sine of k/16 of a turn, in hundredths.
constexpr int kSine[16]{0, 38, 71, 92, 100, 92, 71, 38, 0, -38, -71, -92, -100, -92, -71, -38};

// Draws twelve rays from radius inner to radius outer. The products are divided by 1000 last and
// truncate toward zero. With centre (288, 390) and radii 16 and 78, the direction (866, 500) gives
// a ray from (301, 398) to (355, 429).
void Starburst(Canvas &canvas, int cx, int cy, int inner, int outer, int pen)
{
    for (auto [dx, dy] : kDirections)
        canvas.Line(cx + dx * inner / 1000, cy + dy * inner / 1000, cx + dx * outer / 1000, cy + dy * outer / 1000,
                    pen);
}

Canvas DrawShapes()
{
    Canvas c;
    c.FrameRect(8, 8, kWidth - 8, kHeight - 8, 3);
    Centred(c, 30, "SHAPES", 7);

    // First row: a brick box, a grey egg, a striped triangle.
    c.FillRect(40, 130, 180, 250, P("bricks"));
    // The outline follows the fill, here and for the other figures, because a fill also paints its
    // white pels and would eat into a frame drawn earlier.
    c.FrameRect(40, 130, 180, 250, 3);
    c.FillEllipse(288, 190, 80, 60, P("grey"));
    c.FrameEllipse(288, 190, 80, 60, 3);
    c.FillPolygon({{470, 128}, {540, 250}, {400, 250}}, P("bold rising diagonals"));
    c.Line(470, 128, 540, 250, 2);
    c.Line(540, 250, 400, 250, 2);
    c.Line(400, 250, 470, 128, 2);
    // Labels are centred under their figure by its middle x: the box runs from 40 to 180, hence
    // 110.
    c.Text(110 - Canvas::TextWidth("BRICKS", 2) / 2, 264, "BRICKS", 2);
    c.Text(288 - Canvas::TextWidth("GREY", 2) / 2, 264, "GREY", 2);
    c.Text(470 - Canvas::TextWidth("STRIPES", 2) / 2, 264, "STRIPES", 2);

    // Second row: a target, a starburst, a diamond of checks.
    for (int r = 75; r > 0; r -= 15)
        c.FrameEllipse(110, 390, r, r, 5);
    c.FillEllipse(110, 390, 8, 8, kBlack);
    Starburst(c, 288, 390, 16, 78, 3);
    c.FrameEllipse(288, 390, 12, 12, 2);
    c.FillPolygon({{470, 312}, {548, 390}, {470, 468}, {392, 390}}, P("big checks"));
    c.Text(110 - Canvas::TextWidth("TARGET", 2) / 2, 484, "TARGET", 2);
    c.Text(288 - Canvas::TextWidth("STAR", 2) / 2, 484, "STAR", 2);
    c.Text(470 - Canvas::TextWidth("CHECKS", 2) / 2, 484, "CHECKS", 2);

    // Third row: a strip of pattern bars and a fan of lines.
    const char *bars[] = {"dark grey", "light grey", "polka dots", "waves", "hearts", "basket weave"};
    // Bars are 32 pels wide and start 40 apart, leaving gaps of 8. The last one spans 240 to 272,
    // clear of the fan that starts at 300.
    for (int k = 0; k < 6; ++k) {
        c.FillRect(40 + k * 40, 530, 72 + k * 40, 650, P(bars[k]));
        c.FrameRect(40 + k * 40, 530, 72 + k * 40, 650, 2);
    }
    // Eleven lines share the point (300, 650) and end 24 pels apart along y = 530, from x = 300 to
    // x = 540.
    for (int k = 0; k <= 10; ++k)
        c.Line(300, 650, 300 + k * 24, 530, 1);
    c.Line(300, 650, 540, 650, 2);
    Centred(c, 676, "PELORIN SAMPLE PICTURE", 2);
    return c;
}

Canvas DrawCafe()
{
    Canvas c;
    // Striped awning with a scalloped edge.
    for (int k = 0; k < 12; ++k) {
        const Pattern &stripe = k % 2 ? P("light grey") : kBlack;
        // Twelve stripes of 48 pels make up the 576 of the width exactly, so a change to one
        // number needs a change to the other.
        c.FillRect(k * 48, 0, k * 48 + 48, 92, stripe);
        for (int y = 92; y <= 110; ++y)
            for (int x = k * 48; x < k * 48 + 48; ++x) {
                // Tests whether the pel lies in a half ellipse 24 wide to each side and 18 deep,
                // hanging from y = 92. Both sides are multiplied by 24 x 24 x 18 x 18 to avoid
                // division. At y = 92 the stripe's full width passes; at y = 110 the dy term alone
                // reaches the limit, so one pel is left, at dx = 0.
                const long dx = x - (k * 48 + 24), dy = y - 92;
                if (dx * dx * 18 * 18 + dy * dy * 24 * 24 <= 24L * 24 * 18 * 18)
                    c.Paint(x, y, stripe);
            }
    }
    c.FillRect(0, 0, kWidth, 3, kBlack);

    // 0x83 is the capital E with an acute accent in Mac OS Roman, the encoding that Text takes.
    Centred(c, 150, "CAF\x83", 12);

    // A cup of coffee on its saucer, with steam.
    c.FillEllipse(288, 470, 150, 26, P("dark grey"));
    c.FrameEllipse(288, 470, 150, 26, 3);
    c.FillEllipse(288, 462, 110, 16, kWhite);
    c.FrameEllipse(288, 462, 110, 16, 2);
    // The handle is a full ring from x = 352 to 432. It has to come before the cup's body, whose
    // fill then covers the part of the ring that lies inside the cup.
    c.FrameEllipse(392, 385, 40, 34, 10);
    c.FillPolygon({{188, 320}, {388, 320}, {360, 462}, {216, 462}}, P("small checks"));
    c.Line(188, 320, 216, 462, 3);
    c.Line(388, 320, 360, 462, 3);
    c.FillEllipse(288, 320, 100, 14, P("deep grey"));
    c.FrameEllipse(288, 320, 100, 14, 3);
    for (int s = 0; s < 3; ++s) {
        const int baseX = 240 + s * 48;
        for (int y = 248; y < 304; ++y) {
            // The sine index moves on every 5 rows, and 12 / 100 scales it to a sway of at most 12
            // pels either way. At y = 248 the index is 49 % 16 = 1, so the shift is 38 * 12 / 100
            // = 4 and the first trail starts at x = 244.
            const int x = baseX + kSine[(y / 5) % 16] * 12 / 100;
            c.FillRect(x, y, x + 4, y + 1, kBlack);
        }
    }

    // The menu board.
    c.FillRect(60, 520, 516, 660, P("sparse dots"));
    c.FrameRect(60, 520, 516, 660, 4);
    c.FrameRect(68, 528, 508, 652, 1);
    const char *items[][2] = {{"COFFEE", "1.20"}, {"TEA", "0.90"}, {"CAKE & CREAM", "2.50"}};
    for (int k = 0; k < 3; ++k) {
        const int y = 544 + k * 36;
        // A white patch keeps the board's dots from running into the letters. At scale 3 the text
        // is 21 pels high, so y - 4 to y + 25 leaves a margin of 4 above and below.
        c.FillRect(84, y - 4, 84 + Canvas::TextWidth(items[k][0], 3) + 8, y + 25, kWhite);
        c.Text(88, y, items[k][0], 3);
        // Prices are aligned on the right: whatever their width, they end at x = 488, and the
        // patch goes 4 pels further.
        const int priceX = 488 - Canvas::TextWidth(items[k][1], 3);
        c.FillRect(priceX - 4, y - 4, 492, y + 25, kWhite);
        c.Text(priceX, y, items[k][1], 3);
    }
    // The tablecloth.
    c.FillRect(0, 676, kWidth, kHeight, P("big checks"));
    c.FillRect(0, 674, kWidth, 676, kBlack);
    return c;
}

Canvas DrawPatterns()
{
    Canvas c;
    Centred(c, 24, "38 PATTERNS", 5);
    c.FillRect(24, 72, kWidth - 24, 75, kBlack);
    for (int k = 0; k < static_cast<int>(Patterns().size()); ++k) {
        // Six swatches to a row, 88 pels apart both ways. The last, k = 37, falls in column 1 of
        // row 6, at (116, 620). The key below begins at column 2 of that row, so a longer pattern
        // table would run into it.
        const int col = k % 6, row = k / 6;
        const int left = 28 + col * 88, top = 92 + row * 88;
        c.FillRect(left, top, left + 72, top + 56, Patterns()[k].bits);
        c.FrameRect(left - 2, top - 2, left + 74, top + 58, 2);
        const std::string number = std::to_string(k + 1);
        c.Text(left + 36 - Canvas::TextWidth(number, 2) / 2, top + 64, number, 2);
    }
    // The four cells left over hold a key to the numbering.
    c.FrameRect(26 + 2 * 88, 90 + 6 * 88, kWidth - 26, 90 + 6 * 88 + 76, 2);
    c.Text(44 + 2 * 88, 110 + 6 * 88, "NUMBERED IN", 2);
    c.Text(44 + 2 * 88, 134 + 6 * 88, "HEADER ORDER", 2);
    return c;
}

// Draws a house standing on y = 470, the top of the quay. The roof rises by half the width and
// overhangs the walls by 10 pels on both sides: left 30, width 100 and wallTop 350 put the eaves
// at x = 20 and 140 and the ridge at (80, 300). Widths above 64 keep the two windows apart.
void House(Canvas &c, int left, int width, int wallTop, const char *wall, const char *roof)
{
    const int base = 470;
    c.FillRect(left, wallTop, left + width, base, P(wall));
    c.FrameRect(left, wallTop, left + width, base, 2);
    c.FillPolygon({{left - 10, wallTop}, {left + width / 2, wallTop - width / 2}, {left + width + 10, wallTop}},
                  P(roof));
    c.Line(left - 10, wallTop, left + width / 2, wallTop - width / 2, 2);
    c.Line(left + width / 2, wallTop - width / 2, left + width + 10, wallTop, 2);
    c.FillRect(left - 10, wallTop - 1, left + width + 10, wallTop + 1, kBlack);
    // Two windows with crossbars and a door.
    for (int w = 0; w < 2; ++w) {
        // The second window starts at left + width - 32, so that with its 20 pels it ends 12 short
        // of the right wall, as the first begins 12 from the left one.
        const int wx = left + 12 + w * (width - 44);
        c.FillRect(wx, wallTop + 16, wx + 20, wallTop + 40, kWhite);
        c.FrameRect(wx, wallTop + 16, wx + 20, wallTop + 40, 2);
        c.Line(wx + 10, wallTop + 16, wx + 10, wallTop + 39, 1);
        c.Line(wx, wallTop + 28, wx + 19, wallTop + 28, 1);
    }
    c.FillRect(left + width / 2 - 10, base - 38, left + width / 2 + 10, base, kBlack);
}

// Painted from back to front, since later fills cover what is beneath them: sun, hills, houses,
// quay and sea, then the boat. Moving a step changes what hides what.
Canvas DrawHarbour()
{
    Canvas c;
    c.Text(24, 24, "HARBOUR TOWN", 4);
    // The sun.
    c.FillEllipse(480, 96, 36, 36, P("light grey"));
    c.FrameEllipse(480, 96, 36, 36, 3);
    // The rays begin at radius 46, leaving a gap of 10 around the disc of radius 36.
    Starburst(c, 480, 96, 46, 72, 3);
    // Hills behind the town.
    c.FillPolygon({{0, 330}, {0, 260}, {90, 210}, {200, 250}, {320, 190}, {440, 240}, {576, 200}, {576, 330}},
                  P("pale grey"));
    c.Line(0, 260, 90, 210, 2);
    c.Line(90, 210, 200, 250, 2);
    c.Line(200, 250, 320, 190, 2);
    c.Line(320, 190, 440, 240, 2);
    // Stops at 575, the last column of the surface, whereas the polygon above uses 576 as its
    // outer edge.
    c.Line(440, 240, 575, 200, 2);
    // The houses along the quay.
    House(c, 30, 100, 350, "bricks", "bold falling diagonals");
    House(c, 160, 120, 330, "small bricks", "tiles");
    House(c, 310, 90, 370, "fine grid", "scales");
    House(c, 430, 110, 340, "basket weave", "bold rising diagonals");
    // Quay wall and the sea.
    c.FillRect(0, 470, kWidth, 500, P("bricks"));
    // Covers the seam where the house walls end and the bricks of the quay begin.
    c.FillRect(0, 468, kWidth, 471, kBlack);
    c.FillRect(0, 500, kWidth, 503, kBlack);
    c.FillRect(0, 503, kWidth, kHeight, P("waves"));
    // A sailing boat.
    c.FillPolygon({{150, 620}, {350, 620}, {320, 660}, {180, 660}}, kBlack);
    c.Line(250, 470, 250, 620, 4);
    c.FillPolygon({{256, 480}, {256, 610}, {340, 610}}, P("light grey"));
    c.Line(256, 480, 340, 610, 2);
    c.Line(256, 610, 340, 610, 2);
    // Filled with white, not left empty, so that the quay and waves do not show through this sail.
    c.FillPolygon({{244, 500}, {244, 610}, {180, 610}}, kWhite);
    c.Line(244, 500, 180, 610, 2);
    c.Line(180, 610, 244, 610, 2);
    // The last argument draws white letters, which is what makes the name readable on the black
    // hull.
    c.Text(214, 634, "PELORIN", 2, false);
    return c;
}

// A plain card for the bad files: a frame and one word, so that each line
// packs to a few bytes and the files stay small.
Canvas DrawCard()
{
    Canvas c;
    c.FrameRect(16, 16, kWidth - 16, kHeight - 16, 4);
    Centred(c, 330, "FIXTURE", 8);
    return c;
}

// ------------------------------------------------------------------ output

struct Output {
    std::string fileName;
    // Goes into the README beside the file name, so it should state what is particular about the
    // file.
    std::string description;
    // The complete file as written to disk, wrapper included.
    Bytes bytes;
};

// Puts packed lines end to end. BadFiles uses it for the size alone, to find where in the file a
// given number of lines ends.
Bytes Join(const std::vector<Bytes> &lines)
{
    Bytes all;
    for (const Bytes &line : lines)
        all.insert(all.end(), line.begin(), line.end());
    return all;
}

// One run packet, with the same count byte as in PackBits: Run(42, 0) is 215 and 0. Lengths from 2
// to 128 give ordinary runs.
Bytes Run(int length, std::uint8_t value) { return {static_cast<std::uint8_t>(257 - length), value}; }

// One literal packet of length + 1 bytes, for lengths from 1 to 128. The values go up by 7,
// wrapping at 256, so neighbours always differ.
Bytes Literal(int length, std::uint8_t first)
{
    Bytes packet{static_cast<std::uint8_t>(length - 1)};
    for (int k = 0; k < length; ++k)
        packet.push_back(static_cast<std::uint8_t>(first + 7 * k));
    return packet;
}

Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Output> Samples()
{
    std::vector<Output> samples;
    // Takes a drawing through the whole chain: rows packed, document header put in front, wrapper
    // around it. The MacFile values follow its fields: name, type, creator, created, modified,
    // then the icon's top and left. The four samples use tops 40 and 100 and lefts 60 and 140, a
    // two by two grid.
    auto add = [&](const char *fileName, const char *description, MacFile file, const Canvas &canvas) {
        samples.push_back({fileName, description, MacBinary(file, MacPaintDocument(PackLines(canvas)))});
    };
    add("shapes.mac", "\"Shapes\": boxes, an egg, a triangle, a target, a starburst, pattern bars and a fan of lines",
        {"Shapes", "PNTG", "MPNT", MacTime(1985, 2, 11, 9, 30), MacTime(1985, 2, 12, 16, 5), 40, 60}, DrawShapes());
    add("cafe.mac",
        "\"Caf\xC3\xA9\" (0x8E in the name): an awning, the word CAF\xC3\x89, a cup with steam, a menu board, a "
        "chequered cloth",
        {"Caf\x8E", "PNTG", "MPNT", MacTime(1986, 6, 3, 14, 0), MacTime(1986, 6, 20, 11, 42), 40, 140}, DrawCafe());
    add("patterns.mac", "\"Pattern Sampler\": the 38 fill patterns of the header as numbered swatches",
        {"Pattern Sampler", "PNTG", "MPNT", MacTime(1987, 9, 14, 8, 15), MacTime(1987, 9, 14, 8, 50), 100, 60},
        DrawPatterns());
    add("harbour.mac", "\"Harbour Town\": houses of brick on a quay, hills, a sun and a sailing boat on the waves",
        {"Harbour Town", "PNTG", "MPNT", MacTime(1988, 4, 1, 17, 20), MacTime(1988, 5, 9, 10, 3), 100, 140},
        DrawHarbour());
    return samples;
}

// Makes the bad files from one good picture, changing one thing in each, so that a refusal can be
// traced to that thing. The cases are of three kinds: header or type wrong, data ending too early,
// and packets that do not fit their line.
std::vector<Output> BadFiles()
{
    const Canvas card = DrawCard();
    const std::vector<Bytes> lines = PackLines(card);
    MacFile file{"Fixture", "PNTG", "MPNT", MacTime(1989, 1, 2, 12, 0), MacTime(1989, 1, 2, 12, 0), 40, 60};
    auto wrap = [&](const std::vector<Bytes> &packed, const MacFile &as) {
        return MacBinary(as, MacPaintDocument(packed));
    };
    // The wrapper and MacPaint headers come to 640 bytes; the fork length in
    // the wrapper still tells the size before the cut, as in a broken copy.
    auto unpadded = [&](const std::vector<Bytes> &packed) {
        Bytes whole = wrap(packed, file);
        // Drops the zeros added by MacBinary. With them in place, taking bytes off the end would
        // remove padding and leave the picture data whole.
        whole.resize(kMacHeaderBytes + Join(packed).size());
        return whole;
    };
    // The size must not exceed the file's, because resize would then add zeros instead of cutting.
    auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    auto withLine = [&](int k, const Bytes &packets) {
        std::vector<Bytes> changed = lines;
        changed[k] = packets;
        return changed;
    };
    const Bytes good = wrap(lines, file);
    std::size_t line200 = kMacHeaderBytes;
    for (int k = 0; k < 200; ++k)
        line200 += lines[k].size();

    std::vector<Output> bad;
    bad.push_back({"empty.mac", "no bytes at all", {}});
    bad.push_back({"short-639.mac", "the first 639 bytes of a good picture: the header is one byte short",
                   cut(good, kMacHeaderBytes - 1)});
    bad.push_back({"exact-640.mac", "a whole 640-byte header of type PNTG and no packed picture after it",
                   cut(good, kMacHeaderBytes)});
    MacFile text = file;
    text.type = "TEXT";
    text.creator = "ttxt";
    bad.push_back({"wrong-type.mac", "a good picture whose file type is TEXT (creator ttxt)", wrap(lines, text)});
    MacFile lower = file;
    lower.type = "pntg";
    bad.push_back({"type-lowercase.mac", "a good picture whose file type is pntg, in lower case", wrap(lines, lower)});
    MacFile zero = file;
    // The length is given because a string made from the bare literal would end before the zero
    // byte and have three characters.
    zero.type = std::string("PNT\0", 4);
    bad.push_back({"type-zero-byte.mac", "a good picture whose file type is PNT and a zero byte", wrap(lines, zero)});
    bad.push_back({"data-cut-short.mac", "a good picture cut after line 360, between two lines",
                   cut(unpadded(lines), kMacHeaderBytes + Join({lines.begin(), lines.begin() + 360}).size())});
    bad.push_back({"missing-last-line.mac", "719 whole lines; the data ends where line 720 should begin",
                   cut(unpadded(lines), kMacHeaderBytes + Join({lines.begin(), lines.begin() + 719}).size())});
    // The line would be whole at 30 + 42 = 72 bytes. Its literal packet takes 31 bytes of the
    // file, and one more keeps the run's count byte but not its value.
    bad.push_back({"data-cut-in-run.mac", "the data ends after the count byte of a run in line 201 (value missing)",
                   cut(unpadded(withLine(200, Cat(Literal(30, 1), Run(42, 0)))), line200 + 31 + 1)});
    // 70 + 2 makes 72, so the line itself is correct. Taking one byte off the end removes the 0xFF
    // that the run should repeat.
    bad.push_back({"run-cut-in-last-line.mac",
                   "line 720 ends with a run whose value byte is missing: the file ends one byte early",
                   cut(unpadded(withLine(719, Cat(Literal(70, 3), Run(2, 0xFF)))),
                       unpadded(withLine(719, Cat(Literal(70, 3), Run(2, 0xFF)))).size() - 1)});
    // 40 + 32 again makes a correct line of 72; the file loses 12 of the literal's 32 bytes.
    bad.push_back({"literal-cut-in-last-line.mac",
                   "line 720 ends with a 32-byte literal of which only 20 bytes are in the file",
                   cut(unpadded(withLine(719, Cat(Run(40, 0), Literal(32, 5)))),
                       unpadded(withLine(719, Cat(Run(40, 0), Literal(32, 5)))).size() - 12)});
    bad.push_back({"line-overrun.mac", "line 201 decodes to 73 bytes (a run of 71 and a run of 2); the rest is good",
                   wrap(withLine(200, Cat(Run(71, 0), Run(2, 0))), file)});
    bad.push_back({"literal-overrun.mac",
                   "line 401 ends with a 128-byte literal begun at byte 71 (199 bytes); the rest is good",
                   wrap(withLine(400, Cat(Run(71, 0), Literal(128, 9))), file)});
    // By the rule 257 - count, 0x80 means 129 bytes, more than the 72 of a line. PackBits never
    // writes this value, so the packet is spelled out here.
    bad.push_back({"count-0x80.mac", "line 1 is the count byte 0x80 and a value: a run of 129 bytes",
                   wrap(withLine(0, {0x80, 0x00}), file)});
    // Packed as one stream, the blank top lines become runs of 128 bytes.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < kHeight; ++y)
        raw.insert(raw.end(), card.Row(y), card.Row(y) + kRowBytes);
    // The one packed stream is passed as a list with a single entry, since the functions that
    // build the file just join what they are given.
    bad.push_back({"packed-across-lines.mac",
                   "the whole picture packed as one stream, packets running on across line ends",
                   wrap({PackBits(raw.data(), raw.size())}, file)});
    return bad;
}

// ------------------------------------------------------------------ checks

// Decodes a written file with the viewer's own reader: the result of the
// header check, then of the decoder (-1 when the check refused the file).
int Decode(const std::filesystem::path &path)
{
    std::FILE *fp = std::fopen(path.string().c_str(), "rb");
    if (!fp)
        return -2;
    // Stands unless the header check returns 1. The callers compare the result with kMacLineBytes,
    // the value they take to mean a whole picture.
    int result = -1;
    if (ValidateMacFile(fp) == 1) {
        std::vector<unsigned char> picture(kMacPictureBytes);
        // The file is not rewound here, so the decoder gets it at the position where the check
        // left it.
        result = UnpackMacFile(picture.data(), fp);
    }
    std::fclose(fp);
    return result;
}

bool Write(const std::filesystem::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing comes before the test, because buffered bytes may reach the disk only now. A failure
    // to open, write or close leaves the stream in a failed state, so the one test below covers
    // the three.
    out.close();
    if (!out) {
        std::cerr << "mksamples: cannot write " << path.string() << "\n";
        return false;
    }
    return true;
}

bool WriteReadme(const std::filesystem::path &path, const std::string &title, const std::vector<Output> &files)
{
    std::string text = title + "\n\n";
    for (const Output &file : files)
        text += file.fileName + ": " + file.description + "\n";
    // Write opens the file in binary mode, so line ends stay a single newline byte on any
    // platform.
    return Write(path, Bytes(text.begin(), text.end()));
}

}  // namespace
}  // namespace mksamples

int main(int argc, char **argv)
{
    using namespace mksamples;
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::cerr << "usage: mksamples SAMPLES_DIR FIXTURES_DIR\n";
        return 2;
    }
    const fs::path samplesDir = argv[1];
    const fs::path badDir = fs::path(argv[2]) / "bad";
    std::error_code error;
    // The error code is not looked at here; a directory that could not be made shows up when Write
    // fails for the files in it.
    fs::create_directories(samplesDir, error);
    fs::create_directories(badDir, error);

    bool ok = true;
    const std::vector<Output> samples = Samples();
    for (const Output &sample : samples) {
        // Write stands to the left of && so that it still runs after an earlier failure. In the
        // other order, the first problem would keep the remaining files from being written.
        ok = Write(samplesDir / sample.fileName, sample.bytes) && ok;
        if (Decode(samplesDir / sample.fileName) != kMacLineBytes) {
            std::cerr << "mksamples: " << sample.fileName << " does not decode as a whole picture\n";
            ok = false;
        }
    }
    ok = WriteReadme(samplesDir / "README",
                     "Sample MacPaint pictures in MacBinary II wrappers, written by tools/mksamples.", samples) &&
         ok;

    const std::vector<Output> bad = BadFiles();
    for (const Output &file : bad) {
        ok = Write(badDir / file.fileName, file.bytes) && ok;
        // The opposite test to that for the samples: any result but a whole picture counts as a
        // refusal. Reading the file back from disk puts the reader to the test as well as the
        // generator.
        if (Decode(badDir / file.fileName) == kMacLineBytes) {
            std::cerr << "mksamples: " << file.fileName << " decodes, but must be refused\n";
            ok = false;
        }
    }
    ok = WriteReadme(fs::path(argv[2]) / "README",
                     "Picture files that must be refused, in bad/, written by tools/mksamples.", bad) &&
         ok;
    // 0 when the files were written and behaved as expected, 1 when something failed on the way;
    // wrong arguments have returned 2 above.
    return ok ? 0 : 1;
}
