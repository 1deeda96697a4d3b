// pelorin-convert run as users run it: on the samples, on the bad fixtures,
// and on pictures built here with known contents.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "info.h"
#include "support.h"

namespace {

using namespace tooltest;

std::vector<std::string> FilesIn(const char *folder)
{
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".mac")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string TestName(const std::string &path)
{
    std::string name = fs::path(path).stem().string();
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
}

Bytes PbmOf(const Bytes &topDownBits)
{
    std::string head = "P4\n576 720\n";
    return Cat(Bytes(head.begin(), head.end()), topDownBits);
}

// --- The samples convert to exactly what the picture library decodes. ---

class SampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleTest, PbmAndPngHoldTheDecodedPicture)
{
    Bytes decoded = DecodeWithLibrary(GetParam());
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kMacPictureBytes)) << "the library refuses the sample";
    ScratchDir dir;

    RunResult pbm = RunConverter({GetParam(), "-o", (dir / "out.pbm").string()}, dir.path());
    ASSERT_EQ(pbm.status, 0) << pbm.err;
    EXPECT_EQ(ReadBytes(dir / "out.pbm"), PbmOf(decoded));

    RunResult png = RunConverter({GetParam(), "-o", (dir / "out.png").string()}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    GreyPicture back = ReadPng(dir / "out.png");
    ASSERT_EQ(back.width, kMacPictureWidth);
    ASSERT_EQ(back.height, kMacPictureHeight);
    EXPECT_EQ(back.bitDepth, 1);
    EXPECT_TRUE(std::all_of(back.pels.begin(), back.pels.end(), [](unsigned char v) { return v == 0 || v == 255; }));
    EXPECT_EQ(BitsFromGrey(back), decoded);

    RunResult piped = RunConverter({"--format", "pbm", GetParam(), "-o", "-"}, dir.path());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), PbmOf(decoded));
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(FilesIn(SAMPLES_DIR)),
                         [](const auto &row) { return TestName(row.param); });

TEST(Samples, SeveralInputsGoIntoTheDirectoryNamedAfterEachInput)
{
    std::vector<std::string> samples = FilesIn(SAMPLES_DIR);
    ASSERT_FALSE(samples.empty());
    ScratchDir dir;
    std::vector<std::string> args = samples;
    args.insert(args.end(), {"-o", (dir / "").string(), "--format", "pbm"});
    RunResult run = RunConverter(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> expected;
    for (const std::string &sample : samples) {
        std::string name = fs::path(sample).stem().string() + ".pbm";
        expected.insert(name);
        EXPECT_EQ(ReadBytes(dir / name), PbmOf(DecodeWithLibrary(sample))) << name;
    }
    EXPECT_EQ(dir.Entries(), expected);
}

// --- Every bad fixture is refused, with nothing written. ---

class BadFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BadFixtureTest, IsRefusedAndLeavesNoOutput)
{
    ASSERT_TRUE(DecodeWithLibrary(GetParam()).empty()) << "the library accepts this fixture";
    ScratchDir dir;
    RunResult run = RunConverter({GetParam(), "-o", (dir / "out.png").string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(GetParam() + ": Invalid File: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(dir.Entries().empty());

    RunResult info = RunConverter({"--info", GetParam()}, dir.path());
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("Picture: does not decode: "), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(BadFixtures, BadFixtureTest, ::testing::ValuesIn(FilesIn(BAD_FIXTURES_DIR)),
                         [](const auto &row) { return TestName(row.param); });

// --- Exit statuses and messages, one case a row. ---

// Pictures of known faults, written into each case's folder.
void WriteCaseFiles(const ScratchDir &dir)
{
    Bytes header = Wrapper{}.Header();
    Bytes row(kMacLineBytes, 0x0F);
    Bytes good = header, overrun = header, cut = header, cutLiteral = header;
    for (int line = 0; line < kMacPictureHeight; ++line) {
        Bytes packed = LiteralLine(row.data());
        good = Cat(good, packed);
        if (line < 212)
            overrun = Cat(overrun, packed);
        if (line < 499)
            cut = Cat(cut, packed);
        cutLiteral = Cat(cutLiteral, packed);
    }
    // Line 213: 71 bytes, then a run of 2 that carries on past the 72nd.
    Bytes past{70};
    past.insert(past.end(), 71, 0xAA);
    past.insert(past.end(), {0xFF, 0x55});
    overrun = Cat(overrun, past);
    // Line 500: half a line, then the end of the file.
    cut = Cat(cut, Bytes{0xDB, 0x00});
    // The last line's literal loses its final byte.
    cutLiteral.pop_back();

    Wrapper text;
    text.type = "TEXT";
    WriteBytes(dir / "good.mac", good);
    WriteBytes(dir / "overrun.mac", overrun);
    WriteBytes(dir / "cut.mac", cut);
    WriteBytes(dir / "cut-literal.mac", cutLiteral);
    WriteBytes(dir / "text.mac", Cat(text.Header(), Bytes(good.begin() + kMacHeaderBytes, good.end())));
    WriteBytes(dir / "tiny.mac", Bytes(header.begin(), header.begin() + 100));
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "outdir");
    fs::create_symlink("outdir/linked.png", dir / "link.png");
}

struct ExitCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err;                     // the whole of standard error
    std::string outContains;             // a part of standard output
    std::set<std::string> newFiles;      // exactly the files the run adds
    std::string pipedInput = {};         // a case file given on standard input, through a pipe
};

const std::string kTryHelp = "Try 'pelorin-convert --help' for more information.\n";

const ExitCase kExitCases[] = {
    {"Converts", {"good.mac", "-o", "good.png"}, 0, "", "", {"good.png"}},
    {"ConvertsBesideTheInput", {"good.mac"}, 0, "", "", {"good.png"}},
    {"ConvertsIntoADirectory", {"good.mac", "-o", "outdir"}, 0, "", "", {"outdir/good.png"}},
    {"FormatFromTheExtension", {"good.mac", "-o", "x.PBM"}, 0, "", "", {"x.PBM"}},
    {"WritesThroughASymbolicLink", {"good.mac", "-o", "link.png"}, 0, "", "", {"outdir/linked.png"}},
    {"LineRunsPast", {"overrun.mac", "-o", "x.png"}, 1,
     "overrun.mac: Invalid File: line 213 runs past the end of the line\n", "", {}},
    {"DataEndsEarly", {"cut.mac", "-o", "x.png"}, 1, "cut.mac: Invalid File: the data ends early, in line 500\n",
     "", {}},
    {"LiteralCutInTheLastLine", {"cut-literal.mac", "-o", "x.png"}, 1,
     "cut-literal.mac: Invalid File: the data ends early, in line 720\n", "", {}},
    {"PatternsOfARefusedPicture", {"--patterns", "overrun.mac", "-o", "p.png"}, 1,
     "overrun.mac: Invalid File: line 213 runs past the end of the line\n", "", {}},
    {"ThumbnailOfARefusedPicture", {"--thumbnail", "128", "cut.mac", "-o", "t.png"}, 1,
     "cut.mac: Invalid File: the data ends early, in line 500\n", "", {}},
    {"WrongType", {"text.mac", "-o", "x.png"}, 1, "text.mac: Invalid File: file type \"TEXT\" is not \"PNTG\"\n", "",
     {}},
    {"ShorterThanTheHeader", {"tiny.mac", "-o", "x.png"}, 1,
     "tiny.mac: Invalid File: only 100 bytes, shorter than the 640-byte header\n", "", {}},
    {"Missing", {"missing.mac", "-o", "x.png"}, 1, "missing.mac: cannot open: No such file or directory\n", "", {}},
    {"Directory", {"sub", "-o", "x.png"}, 1, "sub: cannot read: Is a directory\n", "", {}},
    {"GoodOnesStillConvertBesideBadOnes", {"overrun.mac", "good.mac", "missing.mac", "-o", "outdir"}, 1,
     "overrun.mac: Invalid File: line 213 runs past the end of the line\n"
     "missing.mac: cannot open: No such file or directory\n",
     "", {"outdir/good.png"}},
    {"NeverOverwritesAnInput", {"good.mac", "--format", "png", "-o", "good.mac"}, 1,
     "good.mac: not written: it is one of the input files\n", "", {}},
    {"NeverOverwritesAnEarlierOutput", {"good.mac", "sub/../good.mac", "-o", "outdir"}, 1,
     "outdir/good.png: not written again: it is the output of an earlier input\n", "", {"outdir/good.png"}},
    {"UnwritableTarget", {"good.mac", "-o", "nowhere/x.png"}, 1,
     "nowhere/x.png: cannot write: No such file or directory\n", "", {}},
    {"InfoOfADamagedPicture", {"--info", "overrun.mac"}, 1, "",
     "Picture: does not decode: line 213 runs past the end of the line\n", {}},
    {"InfoOfAGoodPicture", {"--info", "good.mac"}, 0, "", "Picture: decodes, 576 x 720\n", {}},
    {"InfoOfAMissingFile", {"--info", "good.mac", "missing.mac"}, 1,
     "missing.mac: cannot open: No such file or directory\n", "File: good.mac\n", {}},
    {"ConvertsFromAPipe", {"/dev/stdin", "-o", "x.png"}, 0, "", "", {"x.png"}, "good.mac"},
    {"InfoFromAPipe", {"--info", "/dev/stdin"}, 0, "",
     "File: /dev/stdin\nName: Test\nType: \"PNTG\"\nCreator: \"MPNT\"\n", {}, "good.mac"},
    {"RefusedFromAPipe", {"/dev/stdin", "-o", "x.png"}, 1,
     "/dev/stdin: Invalid File: line 213 runs past the end of the line\n", "", {}, "overrun.mac"},
    {"ShortFromAPipe", {"/dev/stdin", "-o", "x.png"}, 1,
     "/dev/stdin: Invalid File: only 100 bytes, shorter than the 640-byte header\n", "", {}, "tiny.mac"},
    {"Help", {"--help"}, 0, "", "Usage: pelorin-convert [OPTION]... FILE...\n", {}},
    {"Version", {"--version"}, 0, "", "pelorin-convert (Pelorin) " PELORIN_VERSION "\n", {}},
    {"NoInput", {}, 2, "pelorin-convert: no input file\n" + kTryHelp, "", {}},
    {"UnknownOption", {"--bogus", "good.mac"}, 2, "pelorin-convert: unknown option '--bogus'\n" + kTryHelp, "", {}},
    {"UnknownShortOption", {"-z", "good.mac"}, 2, "pelorin-convert: unknown option '-z'\n" + kTryHelp, "", {}},
    {"ValueForAnOptionWithout", {"--info=x", "good.mac"}, 2,
     "pelorin-convert: option '--info' takes no value\n" + kTryHelp, "", {}},
    {"ValueForAShortenedOptionWithout", {"--he=x"}, 2, "pelorin-convert: option '--he' takes no value\n" + kTryHelp,
     "", {}},
    {"UnknownFormat", {"--format", "gif", "good.mac"}, 2,
     "pelorin-convert: unknown format 'gif' (png or pbm)\n" + kTryHelp, "", {}},
    {"FormatNotInTheName", {"good.mac", "-o", "x.gif"}, 2,
     "pelorin-convert: cannot tell the format of 'x.gif' from its name; use --format png or --format pbm\n" +
         kTryHelp,
     "", {}},
    {"BadThumbnailSize", {"--thumbnail", "0", "good.mac"}, 2,
     "pelorin-convert: bad thumbnail size '0' (a whole number of pels, 1 to 65535)\n" + kTryHelp, "", {}},
    {"MissingOptionValue", {"good.mac", "-o"}, 2, "pelorin-convert: option '-o' needs a value\n" + kTryHelp, "", {}},
    {"SeveralInputsToOneFile", {"good.mac", "overrun.mac", "-o", "x.png"}, 2,
     "pelorin-convert: with several input files, -o must name a directory\n" + kTryHelp, "", {}},
    {"SeveralInputsToStandardOutput", {"good.mac", "good.mac", "-o", "-"}, 2,
     "pelorin-convert: -o - takes a single input file\n" + kTryHelp, "", {}},
    {"NoSuchDirectory", {"good.mac", "-o", "absent/"}, 2, "pelorin-convert: absent/: no such directory\n" + kTryHelp,
     "", {}},
    {"TwoModes", {"--info", "--patterns", "good.mac"}, 2,
     "pelorin-convert: --info, --patterns and --thumbnail go one at a time\n" + kTryHelp, "", {}},
    {"InfoWithOutput", {"--info", "good.mac", "-o", "x.txt"}, 2,
     "pelorin-convert: --info writes to standard output and takes neither -o nor --format\n" + kTryHelp, "", {}},
    {"PbmThumbnail", {"--thumbnail", "64", "--format", "pbm", "good.mac"}, 2,
     "pelorin-convert: a thumbnail is always a PNG\n" + kTryHelp, "", {}},
};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, StatusMessagesAndFiles)
{
    const ExitCase &c = GetParam();
    ScratchDir dir;
    WriteCaseFiles(dir);
    std::set<std::string> before = dir.Entries();
    Bytes goodBefore = ReadBytes(dir / "good.mac");

    RunResult run = RunConverter(c.args, dir.path(), c.pipedInput.empty() ? fs::path() : dir / c.pipedInput);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out;

    std::set<std::string> added;
    for (const std::string &entry : dir.Entries())
        if (!before.contains(entry))
            added.insert(entry);
    EXPECT_EQ(added, c.newFiles);
    EXPECT_EQ(ReadBytes(dir / "good.mac"), goodBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Output, IntoAPipeWritesIntoItRatherThanReplacingIt)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Open for reading first, so that the converter's open does not wait;
    // the picture fits in the pipe's buffer.
    int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunResult run = RunConverter({"good.mac", "--format", "pbm", "-o", "pipe"}, dir.path());
    Bytes received;
    unsigned char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.insert(received.end(), buffer, buffer + n);
    ::close(reader);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, PbmOf(DecodeWithLibrary(dir / "good.mac")));
    EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
}

// --- --info on a wrapper whose every field is known. ---

TEST(Info, ShowsTheWrapperFields)
{
    Wrapper wrapper;
    // "Crème brûlée • «π»" in Mac OS Roman.
    wrapper.name = {'C', 'r', 0x8F, 'm', 'e', ' ', 'b', 'r', 0x9E, 'l', 0x8E, 'e', ' ', 0xA5, ' ', 0xC7, 0xB9, 0xC8};
    wrapper.creator = "MPNT";
    wrapper.dataFork = 0x00012345;
    wrapper.resourceFork = 0x89ABCDEF;
    wrapper.created = 2624677567;    // 1987-03-04 05:06:07
    wrapper.modified = 3034713599;   // 2000-02-29 23:59:59
    wrapper.version = 3;
    ScratchDir dir;
    // Each line a run of 72: 0xB9 then the value.
    Bytes body;
    for (int line = 0; line < kMacPictureHeight; ++line)
        body.insert(body.end(), {0xB9, 0x00});
    WriteBytes(dir / "pic.mac", Cat(wrapper.Header(), body));

    Wrapper odd;
    odd.name = {'a', 0x1B, '[', '3', '1', 'm', 'b'};
    odd.nameLengthByte = 70;
    odd.type = "PNT ";
    WriteBytes(dir / "odd.mac", Cat(odd.Header(), body));

    RunResult run = RunConverter({"--info", "pic.mac", "odd.mac"}, dir.path());
    EXPECT_EQ(run.status, 1);   // odd.mac is no picture
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "File: pic.mac\n"
                       "Name: Crème brûlée • «π»\n"
                       "Type: \"PNTG\"\n"
                       "Creator: \"MPNT\"\n"
                       "Data fork: 74565 bytes\n"
                       "Resource fork: 2309737967 bytes\n"
                       "Created: 1987-03-04T05:06:07\n"
                       "Modified: 2000-02-29T23:59:59\n"
                       "MacPaint version: 3\n"
                       "Picture: decodes, 576 x 720\n"
                       "\n"
                       "File: odd.mac\n"
                       "Name: a\\x1B[31mb (length byte 70, more than 63)\n"
                       "Type: \"PNT \"\n"
                       "Creator: \"MPNT\"\n"
                       "Data fork: 0 bytes\n"
                       "Resource fork: 0 bytes\n"
                       "Created: 1904-01-01T00:00:00\n"
                       "Modified: 1904-01-01T00:00:00\n"
                       "MacPaint version: 2\n"
                       "Picture: does not decode: file type \"PNT \" is not \"PNTG\"\n");
}

struct DateCase {
    std::uint32_t seconds;
    const char *text;
};

class MacDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(MacDateTest, IsIso8601)
{
    EXPECT_EQ(MacDateToIso8601(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Dates, MacDateTest,
                         ::testing::Values(DateCase{0, "1904-01-01T00:00:00"},
                                           DateCase{5097600, "1904-02-29T00:00:00"},   // the epoch's leap day
                                           DateCase{2583691264u, "1985-11-14T20:01:04"},
                                           DateCase{0xFFFFFFFFu, "2040-02-06T06:28:15"}));

// --- --patterns: the boxes where the Patterns dialog puts them. ---

TEST(Patterns, BoxesOutlinesAndTilesInTheirPlaces)
{
    Wrapper wrapper;
    std::fill_n(wrapper.patterns[1], 8, 0xFF);                  // solid black
    for (int j = 0; j < 8; ++j)
        wrapper.patterns[2][j] = static_cast<unsigned char>(1 << j);   // byte j: bit 7 - j from the left
    wrapper.patterns[37][0] = 0x80;
    Bytes body;
    for (int line = 0; line < kMacPictureHeight; ++line)
        body.insert(body.end(), {0xB9, 0x00});
    ScratchDir dir;
    WriteBytes(dir / "p.mac", Cat(wrapper.Header(), body));

    RunResult run = RunConverter({"--patterns", "p.mac", "-o", "p.png"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    GreyPicture image = ReadPng(dir / "p.png");
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 144);
    // Dialog coordinates run upward from the lower-left corner.
    auto black = [&](int x, int y) { return image.At(x, 143 - y) == 0; };

    EXPECT_TRUE(black(8, 32));     // pattern 0's lower-left corner
    EXPECT_TRUE(black(40, 50));    // the line between patterns 0 and 2
    EXPECT_TRUE(black(24, 64));    // the line between patterns 0 and 1
    EXPECT_FALSE(black(20, 40));   // pattern 0 is empty inside
    EXPECT_FALSE(black(39, 63));
    EXPECT_TRUE(black(20, 80));    // pattern 1 is solid
    EXPECT_TRUE(black(9, 95));
    // Pattern 2, lower box of column 1: row y shows byte y mod 8, so byte 0
    // is the bottom row of each tile.
    EXPECT_TRUE(black(47, 40));    // y mod 8 = 0: byte 0 = 0x01, x mod 8 = 7
    EXPECT_FALSE(black(46, 40));
    EXPECT_TRUE(black(46, 41));    // byte 1 = 0x02
    EXPECT_FALSE(black(47, 41));
    EXPECT_TRUE(black(64, 47));    // byte 7 = 0x80, x mod 8 = 0
    // Pattern 37, upper box of the 19th column, right edge at x = 616.
    EXPECT_TRUE(black(592, 88));   // byte 0, x mod 8 = 0
    EXPECT_FALSE(black(593, 88));
    EXPECT_FALSE(black(592, 89));
    EXPECT_TRUE(black(616, 80));
    EXPECT_TRUE(black(600, 96));   // top edge
    EXPECT_FALSE(black(617, 80));
    EXPECT_FALSE(black(600, 97));
    // Outside the boxes, the dialog's background.
    EXPECT_FALSE(black(4, 4));
    EXPECT_FALSE(black(7, 50));
    EXPECT_FALSE(black(630, 140));
    EXPECT_FALSE(black(20, 31));
}

// --- --thumbnail: scaled to fit, averaged to grey. ---

struct ThumbnailCase {
    std::string size;
    int width, height;
};

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailTest, FitsAndAveragesToGrey)
{
    // Top half black, bottom half a one-pel chequerboard.
    Bytes rows(kMacPictureBytes);
    for (int y = 0; y < kMacPictureHeight; ++y)
        std::fill_n(&rows[static_cast<std::size_t>(y) * kMacLineBytes], kMacLineBytes,
                    y < 360 ? 0xFF : (y % 2 ? 0xAA : 0x55));
    ScratchDir dir;
    WriteBytes(dir / "t.mac", Cat(Wrapper{}.Header(), PackPicture(rows)));

    // The desktop names the output as it likes; it is a PNG regardless.
    RunResult run = RunConverter({"--thumbnail", GetParam().size, "t.mac", "-o", "thumb.tmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    GreyPicture thumb = ReadPng(dir / "thumb.tmp");
    ASSERT_EQ(thumb.width, GetParam().width);
    ASSERT_EQ(thumb.height, GetParam().height);
    EXPECT_EQ(thumb.bitDepth, 8);
    int half = thumb.height / 2;
    for (int y = 0; y < thumb.height; ++y) {
        for (int x = 0; x < thumb.width; ++x) {
            if (y < half)
                ASSERT_EQ(thumb.At(x, y), 0) << x << "," << y;
            else
                ASSERT_NEAR(thumb.At(x, y), 128, thumb.width == kMacPictureWidth ? 128 : 30) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailTest,
                         ::testing::Values(ThumbnailCase{"128", 102, 128}, ThumbnailCase{"256", 205, 256},
                                           ThumbnailCase{"100", 80, 100}, ThumbnailCase{"1000", 576, 720}),
                         [](const auto &row) { return "Size" + row.param.size; });

}   // namespace
