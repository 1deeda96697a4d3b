// The converter's PNG writer: what it writes must read back pel for pel
// through libpng, filter grey rows as libpng filters them, and be no larger
// than what libpng with its default settings (zlib level 6) writes for the
// same pictures.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "macpaint.h"
#include "pngwriter.h"
#include "realistic.h"
#include "support.h"
#include "writers.h"

namespace {

using tooltest::Bytes;

// A greyscale image as width x height pels of 0 (black) to 255.
struct Pels {
    int width = 0, height = 0;
    Bytes grey;
};

// Reads a PNG from memory with libpng, expanded to 8-bit grey.  Empty when
// libpng refuses it (a bad CRC, a bad zlib stream, a truncated file).
Pels ReadBack(const Bytes &png)
{
    Pels pels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return pels;
    image.format = PNG_FORMAT_GRAY;
    Bytes grey(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
        png_image_free(&image);
        return pels;
    }
    pels.width = static_cast<int>(image.width);
    pels.height = static_cast<int>(image.height);
    pels.grey = std::move(grey);
    return pels;
}

// What the converter wrote before it had a writer of its own: libpng with
// its defaults, the yardstick for size.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes LibpngDefault(int width, int height, int bitDepth, bool invert, const unsigned char *rows, std::size_t stride)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (invert)
        png_set_invert_mono(png);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rows + static_cast<std::size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The rows a PNG's IDAT chunks hold, each with its filter byte, as zlib
// inflates them; empty unless they are rowsSize bytes.
Bytes FilteredRows(const Bytes &png, std::size_t rowsSize)
{
    Bytes idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (at + 12 + length > png.size())
            return {};
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), &png[at + 8], &png[at + 8] + length);
        at += 12 + length;
    }
    Bytes rows(rowsSize + 1);
    uLongf inflated = rows.size();
    if (uncompress(rows.data(), &inflated, idat.data(), idat.size()) != Z_OK || inflated != rowsSize)
        return {};
    rows.resize(rowsSize);
    return rows;
}

// Grey rows are filtered as libpng filters them by default: each row with
// the filter whose bytes have the smallest sum of absolute values, the
// first of equal ones.
void ExpectLibpngsFilters(int width, int height, const unsigned char *rows, std::size_t stride, const Bytes &png,
                          const std::string &name)
{
    const Bytes reference = LibpngDefault(width, height, 8, false, rows, stride);
    const std::size_t rowsSize = (static_cast<std::size_t>(width) + 1) * height;
    const Bytes ours = FilteredRows(png, rowsSize);
    ASSERT_FALSE(ours.empty()) << name;
    EXPECT_TRUE(ours == FilteredRows(reference, rowsSize)) << name;
}

enum class Content { White, Black, Middle, Random, Chequer, Gradient };

struct ImageCase {
    const char *name;
    int width, height, bitDepth;
    Content content;
};

// Rows of the case's image in the writer's input form: bits with 1 for black
// (rows padded to whole bytes, plus two spare bytes of stride so that the
// writer must skip them), or 8-bit grey.
struct Input {
    std::size_t stride = 0;
    Bytes rows;
    Pels expected;
};

Input MakeInput(const ImageCase &c)
{
    Input in;
    const std::size_t rowBytes = c.bitDepth == 1 ? (c.width + 7) / 8 : c.width;
    in.stride = rowBytes + 2;
    in.rows.assign(in.stride * c.height, 0xA5);   // padding and spare bytes hold junk
    in.expected = {c.width, c.height, Bytes(static_cast<std::size_t>(c.width) * c.height)};
    std::mt19937 random(12345);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            int grey = 0;
            switch (c.content) {
            case Content::White: grey = 255; break;
            case Content::Black: grey = 0; break;
            case Content::Middle: grey = 128; break;
            case Content::Random: grey = static_cast<int>(random() & 0xFF); break;
            case Content::Chequer: grey = (x + y) % 2 ? 255 : 0; break;
            case Content::Gradient: grey = (x * 7 + y * 3) & 0xFF; break;
            }
            if (c.bitDepth == 1) {
                grey = grey >= 128 ? 255 : 0;
                unsigned char &byte = in.rows[y * in.stride + x / 8];
                const unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
                byte = grey ? byte & ~bit : byte | bit;
            } else {
                in.rows[y * in.stride + x] = static_cast<unsigned char>(grey);
            }
            in.expected.grey[static_cast<std::size_t>(y) * c.width + x] = static_cast<unsigned char>(grey);
        }
    }
    return in;
}

class RoundTripTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(RoundTripTest, ReadsBackPelForPel)
{
    const ImageCase &c = GetParam();
    Input in = MakeInput(c);
    Bytes png = EncodeGreyPng(c.width, c.height, c.bitDepth, c.bitDepth == 1, in.rows.data(), in.stride);
    ASSERT_FALSE(png.empty());
    Pels back = ReadBack(png);
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    EXPECT_EQ(back.grey, in.expected.grey);
    if (c.bitDepth == 8)
        ExpectLibpngsFilters(c.width, c.height, in.rows.data(), in.stride, png, c.name);
    // The header says what was asked for: greyscale of the given depth.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], c.bitDepth);
    EXPECT_EQ(png[25], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Images, RoundTripTest,
    ::testing::Values(ImageCase{"PictureWhite", 576, 720, 1, Content::White},
                      ImageCase{"PictureBlack", 576, 720, 1, Content::Black},
                      ImageCase{"PictureRandom", 576, 720, 1, Content::Random},
                      ImageCase{"PictureChequer", 576, 720, 1, Content::Chequer},
                      ImageCase{"BitsNotAWholeByteWide", 13, 5, 1, Content::Random},
                      ImageCase{"OneBit", 1, 1, 1, Content::Black},
                      ImageCase{"ThumbnailWhite", 205, 256, 8, Content::White},
                      ImageCase{"ThumbnailBlack", 205, 256, 8, Content::Black},
                      ImageCase{"ThumbnailRandom", 205, 256, 8, Content::Random},
                      ImageCase{"ThumbnailGradient", 205, 256, 8, Content::Gradient},
                      ImageCase{"GreyOneRow", 300, 1, 8, Content::Gradient},
                      ImageCase{"GreyOneRowRandom", 300, 1, 8, Content::Random},
                      ImageCase{"GreyOneColumn", 1, 300, 8, Content::Random},
                      ImageCase{"OneGrey", 1, 1, 8, Content::Gradient},
                      ImageCase{"GreyOddWidth", 13, 40, 8, Content::Gradient},
                      ImageCase{"GreyOddWidthRandom", 17, 30, 8, Content::Random},
                      ImageCase{"GreyChequer", 33, 20, 8, Content::Chequer},
                      // Rows of more than 255 x 16 pels: the filters' sums
                      // taken in parts.  In rows of 128 every pel costs
                      // None the most, 4096 of them 2^19.
                      ImageCase{"GreyWide", 4100, 4, 8, Content::Random},
                      ImageCase{"GreyWideMiddle", 4096, 2, 8, Content::Middle},
                      // More than one compressed block's worth of random bytes.
                      ImageCase{"GreyLarge", 1000, 1000, 8, Content::Random}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(PngWriter, RefusesWhatItCannotWrite)
{
    unsigned char row[4] = {};
    EXPECT_TRUE(EncodeGreyPng(0, 1, 1, true, row, 1).empty());
    EXPECT_TRUE(EncodeGreyPng(1, 0, 8, false, row, 1).empty());
    EXPECT_TRUE(EncodeGreyPng(1, 1, 2, false, row, 1).empty());
}

// A one-bit image whose rows are filtered within its own buffer (a filter
// byte before each, the bits inverted) makes the PNG a copy of the rows
// makes; without the room in its buffer, it is copied.
TEST(PngWriter, BilevelRowsFilteredInTheirOwnBuffer)
{
    std::mt19937 random(7);
    for (auto [width, height] : {std::pair{576, 720}, std::pair{13, 5}, std::pair{1, 1}, std::pair{64, 300}})
        for (bool room : {true, false}) {
            BilevelImage image{width, height, {}};
            const std::size_t size = image.Stride() * static_cast<std::size_t>(height);
            image.bits.reserve(room ? size + static_cast<std::size_t>(height) : size);
            for (std::size_t k = 0; k < size; ++k)
                image.bits.push_back(static_cast<unsigned char>(random()));
            const Bytes copied = EncodePng(static_cast<const BilevelImage &>(image));
            const Bytes inPlace = EncodePng(std::move(image));
            ASSERT_FALSE(copied.empty());
            EXPECT_EQ(inPlace, copied) << width << " x " << height << (room ? ", with room" : ", without");
        }
}

// The samples, and their thumbnails, as the converter writes them: together
// no larger than libpng made them.
TEST(PngWriter, SamplesAreNoLargerThanLibpngDefaults)
{
    std::size_t ours = 0, libpngs = 0;
    for (const char *name : {"cafe.mac", "harbour.mac", "patterns.mac", "shapes.mac"}) {
        Bytes topDown = tooltest::DecodeWithLibrary(std::string(SAMPLES_DIR) + "/" + name);
        ASSERT_FALSE(topDown.empty()) << name;
        BilevelImage picture{kMacPictureWidth, kMacPictureHeight, topDown};
        Bytes png = EncodeGreyPng(picture.width, picture.height, 1, true, picture.bits.data(), picture.Stride());
        Bytes reference = LibpngDefault(picture.width, picture.height, 1, true, picture.bits.data(), picture.Stride());
        ASSERT_FALSE(reference.empty());
        ours += png.size();
        libpngs += reference.size();
        // Fewer bytes must not mean other pels.
        Pels back = ReadBack(png);
        ASSERT_EQ(back.grey.size(), static_cast<std::size_t>(kMacPictureWidth) * kMacPictureHeight) << name;
        for (int y = 0; y < kMacPictureHeight; ++y)
            for (int x = 0; x < kMacPictureWidth; ++x)
                ASSERT_EQ(back.grey[y * kMacPictureWidth + x] == 0, picture.Black(x, y)) << name << " " << x << "," << y;

        for (int size : {128, 256}) {
            GreyImage thumb = ThumbnailImage(picture, size);
            Bytes small = EncodeGreyPng(thumb.width, thumb.height, 8, false, thumb.pels.data(), thumb.width);
            Bytes smallReference = LibpngDefault(thumb.width, thumb.height, 8, false, thumb.pels.data(), thumb.width);
            ASSERT_FALSE(smallReference.empty());
            EXPECT_EQ(ReadBack(small).grey, thumb.pels) << name << " " << size;
            ExpectLibpngsFilters(thumb.width, thumb.height, thumb.pels.data(), thumb.width, small,
                                 std::string(name) + " " + std::to_string(size));
            ours += small.size();
            libpngs += smallReference.size();
        }
    }
    EXPECT_LE(ours, libpngs);
    std::printf("samples and thumbnails: %zu bytes, libpng's defaults %zu\n", ours, libpngs);
}

// The benchmark's dense pictures (photographs dithered two ways, noise),
// where nearly every byte is a literal: each no larger than libpng makes
// it, and read back pel for pel.
TEST(PngWriter, DensePicturesAreNoLargerThanLibpngDefaults)
{
    const std::vector<float> photograph = realistic::Photograph(1);
    const std::pair<const char *, Bytes> pictures[] = {{"diffused", realistic::ErrorDiffused(photograph)},
                                                       {"ordered", realistic::OrderedDither(realistic::Photograph(3))},
                                                       {"noise", realistic::Noise(4)}};
    for (const auto &[name, bits] : pictures) {
        Bytes png = EncodeGreyPng(kMacPictureWidth, kMacPictureHeight, 1, true, bits.data(), kMacLineBytes);
        Bytes reference = LibpngDefault(kMacPictureWidth, kMacPictureHeight, 1, true, bits.data(), kMacLineBytes);
        ASSERT_FALSE(reference.empty());
        EXPECT_LE(png.size(), reference.size()) << name;
        Pels back = ReadBack(png);
        ASSERT_EQ(back.grey.size(), static_cast<std::size_t>(kMacPictureWidth) * kMacPictureHeight) << name;
        for (int y = 0; y < kMacPictureHeight; ++y)
            for (int x = 0; x < kMacPictureWidth; ++x)
                ASSERT_EQ(back.grey[y * kMacPictureWidth + x] == 0,
                          (bits[y * kMacLineBytes + x / 8] >> (7 - x % 8) & 1) != 0)
                    << name << " " << x << "," << y;
        std::printf("%s: %zu bytes, libpng's default %zu\n", name, png.size(), reference.size());
    }
}

}   // namespace
