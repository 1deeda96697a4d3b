// The lenient reading: what it takes, what it repairs, and that every picture
// it decodes whole is bit for bit what netpbm's macptopbm decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lenient.h"
#include "lenient_cases.h"
#include "macpaint.h"
#include "packer.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;
using namespace packer;
using namespace lenientcases;

// Whether the viewer's reading takes the file whole.
bool StrictlyWhole(Bytes file)
{
    file.push_back(0);   // fmemopen wants a buffer even for no bytes
    std::FILE *fp = fmemopen(file.data(), file.size() - 1, "rb");
    Bytes bits(kMacPictureBytes);
    const bool whole = fp && ValidateMacFile(fp) == 1 && UnpackMacFile(bits.data(), fp) == kMacLineBytes;
    if (fp)
        std::fclose(fp);
    return whole;
}

TEST(Lenient, TableOfFiles)
{
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Exactly the file's bytes on the heap, so a read past them is caught
        // by the address sanitizer.
        std::vector<unsigned char> data(c.file);
        std::vector<unsigned char> header(kMacHeaderBytes), rows(kMacPictureBytes);
        const LenientReading reading = ReadMacPictureLenient(data.data(), data.size(), header.data(), rows.data());
        EXPECT_EQ(reading.layout, c.layout);
        EXPECT_EQ(reading.Decoded(), c.decoded);
        EXPECT_LE(reading.bytesUsed, data.size());
        // The strict reading takes exactly the wrapped files read whole.
        EXPECT_EQ(StrictlyWhole(data), reading.layout == MacLayout::Wrapped && reading.Whole());
        if (!c.decoded)
            continue;
        EXPECT_EQ(reading.linesCrossed, c.linesCrossed);
        EXPECT_EQ(reading.firstMissingLine, c.firstMissingLine);
        EXPECT_EQ(reading.runsPastPicture, c.runsPastPicture);
        EXPECT_EQ(rows, c.rows);
        // Both layouts give the header where a wrapped file has it.
        const Bytes wanted = Header();
        EXPECT_TRUE(std::equal(wanted.begin() + kMacPatternsOffset,
                               wanted.begin() + kMacPatternsOffset + kMacPatternCount * kMacPatternBytes,
                               header.begin() + kMacPatternsOffset));
        if (c.firstMissingLine == 0 && reference::Available()) {
            EXPECT_EQ(reference::Decode(c.file, c.layout == MacLayout::Wrapped), c.rows) << "macptopbm differs";
        }
    }
}

// Every committed file: where the strict reading takes it, the lenient one
// gives the same picture; where macptopbm reads it whole, so do we, alike.
TEST(Lenient, AgreesWithStrictReadingAndMacptopbmOnEveryCommittedFile)
{
    std::vector<fs::path> files;
    for (const char *dir : {PELORIN_SAMPLES_DIR, PELORIN_BAD_FIXTURES_DIR})
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".mac")
                files.push_back(entry.path());
    ASSERT_GT(files.size(), 10u);
    int salvaged = 0;
    for (const fs::path &path : files) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = reference::ReadAll(path);
        Bytes header(kMacHeaderBytes), rows(kMacPictureBytes);
        const LenientReading reading = ReadMacPictureLenient(file.data(), file.size(), header.data(), rows.data());

        Bytes strictBits(kMacPictureBytes);
        std::FILE *fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        const bool strict = ValidateMacFile(fp) == 1 && UnpackMacFile(strictBits.data(), fp) == kMacLineBytes;
        std::fclose(fp);
        EXPECT_EQ(strict, reading.layout == MacLayout::Wrapped && reading.Whole());
        if (strict) {
            EXPECT_EQ(rows, reference::TopRowFirst(strictBits.data()));
        }
        if (reading.Decoded() && !strict)
            ++salvaged;
        if (!reference::Available() || reading.layout == MacLayout::Unknown)
            continue;
        const Bytes theirs = reference::Decode(path, reading.layout == MacLayout::Wrapped);
        if (!theirs.empty()) {
            EXPECT_TRUE(reading.Decoded());
            EXPECT_EQ(reading.firstMissingLine, 0);
            EXPECT_EQ(rows, theirs);
        }
    }
    EXPECT_GT(salvaged, 0);
}

}  // namespace
