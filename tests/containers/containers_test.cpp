// The readers on images built from the published layouts: MFS (which no
// Debian tool writes), AppleSingle and AppleDouble, MacBinary, and the
// recognition of each layer by its content.
#include <gtest/gtest.h>

#include "builders.h"
#include "containers.h"
#include "lenient.h"

namespace {

using build::Bytes;
using containers::MacFile;
using containers::Reading;

// Byte k is seed + 7k + k/251, cut to 8 bits. The 7k term alone repeats after 256 bytes, which
// would make a file's blocks all alike; k/251 shifts them apart. With seed 1, byte 0 is 1 and byte
// 1024 is 5, so blocks read in the wrong order show up as a mismatch.
Bytes Counting(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<std::uint8_t>(seed + k * 7 + k / 251);
    return bytes;
}

// The sizes cover the block edge cases at 1024 bytes a block: 5000 bytes take 5 blocks, a single
// byte takes one, Empty takes none and gets start block 0, and Fourth takes 20 for data and 3 for
// its resource fork. The order matters, since the fragmentation check goes to Fourth by index 3.
std::vector<build::File> SomeFiles()
{
    return {
        {"First", "PNTG", "MPNT", Counting(5000, 1), {}},
        {"Second", "TEXT", "EDIT", Counting(1, 2), Counting(300, 3)},
        {"Empty", "PNTG", "MPNT", {}, {}},
        {"Fourth", "APPL", "????", Counting(20000, 4), Counting(2100, 5)},
    };
}

// Files are matched by position, so the reading has to list them in the order they were built. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void ExpectFilesAre(const Reading &reading, const std::vector<build::File> &files)
{
    ASSERT_TRUE(reading.refusal.empty()) << reading.refusal;
    // Must come before the loop, which indexes reading.files by the expected count.
    ASSERT_EQ(reading.files.size(), files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        const MacFile &got = reading.files[k];
        SCOPED_TRACE(files[k].name);
        EXPECT_TRUE(got.problem.empty()) << got.problem;
        // A path has one part per folder level, and the built files lie in no folder, so the name
        // stands alone.
        EXPECT_EQ(got.path, std::vector<std::string>{files[k].name});
        EXPECT_EQ(got.type, files[k].type);
        EXPECT_EQ(got.creator, files[k].creator);
        EXPECT_EQ(got.created, files[k].created);
        EXPECT_EQ(got.modified, files[k].modified);
        EXPECT_EQ(got.data.Read(), files[k].data);
        EXPECT_EQ(got.resource.Read(), files[k].resource);
    }
}

TEST(Mfs, FilesReadBackWholeContiguousOrFragmented)
{
    for (bool interleave : {false, true}) {
        SCOPED_TRACE(interleave ? "fragmented" : "contiguous");
        build::MfsLayout layout;
        layout.interleave = interleave;
        const Bytes image = build::Mfs(SomeFiles(), layout);
        const Reading reading = containers::ReadContainer(image);
        ASSERT_EQ(reading.layers.size(), 1u);
        EXPECT_EQ(reading.layers[0].format, "MFS volume");
        EXPECT_EQ(reading.layers[0].name, "Old Disk");
        // Counts files, not forks with content: Empty is included.
        EXPECT_EQ(reading.layers[0].fileCount, 4u);
        EXPECT_TRUE(reading.warnings.empty());
        ExpectFilesAre(reading, SomeFiles());
        // Interleaved, the first round hands out blocks 2 to 6, one to each fork still needing
        // some, so Fourth's data gets block 5 and then block 8. Contiguous, it gets 9 to 28 in one
        // run.
        if (interleave)
            EXPECT_GT(reading.files[3].data.pieces.size(), 1u);
        else
            EXPECT_EQ(reading.files[3].data.pieces.size(), 1u);
    }
}

TEST(Mfs, NamesKeepEveryByteValue)
{
    // 255 names between them hold every byte but ':'... MFS allows even
    // that; every byte value from 0 to 255 appears.
    std::vector<build::File> files;
    // Eight names of 32 bytes each: the first holds bytes 0 to 31, the last 224 to 255. The first
    // begins with a zero byte, which survives because names are built as std::string and stored
    // with a length byte.
    for (int first = 0; first < 256; first += 32) {
        std::string name;
        for (int c = first; c < first + 32; ++c)
            name += static_cast<char>(c);
        files.push_back({name, "PNTG", "MPNT", Counting(100, static_cast<std::uint8_t>(first)), {}});
    }
    const Bytes image = build::Mfs(files);
    const Reading reading = containers::ReadContainer(image);
    ExpectFilesAre(reading, files);
    // Shown the Linux way, '/' inside a name becomes ':'.
    EXPECT_EQ(containers::SlashPath({"a/b", "c:d"}), "a:b/c:d");
}

TEST(Mfs, ThousandsOfFiles)
{
    std::vector<build::File> files;
    // Sizes run from 100 to 399 bytes, so each file fits one 512-byte block.
    for (int k = 0; k < 3000; ++k)
        files.push_back({"Picture " + std::to_string(k), "PNTG", "MPNT", Counting(100 + k % 300, static_cast<std::uint8_t>(k)), {}});
    build::MfsLayout layout;
    // The layout must grow with the file count. The blocks start at sector 4 + 400, leaving 3596
    // of them for 3000 files.
    layout.sectors = 4000;
    layout.blockSize = 512;
    // Entries take 60 to 64 bytes and never cross a sector, so eight fit in each: 3000 files need
    // 375 of these 400 sectors.
    layout.directorySectors = 400;
    const Bytes image = build::Mfs(files, layout);
    const Reading reading = containers::ReadContainer(image);
    // The streamed front() is evaluated only if the check fails, so it is not reached on an empty
    // list.
    EXPECT_TRUE(reading.warnings.empty()) << reading.warnings.front();
    ExpectFilesAre(reading, files);
}

TEST(AppleSingle, BothVersionsReadWhole)
{
    const build::File file{"Harbour Town", "PNTG", "MPNT", Counting(3000, 9), Counting(40, 1)};
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const Bytes single = build::AppleSingle(file, false, version);
        const Reading reading = containers::ReadContainer(single);
        ASSERT_EQ(reading.layers.size(), 1u);
        EXPECT_EQ(reading.layers[0].format, version == 1 ? "AppleSingle v1" : "AppleSingle v2");
        // Version 1 stores the Mac dates unchanged. Version 2 counts from 2000, so created,
        // 2639932416, is stored as -389597184 and has to come back as the same Mac value.
        ExpectFilesAre(reading, {file});

        // The AppleDouble half of the same file gives all but the data fork.
        const Bytes sidecarBytes = build::AppleSingle(file, true, version);
        const auto sidecar = containers::ReadAppleDoubleSidecar(sidecarBytes);
        ASSERT_TRUE(sidecar.has_value());
        EXPECT_EQ(sidecar->type, "PNTG");
        EXPECT_EQ(sidecar->resource.Read(), file.resource);
        // The builder writes no data fork entry when isDouble is true, so the size has to stay
        // zero.
        EXPECT_EQ(sidecar->data.size, 0u);
        // An AppleSingle file is no sidecar.
        EXPECT_FALSE(containers::ReadAppleDoubleSidecar(single).has_value());
    }
}

TEST(Recognition, EachLayerByItsContentAlone)
{
    const Bytes mfs = build::Mfs(SomeFiles());
    const build::File image{"Old Disk.image", "dImg", "dCpy", build::DiskCopy(mfs, "Old Disk"), {}};
    const build::File picture{"Plain", "PNTG", "MPNT", Counting(2000, 3), {}};
    const std::string binhex = build::BinHex(image);
    // Formats are listed outermost first; an empty list means that no container may be recognised.
    const struct Row {
        const char *name;
        Bytes bytes;
        std::vector<std::string> formats;
    } rows[] = {
        {"MFS", mfs, {"MFS volume"}},
        {"Disk Copy", image.data, {"Disk Copy 4.2", "MFS volume"}},
        {"MacBinary of a disk image", build::MacBinary(image), {"MacBinary II", "Disk Copy 4.2", "MFS volume"}},
        {"BinHex of a disk image", Bytes(binhex.begin(), binhex.end()), {"BinHex 4.0", "Disk Copy 4.2", "MFS volume"}},
        {"AppleSingle of a disk image", build::AppleSingle(image, false, 2), {"AppleSingle v2", "Disk Copy 4.2", "MFS volume"}},
        // A wrapped picture is the picture readers' business.
        {"MacBinary of a picture", build::MacBinary(picture), {}},
        {"a bare document", Counting(2000, 0), {}},
        {"nothing", {}, {}},
        {"zeros", Bytes(819200, 0), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Reading reading = containers::ReadContainer(row.bytes);
        std::vector<std::string> formats;
        for (const auto &layer : reading.layers)
            formats.push_back(layer.format);
        EXPECT_EQ(formats, row.formats);
        // The emptiness test guards back(). However many wrappers lie around the volume, the files
        // reported are the innermost volume's.
        if (!row.formats.empty() && row.formats.back() == "MFS volume")
            ExpectFilesAre(reading, SomeFiles());
    }
    // A raw volume begins with zero bytes, as a bare document's version 0
    // would: the lenient reading takes it for none.
    EXPECT_EQ(DetectMacLayout(mfs.data(), mfs.size()), MacLayout::Unknown);
    // Long enough to reach past offset 1024, where a volume's signature stands.
    Bytes blank(2048, 0);
    EXPECT_EQ(DetectMacLayout(blank.data(), blank.size()), MacLayout::Bare);
    // Two bytes of HFS signature are enough to turn the same zeros from Bare to Unknown.
    blank[1024] = 'B', blank[1025] = 'D';
    EXPECT_EQ(DetectMacLayout(blank.data(), blank.size()), MacLayout::Unknown);
}

TEST(Sidecar, CandidatesBesideAndInMacosxAtEachLevel)
{
    // The order is part of the result: beside the file first, then __MACOSX from the deepest
    // folder up to the top. Two folders give four candidates, none gives two.
    EXPECT_EQ(containers::SidecarCandidates("a/b/pic"),
              (std::vector<std::string>{"a/b/._pic", "a/b/__MACOSX/._pic", "a/__MACOSX/b/._pic", "__MACOSX/a/b/._pic"}));
    EXPECT_EQ(containers::SidecarCandidates("pic"), (std::vector<std::string>{"._pic", "__MACOSX/._pic"}));
    // A name that already begins with "._" is a sidecar itself and gets no candidates.
    EXPECT_TRUE(containers::SidecarCandidates("a/._pic").empty());
}

}   // namespace

namespace {

// The MacBinary II header made for a file found inside reads back as the
// file it describes: name, codes, Finder flags, both forks' lengths, dates.
TEST(MacBinary, HeaderForAFileReadsBackAsIt)
{
    containers::MacFile file;
    // Only the last part can come back, as the header holds a name and no folders.
    file.path = {"Folder", "A picture:1"};
    file.type = "PNTG";
    file.creator = "MPNT";
    // Both bytes are nonzero, 0x21 and 0x40, so losing either half of the flags would show.
    file.finderFlags = 0x2140;
    file.created = 0x9D5A2C00;
    file.modified = 0x9D5A2C80;
    file.data.size = 300;
    file.resource.size = 50;
    Bytes bytes = containers::MacBinaryHeader(file);
    ASSERT_EQ(bytes.size(), 128u);
    // 300 bytes round up to 384 and 50 to 128. The header is kept in front, and the filler lets
    // both forks count as whole below.
    bytes.resize(128 + 384 + 128, 0x11);   // the forks, each padded to 128
    const std::optional<containers::Reading> read = containers::ReadMacBinary(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_TRUE(read->warnings.empty());
    EXPECT_EQ(read->layers.front().format, "MacBinary II");
    const containers::MacFile &back = read->files.front();
    EXPECT_EQ(back.path, std::vector<std::string>{"A picture:1"});
    EXPECT_EQ(back.type + back.creator, "PNTGMPNT");
    EXPECT_EQ(back.finderFlags, 0x2140);
    EXPECT_EQ(back.created, file.created);
    EXPECT_EQ(back.modified, file.modified);
    EXPECT_EQ(back.data.size, 300u);
    EXPECT_EQ(back.resource.size, 50u);
    EXPECT_TRUE(back.data.Whole() && back.resource.Whole());
    // Short codes are padded with blanks, as the Finder has them.
    file.type = "TX";
    file.creator.clear();
    const Bytes padded = containers::MacBinaryHeader(file);
    // Type and creator lie side by side at 65 and 69: "TX" gets two blanks, the empty creator
    // four.
    EXPECT_EQ(std::string(padded.begin() + 65, padded.begin() + 73), "TX      ");
}

}   // namespace
