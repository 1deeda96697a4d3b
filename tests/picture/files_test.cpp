// The committed sample pictures and bad files, read as the viewer reads them,
// and the samples compared with an independent decoder (netpbm's macptopbm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "macpaint.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Sorted because directory_iterator gives no fixed order. Subfolders are not entered, and the
// extension must match ".mac" in exactly that case.
std::vector<fs::path> MacFiles(const fs::path &dir)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".mac")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The -1 defaults mark steps that were not reached, which keeps them apart from a real result of
// 0.
struct Decoded {
    std::int16_t valid = -1;
    std::int16_t result = -1;   // -1 when the header check refused the file
    long position = -1;         // where the stream stood afterwards
    Bytes picture;
};

// Runs the check and the unpacking on one stream, in that order, so the decoder carries on from
// where the check left the position. A file that cannot be opened returns with every number at -1
// and an empty picture.
Decoded Decode(const fs::path &path)
{
    Decoded decoded;
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return decoded;
    decoded.valid = ValidateMacFile(fp);
    if (decoded.valid == 1) {
        decoded.picture.assign(kMacPictureBytes, 0);
        decoded.result = UnpackMacFile(decoded.picture.data(), fp);
    }
    // Must be read before fclose, after which the stream can no longer be asked.
    decoded.position = std::ftell(fp);
    std::fclose(fp);
    return decoded;
}

using reference::ReadAll;

// ---------------------------------------------------------------- samples

TEST(Samples, EachIsAWholePictureAndDecodingStopsAtTheEndOfItsData)
{
    const std::vector<fs::path> samples = MacFiles(PELORIN_SAMPLES_DIR);
    // Without a minimum, an empty folder would let the loop pass with nothing checked.
    ASSERT_GE(samples.size(), 3u);
    for (const fs::path &path : samples) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadAll(path);
        ASSERT_GT(file.size(), 128u);
        // Big-endian length from bytes 83 to 86, in reach because of the size check above. Bytes
        // 00 00 2C 10 give 11280, so decoding should stop at 128 + 11280 = 11408. The top byte is
        // widened before its shift.
        const long dataForkLength = (long{file[83]} << 24) | (long{file[84]} << 16) | (file[85] << 8) | file[86];
        const Decoded decoded = Decode(path);
        EXPECT_EQ(decoded.valid, 1);
        EXPECT_EQ(decoded.result, 72);
        // The padding after the data fork is never read.
        EXPECT_EQ(decoded.position, 128 + dataForkLength);
        // Strictly less, so each sample must really have bytes after its data fork for the
        // position check to mean anything.
        EXPECT_LT(decoded.position, static_cast<long>(file.size()));
        // Not blank and not all black.
        const auto black = std::count_if(decoded.picture.begin(), decoded.picture.end(),
                                         [](unsigned char byte) { return byte != 0; });
        // Counts bytes with at least one black pel, not single pels; between a tenth and nine
        // tenths of the bytes must be so.
        EXPECT_GT(black, kMacPictureBytes / 10);
        EXPECT_LT(black, kMacPictureBytes * 9 / 10);
    }
}

TEST(Samples, MatchIndependentDecoderBitForBit)
{
    if (!reference::Available())
        GTEST_SKIP() << "macptopbm (Debian package netpbm) was not found when configuring";
    const std::vector<fs::path> samples = MacFiles(PELORIN_SAMPLES_DIR);
    ASSERT_GE(samples.size(), 3u);
    for (const fs::path &path : samples) {
        SCOPED_TRACE(path.filename().string());
        const Bytes theirs = reference::Decode(path, true);
        // Stops here on a failed run, so an empty result is reported as such and not as a picture
        // mismatch.
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kMacPictureBytes)) << "macptopbm failed";
        const Decoded decoded = Decode(path);
        ASSERT_EQ(decoded.result, 72);
        // Ours is bottom row first, the PBM top row first; both 1 = black.
        EXPECT_EQ(reference::TopRowFirst(decoded.picture.data()), theirs);
    }
}

// ---------------------------------------------------------------- bad files

TEST(BadFiles, EachIsRefusedWithTheExpectedResult)
{
    // Result of the header check, then of the decoder (-1: not reached).
    const std::map<std::string, std::pair<int, int>> expected{
        {"empty.mac", {0, -1}},
        {"short-639.mac", {0, -1}},
        {"exact-640.mac", {1, 0}},
        {"wrong-type.mac", {0, -1}},
        {"type-lowercase.mac", {0, -1}},
        {"type-zero-byte.mac", {0, -1}},
        {"data-cut-short.mac", {1, 0}},
        {"missing-last-line.mac", {1, 0}},
        {"data-cut-in-run.mac", {1, 0}},
        {"run-cut-in-last-line.mac", {1, 0}},
        {"literal-cut-in-last-line.mac", {1, 0}},
        {"line-overrun.mac", {1, 73}},
        {"literal-overrun.mac", {1, 199}},
        {"count-0x80.mac", {1, 129}},
        {"packed-across-lines.mac", {1, 128}},
    };
    std::vector<std::string> seen;
    for (const fs::path &path : MacFiles(PELORIN_BAD_FIXTURES_DIR)) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        seen.push_back(name);
        auto want = expected.find(name);
        // Ends the test before want is dereferenced, since an unlisted name leaves it at end().
        ASSERT_NE(want, expected.end()) << "no expectation for this fixture";
        const Decoded decoded = Decode(path);
        EXPECT_EQ(decoded.valid, want->second.first);
        // For line-overrun.mac this wants 73 after an accepted header, where a whole picture gives
        // 72.
        EXPECT_EQ(decoded.result, want->second.second);
    }
    // Each name seen is in the table and a folder holds no name twice, so equal counts mean the
    // two sets are the same.
    EXPECT_EQ(seen.size(), expected.size()) << "a fixture listed here is missing from the folder";
}

}  // namespace
