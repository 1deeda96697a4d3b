// The words for a lenient refusal, for each way a reading can decode nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "describe.h"
#include "lenient.h"

namespace {

// Builds an all-zero file with version 2 in the low byte of its big-endian first word, which marks
// it as a bare document. The size must be at least 4, since byte 3 is written unchecked.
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
    // The bound on k keeps the four type letters inside a file that ends before or within the type
    // field.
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
         "Invalid File: file type \"TE\\x7FT\" is not \"PNTG\"; not a bare MacPaint document either"},
        {"bare, header cut", Bare(300),
         "Invalid File: only 300 bytes, shorter than a bare document's 512-byte header"},
        {"bare, no data", Bare(512), "Invalid File: no picture data after the 512-byte header"},
        {"bare, decodes", Bare(513), ""},
    };
    // Sizes sit on either side of the header's end: 640 bytes leave no data, while 641 leave one
    // byte, already enough for an empty description. The description takes the file type from the
    // header that the reading filled in, so both calls must share that buffer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> header(kMacHeaderBytes), bits(kMacPictureBytes);
        const LenientReading reading = ReadMacPictureLenient(c.file.data(), c.file.size(), header.data(), bits.data());
        EXPECT_EQ(DescribeLenientRefusal(reading, header.data()), c.expected);
    }
}

}   // namespace
