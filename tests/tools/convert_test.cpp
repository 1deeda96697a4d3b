// pelorin-convert run as users run it: on the samples, on the bad fixtures,
// and on pictures built here with known contents.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "escape.h"
#include "folders.h"
#include "lenient.h"
#include "lenient_cases.h"
#include "macwriter.h"
#include "reference.h"
#include "sinks/info.h"
#include "support.h"

namespace {

using namespace tooltest;

// Lists the .mac files lying directly in folder, matching the extension in lower case and leaving
// subfolders alone. The returned paths keep folder as their prefix. The library reads them from
// the test's own working directory and the converter from a scratch folder, so folder has to be an
// absolute path for both to find the same file. A folder that does not exist makes
// directory_iterator throw.
std::vector<std::string> FilesIn(const char *folder)
{
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".mac")
            files.push_back(entry.path().string());
    // directory_iterator hands out entries in no set order. Sorting gives the parameterized tests,
    // and the inputs of the runs that take whole folders, the same order on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Makes the parameter part of a test's name out of a file's stem. GoogleTest accepts just letters,
// digits and underscores there, so "cut-literal.mac" becomes "cut_literal". Names must also be
// unique within a suite: two files whose stems differ in punctuation alone, such as a-b and a_b,
// would collide.
std::string TestName(const std::string &path)
{
    std::string name = fs::path(path).stem().string();
    // isalnum is undefined for negative values other than EOF, and char may be signed, so a byte
    // of a non-ASCII name has to pass through unsigned char first.
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
}

// Builds the exact file expected of the converter for a picture. In raw PBM a set bit is black and
// rows run from the top down, 72 bytes for 576 pels, which is how the decoded bits already lie, so
// nothing is inverted or padded. The result is 11 bytes of header and 51840 of picture, 51851 in
// all.
Bytes PbmOf(const Bytes &topDownBits)
{
    std::string head = "P4\n576 720\n";
    return Cat(Bytes(head.begin(), head.end()), topDownBits);
}

// --- The samples convert to exactly what the picture library decodes. ---

class SampleTest : public ::testing::TestWithParam<std::string> {};

// Holds the converter to the library's decoding of one sample by three routes: a PBM file, a PNG
// file read back, and PBM on standard output. The format comes from the extension in the first two
// and from --format in the third.
TEST_P(SampleTest, PbmAndPngHoldTheDecodedPicture)
{
    Bytes decoded = DecodeWithLibrary(GetParam());
    // A refused file comes back from DecodeWithLibrary as an empty picture, so the size is settled
    // first. Without this the comparisons below would be made against nothing.
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kMacPictureBytes)) << "the library refuses the sample";
    ScratchDir dir;

    RunResult pbm = RunConverter({GetParam(), "-o", (dir / "out.pbm").string()}, dir.path());
    ASSERT_EQ(pbm.status, 0) << pbm.err;
    // The whole file is compared, header included, so a stray byte before or after the picture
    // fails too.
    EXPECT_EQ(ReadBytes(dir / "out.pbm"), PbmOf(decoded));

    RunResult png = RunConverter({GetParam(), "-o", (dir / "out.png").string()}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    // PNG files with different compression can hold the same picture, so the file is decoded and
    // its pels compared, not its bytes.
    GreyPicture back = ReadPng(dir / "out.png");
    // BitsFromGrey below is meant for a picture of full size, so wrong dimensions end the test
    // here.
    ASSERT_EQ(back.width, kMacPictureWidth);
    ASSERT_EQ(back.height, kMacPictureHeight);
    EXPECT_EQ(back.bitDepth, 1);
    // Checked before packing back to bits, because a middle grey would otherwise be turned into
    // black or white and go unnoticed.
    EXPECT_TRUE(std::all_of(back.pels.begin(), back.pels.end(), [](unsigned char v) { return v == 0 || v == 255; }));
    EXPECT_EQ(BitsFromGrey(back), decoded);

    // A dash has no extension to tell the format from, hence --format. The output must be the
    // picture alone: a message mixed into standard output would break the equality.
    RunResult piped = RunConverter({"--format", "pbm", GetParam(), "-o", "-"}, dir.path());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), PbmOf(decoded));
}

// One test for each sample file found when the tests are registered, so a sample added to the
// folder is covered with no change here.
INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, ::testing::ValuesIn(FilesIn(SAMPLES_DIR)),
                         [](const auto &row) { return TestName(row.param); });

// Converts all samples in one run. Checking the folder's full contents as well as each picture
// shows that no output is missing and that nothing else, such as a temporary file, is left behind.
TEST(Samples, SeveralInputsGoIntoTheDirectoryNamedAfterEachInput)
{
    std::vector<std::string> samples = FilesIn(SAMPLES_DIR);
    ASSERT_FALSE(samples.empty());
    ScratchDir dir;
    std::vector<std::string> args = samples;
    // Appending an empty path leaves a trailing slash, which marks the target as a directory. The
    // options come after the file names here, so this also relies on options being accepted in any
    // position.
    args.insert(args.end(), {"-o", (dir / "").string(), "--format", "pbm"});
    RunResult run = RunConverter(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A set, since Entries is compared as one. Samples must have distinct stems, or two of them
    // would share one output name.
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

// First confirms that the library refuses the fixture, then that the converter does so too, both
// when converting and when describing. A fixture the library accepts is a mistake in the fixture
// and stops the test before the converter runs.
TEST_P(BadFixtureTest, IsRefusedAndLeavesNoOutput)
{
    ASSERT_TRUE(DecodeWithLibrary(GetParam()).empty()) << "the library accepts this fixture";
    ScratchDir dir;
    RunResult run = RunConverter({GetParam(), "-o", (dir / "out.png").string()}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("pelorin-convert: " + GetParam() + ": Invalid File: ")) << run.err;
    // Exactly one newline means one message for one fault, with no second complaint following the
    // first.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(dir.Entries().empty());

    // With --info the reason is part of the description, so it is looked for on standard output;
    // the status still tells a script that the picture did not decode.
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
    // Four files grow side by side from the same header: a whole picture, one with a line too
    // long, one that stops midway and one short of its final byte.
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
    // The count byte 70 already in past announces 71 literal bytes, one more than its own value,
    // which leaves room for a single byte in the line.
    past.insert(past.end(), 71, 0xAA);
    past.insert(past.end(), {0xFF, 0x55});
    overrun = Cat(overrun, past);
    // Line 500: half a line, then the end of the file.
    cut = Cat(cut, Bytes{0xDB, 0x00});
    // The last line's literal loses its final byte.
    cutLiteral.pop_back();

    // A sound wrapper and a sound picture under another file type, so that the type alone causes
    // the refusal.
    Wrapper text;
    text.type = "TEXT";
    WriteBytes(dir / "good.mac", good);
    WriteBytes(dir / "overrun.mac", overrun);
    WriteBytes(dir / "cut.mac", cut);
    WriteBytes(dir / "cut-literal.mac", cutLiteral);
    // The header is 640 bytes, so what follows it in good is the packed picture alone, ready to go
    // behind another header.
    WriteBytes(dir / "text.mac", Cat(text.Header(), Bytes(good.begin() + kMacHeaderBytes, good.end())));
    WriteBytes(dir / "tiny.mac", Bytes(header.begin(), header.begin() + 100));
    // The same picture with no wrapper: its MacPaint header at byte 0.
    WriteBytes(dir / "bare.mac", Bytes(good.begin() + kMacBinaryHeaderBytes, good.end()));
    // The first two lines as one stream: a run of 100 and a run of 44.
    Bytes cross = Cat(header, Bytes{257 - 100, 0x0F, 257 - 44, 0x0F});
    for (int line = 2; line < kMacPictureHeight; ++line)
        cross = Cat(cross, LiteralLine(row.data()));
    WriteBytes(dir / "cross.mac", cross);
    // The most bytes the strict reading ever takes: every line of one-byte
    // literals, and the last one's final packet a literal of 128.
    Bytes longest = header;
    // A literal of one byte costs two bytes in the file, the dearest way to pack. So 719 lines
    // take 144 bytes each. The last line gets 71 such literals, 142 bytes, and is left one byte
    // short.
    for (int line = 0; line < kMacPictureHeight; ++line)
        for (int k = 0; k < (line + 1 < kMacPictureHeight ? kMacLineBytes : 71); ++k)
            longest.insert(longest.end(), {0, 0x0F});
    longest.push_back(127);
    longest.insert(longest.end(), 128, 0xF0);
    WriteBytes(dir / "longest.mac", longest);
    const Bytes body(good.begin() + kMacHeaderBytes, good.end());
    // The same good picture behind five headers. They decode alike, so the --info cases that use
    // them differ in the wrapper part alone.
    Wrapper second, third, damaged, odd, zeroInName;
    zeroInName.name = {'T', 'e', 0, 's', 't'};   // the length byte says 5
    WriteBytes(dir / "zero-in-name.mac", Cat(zeroInName.Header(), body));
    second.macBinary = 2;
    third.macBinary = 3;
    damaged.macBinary = 2;
    damaged.damagedCrc = true;
    odd.nameLengthByte = 0;   // no MacBinary header, but typed "PNTG" where one has it
    WriteBytes(dir / "mb2.mac", Cat(second.Header(), body));
    WriteBytes(dir / "mb3.mac", Cat(third.Header(), body));
    WriteBytes(dir / "badcrc.mac", Cat(damaged.Header(), body));
    WriteBytes(dir / "odd.mac", Cat(odd.Header(), body));
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "outdir");
    // A relative link target is resolved from the link's own folder. The target does not exist
    // yet, so a run that writes through the link creates outdir/linked.png, while one that
    // replaced the link would leave that file absent.
    fs::create_symlink("outdir/linked.png", dir / "link.png");
}

// One row is one run of the converter in a folder freshly filled by WriteCaseFiles. File names in
// args, err and newFiles are relative to that folder.
struct ExitCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    // Compared in full, so an empty string demands silence.
    std::string err;                     // the whole of standard error
    // Searched for, not compared. An empty string is found in anything, so rows that leave it
    // empty check nothing about standard output.
    std::string outContains;             // a part of standard output
    // Paths below the case's folder. An empty set demands that the run leave no file at all, which
    // is how a refused input is shown to produce no half-written output.
    std::set<std::string> newFiles;      // exactly the files the run adds
    // Has a default so that rows that need no input can end early.
    std::string pipedInput = {};         // a case file given on standard input, through a pipe
};

// This string and the next must stay above kExitCases. Objects in one source file are initialized
// in order of definition, and the table joins both into its messages while it is being built.
const std::string kTryHelp = "Try 'pelorin-convert --help' for more information.\n";
// Shared by the rows that read bare.mac leniently and succeed, since converting, thumbnails and
// patterns must all give the same warning.
const std::string kBareWarning =
    "pelorin-convert: bare.mac: warning: no MacBinary header; read as a bare MacPaint document\n";

// To add a case, give it a name of letters and digits not yet taken, as it becomes the test's
// name. Statuses follow one pattern: 0 when all went well, 1 when an input was refused or an
// output not written, 2 when the command line itself is wrong. Status 2 goes with the closing hint
// of kTryHelp. A mixed run still converts its good inputs and returns 1.
const ExitCase kExitCases[] = {
    {"Converts", {"good.mac", "-o", "good.png"}, 0, "", "", {"good.png"}},
    {"ConvertsBesideTheInput", {"good.mac"}, 0, "", "", {"good.png"}},
    {"ConvertsIntoADirectory", {"good.mac", "-o", "outdir"}, 0, "", "", {"outdir/good.png"}},
    {"FormatFromTheExtension", {"good.mac", "-o", "x.PBM"}, 0, "", "", {"x.PBM"}},
    {"WritesThroughASymbolicLink", {"good.mac", "-o", "link.png"}, 0, "", "", {"outdir/linked.png"}},
    {"LineRunsPast", {"overrun.mac", "-o", "x.png"}, 1,
     "pelorin-convert: overrun.mac: Invalid File: line 213 runs past the end of the line (--lenient reads it)\n", "", {}},
    {"DataEndsEarly", {"cut.mac", "-o", "x.png"}, 1, "pelorin-convert: cut.mac: Invalid File: the data ends early, in line 500 (--lenient reads it)\n",
     "", {}},
    {"LiteralCutInTheLastLine", {"cut-literal.mac", "-o", "x.png"}, 1,
     "pelorin-convert: cut-literal.mac: Invalid File: the data ends early, in line 720 (--lenient reads it)\n", "", {}},
    {"PatternsOfARefusedPicture", {"--patterns", "overrun.mac", "-o", "p.png"}, 1,
     "pelorin-convert: overrun.mac: Invalid File: line 213 runs past the end of the line (--lenient reads it)\n", "", {}},
    {"ThumbnailOfARefusedPicture", {"--thumbnail", "128", "cut.mac", "-o", "t.png"}, 1,
     "pelorin-convert: cut.mac: Invalid File: the data ends early, in line 500 (--lenient reads it)\n", "", {}},
    {"WrongType", {"text.mac", "-o", "x.png"}, 1, "pelorin-convert: text.mac: Invalid File: file type \"TEXT\" is not \"PNTG\"\n", "",
     {}},
    {"ShorterThanTheHeader", {"tiny.mac", "-o", "x.png"}, 1,
     "pelorin-convert: tiny.mac: Invalid File: only 100 bytes, shorter than the 640-byte header\n", "", {}},
    {"Missing", {"missing.mac", "-o", "x.png"}, 1, "pelorin-convert: missing.mac: cannot open: No such file or directory\n", "", {}},
    {"Directory", {"sub", "-o", "x.png"}, 1, "pelorin-convert: sub: cannot read: Is a directory\n", "", {}},
    {"GoodOnesStillConvertBesideBadOnes", {"overrun.mac", "good.mac", "missing.mac", "-o", "outdir"}, 1,
     "pelorin-convert: overrun.mac: Invalid File: line 213 runs past the end of the line (--lenient reads it)\n"
     "pelorin-convert: missing.mac: cannot open: No such file or directory\n",
     "", {"outdir/good.png"}},
    {"NeverOverwritesAnInput", {"good.mac", "--format", "png", "-o", "good.mac"}, 1,
     "pelorin-convert: good.mac: not written: it is one of the input files\n", "", {}},
    {"NeverOverwritesAnEarlierOutput", {"good.mac", "sub/../good.mac", "-o", "outdir"}, 1,
     "pelorin-convert: outdir/good.png: not written again: it is the output of an earlier input\n", "", {"outdir/good.png"}},
    {"UnwritableTarget", {"good.mac", "-o", "nowhere/x.png"}, 1,
     "pelorin-convert: nowhere/x.png: cannot write: No such file or directory\n", "", {}},
    {"InfoOfADamagedPicture", {"--info", "overrun.mac"}, 1, "",
     "Picture: does not decode: line 213 runs past the end of the line\nLenient reading: decodes, 576 x 720\n"
     "Repaired: packed runs cross line ends on 1 line; read as one stream\n"
     "Repaired: the data ends early, in line 214; the picture is white from there on\n",
     {}},
    {"InfoOfAGoodPicture", {"--info", "good.mac"}, 0, "", "Picture: decodes, 576 x 720\n", {}},
    {"InfoOfAMissingFile", {"--info", "good.mac", "missing.mac"}, 1,
     "pelorin-convert: missing.mac: cannot open: No such file or directory\n", "File: good.mac\n", {}},
    {"ConvertsFromAPipe", {"/dev/stdin", "-o", "x.png"}, 0, "", "", {"x.png"}, "good.mac"},
    {"InfoFromAPipe", {"--info", "/dev/stdin"}, 0, "",
     "File: /dev/stdin\nWrapper: MacBinary I\nName: Test\nType: \"PNTG\"\nCreator: \"MPNT\"\n", {}, "good.mac"},
    {"RefusedFromAPipe", {"/dev/stdin", "-o", "x.png"}, 1,
     "pelorin-convert: /dev/stdin: Invalid File: line 213 runs past the end of the line (--lenient reads it)\n", "", {}, "overrun.mac"},
    {"ShortFromAPipe", {"/dev/stdin", "-o", "x.png"}, 1,
     "pelorin-convert: /dev/stdin: Invalid File: only 100 bytes, shorter than the 640-byte header\n", "", {}, "tiny.mac"},
    {"Help", {"--help"}, 0, "", "Usage: pelorin-convert [OPTION]... [FILE]...\n", {}},
    {"HelpTellsInfosExitStatus", {"--help"}, 0, "",
     "with --info, 0 when every file\ndecodes strictly (with --lenient, leniently) and 1 when any does not", {}},
    {"Version", {"--version"}, 0, "", "pelorin-convert (Pelorin) " PELORIN_VERSION "\n", {}},
    // With no input file, standard input is read unless it is a terminal
    // (for which see Terminal below); here it is /dev/null.
    {"NoInputReadsStandardInput", {}, 1,
     "pelorin-convert: standard input: Invalid File: only 0 bytes, shorter than the 640-byte header\n", "", {}},
    {"NoInputFileFromAPipe", {"--format", "pbm"}, 0, "", "P4\n576 720\n", {}, "good.mac"},
    {"NoInputFileIntoAFile", {"-o", "x.png"}, 0, "", "", {"x.png"}, "good.mac"},
    {"NoInputFileDescribed", {"--info"}, 0, "", "File: -\nWrapper: MacBinary I\n", {}, "good.mac"},
    {"UnknownOption", {"--bogus", "good.mac"}, 2, "pelorin-convert: unknown option '--bogus'\n" + kTryHelp, "", {}},
    {"UnknownShortOption", {"-z", "good.mac"}, 2, "pelorin-convert: unknown option '-z'\n" + kTryHelp, "", {}},
    {"ValueForAnOptionWithout", {"--info=x", "good.mac"}, 2,
     "pelorin-convert: option '--info' takes no value\n" + kTryHelp, "", {}},
    {"ValueForAShortenedOptionWithout", {"--he=x"}, 2, "pelorin-convert: option '--he' takes no value\n" + kTryHelp,
     "", {}},
    {"UnknownFormat", {"--format", "gif", "good.mac"}, 2,
     "pelorin-convert: unknown format 'gif' (png, pbm or macpaint)\n" + kTryHelp, "", {}},
    {"FormatNotInTheName", {"good.mac", "-o", "x.gif"}, 2,
     "pelorin-convert: cannot tell the format of 'x.gif' from its name; use --format png, pbm or macpaint\n" +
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
     "pelorin-convert: --info, --list, --patterns and --thumbnail go one at a time\n" + kTryHelp, "", {}},
    {"InfoWithOutput", {"--info", "good.mac", "-o", "x.txt"}, 2,
     "pelorin-convert: --info writes to standard output and takes neither -o nor --format\n" + kTryHelp, "", {}},
    {"PbmThumbnail", {"--thumbnail", "64", "--format", "pbm", "good.mac"}, 2,
     "pelorin-convert: a thumbnail is always a PNG\n" + kTryHelp, "", {}},
    {"LongestLastLineStillTraced", {"longest.mac", "-o", "x.png"}, 1,
     "pelorin-convert: longest.mac: Invalid File: line 720 runs past the end of the line (--lenient reads it)\n", "",
     {}},
    // Reading leniently: each repair one warning, exit 0 once written.
    {"LenientReadsABareDocument", {"--lenient", "bare.mac", "-o", "x.pbm"}, 0, kBareWarning, "", {"x.pbm"}},
    {"BareDocumentRefusedByDefault", {"bare.mac", "-o", "x.png"}, 1,
     "pelorin-convert: bare.mac: Invalid File: file type \"\\x00\\x00\\x00\\x00\" is not \"PNTG\" (--lenient reads it)\n",
     "", {}},
    {"LenientReadsRunsAcrossLineEnds", {"--lenient", "cross.mac", "-o", "x.png"}, 0,
     "pelorin-convert: cross.mac: warning: packed runs cross line ends on 1 line; read as one stream\n", "",
     {"x.png"}},
    {"RunsAcrossLineEndsRefusedByDefault", {"cross.mac", "-o", "x.png"}, 1,
     "pelorin-convert: cross.mac: Invalid File: line 1 runs past the end of the line (--lenient reads it)\n", "",
     {}},
    {"LenientFillsWhatIsMissingWithWhite", {"--lenient", "cut.mac", "-o", "x.png"}, 0,
     "pelorin-convert: cut.mac: warning: the data ends early, in line 500; the picture is white from there on\n",
     "", {"x.png"}},
    {"LenientQuiet", {"--lenient", "-q", "cut.mac", "bare.mac", "-o", "outdir"}, 0, "", "",
     {"outdir/cut.png", "outdir/bare.png"}},
    {"LenientGoodFileHasNothingToSay", {"--lenient", "good.mac", "-o", "x.png"}, 0, "", "", {"x.png"}},
    {"LenientStillRefusesOtherTypes", {"--lenient", "text.mac", "-o", "x.png"}, 1,
     "pelorin-convert: text.mac: Invalid File: file type \"TEXT\" is not \"PNTG\"; not a bare MacPaint document "
     "either\n",
     "", {}},
    {"LenientStillRefusesAShortFile", {"--lenient", "tiny.mac", "-o", "x.png"}, 1,
     "pelorin-convert: tiny.mac: Invalid File: only 100 bytes, shorter than the 640-byte header\n",
     "", {}},
    {"LenientThumbnail", {"--lenient", "--thumbnail", "64", "bare.mac", "-o", "t.png"}, 0, kBareWarning, "",
     {"t.png"}},
    {"LenientPatterns", {"--lenient", "--patterns", "bare.mac", "-o", "p.png"}, 0, kBareWarning, "", {"p.png"}},
    {"LenientFromStandardInput", {"--lenient", "-", "-o", "x.png"}, 0,
     "pelorin-convert: standard input: warning: no MacBinary header; read as a bare MacPaint document\n", "",
     {"x.png"}, "bare.mac"},
    // --info: the wrapper, its fields only when there is one, both readings.
    {"InfoOfABareDocument", {"--info", "bare.mac"}, 1, "",
     "File: bare.mac\nWrapper: none: a bare MacPaint document\nMacPaint version: 2\n"
     "Picture: does not decode: file type \"\\x00\\x00\\x00\\x00\" is not \"PNTG\"\n"
     "Lenient reading: decodes, 576 x 720\nRepaired: no MacBinary header; read as a bare MacPaint document\n",
     {}},
    {"InfoLenientOfABareDocument", {"--info", "--lenient", "bare.mac"}, 0, "",
     "Lenient reading: decodes, 576 x 720\n", {}},
    {"InfoMacBinaryI", {"--info", "good.mac"}, 0, "", "File: good.mac\nWrapper: MacBinary I\nName: Test\n", {}},
    {"InfoMacBinaryII", {"--info", "mb2.mac"}, 0, "", "Wrapper: MacBinary II\nName: Test\n", {}},
    {"InfoNameCutAtAZeroByte", {"--info", "zero-in-name.mac"}, 0, "", "Wrapper: MacBinary I\nName: Te\nType: ", {}},
    {"InfoMacBinaryIII", {"--info", "mb3.mac"}, 0, "", "Wrapper: MacBinary III\nName: Test\n", {}},
    {"InfoCrcThatMatches", {"--info", "mb2.mac"}, 0, "", ", matches\nMacPaint version: 2\n", {}},
    {"InfoCrcThatDoesNotMatch", {"--info", "badcrc.mac"}, 0, "", ", does not match the header (0x", {}},
    {"InfoTypedButNoMacBinaryHeader", {"--info", "odd.mac"}, 0, "",
     "File: odd.mac\nWrapper: unknown\nMacPaint version: 2\nPicture: decodes, 576 x 720\n", {}},
    {"InfoShorterThanItsHeader", {"--info", "tiny.mac"}, 1, "",
     "File: tiny.mac\nWrapper: unknown\n"
     "Picture: does not decode: only 100 bytes, shorter than the 640-byte header\n"
     "Lenient reading: does not decode: only 100 bytes, shorter than the 640-byte header\n",
     {}},
    {"InfoOfRunsAcrossLineEnds", {"--info", "cross.mac"}, 1, "",
     "Picture: does not decode: line 1 runs past the end of the line\nLenient reading: decodes, 576 x 720\n"
     "Repaired: packed runs cross line ends on 1 line; read as one stream\n",
     {}},
    {"InfoJson", {"--info", "--json", "good.mac"}, 0, "",
     "{\"file\": \"good.mac\", \"size\": 53200, \"wrapper\": \"MacBinary I\", \"wrapper_kind\": \"macbinary1\", "
     "\"macbinary\": {\"name\": \"Test\", \"type\": \"PNTG\", \"creator\": \"MPNT\", \"data_fork\": 0, "
     "\"resource_fork\": 0, \"created\": null, \"modified\": null}, \"macpaint_version\": 2, \"width\": 576, "
     "\"height\": 720, \"strict\": {\"decodes\": true}, \"lenient\": {\"decodes\": true, \"repairs\": []}, \"mac_tools\": {\"take_as_is\": false, "
     "\"reason\": \"a MacBinary I header, which has no CRC\"}}\n",
     {}},
    {"InfoJsonOfABareDocument", {"--info", "--json", "bare.mac", "good.mac"}, 1, "",
     "\"wrapper\": \"none: a bare MacPaint document\", \"wrapper_kind\": \"none\", \"macpaint_version\": 2, "
     "\"width\": 576, \"height\": 720, \"strict\": {\"decodes\": false, "
     "\"reason\": \"file type \\\"\\\\x00\\\\x00\\\\x00\\\\x00\\\" is not \\\"PNTG\\\"\"}, \"lenient\": {\"decodes\": "
     "true, \"repairs\": [\"no MacBinary header; read as a bare MacPaint document\"]}, \"mac_tools\": "
     "{\"take_as_is\": false, \"reason\": \"a bare document: no MacBinary header to carry its name, type and "
     "creator\"}}\n{\"file\": \"good.mac\"",
     {}},
    {"JsonWithoutInfo", {"--json", "good.mac"}, 2, "pelorin-convert: --json goes with --info or --list\n" + kTryHelp, "", {}},
    {"InfoFromStandardInput", {"--info", "-"}, 0, "", "File: -\nWrapper: MacBinary I\n", {}, "good.mac"},
    // Standard input as -.
    {"StandardInputAsDash", {"-", "-o", "x.png"}, 0, "", "", {"x.png"}, "good.mac"},
    {"StandardInputToStandardOutput", {"--format", "pbm", "-"}, 0, "", "P4\n576 720\n", {}, "good.mac"},
    {"StandardInputIntoADirectory", {"good.mac", "-", "-o", "outdir", "-v"}, 0,
     "pelorin-convert: good.mac: written to outdir/good.png\n"
     "pelorin-convert: standard input: written to outdir/stdin.png\n",
     "", {"outdir/good.png", "outdir/stdin.png"}, "good.mac"},
    {"StandardInputRefused", {"-", "-o", "x.png"}, 1,
     "pelorin-convert: standard input: Invalid File: only 100 bytes, shorter than the 640-byte header\n", "", {},
     "tiny.mac"},
    {"StandardInputTwice", {"-", "-", "-o", "outdir"}, 2,
     "pelorin-convert: standard input (-) can be read only once\n" + kTryHelp, "", {}},
    {"StandardInputAmongOthersWithoutADirectory", {"good.mac", "-"}, 2,
     "pelorin-convert: standard input (-) among several inputs needs -o DIRECTORY\n" + kTryHelp, "", {}},
    // -q, -v, the progress display.
    {"Verbose", {"-v", "good.mac", "cut.mac", "-o", "outdir"}, 1,
     "pelorin-convert: good.mac: written to outdir/good.png\n"
     "pelorin-convert: cut.mac: Invalid File: the data ends early, in line 500 (--lenient reads it)\n",
     "", {"outdir/good.png"}},
    {"VerboseBesideTheInput", {"--verbose", "good.mac"}, 0, "pelorin-convert: good.mac: written to good.png\n", "",
     {"good.png"}},
    {"VerboseToStandardOutput", {"-v", "good.mac", "-o", "-"}, 0,
     "pelorin-convert: good.mac: written to standard output\n", "\x89PNG", {}},
    {"QuietKeepsErrors", {"--quiet", "overrun.mac", "-o", "x.png"}, 1,
     "pelorin-convert: overrun.mac: Invalid File: line 213 runs past the end of the line (--lenient reads it)\n",
     "", {}},
    {"QuietAndVerbose", {"-q", "-v", "good.mac"}, 2, "pelorin-convert: -q and -v go one at a time\n" + kTryHelp,
     "", {}},
    {"ProgressWhenAsked", {"--progress", "good.mac", "-o", "x.png"}, 0, "pelorin-convert: 1/1 files\n", "",
     {"x.png"}},
    {"ProgressNotWhenNotATerminal", {"good.mac", "cut.mac", "-o", "outdir"}, 1,
     "pelorin-convert: cut.mac: Invalid File: the data ends early, in line 500 (--lenient reads it)\n", "",
     {"outdir/good.png"}},
    {"ProgressOffWhenAsked", {"--progress", "--no-progress", "good.mac", "-o", "x.png"}, 0, "", "", {"x.png"}},
    {"ProgressForInfo", {"--progress", "--info", "good.mac"}, 0, "pelorin-convert: 1/1 files\n", "File: good.mac\n",
     {}},
    // -j: several at once, in input order.
    {"JobsKeepInputOrder",
     {"-j", "3", "-v", "overrun.mac", "good.mac", "missing.mac", "bare.mac", "cut.mac", "-o", "outdir", "--lenient"},
     1,
     "pelorin-convert: overrun.mac: warning: packed runs cross line ends on 1 line; read as one stream\n"
     "pelorin-convert: overrun.mac: warning: the data ends early, in line 214; the picture is white from there on\n"
     "pelorin-convert: overrun.mac: written to outdir/overrun.png\n"
     "pelorin-convert: good.mac: written to outdir/good.png\n"
     "pelorin-convert: missing.mac: cannot open: No such file or directory\n" +
         kBareWarning +
         "pelorin-convert: bare.mac: written to outdir/bare.png\n"
         "pelorin-convert: cut.mac: warning: the data ends early, in line 500; the picture is white from there on\n"
         "pelorin-convert: cut.mac: written to outdir/cut.png\n",
     "", {"outdir/overrun.png", "outdir/good.png", "outdir/bare.png", "outdir/cut.png"}},
    {"JobsStillCatchOneOutputTwice", {"--jobs", "4", "good.mac", "sub/../good.mac", "-o", "outdir"}, 1,
     "pelorin-convert: outdir/good.png: not written again: it is the output of an earlier input\n", "",
     {"outdir/good.png"}},
    {"InfoJobsKeepInputOrder", {"-j", "4", "--info", "--json", "bare.mac", "good.mac", "missing.mac"}, 1,
     "pelorin-convert: missing.mac: cannot open: No such file or directory\n",
     "a bare document: no MacBinary header to carry its name, type and creator\"}}\n{\"file\": \"good.mac\"", {}},
    {"InfoJsonOfAMissingFile", {"--info", "--json", "missing.mac"}, 1,
     "pelorin-convert: missing.mac: cannot open: No such file or directory\n",
     "{\"file\": \"missing.mac\", \"error\": \"cannot open: No such file or directory\"}\n", {}},
    {"BadJobs", {"-j", "0", "good.mac"}, 2,
     "pelorin-convert: bad number of jobs '0' (a whole number, 1 to 1024)\n" + kTryHelp, "", {}},
    // The format, in any case; an output with no extension.
    {"FormatInAnyCase", {"--format", "PBM", "good.mac", "-o", "x"}, 0, "", "", {"x"}},
    {"ExtensionInAnyCase", {"good.mac", "-o", "x.Png"}, 0, "", "", {"x.Png"}},
    {"NoExtensionDeviceGetsPng", {"good.mac", "-o", "/dev/null"}, 0, "", "", {}},
    {"NoExtensionRegularFileStillAsks", {"good.mac", "-o", "x"}, 2,
     "pelorin-convert: cannot tell the format of 'x' from its name; use --format png, pbm or macpaint\n" + kTryHelp,
     "", {}},

};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

// Takes stock of the folder before the run and compares afterwards, so that files added by the
// converter can be told from those the case began with. Status, messages and files are checked
// with EXPECT, so one failing row shows all that differs.
TEST_P(ExitTest, StatusMessagesAndFiles)
{
    const ExitCase &c = GetParam();
    ScratchDir dir;
    WriteCaseFiles(dir);
    std::set<std::string> before = dir.Entries();
    // Kept for all rows, not just those that aim an output at an input: no run may alter good.mac.
    Bytes goodBefore = ReadBytes(dir / "good.mac");

    // An empty path means the case supplies no input, and standard input is then /dev/null.
    // Otherwise the named case file is sent through a pipe, which cannot be rewound or asked for
    // its size.
    RunResult run = RunConverter(c.args, dir.path(), c.pipedInput.empty() ? fs::path() : dir / c.pipedInput);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out;

    std::set<std::string> added;
    // Looks for additions. Because the names are compared with those from before, the case files
    // themselves do not have to be listed in each row.
    for (const std::string &entry : dir.Entries())
        if (!before.contains(entry))
            added.insert(entry);
    EXPECT_EQ(added, c.newFiles);
    EXPECT_EQ(ReadBytes(dir / "good.mac"), goodBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto &row) { return std::string(row.param.name); });

// Into a pipe, with and without --format: a pipe has no extension to go by,
// and gets PNG.
TEST(Output, IntoAPipeWritesIntoItRatherThanReplacingIt)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    // A named pipe looks like an ordinary path to the converter, which must notice what it is and
    // write into it instead of putting a new file in its place.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (bool pbm : {true, false}) {
        SCOPED_TRACE(pbm ? "pbm" : "no format");
        // Open for reading first, so that the converter's open does not
        // wait; the picture fits in the pipe's buffer.
        int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
        // Opened anew in each pass. O_NONBLOCK lets this open return at once though no writer
        // exists yet; a plain open would wait for one and the converter would not be started.
        ASSERT_GE(reader, 0);
        std::vector<std::string> args{"good.mac", "-o", "pipe"};
        if (pbm)
            args.insert(args.end(), {"--format", "pbm"});
        RunResult run = RunConverter(args, dir.path());
        Bytes received;
        unsigned char buffer[4096];
        // The converter has finished by now, so its data waits in the pipe and no writer is left.
        // The loop therefore ends on a read of 0, the end of the data, and does not need to wait.
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            received.insert(received.end(), buffer, buffer + n);
        ::close(reader);

        EXPECT_EQ(run.status, 0) << run.err;
        if (pbm) {
            EXPECT_EQ(received, PbmOf(DecodeWithLibrary(dir / "good.mac")));
        } else {
            // ReadPng takes a path, so the received bytes are stored first. As in the sample tests
            // the pels are compared, not the compressed bytes.
            WriteBytes(dir / "received.png", received);
            EXPECT_EQ(BitsFromGrey(ReadPng(dir / "received.png")), DecodeWithLibrary(dir / "good.mac"));
        }
        // Had the converter written a temporary file and renamed it over the target, the path
        // would now be a regular file.
        EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
    }
}

// --- --info on a wrapper whose every field is known. ---

TEST(Info, ShowsTheWrapperFields)
{
    Wrapper wrapper;
    // "Crème brûlée • «π»" in Mac OS Roman.
    wrapper.name = {'C', 'r', 0x8F, 'm', 'e', ' ', 'b', 'r', 0x9E, 'l', 0x8E, 'e', ' ', 0xA5, ' ', 0xC7, 0xB9, 0xC8};
    wrapper.creator = "MPNT";
    // This is 74565, far more than the 1952 bytes that follow the MacBinary header in this file:
    // 512 of MacPaint header and 1440 of packed picture. The description has to give both figures.
    wrapper.dataFork = 0x00012345;
    // The top bit is set, so a signed 32-bit reading would print a negative number instead of
    // 2309737967.
    wrapper.resourceFork = 0x89ABCDEF;
    wrapper.created = 2624677567;    // 1987-03-04 05:06:07
    wrapper.modified = 3034713599;   // 2000-02-29 23:59:59
    wrapper.version = 3;
    wrapper.macBinary = 2;
    ScratchDir dir;
    // Each line a run of 72: 0xB9 then the value.
    Bytes body;
    // The count 0xB9 is 185, and 257 less 185 is 72, one full line. The white picture thus takes 2
    // bytes a line.
    for (int line = 0; line < kMacPictureHeight; ++line)
        body.insert(body.end(), {0xB9, 0x00});
    // Kept because the CRC expected in the output is read from this header, at bytes 124 and 125
    // with the high byte first.
    const Bytes header = wrapper.Header();
    WriteBytes(dir / "pic.mac", Cat(header, body));
    // Room for "0x", four digits and the closing zero, 7 bytes in all.
    char crc[8];
    std::snprintf(crc, sizeof crc, "0x%02X%02X", header[124], header[125]);

    // A name that tries to drive the terminal, in a MacBinary III header of
    // another type whose CRC is wrong.
    Wrapper odd;
    // An escape sequence that would turn a terminal's text red, and a DEL. Both must come out as
    // visible \x1B and \x7F, while the printable "[31m" stays as it is.
    odd.name = {'a', 0x1B, '[', '3', '1', 'm', 'b', 0x7F};
    // Four characters with a trailing space, close to the real type. The quotes in the output make
    // the space visible.
    odd.type = "PNT ";
    odd.macBinary = 3;
    odd.damagedCrc = true;
    const Bytes oddHeader = odd.Header();
    WriteBytes(dir / "odd.mac", Cat(oddHeader, body));
    char stored[8], computed[8];
    std::snprintf(stored, sizeof stored, "0x%02X%02X", oddHeader[124], oddHeader[125]);
    // The CRC covers the 124 bytes before the place where it is stored. With damagedCrc set the
    // stored and the computed value differ, and the description must show both.
    std::snprintf(computed, sizeof computed, "0x%04X", Wrapper::Crc16(oddHeader.data(), 124));

    RunResult run = RunConverter({"--info", "pic.mac", "odd.mac"}, dir.path());
    EXPECT_EQ(run.status, 1);   // odd.mac is no picture
    EXPECT_EQ(run.err, "");
    // The fork is padded to whole blocks of 128 bytes: 74565 rounds up to 583 blocks, or 74624.
    // The file has 2080 bytes, 640 of header and 1440 of picture, so it cannot hold the fork. The
    // second description has no MacPaint version, as its type is not that of a picture.
    EXPECT_EQ(run.out, "File: pic.mac\n"
                       "Wrapper: MacBinary II\n"
                       "Name: Crème brûlée • «π»\n"
                       "Type: \"PNTG\"\n"
                       "Creator: \"MPNT\"\n"
                       "Data fork: 74565 bytes, more than the file holds: " +
                       std::to_string(kMacHeaderBytes - kMacBinaryHeaderBytes + body.size()) + " follow the header\n"
                       "Resource fork: 2309737967 bytes\n"
                       "Created: 1987-03-04T05:06:07\n"
                       "Modified: 2000-02-29T23:59:59\n"
                       "Header CRC: " + std::string(crc) + ", matches\n"
                       "MacPaint version: 3\n"
                       "Picture: decodes, 576 x 720\n"
                       "Lenient reading: decodes, 576 x 720\n"
                       "Mac and HFS tools: would not take it as it is: its data fork (74565 bytes, padded to 74624) "
                       "runs past the end of the file (" + std::to_string(fs::file_size(dir / "pic.mac")) + " bytes)\n"
                       "\n"
                       "File: odd.mac\n"
                       "Wrapper: MacBinary III\n"
                       "Name: a\\x1B[31mb\\x7F\n"
                       "Type: \"PNT \"\n"
                       "Creator: \"MPNT\"\n"
                       "Data fork: 0 bytes\n"
                       "Resource fork: 0 bytes\n"
                       "Created: not set\n"
                       "Modified: not set\n"
                       "Header CRC: " + std::string(stored) + ", does not match the header (" + computed + ")\n"
                       "Picture: does not decode: file type \"PNT \" is not \"PNTG\"\n"
                       "Lenient reading: does not decode: file type \"PNT \" is not \"PNTG\"; not a bare "
                       "MacPaint document either\n"
                       "Mac and HFS tools: would not take it as it is: the header CRC does not match\n");
}

// --info where the header says what is not so: a data fork longer than what
// follows, a name field holding a path in UTF-16 (as some wrapping tools
// write), dates never set; and the JSON keys a program matches.
TEST(Info, SaysWhereTheHeaderIsWrong)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    const Bytes good = ReadBytes(dir / "good.mac");
    const Bytes body(good.begin() + kMacHeaderBytes, good.end());
    Wrapper claims;
    // The amount that really follows is 512 + 52560 = 53072. Adding 128 makes the claim 53200, one
    // block too many, which is as if the header had counted itself.
    claims.dataFork = static_cast<std::uint32_t>(kMacHeaderBytes - kMacBinaryHeaderBytes + body.size() + 128);
    claims.created = 2624677567;
    Wrapper path;
    path.name.clear();
    // The 15 characters become 30 bytes, low byte first with a zero after each. This works because
    // a Latin-1 value is also its Unicode number. The cast keeps 0xE9 from turning negative where
    // char is signed.
    for (char ch : std::string("C:\\Pics\\\xE9t\xE9.mac"))   // UTF-16LE, Latin-1 as it is
        path.name.insert(path.name.end(), {static_cast<unsigned char>(ch), 0});
    // The pair is D83D DE00, written low byte first. It comes out as the four UTF-8 bytes F0 9F 98
    // 80, which shows that the halves are joined and not converted one by one.
    path.name.insert(path.name.end(), {0x3D, 0xD8, 0x00, 0xDE});   // U+1F600, a surrogate pair
    // The field holds 34 bytes of text, yet the length byte says 16, which would end the name
    // after "C:\Pics\". The expected output shows the whole path, so for such a name the length
    // byte does not decide where it ends.
    path.nameLengthByte = 16;
    path.macBinary = 2;
    WriteBytes(dir / "claims.mac", Cat(claims.Header(), body));
    WriteBytes(dir / "path.mac", Cat(path.Header(), body));
    // What lies behind the 128-byte MacBinary header, 53200 - 128 = 53072. It serves as the
    // expected figure in both the text and the JSON.
    const std::string follows = std::to_string(good.size() - kMacBinaryHeaderBytes);

    RunResult text = RunConverter({"--info", "claims.mac", "path.mac", "good.mac"}, dir.path());
    // A wrong fork length or an odd name does not spoil the picture, and the status depends on the
    // pictures alone.
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("File: claims.mac\nWrapper: MacBinary I\nName: Test\nType: \"PNTG\"\nCreator: \"MPNT\"\n"
                            "Data fork: " + std::to_string(claims.dataFork) + " bytes, more than the file holds: " +
                            follows + " follow the header\nResource fork: 0 bytes\nCreated: 1987-03-04T05:06:07\n"
                            "Modified: not set\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("File: path.mac\nWrapper: MacBinary II\n"
                            "Name: C:\\Pics\\\xC3\xA9t\xC3\xA9.mac\xF0\x9F\x98\x80 (UTF-16 text, not a Mac name)\n"),
              std::string::npos)
        << text.out;
    // A data fork that the file holds whole says nothing more.
    EXPECT_NE(text.out.find("File: good.mac\nWrapper: MacBinary I\nName: Test\nType: \"PNTG\"\nCreator: \"MPNT\"\n"
                            "Data fork: 0 bytes\n"),
              std::string::npos)
        << text.out;

    // A dash among named files takes its bytes from tiny.mac on standard input, so the third
    // object describes 100 bytes under the file name "-".
    RunResult json = RunConverter({"--info", "--json", "claims.mac", "path.mac", "-"}, dir.path(), dir / "tiny.mac");
    EXPECT_EQ(json.status, 1);   // tiny.mac does not decode
    EXPECT_NE(json.out.find("{\"file\": \"claims.mac\", \"size\": " + std::to_string(good.size()) +
                            ", \"wrapper\": \"MacBinary I\", \"wrapper_kind\": \"macbinary1\", \"macbinary\": "
                            "{\"name\": \"Test\", \"type\": \"PNTG\", \"creator\": \"MPNT\", \"data_fork\": " +
                            std::to_string(claims.dataFork) + ", \"data_fork_in_file\": " + follows +
                            ", \"resource_fork\": 0, \"created\": \"1987-03-04T05:06:07\", \"modified\": null}, "
                            "\"macpaint_version\": 2, \"width\": 576, \"height\": 720, \"strict\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"wrapper_kind\": \"macbinary2\", \"macbinary\": {\"name\": "
                            "\"C:\\\\Pics\\\\\xC3\xA9t\xC3\xA9.mac\xF0\x9F\x98\x80\", \"name_encoding\": \"utf-16le\", "),
              std::string::npos)
        << json.out;
    // Standard input is read whole: its size is known too.  No picture,
    // no size of one.
    EXPECT_NE(json.out.find("{\"file\": \"-\", \"size\": 100, \"wrapper\": \"unknown\", \"wrapper_kind\": "
                            "\"unknown\", \"strict\": {\"decodes\": false"),
              std::string::npos)
        << json.out;
}

// Which wrapper a header is, field by field.
struct WrapperCase {
    const char *name;
    Bytes header;
    WrapperKind expected;
};

// Takes its bytes by value and returns the altered copy, so the headers in the table below can be
// varied again and again from the same originals.
Bytes Changed(Bytes bytes, std::size_t offset, unsigned char value)
{
    bytes[offset] = value;
    return bytes;
}

// Goes straight to DetectWrapper, without running the converter. Starting from sound headers and
// changing one thing at a time shows which fields decide the kind and which do not.
TEST(Info, WrapperDetection)
{
    Wrapper first, second, third;
    second.macBinary = 2;
    third.macBinary = 3;
    Wrapper lost = second;
    lost.damagedCrc = true;
    const Bytes one = first.Header(), two = second.Header(), three = third.Header(), damaged = lost.Header();
    // Bytes 122 and 123 are the version fields that mark the later MacBinary kinds. With them
    // cleared, a correct CRC is what remains to tell this header from MacBinary I.
    Bytes crcOnly = two;   // the version bytes lost, the CRC made over what is left
    crcOnly[122] = crcOnly[123] = 0;
    // Computed after the version bytes are cleared, since they are among the 124 bytes covered.
    // The other order would leave a CRC that does not match.
    const std::uint16_t crc = Wrapper::Crc16(crcOnly.data(), 124);
    crcOnly[124] = static_cast<unsigned char>(crc >> 8);
    crcOnly[125] = static_cast<unsigned char>(crc);
    // Drops the first 128 bytes, leaving a MacPaint header that starts at byte 0. Its version
    // number is four bytes with the highest first, so offset 3 in the table changes 2 into 1.
    Bytes bare(one.begin() + kMacBinaryHeaderBytes, one.end());

    const WrapperCase cases[] = {
        {"I", one, WrapperKind::MacBinaryI},
        {"II", two, WrapperKind::MacBinaryII},
        {"III", three, WrapperKind::MacBinaryIII},
        {"II with a damaged CRC", damaged, WrapperKind::MacBinaryII},
        {"II by its CRC alone", crcOnly, WrapperKind::MacBinaryII},
        {"I with a byte set past 98", Changed(one, 110, 1), WrapperKind::Unknown},
        {"I with byte 82 set", Changed(one, 82, 1), WrapperKind::Unknown},
        {"byte 0 set", Changed(two, 0, 1), WrapperKind::Unknown},
        {"byte 74 set", Changed(two, 74, 1), WrapperKind::Unknown},
        {"name length 0", Changed(two, 1, 0), WrapperKind::Unknown},
        {"name length 63", Changed(one, 1, 63), WrapperKind::MacBinaryI},
        {"name length 64", Changed(one, 1, 64), WrapperKind::Unknown},
        {"bare version 2", bare, WrapperKind::Bare},
        {"bare version 1", Changed(bare, 3, 1), WrapperKind::Unknown},
        {"shorter than a MacBinary header", Bytes(one.begin(), one.begin() + 127), WrapperKind::Unknown},
        {"nothing", Bytes{}, WrapperKind::Unknown},
    };
    // The last row passes a size of 0, where data() may be null, so the size has to be looked at
    // before any byte.
    for (const WrapperCase &c : cases)
        EXPECT_EQ(DetectWrapper(c.header.data(), c.header.size()).kind, c.expected) << c.name;
}

// 0x31C3 is the published check value of CRC-16/XMODEM for the digits 1 to 9. Other CRC-16
// variants with the same polynomial start from another value or reflect the bits and give a
// different result. An empty input returns the starting value, 0.
TEST(Info, Crc16IsXmodem)
{
    const std::string check = "123456789";
    EXPECT_EQ(MacBinaryCrc(reinterpret_cast<const unsigned char *>(check.data()), check.size()), 0x31C3);
    EXPECT_EQ(MacBinaryCrc(nullptr, 0), 0);
}

// Every file --json describes parses as JSON, one object a line, with the
// fields of the text form, whatever bytes its name and path hold.
TEST(Info, JsonParses)
{
    // An outside JSON parser is the judge here, so the test fails outright without python3 rather
    // than passing with nothing checked.
    ASSERT_EQ(std::system("python3 -c '' 2>/dev/null"), 0) << "python3 is needed";
    ScratchDir dir;
    WriteCaseFiles(dir);
    const Bytes good = ReadBytes(dir / "good.mac");
    Wrapper nasty;
    // A quote and a backslash need escaping in JSON, 0x01 and 0x1B are forbidden in it as they
    // stand, and DEL is allowed in it but unwelcome on a terminal.
    nasty.name = {'"', '\\', 0x01, 0x1B, 0x7F, 'x'};
    nasty.macBinary = 2;
    WriteBytes(dir / "nasty.mac", Cat(nasty.Header(), Bytes(good.begin() + kMacHeaderBytes, good.end())));
    // A path with a quote, a newline, a lone C1 byte, U+009B, and bytes that
    // are not UTF-8.
    const std::string odd = "we\"ird\n\x9B\xC2\x9B\xE9\xFF.mac";
    WriteBytes(dir / odd, good);
    // The order matters, as the expected lines below follow it one for one.
    std::vector<std::string> args{"--info",   "--json",   "good.mac",  "bare.mac", "mb3.mac",   "badcrc.mac",
                                  "odd.mac",  "tiny.mac", "cross.mac", "text.mac", "nasty.mac", odd};
    const std::vector<std::string> samples = FilesIn(SAMPLES_DIR);
    args.insert(args.end(), samples.begin(), samples.end());
    RunResult run = RunConverter(args, dir.path());
    // bare.mac, tiny.mac, cross.mac and text.mac do not decode strictly, which is enough for
    // status 1. No message goes with it, because with --info the reasons stand in the objects.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    WriteBytes(dir / "out.json", Bytes(run.out.begin(), run.out.end()));
    // Prints one line for each object: file, wrapper, name, whether the CRC matches, both
    // readings, the number of repairs and the MacPaint version. Parsing line by line also proves
    // that no raw newline got into an object. ascii() keeps the summary free of control
    // characters, and absent keys show as None.
    const std::string script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    m = o.get('macbinary', {})\n"
        "    print(ascii(o['file']) if 'ird' in o['file'] else '-', o['wrapper'], ascii(m.get('name')),\n"
        "          m.get('header_crc', {}).get('matches'), o['strict']['decodes'], o['lenient']['decodes'],\n"
        "          len(o['lenient'].get('repairs', [])), o.get('macpaint_version'))\n";
    WriteBytes(dir / "check.py", Bytes(script.begin(), script.end()));
    // Python's own errors go into the summary too, so when parsing fails the assertion below can
    // show the traceback.
    const std::string command = "cd '" + dir.path().string() + "' && python3 check.py out.json > summary 2>&1";
    const int parsed = std::system(command.c_str());
    const Bytes summary = ReadBytes(dir / "summary");
    const std::string got(summary.begin(), summary.end());
    ASSERT_EQ(parsed, 0) << got;
    std::string expected = "- MacBinary I 'Test' None True True 0 2\n"
                           "- none: a bare MacPaint document None None False True 1 2\n"
                           "- MacBinary III 'Test' True True True 0 2\n"
                           "- MacBinary II 'Test' False True True 0 2\n"
                           "- unknown None None True True 0 2\n"
                           "- unknown None None False False 0 None\n"
                           "- MacBinary I 'Test' None False True 1 2\n"
                           "- MacBinary I 'Test' None False False 0 None\n"
                           "- MacBinary II '\"\\\\\\x01\\x1b\\x7fx' True True True 0 2\n"
                           "'we\"ird\\n\\ufffd\\x9b\\ufffd\\ufffd.mac' MacBinary I 'Test' None True True 0 2\n";
    ASSERT_TRUE(got.starts_with(expected)) << got;
    // The samples: every one a MacBinary II file whose CRC matches.
    std::istringstream rest(got.substr(expected.size()));
    std::size_t lines = 0;
    for (std::string line; std::getline(rest, line); ++lines)
        EXPECT_TRUE(std::regex_match(line, std::regex("- MacBinary II '[^']+' True True True 0 2"))) << line;
    // Without the count, a sample missing from the output would pass unnoticed, because the loop
    // checks just the lines it finds.
    EXPECT_EQ(lines, samples.size());
}

// Mac dates count seconds from the start of 1904 in 32 unsigned bits, with no time zone, so the
// expected text carries none.
struct DateCase {
    std::uint32_t seconds;
    const char *text;
};

class MacDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(MacDateTest, IsIso8601)
{
    EXPECT_EQ(MacDateToIso8601(GetParam().seconds), GetParam().text);
}

// 5097600 is 59 days of 86400 seconds, and 31 days of January and 28 of February lead to the 29th.
// The last row is the largest value the field can hold. The third row and the last are above
// 2147483647 and would go wrong in a signed 32-bit number.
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
    // Each byte sets one bit, so the tile is a diagonal: byte 0 is black at x = 7 and byte 7 at x
    // = 0. A tile drawn upside down, mirrored or out of step with the coordinates would put these
    // pels elsewhere.
    for (int j = 0; j < 8; ++j)
        wrapper.patterns[2][j] = static_cast<unsigned char>(1 << j);   // byte j: bit 7 - j from the left
    // A single pel in pattern 37, the upper box of the last column, shows that the numbering runs
    // up each column and then to the right.
    wrapper.patterns[37][0] = 0x80;
    Bytes body;
    // The picture itself is white; the patterns come from the header alone, so nothing in these
    // lines can show up in the result.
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

    // Boxes repeat every 32 pels, from x = 8 and y = 32, and neighbours share their outline.
    // Pattern 0 thus spans 8 to 40 across and 32 to 64 up.
    EXPECT_TRUE(black(8, 32));     // pattern 0's lower-left corner
    EXPECT_TRUE(black(40, 50));    // the line between patterns 0 and 2
    EXPECT_TRUE(black(24, 64));    // the line between patterns 0 and 1
    EXPECT_FALSE(black(20, 40));   // pattern 0 is empty inside
    // The last pel inside the box, diagonally next to its upper right corner. It must be white, so
    // the outline is one pel wide.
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
    // One pel left of the first box, and in the last line below one pel under it.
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


// Scales a picture of three plain bands and checks the grey of each: black and white must stay
// exact, and the chequerboard must average to about the middle.
TEST_P(ThumbnailTest, FitsAndAveragesToGrey)
{
    // Three bands: black, white, a one-pel chequerboard.
    constexpr int kBand = kMacPictureHeight / 3;
    // The rows start out as zeros and each is then filled with one byte value. 0xAA and 0x55 are
    // opposite bit patterns, so alternating them by row sets each pel against its neighbours above
    // and below as well as beside it.
    Bytes rows(kMacPictureBytes);
    for (int y = 0; y < kMacPictureHeight; ++y)
        std::fill_n(&rows[static_cast<std::size_t>(y) * kMacLineBytes], kMacLineBytes,
                    y < kBand ? 0xFF : y < 2 * kBand ? 0x00 : (y % 2 ? 0xAA : 0x55));
    ScratchDir dir;
    WriteBytes(dir / "t.mac", Cat(Wrapper{}.Header(), PackPicture(rows)));

    // The desktop names the output as it likes; it is a PNG regardless.
    RunResult run = RunConverter({"--thumbnail", GetParam().size, "t.mac", "-o", "thumb.tmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    GreyPicture thumb = ReadPng(dir / "thumb.tmp");
    ASSERT_EQ(thumb.width, GetParam().width);
    ASSERT_EQ(thumb.height, GetParam().height);
    // Eight bits even at full size, where black and white alone occur.
    EXPECT_EQ(thumb.bitDepth, 8);
    // Reached for the size 1000, where the result is the picture's own 576 by 720. The bit for pel
    // x is in byte x / 8, counted from the top, so 0x80 >> (x % 8) picks it out; a set bit is
    // black and thus grey value 0.
    if (thumb.width == kMacPictureWidth) {
        // At full size, the picture itself: nothing averaged, nothing blurred.
        for (int y = 0; y < thumb.height; ++y)
            for (int x = 0; x < thumb.width; ++x)
                ASSERT_EQ(thumb.At(x, y), rows[static_cast<std::size_t>(y) * kMacLineBytes + x / 8] & (0x80 >> (x % 8))
                                              ? 0
                                              : 255)
                    << x << "," << y;
        return;
    }
    // Rows whose source lies wholly inside one band (a source row to spare).
    for (int y = 0; y < thumb.height; ++y) {
        // The span of source rows behind thumbnail row y, widened by one at either end. At height
        // 128 a row covers 5.625 source rows, so row 41 spans 229.625 to 237.25 and lies in the
        // black band, while row 42 spans 235.25 to 242.875 and touches two.
        const double top = static_cast<double>(y) * kMacPictureHeight / thumb.height - 1;
        const double bottom = static_cast<double>(y + 1) * kMacPictureHeight / thumb.height + 1;
        const int band = static_cast<int>(top) / kBand;
        // Rows that touch two bands mix their greys and have no simple expected value. The test
        // for top below 0 is needed because a top of -1 divided by 240 gives band 0, just like a
        // row truly inside it.
        if (top < 0 || band != static_cast<int>(bottom) / kBand || bottom >= kMacPictureHeight)
            continue;
        for (int x = 0; x < thumb.width; ++x) {
            if (band == 0)
                ASSERT_EQ(thumb.At(x, y), 0) << x << "," << y;
            else if (band == 1)
                ASSERT_EQ(thumb.At(x, y), 255) << x << "," << y;   // white stays exactly white
            else
                ASSERT_NEAR(thumb.At(x, y), 128, 30) << x << "," << y;
        }
    }
}

// The longer side, the height, takes the size asked for and the width follows: 576 * 128 / 720 is
// 102.4, rounded to 102, and at 256 it is 204.8, rounded to 205. The request for 1000 is above 720
// and shows that a picture is not enlarged.
INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailTest,
                         ::testing::Values(ThumbnailCase{"128", 102, 128}, ThumbnailCase{"256", 205, 256},
                                           ThumbnailCase{"100", 80, 100}, ThumbnailCase{"1000", 576, 720}),
                         [](const auto &row) { return "Size" + row.param.size; });

// --- Text from files, made safe to print. ---

struct TextCase {
    const char *name;
    std::string in, printable, json;
};

TEST(Text, ControlsAreEscapedAndTheRestPasses)
{
    // The two forms treat odd bytes differently. Printable escapes control bytes and lets others
    // through even if they are not UTF-8, so E9 stays. JsonString puts a replacement character for
    // each byte that fits no valid sequence, so the five bytes C0 80 ED A0 80 give five. Some
    // literals are split in two because a \x escape would swallow a following b as another hex
    // digit.
    const TextCase cases[] = {
        {"plain", "cafe.mac", "cafe.mac", "\"cafe.mac\""},
        {"C0 controls", "a\x01\n\x1B[31mb", "a\\x01\\x0A\\x1B[31mb", "\"a\\u0001\\n\\u001b[31mb\""},
        {"DEL", "a\x7F" "b", "a\\x7Fb", "\"a\\u007fb\""},
        {"C1 as UTF-8", "a\xC2\x9B" "b\xC2\x80", "a\\xC2\\x9Bb\\xC2\\x80", "\"a\\u009bb\\u0080\""},
        {"C1 as a lone byte", "a\x9B" "b\x80", "a\\x9Bb\\x80", "\"a\\ufffdb\\ufffd\""},
        {"UTF-8 letters and signs", "Caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x98\x80",
         "\"Caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x98\x80\""},
        {"U+00A0, just past the C1 controls", "\xC2\xA0", "\xC2\xA0", "\"\xC2\xA0\""},
        {"a Latin-1 byte passes to a Latin-1 terminal", "caf\xE9", "caf\xE9", "\"caf\\ufffd\""},
        {"overlong and surrogate forms are not UTF-8", "\xC0\x80\xED\xA0\x80", "\xC0\\x80\xED\xA0\\x80",
         "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"cut-off sequence", "a\xE2\x80", "a\xE2\\x80", "\"a\\ufffd\\ufffd\""},
        {"quote and backslash", "\"\\", "\"\\", "\"\\\"\\\\\""},
        {"tab and carriage return", "\t\r", "\\x09\\x0D", "\"\\t\\r\""},
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(Printable(c.in), c.printable) << c.name;
        EXPECT_EQ(JsonString(c.in), c.json) << c.name;
    }
}

// --- The lenient reading, through the converter, against macptopbm. ---

// Every file of the lenient reader's table, and every committed file: the
// converter's --lenient output is the table's picture, and where macptopbm
// reads the file, bit for bit its picture too.
TEST(Lenient, OutputIsTheTablesPictureAndMacptopbms)
{
    ScratchDir dir;
    int compared = 0;
    for (const lenientcases::Case &c : lenientcases::Cases()) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "in.mac", c.file);
        RunResult run = RunConverter({"--lenient", "--format", "pbm", "in.mac", "-o", "-"}, dir.path());
        // A case is either decoded, with status 0, or refused with status 1 and a message. For a
        // refused one there is no picture to compare, so the loop moves on.
        EXPECT_EQ(run.status, c.decoded ? 0 : 1) << run.err;
        if (!c.decoded) {
            EXPECT_TRUE(run.err.starts_with("pelorin-convert: in.mac: Invalid File: ")) << run.err;
            continue;
        }
        // Skips the 11 bytes of PBM header. The min keeps the iterator within the output when a
        // failed run wrote less than that, so the checks below can report it.
        const Bytes rows(run.out.begin() + std::min<std::size_t>(run.out.size(), 11), run.out.end());
        EXPECT_EQ(run.out.substr(0, 11), "P4\n576 720\n");
        EXPECT_EQ(rows, c.rows);
        // Empty when the program is not installed or gives no picture, and the comparison is then
        // left out. The second argument says whether a MacBinary header comes first.
        const Bytes theirs = reference::Available()
                                 ? reference::Decode(c.file, c.layout == MacLayout::Wrapped)
                                 : Bytes{};
        if (!theirs.empty()) {
            EXPECT_EQ(rows, theirs) << "macptopbm differs";
            ++compared;
        }
    }
    std::vector<std::string> files = FilesIn(SAMPLES_DIR), bad = FilesIn(BAD_FIXTURES_DIR);
    files.insert(files.end(), bad.begin(), bad.end());
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        RunResult run = RunConverter({"--lenient", "--format", "pbm", file, "-o", "-"}, dir.path());
        const Bytes bytes = ReadBytes(file);
        // The layout has to be found from the bytes here, as these files have no table entry to
        // name it. An unknown layout is not handed to macptopbm.
        const MacLayout layout = DetectMacLayout(bytes.data(), bytes.size());
        const Bytes theirs = reference::Available() && layout != MacLayout::Unknown
                                 ? reference::Decode(fs::path(file), layout == MacLayout::Wrapped)
                                 : Bytes{};
        if (theirs.empty())
            continue;
        // An ASSERT, because the next line steps 11 bytes into the output and needs a successful
        // run to have put them there.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Bytes(run.out.begin() + 11, run.out.end()), theirs) << "macptopbm differs";
        ++compared;
    }
    if (reference::Available()) {
        // Guards against a test that passes by comparing nothing, for instance if the reference
        // refused all it was given. Without macptopbm the count stays 0 and is not judged.
        EXPECT_GT(compared, 15);
    }
}

// The default reading is the viewer's: every committed file the library
// refuses, the converter refuses; --lenient shows every one it accepts,
// identically.
TEST(Lenient, ShowsWhatTheDefaultShowsIdentically)
{
    std::vector<std::string> files = FilesIn(SAMPLES_DIR), bad = FilesIn(BAD_FIXTURES_DIR);
    files.insert(files.end(), bad.begin(), bad.end());
    ScratchDir dir;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const Bytes strict = DecodeWithLibrary(file);
        RunResult plain = RunConverter({"--format", "pbm", file, "-o", "-"}, dir.path());
        EXPECT_EQ(plain.status, strict.empty() ? 1 : 0);
        if (strict.empty())
            continue;
        RunResult lenient = RunConverter({"--lenient", "--format", "pbm", file, "-o", "-"}, dir.path());
        EXPECT_EQ(lenient.status, 0);
        EXPECT_EQ(lenient.err, "");
        EXPECT_EQ(lenient.out, plain.out);
    }
}

// --- The progress display, on a real terminal. ---

struct TerminalRun {
    // Stays -1 when the converter ended by a signal rather than by exiting.
    int status = -1;
    std::string written;   // on the terminal
};

// Runs the converter with standard error on a terminal of its own (a
// pseudo-terminal), and standard output too where asked (otherwise it is
// /dev/null); standard input is the file input, or the terminal without
// one.  Returns what it wrote on the terminal, raw, and its exit status.
TerminalRun RunWithTerminal(const std::vector<std::string> &args, const fs::path &cwd, bool outputToo,
                            const fs::path &input = {})
{
    int master = -1, slave = -1;
    termios raw{};
    ::cfmakeraw(&raw);   // bytes as they are written, no line ends added
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error("openpty");
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child alone runs from here to execv. It opens the input before changing folder, so a
        // relative input path would be taken from the test's folder and not from cwd.
        int out = outputToo ? slave : ::open("/dev/null", O_WRONLY);
        int in = input.empty() ? slave : ::open(input.c_str(), O_RDONLY);
        // Failures end in _exit and not in exit or a throw: the child is a copy of the test
        // program and must not run its cleanup or carry on with its tests. 127 is what a shell
        // reports for a command it cannot run.
        if (out < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(slave, 2) < 0 || ::dup2(in, 0) < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::close(master);
        std::vector<char *> argv{const_cast<char *>(PELORIN_CONVERT)};
        // The pointers lead into the strings of args, which outlive the call. execv takes pointers
        // to non-const characters but does not write through them, hence the casts.
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(PELORIN_CONVERT, argv.data());
        ::_exit(127);
    }
    ::close(slave);
    // Read as it comes, so that a full terminal buffer cannot stop it; the
    // terminal reports EIO once the last writer has gone.
    std::string written;
    char buffer[4096];
    // The parent has closed its own copy of the slave end, so once the child is gone no writer is
    // left and the read fails, which ends the loop. With that copy open it would wait for ever.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    // Waiting comes after reading. In the other order a child that filled the terminal's buffer
    // would be stuck writing while the parent waited for it to end.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, written};
}

// The progress display's terminal: standard error alone.
std::string RunOnTerminal(const std::vector<std::string> &args, const fs::path &cwd)
{
    // Standard output goes to /dev/null, so what comes back is messages and progress alone. The
    // exit status is dropped, as the callers look just at the display.
    return RunWithTerminal(args, cwd, false).written;
}

// A picture is not written onto a terminal unless -o - asks for it, as
// compressors do not write theirs; a terminal is not read as a picture.
TEST(Terminal, PicturesGoThereOnlyWhenAskedFor)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    const fs::path good = dir.path() / "good.mac";
    // The whole message for one format, so that the four refused rows differ in the format's name
    // and nothing else.
    auto refusal = [](const char *format) {
        return std::string("pelorin-convert: not writing ") + format +
               " data to a terminal; use -o FILE, or -o - to write it there\n" + kTryHelp;
    };
    // Rows with an input file read it as standard input. The last row has none, so the converter
    // finds a terminal there and must say that no input file was given instead of waiting for
    // someone to type.
    const struct {
        const char *name;
        std::vector<std::string> args;
        fs::path input;
        int status;
        std::string written;   // all of it, or for a picture its first bytes
    } cases[] = {
        {"png", {"-"}, good, 2, refusal("PNG")},
        {"pbm", {"--format", "pbm", "-"}, good, 2, refusal("PBM")},
        {"no input file", {"--thumbnail", "64"}, good, 2, refusal("PNG")},
        {"patterns", {"--patterns", "-"}, good, 2, refusal("PNG")},
        {"asked for", {"-", "-o", "-"}, good, 0, "\x89PNG\r\n"},
        {"asked for, as pbm", {"--format", "pbm", "good.mac", "-o", "-"}, {}, 0, "P4\n576 720\n"},
        {"text", {"--info", "-"}, good, 0, "File: -\nWrapper: MacBinary I\n"},
        {"input from the terminal", {}, {}, 2, "pelorin-convert: no input file\n" + kTryHelp},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Standard output is a terminal here as well, which is what the refusal depends on.
        const TerminalRun run = RunWithTerminal(c.args, dir.path(), true, c.input);
        EXPECT_EQ(run.status, c.status);
        // A picture is too long and too varied to spell out, so its first bytes are enough; the
        // raw mode of the terminal leaves its "\r\n" unchanged. A refusal is compared as a whole,
        // and the 400-byte limit keeps a picture written by mistake from flooding the failure
        // message.
        if (c.status == 0)
            EXPECT_TRUE(run.written.starts_with(c.written)) << run.written.substr(0, 40);
        else
            EXPECT_EQ(run.written.substr(0, 400), c.written);
    }
}

// Without --lenient, bare.mac and cross.mac are refused, so two messages have to appear among
// three states of the display.
TEST(Progress, ShownOnATerminalForSeveralFiles)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    const std::string shown = RunOnTerminal({"good.mac", "bare.mac", "cross.mac", "-o", "outdir"}, dir.path());
    // Redrawn in place, each state a line that erases the one before, the
    // last taken away again; messages go between.
    EXPECT_TRUE(shown.starts_with("\r\033[Kpelorin-convert: 1/3 files")) << shown;
    // The final state is followed at once by another erase, which leaves the terminal's line empty
    // when the converter ends.
    EXPECT_NE(shown.find("\r\033[Kpelorin-convert: 3/3 files\r\033[K"), std::string::npos) << shown;
    EXPECT_NE(shown.find("a second"), std::string::npos) << shown;
    EXPECT_NE(shown.find("s left"), std::string::npos) << shown;
    // The erase comes directly before the message, so that no remains of the progress line stand
    // in front of it or behind it.
    EXPECT_NE(shown.find("\r\033[Kpelorin-convert: bare.mac: Invalid File: "), std::string::npos) << shown;
    // The progress states end in no newline of their own; one that did would scroll the screen
    // instead of redrawing.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;   // the two messages' own
}

// Three reasons for silence: --no-progress, -q and a single input. All the files are good, so with
// no display and no errors the terminal must receive nothing whatever.
TEST(Progress, NotShownOnATerminalWhenAskedOrForOneFile)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    EXPECT_EQ(RunOnTerminal({"--no-progress", "good.mac", "mb2.mac", "-o", "outdir"}, dir.path()), "");
    EXPECT_EQ(RunOnTerminal({"-q", "good.mac", "mb2.mac", "-o", "outdir"}, dir.path()), "");
    EXPECT_EQ(RunOnTerminal({"good.mac", "-o", "outdir"}, dir.path()), "");
}

// --- -j: of two inputs with one output, the earlier one writes it, even when
// the later one is ready first. ---

// A folder's listing answers for it once it has been asked about often
// enough; until then, and where it cannot be listed, the file system does.
TEST(Folders, ListedOnceAskedOftenAndNeverRulingOutWhatIsThere)
{
    ScratchDir dir;
    fs::create_directories(dir / "art");
    WriteBytes(dir / "art/._Cafe", {});
    WriteBytes(dir / "art/harbour", {});
    const std::string art = (dir / "art").string(), gone = (dir / "gone").string();
    struct Row {
        // The whole name counts: "harbour.png" is ruled out although "harbour" exists. Case does
        // not count, so "._cafe" and "._CAFE" are both held possible because of "._Cafe".
        std::string folder, name;
        bool listed;   // the answer once the folder has been listed
    } rows[] = {
        {art, "harbour", true}, {art, "._Cafe", true}, {art, "._cafe", true},   // in any case, for FAT and the like
        {art, "._CAFE", true},  {art, "shapes", false}, {art, "harbour.png", false},
        {gone, "harbour", true},   // not listed: no folder
    };
    // This loop has to come first, since FolderMayHold keeps count between calls. It already asks
    // about art six times and must still get true for "shapes", which is not there.
    for (const Row &row : rows)
        EXPECT_TRUE(FolderMayHold(row.folder, row.name)) << "before the listing: " << row.name;
    // Eight more questions, fourteen for art in all, carry it past the point where it is listed.
    // The answers are of no interest here.
    for (int asked = 0; asked < 8; ++asked)
        FolderMayHold(art, "harbour");
    for (const Row &row : rows)
        EXPECT_EQ(FolderMayHold(row.folder, row.name), row.listed) << row.folder << " " << row.name;
}

// Both inputs have the stem pic and so lead to outdir/pic.pbm. With two jobs the second is ready
// while the first still waits for data, and the claim must go by input order and not by who
// finishes first.
TEST(Jobs, TheEarlierInputClaimsTheOutputEvenWhenItIsReadyLast)
{
    ScratchDir dir;
    WriteCaseFiles(dir);
    // Two pictures that differ: the slow one comes through a named pipe
    // that is written only after a while; the fast one is a file.
    Bytes rows(kMacPictureBytes, 0x0F), otherRows(kMacPictureBytes, 0xF0);
    const Bytes slow = Cat(Wrapper{}.Header(), PackPicture(rows));
    fs::create_directory(dir / "other");
    WriteBytes(dir / "other" / "pic.mac", Cat(Wrapper{}.Header(), PackPicture(otherRows)));
    ASSERT_EQ(::mkfifo((dir / "pic.mac").c_str(), 0600), 0);
    // The writer is a process of its own because RunConverter does not return until the converter
    // is done, and the converter cannot finish until someone fills the pipe.
    pid_t writer = ::fork();
    if (writer == 0) {
        ::usleep(300 * 1000);
        // Opening waits until the converter has the pipe open for reading. The single write may be
        // larger than the pipe's buffer, as a blocking write goes on until all of it is taken.
        // Closing at exit then marks the end of the data.
        int fd = ::open((dir / "pic.mac").c_str(), O_WRONLY);
        bool ok = fd >= 0 && ::write(fd, slow.data(), slow.size()) == static_cast<ssize_t>(slow.size());
        ::_exit(ok ? 0 : 1);
    }
    RunResult run = RunConverter({"-j", "2", "--format", "pbm", "pic.mac", "other/pic.mac", "-o", "outdir"},
                                 dir.path());
    // Collects the child so that it does not stay behind as a zombie while later tests run.
    int status = 0;
    ::waitpid(writer, &status, 0);
    // The later input fails with the message below, and one failure is enough for status 1 though
    // the other input was written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelorin-convert: outdir/pic.pbm: not written again: it is the output of an earlier input\n");
    // The 0x0F picture, which came through the slow pipe, must be the one on disk.
    EXPECT_EQ(ReadBytes(dir / "outdir" / "pic.pbm"), PbmOf(rows));
}

}   // namespace
