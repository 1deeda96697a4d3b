// Decoding, placing and dithering: each format through its own library's
// encoder, each dithering method against a model of its definition.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoders.h"
#include "imaging.h"

namespace {

using encoders::Bytes;
using namespace imaging;

// The cast comes first so that the product is worked out as size_t: 576 x 720 = 414,720 pels.
constexpr std::size_t kPagePels = std::size_t(kPageWidth) * kPageHeight;

// The grey page a file makes, or the decoder's message.
struct Placed {
    // Empty when the picture was decoded; only then does page hold anything.
    std::string error;
    GreyPage page;
};

// The path most tests below take: the bytes go through DecodeImage into a PageBuilder, and the
// page is asked for only when there was no error. A caller checks error before it looks at a pel.
Placed Place(const Bytes &file, Placement placement = Placement::Fit)
{
    MemoryInput input(file.data(), file.size());
    PageBuilder builder(placement);
    Placed placed;
    placed.error = DecodeImage(input, builder);
    if (placed.error.empty())
        placed.page = builder.Page();
    return placed;
}

// One byte a pel, rows from the top: (1, 1) is element 577. The coordinates are not checked, so
// they must lie on the page.
unsigned char At(const GreyPage &page, int x, int y) { return page[std::size_t(y) * kPageWidth + x]; }

// A set bit is black and the leftmost pel is the top bit of its byte: x = 10 is byte 1, mask 0x20.
bool Black(const BitPage &bits, int x, int y) { return bits[std::size_t(y) * kPageLineBytes + x / 8] & (0x80 >> (x % 8)); }

// ------------------------------------------------------------ dithering

// The methods as their definitions say, on a whole page of floats, with no
// care for speed: the value a pel has with the error it was given, white
// above 127.5, the error (value minus what was written) shared out.
BitPage ModelDither(const GreyPage &page, Dither method)
{
    // Floats, and never clamped: the error shared out may take a pel below 0 or above 255, and
    // that excess has to be passed on with the rest.
    std::vector<float> value(page.begin(), page.end());
    BitPage bits(std::size_t(kPageLineBytes) * kPageHeight, 0);
    // Error sent past the left, right or bottom edge is dropped. There is no test for the top,
    // because no method sends error upwards.
    const auto give = [&](int x, int y, float error) {
        if (x >= 0 && x < kPageWidth && y < kPageHeight)
            value[std::size_t(y) * kPageWidth + x] += error;
    };
    for (int y = 0; y < kPageHeight; ++y) {
        // Floyd-Steinberg goes back and forth: even rows from left to right, odd rows from right
        // to left.
        const bool backwards = method == Dither::FloydSteinberg && y % 2 == 1;
        for (int k = 0; k < kPageWidth; ++k) {
            // k counts the pels in the order they are visited, x is the column: on row 1, k = 0 is
            // column 575.
            const int x = backwards ? kPageWidth - 1 - k : k;
            const float v = value[std::size_t(y) * kPageWidth + x];
            bool white = v > 127.5f;
            if (method == Dither::Ordered) {
                // The numbers 0 to 63, once each. The thresholds (n + 0.5) / 64 lie strictly
                // between 0 and 1, so pure black and pure white come through unchanged. For grey
                // 128, 128 / 255 x 64 is about 32.1, so the 32 cells from 0 to 31 turn white, half
                // of them.
                static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26},
                                                {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                                {3, 35, 11, 43, 1, 33, 9, 41}, {51, 19, 59, 27, 49, 17, 57, 25},
                                                {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
                white = v / 255 > (bayer[y % 8][x % 8] + 0.5f) / 64;
            }
            // The page starts as zeros, which is white, so only black pels need writing.
            if (!white)
                bits[std::size_t(y) * kPageLineBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            // What the written pel got wrong: a value of 100 written black leaves +100, a value of
            // 200 written white leaves -55.
            const float error = v - (white ? 255.0f : 0.0f);
            if (method == Dither::Atkinson) {
                // Six neighbours get an eighth each, so a quarter is lost: of an error of 100, 75
                // is passed on in shares of 12.5. One share goes two rows down.
                for (const auto &[dx, dy] : {std::pair{1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}})
                    give(x + dx, y + dy, error / 8);
            } else if (method == Dither::FloydSteinberg) {
                // The shares are mirrored on the rows that run backwards, so that 7/16 goes to the
                // pel visited next. The four add up to 16/16: away from the edges nothing is lost.
                const int ahead = backwards ? -1 : 1;
                give(x + ahead, y, error * 7 / 16);
                give(x - ahead, y + 1, error * 3 / 16);
                give(x, y + 1, error * 5 / 16);
                give(x + ahead, y + 1, error * 1 / 16);
            }
        }
    }
    return bits;
}

GreyPage Uniform(unsigned char grey) { return GreyPage(kPagePels, grey); }

// A slope from 0 in the top left corner to 255 in the bottom right, where x + y reaches 575 + 719
// = 1294, the divisor.
GreyPage Gradient()
{
    GreyPage page(kPagePels);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            page[std::size_t(y) * kPageWidth + x] = static_cast<unsigned char>((x + y) * 255 / (kPageWidth + kPageHeight - 2));
    return page;
}

// The seed fixes the page: std::mt19937 gives the same numbers everywhere, and each pel takes the
// low byte of one.
GreyPage Noise(int seed)
{
    std::mt19937 random(seed);
    GreyPage page(kPagePels);
    for (auto &p : page)
        p = static_cast<unsigned char>(random());
    return page;
}

// A picture fitted in: white above and below it, and (so that the error
// that runs out below it lies only on one side) only on the page's right.
GreyPage Fitted()
{
    GreyPage page = Noise(3);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if (y < 200 || y >= 500 || x < 300)
                page[std::size_t(y) * kPageWidth + x] = 255;
    return page;
}

// Counts set bits, which are black. The page is 576 pels wide, 72 whole bytes, so no padding bits
// get into the count.
double BlackShare(const BitPage &bits)
{
    std::size_t black = 0;
    for (unsigned char b : bits)
        black += static_cast<std::size_t>(__builtin_popcount(b));
    return double(black) / kPagePels;
}

// Each TEST_P below runs once for each method listed at INSTANTIATE_TEST_SUITE_P.
class Dithering : public testing::TestWithParam<Dither> {};

// The pages must agree bit for bit, not nearly. A pel close to the threshold can turn on the last
// digit of a float, so sums done in another order or precision than the model's may already show
// here.
TEST_P(Dithering, MatchesTheModelOfItsDefinition)
{
    for (const GreyPage &page : {Uniform(100), Uniform(128), Gradient(), Noise(1), Noise(2), Fitted()})
        EXPECT_EQ(DitherPage(page, GetParam()), ModelDither(page, GetParam()));
}

// On such a page every method should be exact: 0 is written black and 255 white, which leaves no
// error to share, and the ordered thresholds lie between the two.
TEST_P(Dithering, LeavesABlackAndWhitePageAsItIs)
{
    std::mt19937 random(5);
    GreyPage page(kPagePels);
    // About one pel in three is black.
    for (auto &p : page)
        p = random() % 3 == 0 ? 0 : 255;
    const BitPage bits = DitherPage(page, GetParam());
    // ASSERT stops at the first wrong pel; with EXPECT a broken method could print up to 414,720
    // failures.
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            ASSERT_EQ(Black(bits, x, y), At(page, x, y) == 0) << x << "," << y;
}

// Within two points of the mean grey; Atkinson's within eight away from the
// middle, since the quarter of the error it drops makes dark greys darker and
// light greys lighter (the contrast of the classic Mac look).
TEST_P(Dithering, BlackShareFollowsTheMeanGrey)
{
    // A threshold turns a uniform page all one way: grey 64 would be wholly black, where its mean
    // asks for about three quarters.
    if (GetParam() == Dither::Threshold)
        GTEST_SKIP() << "a threshold keeps no mean";
    for (const GreyPage &page : {Uniform(16), Uniform(64), Uniform(128), Uniform(200), Uniform(240), Gradient()}) {
        // The mean as a share of white, from 0 to 1. The black share should be the rest: grey 64
        // has a mean of 0.251 and should come out about 0.749 black.
        const double mean = std::accumulate(page.begin(), page.end(), 0.0) / kPagePels / 255;
        const double black = BlackShare(DitherPage(page, GetParam()));
        // True for grey 128 (0.502) and for the gradient. There the darkening and lightening
        // balance out, so Atkinson is held to the narrow limit too.
        const bool middle = std::abs(mean - 0.5) < 0.01;
        if (GetParam() == Dither::Atkinson && !middle) {
            EXPECT_NEAR(black, 1 - mean, 0.08) << "mean grey " << mean;
            // Checks the direction as well as the distance: more black than the mean asks for in
            // dark greys, and not more in light ones.
            EXPECT_EQ(black > 1 - mean, mean < 0.5) << "mean grey " << mean;
        } else {
            EXPECT_NEAR(black, 1 - mean, 0.02) << "mean grey " << mean;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Dithering,
                         testing::Values(Dither::Atkinson, Dither::FloydSteinberg, Dither::Ordered, Dither::Threshold));

// ------------------------------------------------------------ placing

// A one-bit picture, as PBM, is placed unchanged and dithered unchanged by
// every method, at the page's size and smaller (centred on white).
TEST(Placing, OneBitPicturePassesUnchangedUnderEveryMethod)
{
    // The second size is awkward on purpose: 301 pels need 38 bytes with 3 bits over, and the
    // margins, 137 on the left and 281 on top, put the picture across byte boundaries of the page.
    for (const auto &[width, height] : {std::pair{576, 720}, {301, 157}}) {
        std::mt19937 random(width);
        const int stride = (width + 7) / 8;
        Bytes raster(std::size_t(stride) * height);
        // The spare bits at the end of each row are random as well, so a reader that took them for
        // pels would be found out.
        for (auto &b : raster)
            b = static_cast<unsigned char>(random());
        const Bytes pbm = encoders::Pnm("P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n", raster);
        const int left = (kPageWidth - width) / 2, top = (kPageHeight - height) / 2;
        for (Dither method : {Dither::Atkinson, Dither::FloydSteinberg, Dither::Ordered, Dither::Threshold}) {
            MemoryInput input(pbm.data(), pbm.size());
            const PageResult result = ImageToPage(input, Placement::Fit, method);
            ASSERT_EQ(result.error, "");
            for (int y = 0; y < kPageHeight; ++y)
                for (int x = 0; x < kPageWidth; ++x) {
                    const bool inside = x >= left && x < left + width && y >= top && y < top + height;
                    // The test of inside comes first, since outside the picture the index into the
                    // raster would be out of range.
                    const bool black = inside && (raster[std::size_t(y - top) * stride + (x - left) / 8] & (0x80 >> ((x - left) % 8)));
                    ASSERT_EQ(Black(result.bits, x, y), black) << width << " " << x << "," << y;
                }
        }
    }
}

// Halving in linear light: a one-pel checkerboard becomes the grey of half
// the light, sRGB 188, not the 128 of averaged codes.
TEST(Placing, ScalingAveragesInLinearLight)
{
    // Twice the page each way, so each page pel covers exactly 2 x 2 source pels, two black and
    // two white.
    const int width = 2 * kPageWidth, height = 2 * kPageHeight;
    std::string raster;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raster += (x + y) % 2 ? '\xFF' : '\0';
    const Placed placed = Place(encoders::Pnm("P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n",
                                              Bytes(raster.begin(), raster.end())));
    ASSERT_EQ(placed.error, "");
    // Pins the conversion by itself, so that a failure tells a wrong curve from a wrong average.
    EXPECT_EQ(EncodedFromLinear(0.5f), 188);
    EXPECT_TRUE(std::all_of(placed.page.begin(), placed.page.end(), [](unsigned char p) { return p == 188; }));
}

// Scaling by a ratio that is no fraction of small numbers: each page pel is
// the area average in linear light of what it covers, worked out here in
// doubles (the code sums floats: within one code, and mostly equal).
TEST(Placing, ScalingAveragesTheAreaEachPelCovers)
{
    // Fit makes the width 576, and 700 x 576 / 1000 = 403.2 gives 403 rows.
    const int width = 1000, height = 700, scaledWidth = 576, scaledHeight = 403;
    std::mt19937 random(3);
    Bytes raster(std::size_t(width) * height);
    for (auto &p : raster)
        p = static_cast<unsigned char>(random());
    const Placed placed = Place(encoders::Pnm("P5 1000 700 255\n", raster));
    ASSERT_EQ(placed.error, "");
    // The rows left over are shared above and below: (720 - 403) / 2 puts the picture's first row
    // at 158.
    const int top = (kPageHeight - scaledHeight) / 2;
    int equal = 0, worst = 0;
    for (int Y = 0; Y < scaledHeight; ++Y) {
        for (int X = 0; X < scaledWidth; ++X) {
            // Output pel X covers [X w, (X + 1) w) in units of 1 / scaledWidth of a source pel.
            double total = 0;
            // The first and last source rows that page row Y touches. The -1 keeps out a row that
            // only meets its lower edge.
            for (int y = Y * height / scaledHeight; y <= ((Y + 1) * height - 1) / scaledHeight; ++y) {
                // The overlap of the two spans, in units of 1 / scaledHeight of a source pel.
                const double dy = std::min<double>((Y + 1) * height, (y + 1.0) * scaledHeight) - std::max<double>(Y * height, y * double(scaledHeight));
                for (int x = X * width / scaledWidth; x <= ((X + 1) * width - 1) / scaledWidth; ++x) {
                    // For X = 0 the page pel covers 0 to 1000 and each source pel 576 units:
                    // column 0 gives 576 and column 1 the remaining 424, which together make the
                    // 1000.
                    const double dx = std::min<double>((X + 1) * width, (x + 1.0) * scaledWidth) - std::max<double>(X * width, x * double(scaledWidth));
                    total += dx * dy * LinearFromEncoded(raster[std::size_t(y) * width + x]);
                }
            }
            // In these units a page pel's area is width x height, 700,000, whatever its place, so
            // dividing by it turns the weighted sum into an average. The code is worked out only
            // after averaging, not before.
            const int expected = EncodedFromLinear(static_cast<float>(total / (double(width) * height)));
            const int got = At(placed.page, X, top + Y);
            equal += got == expected;
            worst = std::max(worst, std::abs(got - expected));
        }
    }
    // Two limits together: no pel more than one code off, and more than 99 in 100 of the 232,128
    // pels exactly equal. The second catches a small steady bias that the first would let through.
    EXPECT_LE(worst, 1);
    EXPECT_GT(equal, scaledWidth * scaledHeight * 99 / 100);
}

// Colour to grey: Rec. 601 luma of the encoded values where a pel is opaque,
// of each channel laid onto white in linear light where it is not, runs of
// opaque pels and single ones alike.
TEST(Placing, GreyOfRgbaIsLumaOfWhatIsSeenOnWhite)
{
    const int width = 61, height = 9;
    std::mt19937 random(11);
    std::vector<Bytes> rows;
    std::vector<int> expected;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            const unsigned char r = static_cast<unsigned char>(random()), g = static_cast<unsigned char>(random()),
                                b = static_cast<unsigned char>(random());
            // Roughly two pels in three are opaque and the others take a random alpha, so opaque
            // runs of different lengths and single pels mix within a row.
            const unsigned char a = random() % 3 ? 255 : static_cast<unsigned char>(random());
            row.insert(row.end(), {r, g, b, a});
            // One channel laid onto white, in linear light and then back to a code. Black at alpha
            // 128 leaves 1 - 128 / 255 = 0.498 of the light, which is code 187.
            const auto seen = [a](unsigned char c) {
                return EncodedFromLinear(LinearFromEncoded(c) * (a / 255.0f) + (1 - a / 255.0f));
            };
            // An opaque pel takes the luma of its codes directly, with no trip through linear
            // light, and a wholly transparent one is plain white.
            expected.push_back(a == 255 ? Luma(r, g, b) : a == 0 ? 255 : Luma(seen(r), seen(g), seen(b)));
        }
        rows.push_back(row);
    }
    // NoScale keeps the pels one to one, so each can be compared exactly; the 61 x 9 picture
    // starts at column 257, row 355.
    const Placed placed = Place(encoders::WritePng(encoders::Png(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8), rows), Placement::NoScale);
    ASSERT_EQ(placed.error, "");
    const int left = (kPageWidth - width) / 2, top = (kPageHeight - height) / 2;
    std::vector<int> got;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            got.push_back(At(placed.page, left + x, top + y));
    EXPECT_EQ(got, expected);
}

// The black part of the page: a picture black on its left half, white on
// its right, placed each way; the rectangle it covers says where it went.
struct Box {
    int left, top, right, bottom;   // right and bottom past the last pel
    // Lets EXPECT_EQ compare two boxes whole.
    bool operator==(const Box &) const = default;
};

// Found by GoogleTest when a comparison fails, so that the message shows the corners and not raw
// bytes. It has to stay in Box's namespace to be found.
std::ostream &operator<<(std::ostream &out, const Box &b)
{
    return out << "[" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << ")";
}

// The smallest box around the dark pels. It starts inside out, so the first dark pel sets all four
// sides; a page without one gives back {576, 720, 0, 0}, which equals no real box.
Box BlackBox(const GreyPage &page)
{
    Box box{kPageWidth, kPageHeight, 0, 0};
    // Anything below 128 counts as black, so that the small errors of JPEG do not move the edges.
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if (At(page, x, y) < 128)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    return box;
}

// Black in the first width / 2 columns. With the split in the middle, the right edge of the black
// shows where the picture's centre went.
Bytes HalfBlack(int width, int height)
{
    Bytes raster(std::size_t(width) * height, 255);
    for (int y = 0; y < height; ++y)
        std::fill_n(raster.begin() + std::ptrdiff_t(y) * width, width / 2, 0);
    return encoders::Pnm("P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n", raster);
}

TEST(Placing, FitFillAndNoScaleCentreAndCrop)
{
    struct Case {
        const char *name;
        int width, height;
        Placement placement;
        Box black;
    };
    // The black ends at 288 in each case, half the page's width, because the picture's middle
    // lands on the page's. The other sides follow from the size: 1152 x 360 is halved to 576 x
    // 180, so it runs from row 270 to row 450; 400 x 1440 becomes 200 x 720 and starts at column
    // 188.
    const Case cases[] = {
        {"small, fit: never enlarged", 100, 60, Placement::Fit, {238, 330, 288, 390}},
        {"wide, fit: width limits", 1152, 360, Placement::Fit, {0, 270, 288, 450}},
        {"tall, fit: height limits", 400, 1440, Placement::Fit, {188, 0, 288, 720}},
        {"small, fill: enlarged to cover", 100, 100, Placement::Fill, {0, 0, 288, 720}},
        {"wide, fill: cropped evenly", 1152, 720, Placement::Fill, {0, 0, 288, 720}},
        {"wide, fill, scaled: cropped evenly", 2304, 1440, Placement::Fill, {0, 0, 288, 720}},
        {"small, no scale", 100, 60, Placement::NoScale, {238, 330, 288, 390}},
        {"large, no scale: cropped", 1000, 1000, Placement::NoScale, {0, 0, 288, 720}},
        {"large, no scale, left part on the page", 1400, 800, Placement::NoScale, {0, 0, 288, 720}},
    };
    for (const Case &c : cases) {
        const Placed placed = Place(HalfBlack(c.width, c.height), c.placement);
        ASSERT_EQ(placed.error, "") << c.name;
        EXPECT_EQ(BlackBox(placed.page), c.black) << c.name;
    }
    // Cropped from the middle: of 1400 columns, 412 to 988 show, 412 to 700 black.
    const Placed wide = Place(HalfBlack(1400, 800), Placement::NoScale);
    // Page column 287 shows source column 412 + 287 = 699, the last black one, and the next shows
    // 700, the first white one.
    EXPECT_EQ(At(wide.page, 287, 0), 0);
    EXPECT_EQ(At(wide.page, 288, 0), 255);
}

// ------------------------------------------------------------ PNG

struct PngCase {
    const char *name;
    encoders::PngSpec spec;
    std::vector<Bytes> rows;
    std::vector<int> grey;   // the first row's pels on the page, as placed one to one
};

// One row of four pels each; the expected greys worked out by hand: luma
// (19595 R + 38470 G + 7471 B) / 65536, alpha laid onto white in linear light.
std::vector<PngCase> PngCases()
{
    using encoders::PngSpec;
    // Black, white, red and blue, whose greys are 0, 255, 76 and 29.
    const std::vector<png_color> palette{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
    // Samples under 8 bits are packed from the left: 0x1B is 00 01 10 11, the greys 0, 85, 170,
    // 255 or the palette entries 0 to 3. Sixteen bits are scaled down to eight: 0x1234 / 257 is
    // 18.1, grey 18. The 187 is black at half alpha laid onto white.
    std::vector<PngCase> cases{
        {"grey 1", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 1), {{0x50}}, {0, 255, 0, 255}},
        {"grey 2", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 2), {{0x1B}}, {0, 85, 170, 255}},
        {"grey 4", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 4), {{0x0F, 0x7A}}, {0, 255, 119, 170}},
        {"grey 8", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 8), {{0, 60, 200, 255}}, {0, 60, 200, 255}},
        {"grey 16", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 16), {{0, 0, 0x80, 0x80, 0xFF, 0xFF, 0x12, 0x34}}, {0, 128, 255, 18}},
        {"grey 8, tRNS", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 8), {{0, 60, 200, 255}}, {255, 60, 200, 255}},
        {"grey alpha 8", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8), {{0, 255, 0, 0, 0, 128, 77, 255}}, {0, 255, 187, 77}},
        {"grey alpha 16", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16),
         {{0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x4D, 0x00, 0xFF, 0xFF}}, {0, 255, 187, 77}},
        {"RGB 8", encoders::Png(4, 1, PNG_COLOR_TYPE_RGB, 8), {{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}}, {76, 150, 29, 255}},
        {"RGB 16", encoders::Png(4, 1, PNG_COLOR_TYPE_RGB, 16),
         {{255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}},
         {76, 150, 29, 255}},
        {"RGBA 8", encoders::Png(4, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8),
         {{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 255, 255}}, {76, 255, 187, 29}},
        {"RGBA 16", encoders::Png(4, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16),
         {{255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 255, 255, 255, 255}},
         {76, 255, 187, 29}},
        {"palette 1", encoders::Png(4, 1, PNG_COLOR_TYPE_PALETTE, 1), {{0x50}}, {0, 255, 0, 255}},
        {"palette 2", encoders::Png(4, 1, PNG_COLOR_TYPE_PALETTE, 2), {{0x1B}}, {0, 255, 76, 29}},
        {"palette 4", encoders::Png(4, 1, PNG_COLOR_TYPE_PALETTE, 4), {{0x01, 0x23}}, {0, 255, 76, 29}},
        {"palette 8", encoders::Png(4, 1, PNG_COLOR_TYPE_PALETTE, 8), {{3, 2, 1, 0}}, {29, 76, 255, 0}},
        {"palette 8, tRNS", encoders::Png(4, 1, PNG_COLOR_TYPE_PALETTE, 8), {{3, 2, 1, 0}}, {255, 76, 255, 0}},
        {"grey 8, interlaced", encoders::Png(4, 1, PNG_COLOR_TYPE_GRAY, 8), {{0, 60, 200, 255}}, {0, 60, 200, 255}},
    };
    for (PngCase &c : cases) {
        // A palette may not have more entries than its indices can reach, so the 1-bit case gets
        // only the first two colours and the others all four.
        if (c.spec.colourType == PNG_COLOR_TYPE_PALETTE)
            c.spec.palette.assign(palette.begin(), palette.begin() + std::min<int>(4, 1 << c.spec.bitDepth));
    }
    // These three lines go by position in the list above (5, 16 and 17, counted from 0). A case
    // put in ahead of them moves the positions, and the numbers have to move along.
    cases[5].spec.transparentColour = png_color_16{0, 0, 0, 0, 0};      // grey 0 is transparent
    cases[16].spec.transparency = {255, 255, 255, 0};                   // entry 3 transparent
    cases[17].spec.interlaced = true;
    return cases;
}

TEST(Png, EveryColourTypeAndBitDepth)
{
    for (const PngCase &c : PngCases()) {
        const Placed placed = Place(encoders::WritePng(c.spec, c.rows), Placement::NoScale);
        ASSERT_EQ(placed.error, "") << c.name;
        // Four pels by one, centred: column 286, row 359.
        const int left = (kPageWidth - 4) / 2, top = (kPageHeight - 1) / 2;
        std::vector<int> got;
        for (int x = 0; x < 4; ++x)
            got.push_back(At(placed.page, left + x, top));
        EXPECT_EQ(got, c.grey) << c.name;
        // The pel just left of the picture is still white, so the row has not slipped or spread
        // sideways.
        EXPECT_EQ(At(placed.page, left - 1, top), 255) << c.name;
    }
}

// The file's gamma decides what its codes mean: linear codes (gAMA 1) come
// out brighter, a file that says sRGB or nothing as it is.
TEST(Png, HonoursGammaAndSrgb)
{
    struct Case {
        const char *name;
        // Without a value the chunk is not written.
        std::optional<double> gamma;
        bool srgb;
        int grey;   // of the code 128
    };
    // The expected grey is the light that code 128 stands for, encoded as sRGB again. At gAMA 1
    // that is 188; at 1/1.8 the light is 0.502 to the power 1.8, about 0.289, which is code 146.
    const Case cases[] = {
        {"no chunk: sRGB", std::nullopt, false, 128},
        {"sRGB", std::nullopt, true, 128},
        {"gAMA 1/2.2", 1 / 2.2, false, 128},
        {"gAMA 1: linear", 1.0, false, EncodedFromLinear(128 / 255.0f)},
        {"gAMA 1/2.2 with sRGB", 1 / 2.2, true, 128},
        {"gAMA 1/1.8: older Mac files", 1 / 1.8, false, EncodedFromLinear(static_cast<float>(std::pow(128 / 255.0, 1.8)))},
    };
    for (const Case &c : cases) {
        encoders::PngSpec spec = encoders::Png(1, 1, PNG_COLOR_TYPE_GRAY, 8);
        spec.gamma = c.gamma;
        spec.srgb = c.srgb;
        const Placed placed = Place(encoders::WritePng(spec, {{128}}), Placement::NoScale);
        ASSERT_EQ(placed.error, "") << c.name;
        // libpng takes sRGB for a power law of 2.2: within 3 codes of the curve.
        EXPECT_NEAR(At(placed.page, kPageWidth / 2 - 1, kPageHeight / 2 - 1), c.grey, 3) << c.name;
    }
}

// ------------------------------------------------------------ netpbm

TEST(Pnm, EveryKindRawAndPlain)
{
    // Each file carries the same small row of four pels in one of the netpbm forms, so the cases
    // differ only in header and sample layout.
    struct Case {
        const char *name;
        Bytes file;
        std::vector<int> grey;   // the four pels of the only row
    };
    const auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    // In P1 and P4 a 1 is black, while in the PAM black and white type a 1 is white, so those
    // cases look inverted beside each other. Samples are scaled by the maxval and rounded: with
    // maxval 1000, 500 gives 127.5, hence 128, and 100 gives 25.5, hence 26. With maxval 15, 5
    // gives 85.
    const Case cases[] = {
        {"P1", text("P1\n# a comment\n4 1\n1 0 1 0\n"), {0, 255, 0, 255}},
        {"P1 without spaces", text("P1 4 1 0110"), {255, 0, 0, 255}},
        {"P4", encoders::Pnm("P4\n4 1\n", {0x90}), {0, 255, 255, 0}},
        {"P2 maxval 15", text("P2 4 1 15 0 5 10 15\n"), {0, 85, 170, 255}},
        {"P5", encoders::Pnm("P5 4 1 255\n", {0, 60, 200, 255}), {0, 60, 200, 255}},
        {"P5 maxval 65535", encoders::Pnm("P5 4 1 65535\n", {0, 0, 0x80, 0x80, 0xFF, 0xFF, 0x12, 0x34}), {0, 128, 255, 18}},
        {"P5 maxval 1000", encoders::Pnm("P5 4 1 1000\n", {0, 0, 0x01, 0xF4, 0x03, 0xE8, 0, 100}), {0, 128, 255, 26}},
        {"P3", text("P3 4 1 255 255 0 0  0 255 0  0 0 255  255 255 255"), {76, 150, 29, 255}},
        {"P6", encoders::Pnm("P6 4 1 255\n", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}), {76, 150, 29, 255}},
        {"P7 grayscale", encoders::Pnm("P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0, 60, 200, 255}),
         {0, 60, 200, 255}},
        {"P7 black and white", encoders::Pnm("P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {0, 1, 1, 0}),
         {0, 255, 255, 0}},
        {"P7 RGB_ALPHA", encoders::Pnm("P7\n# c\nWIDTH 4\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                       {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 255, 255}),
         {76, 255, 187, 29}},
        {"P7 grey alpha, no tuple type", encoders::Pnm("P7\nWIDTH 4\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n",
                                                       {0, 255, 0, 0, 0, 128, 77, 255}),
         {0, 255, 187, 77}},
    };
    for (const Case &c : cases) {
        const Placed placed = Place(c.file, Placement::NoScale);
        ASSERT_EQ(placed.error, "") << c.name;
        std::vector<int> got;
        for (int x = 0; x < 4; ++x)
            got.push_back(At(placed.page, (kPageWidth - 4) / 2 + x, (kPageHeight - 1) / 2));
        EXPECT_EQ(got, c.grey) << c.name;
    }
}

// ------------------------------------------------------------ JPEG

TEST(Jpeg, BaselineAndProgressiveGreyAndColour)
{
    // Blocks of flat colour, 16 pels square, so that the codes come back
    // within a step or two.
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {255, 255, 255}};
    // The luma of the four colours above, in order; the grey files are given the same values
    // directly.
    const int expected[4] = {76, 150, 0, 255};
    for (int components : {1, 3}) {
        for (bool progressive : {false, true}) {
            // Each 16-pel block fills one whole coding unit even where the colour channels are
            // stored at half size, so neighbouring colours do not run into each other.
            const encoders::JpegSpec spec = encoders::Jpeg(64, 16, components, progressive, 100);
            const Bytes file = encoders::WriteJpeg(spec, [&](int x, int, unsigned char *out) {
                const unsigned char *c = colours[x / 16];
                if (components == 1)
                    out[0] = static_cast<unsigned char>(Luma(c[0], c[1], c[2]));
                else
                    std::copy_n(c, 3, out);
            });
            const Placed placed = Place(file, Placement::NoScale);
            ASSERT_EQ(placed.error, "") << components << progressive;
            // Looks at the middle of each block, with two codes allowed for the loss in JPEG.
            for (int block = 0; block < 4; ++block)
                EXPECT_NEAR(At(placed.page, (kPageWidth - 64) / 2 + block * 16 + 8, (kPageHeight - 16) / 2 + 8),
                            expected[block], 2)
                    << components << " components, progressive " << progressive << ", block " << block;
        }
    }
}

// EXIF orientation: the stored picture's top left quarter is black; on the
// page it lands where the orientation's turn or mirror takes it.
TEST(Jpeg, TurnedUprightByItsOrientation)
{
    enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
    // Indexed by orientation. Entry 0 is a file without the marker, which is placed like
    // orientation 1.
    const Corner expected[9] = {TopLeft, TopLeft, TopRight, BottomRight, BottomLeft, TopLeft, TopRight, BottomRight, BottomLeft};
    for (int orientation = 0; orientation <= 8; ++orientation) {
        const encoders::JpegSpec spec = encoders::Jpeg(64, 32, 1, false, 100, orientation);
        // The edges of the black quarter, at 32 and 16, fall on JPEG's 8-pel blocks, so they stay
        // sharp.
        const Bytes file = encoders::WriteJpeg(spec, [](int x, int y, unsigned char *out) { out[0] = x < 32 && y < 16 ? 0 : 255; });
        const Placed placed = Place(file);
        ASSERT_EQ(placed.error, "") << orientation;
        // Orientations 5 to 8 lay the picture on its side, so width and height change places: 64 x
        // 32 becomes 32 x 64.
        const bool turned = orientation >= 5;
        const int width = turned ? 32 : 64, height = turned ? 64 : 32;
        const int left = (kPageWidth - width) / 2, top = (kPageHeight - height) / 2;
        // The quarter's offset inside the upright picture. For orientation 6 the picture starts at
        // (272, 328) and its top right quarter at 272 + 16, so the box is [288,328 - 304,360).
        const int qx = expected[orientation] == TopRight || expected[orientation] == BottomRight ? width / 2 : 0;
        const int qy = expected[orientation] == BottomLeft || expected[orientation] == BottomRight ? height / 2 : 0;
        EXPECT_EQ(BlackBox(placed.page), (Box{left + qx, top + qy, left + qx + width / 2, top + qy + height / 2}))
            << "orientation " << orientation;
    }
}

// ------------------------------------------------------------ bad input

std::uint32_t Crc32(const unsigned char *data, std::size_t size)
{
    // The checksum PNG puts after each chunk, a bit at a time: it starts from all ones, takes the
    // low bit first and is inverted at the end. Slow, but used here on 17 bytes only.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t k = 0; k < size; ++k) {
        crc ^= data[k];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// A PNG whose header says width x height, with a good checksum.
Bytes PngHeaderSaying(std::uint32_t width, std::uint32_t height)
{
    // Starts from a real 1 x 1 file, so that apart from the size everything in it is as libpng
    // writes it.
    Bytes file = encoders::WritePng(encoders::Png(1, 1, PNG_COLOR_TYPE_GRAY, 8), {{0}});
    // Overwrites four bytes, most significant first, as PNG stores its numbers.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            file[at + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    };
    put(16, width);
    put(20, height);
    // Must come last, because the checksum covers the width and height just written. It runs over
    // the 17 bytes from 12, the chunk's type and its 13 bytes of data, and is stored right after
    // them at 29.
    put(29, Crc32(file.data() + 12, 17));
    return file;
}

TEST(BadInput, EachGetsOneClearMessage)
{
    static const unsigned char kDht[] = {0xFF, 0xC4};
    const Bytes png = encoders::WritePng(encoders::Png(64, 64, PNG_COLOR_TYPE_GRAY, 8), std::vector<Bytes>(64, Bytes(64, 77)));
    Bytes corruptPng = png;
    // The file ends with the 12 bytes of IEND, before them the chunk's 4-byte checksum, and before
    // that the 4 bytes zlib adds to check its data. Twenty from the end is the first of those,
    // which is why zlib's message is expected.
    corruptPng[png.size() - 20] ^= 0x55;   // inside the image data: its checksum fails
    const Bytes jpeg = encoders::WriteJpeg(encoders::Jpeg(64, 64, 1, false, 90), [](int x, int y, unsigned char *out) { out[0] = static_cast<unsigned char>(x * y); });
    Bytes corruptJpeg = jpeg;
    // The Huffman table's counts say more codes than there can be.
    const auto table = std::search(corruptJpeg.begin(), corruptJpeg.end(), std::begin(kDht), std::end(kDht));
    // Past the marker (2 bytes), the length (2) and the table's number (1) come 16 counts, one for
    // each code length. At 255 each they claim 4080 codes.
    std::fill_n(table + 5, 16, 0xFF);
    const auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    struct Case {
        const char *name;
        Bytes file;
        std::string message;
    };
    // Messages are compared whole, so a change of wording in the program or in the libraries shows
    // here. The cut PGM holds 9 bytes of rows 4 long: two rows are complete and the third is not.
    // The twenty-digit width is reported as 1099511627776, 2 to the power 40, so an overlong
    // number is expected to be capped and then refused for its size.
    const Case cases[] = {
        {"empty", {}, "the file is empty"},
        {"not a picture", text("GIF89a..."), "not a picture this program reads (PNG, JPEG, PBM, PGM, PPM, PAM or MacPaint)"},
        {"PNG cut short", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), "PNG: the data ends early"},
        {"PNG cut in its signature", Bytes(png.begin(), png.begin() + 8), "PNG: the data ends early"},
        {"PNG corrupt", corruptPng, "PNG: IDAT: incorrect data check"},
        {"PNG absurd header", PngHeaderSaying(100000, 100000),
         "image too large: 100000 x 100000 pels (at most 65535 on a side and 268435456 in all)"},
        {"PNG zero-sized", PngHeaderSaying(0, 5), "PNG: Image width is zero in IHDR"},
        {"JPEG cut short", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)), "JPEG: the data ends early"},
        {"JPEG corrupt", corruptJpeg, "JPEG: Bogus Huffman table definition"},
        {"PGM cut short", encoders::Pnm("P5 4 3 255\n", Bytes(9, 0)), "PGM: the data ends in row 3 of 3"},
        {"PPM header cut short", text("P6 4"), "PPM: the header is cut short or not made of numbers"},
        {"PGM sample above maxval", encoders::Pnm("P5 2 1 100\n", {50, 101}), "PGM: a sample is above the maxval 100"},
        {"PBM zero-sized", text("P4 0 5\n"), "PBM: image has no pels (0 x 5)"},
        {"PBM absurd header", text("P4 100000 100000\n"), "PBM: image too large: 100000 x 100000 pels (at most 65535 on a side and 268435456 in all)"},
        {"PGM absurd number", text("P5 99999999999999999999 1 255\n"), "PGM: image too large: 1099511627776 x 1 pels (at most 65535 on a side and 268435456 in all)"},
        {"PAM bad depth", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 7\nMAXVAL 255\nENDHDR\n"), "PAM: DEPTH 7 is not 1 to 4"},
        {"PGM maxval 0", text("P5 1 1 0\n\x00"), "PGM: maxval 0 is not 1 to 65535"},
    };
    for (const Case &c : cases) {
        const Placed placed = Place(c.file);
        EXPECT_EQ(placed.error, c.message) << c.name;
    }
}

// A chunk that says it is 2 GiB long, in a file of 50 bytes: libpng would
// take (and clear) that much memory for a text chunk before finding the end.
TEST(BadInput, AHugeChunkIsSkippedNotHeld)
{
    Bytes file = PngHeaderSaying(16, 16);
    // Keeps the 8 bytes of signature and the 25 of the IHDR chunk and drops the rest, so the text
    // chunk comes straight after the header.
    file.resize(33);
    // The first four bytes are the length, 0x7FFFFF00 or 2,147,483,392, followed by the type tEXt
    // and only seven bytes of the promised data.
    const Bytes text = {0x7F, 0xFF, 0xFF, 0x00, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 'x'};
    file.insert(file.end(), text.begin(), text.end());
    // ru_maxrss is the highest memory use of the process so far, in kilobytes on Linux, so the
    // difference is how far decoding raised that peak. The limit of 256 MiB is well under the 2
    // GiB the chunk claims.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(Place(file).error, "PNG: the data ends early");
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes";
}

// Read from a pipe as it is written: nothing needs the whole file.
TEST(Input, ReadsADescriptorAsItComes)
{
    const Bytes png = encoders::WritePng(encoders::Png(600, 50, PNG_COLOR_TYPE_GRAY, 8), std::vector<Bytes>(50, Bytes(600, 0)));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Writes from a second thread, because a pipe holds only so much: a writer in this thread
    // could block with nobody reading. The pieces of 100 bytes make the decoder meet data that
    // stops in the middle of a chunk.
    std::thread writer([&] {
        for (std::size_t at = 0; at < png.size(); at += 100)
            (void)!write(ends[1], png.data() + at, std::min<std::size_t>(100, png.size() - at));
        // Closing this end is what lets the reader see the end of the data.
        close(ends[1]);
    });
    DescriptorInput input(ends[0]);
    PageBuilder builder(Placement::Fit);
    EXPECT_EQ(DecodeImage(input, builder), "");
    // Joined before the reading end is closed, so the writer is never left writing to a pipe that
    // has no reader.
    writer.join();
    close(ends[0]);
    // 600 x 50 is scaled to 576 x 48, all black, and centred: (720 - 48) / 2 = 336 to 384.
    EXPECT_EQ(BlackBox(builder.Page()), (Box{0, 336, 576, 384}));
}

}   // namespace
