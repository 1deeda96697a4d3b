// A 576 x 720 one-bit drawing surface with the few primitives the sample
// pictures need.  Integer arithmetic only, so the output is the same on any
// machine.  A set bit is a black pel; y grows downward from the top line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mksamples {

using Pattern = std::array<std::uint8_t, 8>;

constexpr int kWidth = 576;
constexpr int kHeight = 720;
constexpr int kRowBytes = kWidth / 8;

constexpr Pattern kBlack{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Pattern kWhite{};

class Canvas {
public:
    Canvas() : bits_(kRowBytes * kHeight, 0) {}

    // One file line, 72 bytes, top line first.
    const std::uint8_t *Row(int y) const { return &bits_[y * kRowBytes]; }

    void Set(int x, int y, bool black);
    bool Get(int x, int y) const;
    // Sets the pel to the colour the pattern has there (fills paint white too).
    void Paint(int x, int y, const Pattern &pattern);

    void FillRect(int left, int top, int right, int bottom, const Pattern &pattern);
    void FrameRect(int left, int top, int right, int bottom, int pen);
    void FillEllipse(int cx, int cy, int rx, int ry, const Pattern &pattern);
    void FrameEllipse(int cx, int cy, int rx, int ry, int pen);
    // Even-odd fill of a closed polygon; pels whose centres lie inside.
    void FillPolygon(const std::vector<std::pair<int, int>> &points, const Pattern &pattern);
    void Line(int x0, int y0, int x1, int y1, int pen, bool black = true);
    // Text from the built-in 5 x 7 font, `scale` pels per font dot; the top
    // left corner of the first cell at (x, y).  Bytes are Mac OS Roman.
    void Text(int x, int y, const std::string &text, int scale, bool black = true);
    static int TextWidth(const std::string &text, int scale);

private:
    std::vector<std::uint8_t> bits_;
};

}  // namespace mksamples
