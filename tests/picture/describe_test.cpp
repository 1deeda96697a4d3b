// The words for a lenient refusal, for each way a reading can decode nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "describe.h"
#include "lenient.h"

namespace {

std::vector<unsigned char> Bare(std::size_t size)
{
    std::vector<unsigned char> file(size, 0);
    file[3] = 2;   // version 2
    return file;
}

std::vector<unsigned char> Wrapped(std::size_t size, const char *type = "PNTG")
{
    std::vector<unsigned char> file(size, 0);
    file[1] = 5;   // a name length, so that it is no bare document
    for (int k = 0; k < 4 && kMacFileTypeOffset + k < static_cast<int>(size); ++k)
        file[kMacFileTypeOffset + k] = static_cast<unsigned char>(type[k]);
    return file;
}

TEST(DescribeLenientRefusal, TableOfFiles)
{
    const struct {
        const char *name;
        std::vector<unsigned char> file;
        std::string expected;
    } cases[] = {
        {"empty", {}, "Invalid File: only 0 bytes, shorter than the 640-byte header"},
        {"wrapped, header cut", Wrapped(639), "Invalid File: only 639 bytes, shorter than the 640-byte header"},
        {"wrapped, no data", Wrapped(640), "Invalid File: no picture data after the 640-byte header"},
        {"wrapped, decodes", Wrapped(641), ""},
        {"other type, short", Wrapped(300, "TEXT"), "Invalid File: only 300 bytes, shorter than the 640-byte header"},
        {"other type", Wrapped(700, "TE\x7FT"),
         "Invalid File: file type \"TE\\x7FT\" is not \"PNTG\", and the file is not a bare MacPaint document"},
        {"bare, header cut", Bare(300),
         "Invalid File: only 300 bytes, shorter than a bare document's 512-byte header"},
        {"bare, no data", Bare(512), "Invalid File: no picture data after the 512-byte header"},
        {"bare, decodes", Bare(513), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> header(kMacHeaderBytes), bits(kMacPictureBytes);
        const LenientReading reading = ReadMacPictureLenient(c.file.data(), c.file.size(), header.data(), bits.data());
        EXPECT_EQ(DescribeLenientRefusal(reading, header.data()), c.expected);
    }
}

// One text a repair, in the order a reader meets them; none for a reading
// that repaired nothing or decoded nothing.
TEST(DescribeLenientRepairs, TableOfReadings)
{
    const auto reading = [](MacLayout layout, int crossed, bool past, int missing, bool noData = false) {
        LenientReading r;
        r.layout = layout;
        r.linesCrossed = crossed;
        r.runsPastPicture = past;
        r.firstMissingLine = missing;
        r.noData = noData;
        return r;
    };
    const std::string bare = "no MacBinary header; read as a bare MacPaint document";
    const struct {
        const char *name;
        LenientReading reading;
        std::vector<std::string> expected;
    } cases[] = {
        {"whole", reading(MacLayout::Wrapped, 0, false, 0), {}},
        {"refused", reading(MacLayout::Bare, 0, false, 0, true), {}},
        {"bare", reading(MacLayout::Bare, 0, false, 0), {bare}},
        {"one line crossed", reading(MacLayout::Wrapped, 1, false, 0),
         {"packed runs cross line ends on 1 line; read as one stream"}},
        {"everything", reading(MacLayout::Bare, 610, true, 0),
         {bare, "packed runs cross line ends on 610 lines; read as one stream",
          "the last packet runs past the end of the picture; the rest of it is dropped"}},
        {"ends early", reading(MacLayout::Wrapped, 0, false, 361),
         {"the data ends early, in line 361; the picture is white from there on"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeLenientRepairs(c.reading), c.expected);
    }
}

}   // namespace
