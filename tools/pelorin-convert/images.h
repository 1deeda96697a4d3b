// The images the converter writes, built from a decoded picture or a header.
#pragma once

#include <cstddef>
#include <vector>

// One bit per pel, rows top first, each row padded to whole bytes, the most
// significant bit the leftmost pel; 1 is black, as in MacPaint.
struct BilevelImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bits;

    std::size_t Stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    bool Black(int x, int y) const { return bits[y * Stride() + x / 8] & (0x80 >> (x % 8)); }
};

// Eight bits per pel, rows top first; 0 is black, 255 white.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pels;
};

// The 38 fill patterns of a 640-byte header, drawn as the Patterns dialog
// draws them: 640 x 144 pels, two rows of 19 outlined boxes on white.
BilevelImage PatternsImage(const unsigned char *fileHeader);

// The picture scaled down to fit size x size, each output pel the average of
// the source area it covers (partial pels weighted by the part covered,
// counted exactly, rounded half up); never scaled up.
GreyImage ThumbnailImage(const BilevelImage &picture, int size);
