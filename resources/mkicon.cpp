// Draws the program's icon and writes it in the 1.x icon format:
//   mkicon pelorin.ico
// The picture: a paint brush over a framed landscape. Standard library only.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 32;

// '#' black, '.' white, ' ' transparent (the screen shows through). Row 0 is
// the top of the icon.
constexpr std::array<const char *, kSide> kArt = {
    "                             ###",
    "                            #..#",
    "                           #...#",
    "                          #...# ",
    "                         #...#  ",
    "######################..#...#   ",
    "#......................#...#    ",
    "#.##################..#...#     ",
    "#.################...#...#.     ",
    "#.##...............##...#..     ",
    "#.##..............###..#..#     ",
    "#.##...###.......##.###...#     ",
    "#.##..#####.....####.##.#.#     ",
    "#.##..#####....#######..#.#     ",
    "#.##..#####....######..##.#     ",
    "#.##...###....######...##.#     ",
    "#.##..........#####....##.#     ",
    "#.##.........####......##.#     ",
    "#.##.........##........##.#     ",
    "#.##.......#...........##.#     ",
    "#.##......###..........##.#     ",
    "#.##.....#####.........##.#     ",
    "#.##....#######..###...##.#     ",
    "#.##...###############.##.#     ",
    "#.##..###################.#     ",
    "#.##.####################.#     ",
    "#.#######################.#     ",
    "#.#######################.#     ",
    "#.#######################.#     ",
    "#.#######################.#     ",
    "#.........................#     ",
    "###########################     ",
};

constexpr int kHotspot = kSide / 2;
constexpr int kRowBytes = kSide / 8;           // 32 pels, already a multiple of 4 bytes
constexpr int kHeaderBytes = 32;               // "IC" header, bitmap header, colour table
constexpr int kBitsBytes = kRowBytes * kSide * 2;   // XOR mask, then AND mask

void Word(std::vector<uint8_t> &out, unsigned w) {
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(w >> 8));
}
void Long(std::vector<uint8_t> &out, unsigned long l) {
    Word(out, unsigned(l & 0xFFFF));
    Word(out, unsigned(l >> 16));
}

// Appends one mask, bottom scan line first; bit(ch) gives a pel's bit.
template <typename Bit>
void Mask(std::vector<uint8_t> &out, Bit bit) {
    for (int row = kSide - 1; row >= 0; --row) {
        for (int byte = 0; byte < kRowBytes; ++byte) {
            uint8_t b = 0;
            for (int i = 0; i < 8; ++i)
                b = uint8_t(b << 1 | (bit(kArt[row][byte * 8 + i]) ? 1 : 0));
            out.push_back(b);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicon OUTPUT.ico\n");
        return 2;
    }
    std::vector<uint8_t> out;
    out.push_back('I');
    out.push_back('C');
    Long(out, kHeaderBytes + kBitsBytes);
    Word(out, kHotspot);
    Word(out, kHotspot);
    Long(out, kHeaderBytes);
    // Bitmap header: both masks stacked, so twice the icon's height.
    Long(out, 12);
    Word(out, kSide);
    Word(out, kSide * 2);
    Word(out, 1);
    Word(out, 1);
    // Colour table, blue-green-red: 0 black, 1 white.
    for (uint8_t c : {0, 0, 0, 255, 255, 255})
        out.push_back(c);
    // XOR mask: 1 where the pel is white. AND mask: 1 where it is transparent.
    Mask(out, [](char ch) { return ch == '.'; });
    Mask(out, [](char ch) { return ch == ' '; });

    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
