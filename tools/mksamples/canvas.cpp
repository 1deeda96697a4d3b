/*
 * Rasterises rectangles, ellipses, polygons, lines and dot-matrix text into a one-bit bitmap
 * stored row after row in one byte vector. Pattern fills go through Paint, which picks the
 * pattern's bit for the position, while outlines of ellipses and lines call Set directly. Every
 * write ends in Set, which drops pels off the surface, so shapes may hang over an edge. Text turns
 * each font dot into a small FillRect. Nothing is layered: a later call overwrites an earlier one,
 * white pattern bits included, so callers must draw from back to front.
 */
#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace mksamples {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// Five dot columns and one blank column between characters; TextWidth relies on the same figure.
constexpr int kGlyphAdvance = 6;
// Mac OS Roman bytes of the two accented letters that Text can draw. The font has no glyph for
// them, so Text draws 'E' and adds the accent.
constexpr unsigned char kMacRomanCapitalEAcute = 0x83;
constexpr unsigned char kMacRomanSmallEAcute = 0x8E;   // drawn as a capital too

using Glyph = std::array<const char *, kGlyphHeight>;

// The house font: 5 x 7 capitals, figures and a little punctuation.
const std::map<char, Glyph> &Font()
{
    // Built on the first call and shared afterwards. Text indexes seven rows of five characters
    // without a check, so a new glyph must supply them in full.
    static const std::map<char, Glyph> font{
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
        {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
        {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
        {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
        {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
        {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
        {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
        {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
        {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
        {',', {".....", ".....", ".....", ".....", ".##..", ".##..", ".#..."}},
        {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
        {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
        {'-', {".....", ".....", ".....", ".###.", ".....", ".....", "....."}},
        {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
        {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
        {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
        {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    };
    return font;
}

}  // namespace

// Example: x = 10, y = 2 gives byte 2 * 72 + 1 = 145 and mask 0x80 >> 2 = 0x20, because the
// leftmost pel of a byte is its highest bit.
void Canvas::Set(int x, int y, bool black)
{
    // The test must come before the index is formed: x = -1 would otherwise land in another row or
    // outside the vector.
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        return;
    std::uint8_t &byte = bits_[y * kRowBytes + x / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
    byte = black ? (byte | mask) : (byte & ~mask);
}

bool Canvas::Get(int x, int y) const
{
    // Pels off the surface read as white.
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        return false;
    return bits_[y * kRowBytes + x / 8] & (0x80 >> (x % 8));
}

void Canvas::Paint(int x, int y, const Pattern &pattern)
{
    // Patterns are aligned to the picture, as a paint program tiles them.
    Set(x, y, pattern[y & 7] & (0x80 >> (x & 7)));
}

// Right and bottom are exclusive, so rectangles that share an edge coordinate do not overlap, and
// an empty or reversed one paints nothing.
void Canvas::FillRect(int left, int top, int right, int bottom, const Pattern &pattern)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            Paint(x, y, pattern);
}

// Four solid bars laid inside the rectangle, so the frame never grows past the bounds given. The
// corners are painted twice, which changes nothing.
void Canvas::FrameRect(int left, int top, int right, int bottom, int pen)
{
    FillRect(left, top, right, top + pen, kBlack);
    FillRect(left, bottom - pen, right, bottom, kBlack);
    FillRect(left, top, left + pen, bottom, kBlack);
    FillRect(right - pen, top, right, bottom, kBlack);
}

namespace {

// The ellipse equation multiplied out by rx² * ry², which avoids division; the fourth-power
// products are why the arguments are long long. A radius of zero or less contains no point, so
// FrameEllipse with a pen as thick as the radius comes out solid.
bool InEllipse(long long dx, long long dy, long long rx, long long ry)
{
    return rx > 0 && ry > 0 && dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

}  // namespace

// The centre is a pel, not a corner, and both ends count: rx = 80 covers 161 columns.
void Canvas::FillEllipse(int cx, int cy, int rx, int ry, const Pattern &pattern)
{
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x)
            if (InEllipse(x - cx, y - cy, rx, ry))
                Paint(x, y, pattern);
}

// Keeps the pels inside the outer ellipse but outside one smaller by the pen in both radii. The
// interior is left untouched.
void Canvas::FrameEllipse(int cx, int cy, int rx, int ry, int pen)
{
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x)
            if (InEllipse(x - cx, y - cy, rx, ry) && !InEllipse(x - cx, y - cy, rx - pen, ry - pen))
                Set(x, y, true);
}

void Canvas::FillPolygon(const std::vector<std::pair<int, int>> &points, const Pattern &pattern)
{
    // Starting with top below bottom leaves the scan loop empty when there are no points.
    int top = kHeight, bottom = 0;
    for (auto [x, y] : points) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    for (int y = std::max(top, 0); y <= std::min(bottom, kHeight - 1); ++y) {
        // Crossings of the scan line through the pel centres, in half pels.
        std::vector<int> crossings;
        // Vertices are doubled to even numbers while the scan line is odd, so it never passes
        // through a vertex and no corner is counted twice.
        const int sy = 2 * y + 1;
        for (std::size_t k = 0; k < points.size(); ++k) {
            auto [x0, y0] = points[k];
            auto [x1, y1] = points[(k + 1) % points.size()];
            const int ay = 2 * y0, by = 2 * y1;
            // Skips edges wholly above or below the scan line, and horizontal ones too, so by - ay
            // is never zero in the division.
            if ((ay <= sy) == (by <= sy))
                continue;
            const int ax = 2 * x0, bx = 2 * x1;
            crossings.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
        }
        // A closed outline is crossed an even number of times, so sorted neighbours pair up as
        // entry and exit. For the triangle (470,128), (540,250), (400,250) at y = 128 the
        // crossings are 939 and 940, and only x = 469 (centre 939) is painted.
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
            for (int x = 0; x < kWidth; ++x)
                if (2 * x + 1 >= crossings[k] && 2 * x + 1 < crossings[k + 1])
                    Paint(x, y, pattern);
    }
}

// Bresenham's algorithm with both end points drawn. The pen is a square extending right and down
// from each point, so thick lines are not centred on their coordinates.
void Canvas::Line(int x0, int y0, int x1, int y1, int pen, bool black)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        for (int py = 0; py < pen; ++py)
            for (int px = 0; px < pen; ++px)
                Set(x0 + px, y0 + py, black);
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests use the error from before the step, so one pass can move in x and y together.
        // From (0,0) to (3,1) the points are (0,0), (1,0), (2,1), (3,1).
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Canvas::Text(int x, int y, const std::string &text, int scale, bool black)
{
    // The unsigned type lets bytes from 0x80 up match the accent constants.
    for (unsigned char ch : text) {
        const bool acute = ch == kMacRomanCapitalEAcute || ch == kMacRomanSmallEAcute;
        auto glyph = Font().find(acute ? 'E' : static_cast<char>(ch));
        // Characters without a glyph, lower-case letters among them, appear as a question mark.
        if (glyph == Font().end())
            glyph = Font().find('?');
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (glyph->second[row][col] == '#')
                    FillRect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                             black ? kBlack : kWhite);
        // An accented letter needs three dots of free space above y.
        if (acute) {
            // The accent sits in the two dot rows above the capital.
            FillRect(x + 3 * scale, y - 3 * scale, x + 4 * scale, y - 2 * scale, black ? kBlack : kWhite);
            FillRect(x + 2 * scale, y - 2 * scale, x + 3 * scale, y - scale, black ? kBlack : kWhite);
        }
        x += kGlyphAdvance * scale;
    }
}

int Canvas::TextWidth(const std::string &text, int scale)
{
    // The gap after the last character is not counted: "GREY" at scale 2 is (4 * 6 - 1) * 2 = 46
    // pels.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

}  // namespace mksamples
