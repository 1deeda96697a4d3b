// The converter writing MacPaint files: from photographs and drawings of other
// formats, and MacPaint files rewrapped; the files read back by our strict
// reading and taken by hfsutils, with the writing rules of every output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "encoders.h"
#include "imaging.h"
#include "macwriter.h"
#include "support.h"

namespace {

using namespace tooltest;

// The four bytes from at are read with the most significant first, so 00 00 00 02 gives 2. There
// is no range check: at + 3 must lie within b, which is why tests assert a file's size before they
// read its fields.
std::uint32_t BigEndian32(const Bytes &b, std::size_t at)
{
    // Each shifted byte is widened to 32 unsigned bits first. As a plain int, a byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Bytes above 0x7F pass through unchanged, so Mac Roman names can be compared with "\x8E" and the
// like. The range must lie within b. For a Mac name the count is the length byte just before the
// text, as in Text(file, 2, file[1]).
std::string Text(const Bytes &b, std::size_t at, std::size_t count) { return std::string(b.begin() + at, b.begin() + at + count); }

// The page a picture of another format makes, as the converter's reading
// should make it: through the imaging library itself.
Bytes IntendedPage(const Bytes &file, imaging::Placement placement = imaging::Placement::Fit,
                   imaging::Dither method = imaging::Dither::Atkinson)
{
    // The input is given the address and length of file, which stays alive as the caller's object
    // until the page has been made.
    imaging::MemoryInput input(file.data(), file.size());
    return imaging::ImageToPage(input, placement, method).bits;
}

// A PNG with alpha whose pels follow from the size alone, so a test can call it again with the
// same size and expect the same picture. Red rises to the right, green downwards, and blue is a
// fine pattern of x and y.
Bytes Photo(int width, int height)
{
    std::vector<Bytes> rows(height, Bytes(std::size_t(width) * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char *p = rows[y].data() + 4 * x;
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            p[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
            // The left edge fades in: column 0 is wholly clear, column 19 has alpha 228, and from
            // column 20 on the pels are opaque. The reading of alpha thus has an effect on the
            // page.
            p[3] = static_cast<unsigned char>(x < 20 ? x * 12 : 255);
        }
    return encoders::WritePng(encoders::Png(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8), rows);
}

// Seconds since 1904 in local time, as the file's date should be written.
std::uint32_t MacLocal(std::time_t when)
{
    // The calendar fields are those of this process's time zone. tm_year counts from 1900 and
    // tm_mon from 0, hence the two additions below.
    std::tm local{};
    localtime_r(&when, &local);
    return MacSecondsFromLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec);
}

// Only hcopy is looked for; hformat and humount are taken to come with it. Tests that need them
// skip themselves where this is false.
bool HfsutilsPresent() { return std::system("command -v hcopy >/dev/null 2>&1") == 0; }

// hcopy -m of the file onto a new HFS floppy image: whether it was taken.
bool HcopyTakes(const ScratchDir &dir, const fs::path &file)
{
    // HOME is moved to the scratch folder because hfsutils note the current volume in a file
    // there. The user's own note stays as it was, and the commands below find the volume just
    // formatted.
    const std::string home = dir.path().string();
    // Each call starts from a new, empty disk of 1,474,560 bytes, so an earlier copy cannot affect
    // the answer. hcopy's status is saved before humount runs, as humount's would otherwise
    // replace it. If dd or hformat fails, the chain stops and that failure is the status, so the
    // answer is false as well. The shell changes folder first, so file must be an absolute path.
    const std::string command = "cd '" + home + "' && export HOME='" + home +
                                "' && rm -f disk.img && dd if=/dev/zero of=disk.img bs=1024 count=1440 status=none && "
                                "hformat -l Test disk.img >/dev/null && hcopy -m '" + file.string() +
                                "' : >/dev/null 2>&1; status=$?; humount >/dev/null 2>&1; exit $status";
    return std::system(command.c_str()) == 0;
}

// ------------------------------------------------------------ writing

TEST(MacPaintOut, EachFormatAndEachWayOfAskingWritesTheIntendedPicture)
{
    ScratchDir dir;
    // At 700 pels this is wider than a MacPaint page's 576, so fitting, filling and leaving the
    // scale alone place it differently.
    const Bytes png = Photo(700, 500);
    // Red reaches 213 at the right edge and green 239 at the bottom, while blue starts again from
    // 0 wherever x + y passes a multiple of 256.
    const Bytes jpeg = encoders::WriteJpeg(encoders::Jpeg(640, 480, 3, true, 90), [](int x, int y, unsigned char *p) {
        p[0] = static_cast<unsigned char>(x / 3);
        p[1] = static_cast<unsigned char>(y / 2);
        p[2] = static_cast<unsigned char>(x + y);
    });
    Bytes pgm = encoders::Pnm("P5 300 200 255\n", Bytes(300 * 200));
    // The header "P5 300 200 255\n" is 15 bytes long, so the pels begin at 15. Each row is a full
    // ramp: column 0 gives 0 and column 299 gives 299 * 255 / 299 = 255.
    for (std::size_t k = 0; k < 300 * 200; ++k)
        pgm[15 + k] = static_cast<unsigned char>(k % 300 * 255 / 299);
    WriteBytes(dir / "photo.png", png);
    WriteBytes(dir / "photo.jpg", jpeg);
    WriteBytes(dir / "ramp.pgm", pgm);
    // The dates come from the input file when its picture carries none.
    const std::time_t when = 1700000000;
    const utimbuf times{when, when};
    // Only this file gets a known time, so the dates are compared below just for the cases whose
    // first argument is photo.png.
    ASSERT_EQ(::utime((dir / "photo.png").c_str(), &times), 0);

    // One run of the converter and the one output looked at after it. macName is the name expected
    // inside the file: the output's without its extension, or the input's where the output is a
    // folder or standard output.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string output;   // in the folder; "-" for standard output
        Bytes page;
        std::string macName;
    };
    fs::create_directory(dir / "out");
    // The pages are computed while the table is built, before the converter runs. The third case
    // converts two inputs but has only ramp.mac checked; photo.mac, from the same JPEG, is checked
    // by the fourth.
    const Case cases[] = {
        {"named .mac", {"photo.png", "-o", "photo.mac"}, "photo.mac", IntendedPage(png), "photo"},
        {"named .PNTG", {"photo.png", "-o", "Sea View.PNTG"}, "Sea View.PNTG", IntendedPage(png), "Sea View"},
        {"--format, to a folder", {"--format", "MacPaint", "photo.jpg", "ramp.pgm", "-o", "out/"}, "out/ramp.mac",
         IntendedPage(pgm), "ramp"},
        {"progressive JPEG", {"--format", "macpaint", "photo.jpg", "-o", "out/"}, "out/photo.mac", IntendedPage(jpeg), "photo"},
        {"to standard output", {"--format", "macpaint", "ramp.pgm", "-o", "-"}, "-", IntendedPage(pgm), "ramp"},
        {"--fill --dither ordered", {"--fill", "--dither", "ordered", "photo.png", "-o", "filled.mac"}, "filled.mac",
         IntendedPage(png, imaging::Placement::Fill, imaging::Dither::Ordered), "filled"},
        {"--no-scale --dither floyd-steinberg", {"--no-scale", "--dither=floyd-steinberg", "photo.png", "-o", "one.mac"},
         "one.mac", IntendedPage(png, imaging::Placement::NoScale, imaging::Dither::FloydSteinberg), "one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a reference that came out empty could equal a decoding that failed and
        // came out empty too.
        ASSERT_EQ(c.page.size(), std::size_t(kMacPictureBytes));
        const RunResult run = RunConverter(c.args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const fs::path written = dir / (c.output == "-" ? "stdout.mac" : c.output);
        // Standard output is put into a file so that it goes through the same decoding and header
        // checks as the other outputs.
        if (c.output == "-")
            WriteBytes(written, Bytes(run.out.begin(), run.out.end()));
        const Bytes file = ReadBytes(written);
        EXPECT_EQ(DecodeWithLibrary(written), c.page);
        // 640 bytes are the MacBinary header's 128 and the MacPaint header's 512. The fixed
        // offsets read below all lie within them.
        ASSERT_GE(file.size(), 640u);
        // Byte 1 is the name's length and the name starts at byte 2: for "photo", a 5 and then the
        // five letters.
        EXPECT_EQ(Text(file, 2, file[1]), c.macName);
        // The four bytes of the file's type, PNTG, are followed directly by the four of its
        // creator, MPNT.
        EXPECT_EQ(Text(file, 65, 8), "PNTGMPNT");
        EXPECT_EQ(BigEndian32(file, 128), 0u);   // MacPaint's own patterns
        if (c.args[0] == "photo.png") {
            // Offset 91 holds the creation date and 95 the modification date. An input file
            // supplies one time, so both must be equal to it.
            EXPECT_EQ(BigEndian32(file, 91), MacLocal(when));
            EXPECT_EQ(BigEndian32(file, 95), MacLocal(when));
        }
    }

    // Standard input has no file whose time to take: the dates are the run's.
    const std::time_t before = std::time(nullptr);
    // The clock is read on both sides of the run, so whichever second the converter takes as its
    // time lies between the two.
    const RunResult piped = RunConverter({"--format", "macpaint", "-", "-o", "piped.mac"}, dir.path(), dir / "ramp.pgm");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(piped.status, 0) << piped.err;
    const Bytes file = ReadBytes(dir / "piped.mac");
    ASSERT_GE(file.size(), 640u);
    for (std::size_t at : {91, 95}) {
        EXPECT_GE(BigEndian32(file, at), MacLocal(before));
        EXPECT_LE(BigEndian32(file, at), MacLocal(after));
    }
}

TEST(MacPaintOut, WrappersAndCarriedPatterns)
{
    ScratchDir dir;
    WriteBytes(dir / "photo.png", Photo(200, 100));
    Wrapper patterned;
    // Counted through all patterns, byte k is k + 1 modulo 256. Neighbouring bytes and
    // neighbouring patterns differ, so a copy that is off by a byte or by a pattern does not
    // compare equal.
    for (int i = 0; i < kMacPatternCount; ++i)
        for (int j = 0; j < kMacPatternBytes; ++j)
            patterned.patterns[i][j] = static_cast<unsigned char>(i * 8 + j + 1);
    patterned.macBinary = 2;
    // The picture is blank because only this file's patterns are wanted; the output's picture
    // comes from photo.png.
    Bytes rows(kMacPictureBytes, 0);
    WriteBytes(dir / "patterns.mac", Cat(patterned.Header(), PackPicture(rows)));

    RunResult run = RunConverter({"--wrapper", "none", "photo.png", "-o", "bare.mac"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes bare = ReadBytes(dir / "bare.mac");
    EXPECT_EQ(BigEndian32(bare, 0), 0u);   // the MacPaint header at byte 0
    // The exact size shows that nothing stands before the header and that no padding follows the
    // packed picture, as it would in a MacBinary file.
    EXPECT_EQ(bare.size(), kMacPaintHeaderBytes + PackMacPicture(IntendedPage(Photo(200, 100)).data()).size());

    run = RunConverter({"--wrapper", "macbinary3", "--patterns-from", "patterns.mac", "photo.png", "-o", "three.mac"},
                       dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes three = ReadBytes(dir / "three.mac");
    // These are the marks of MacBinary III: the signature mBIN at 102, version 130 at 122, and 129
    // at 123 as the oldest version a reader must know.
    EXPECT_EQ(Text(three, 102, 4), "mBIN");
    EXPECT_EQ(three[122], 130);
    EXPECT_EQ(three[123], 129);
    // Version 2 in the MacPaint header's first word says that the patterns after it are to be
    // used; 0 would leave them to MacPaint.
    EXPECT_EQ(BigEndian32(three, 128), 2u);
    // The pattern bytes lie end to end, so k = 17 is byte 1 of pattern 2. The offset counts from
    // the start of the wrapped file.
    for (int k = 0; k < kMacPatternCount * kMacPatternBytes; ++k)
        ASSERT_EQ(three[kMacPatternsOffset + k], patterned.patterns[k / 8][k % 8]) << k;

    // A pattern file that cannot be opened ends the run with status 2, as a wrong option does, and
    // before the output is made.
    run = RunConverter({"--patterns-from", "missing.mac", "photo.png", "-o", "x.mac"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pelorin-convert: missing.mac: --patterns-from: cannot open: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "x.mac"));
}

// ------------------------------------------------------------ repairing

// Files the viewer or hcopy refuse as they are: a MacBinary I header, a data
// fork longer than the file, a bare document, runs across line ends.  Each
// comes out a MacBinary II file that both take, its name, creator, dates and
// patterns kept, its picture as the lenient reading has it.
TEST(MacPaintOut, RepairsAndRewrapsKeepingNameDatesCreatorAndPatterns)
{
    if (!HfsutilsPresent())
        GTEST_SKIP() << "hfsutils is not installed";
    ScratchDir dir;
    fs::create_directory(dir / "old");
    fs::create_directory(dir / "fixed");
    Bytes picture(kMacPictureBytes);
    // The first 30 bytes of each 72-byte row are white and the rest vary, so the packed picture
    // has both long runs and literal bytes.
    for (std::size_t k = 0; k < picture.size(); ++k)
        picture[k] = static_cast<unsigned char>(k % 72 < 30 ? 0 : k * 7 % 251);

    Wrapper one;   // MacBinary I
    one.name = {'O', 'l', 'd', ' ', 0x8E, 't', 0xE9};   // Mac Roman: "Old é t" and a Latin letter beyond
    one.creator = "SPNT";
    // The two dates differ, so a writer that swapped them or used one for both would be noticed.
    one.created = 2000000000;
    one.modified = 2100000000;
    for (int i = 0; i < kMacPatternCount; ++i)
        for (int j = 0; j < kMacPatternBytes; ++j)
            one.patterns[i][j] = static_cast<unsigned char>(255 - i - j);
    // The data fork is the MacPaint header's 512 bytes and the packed picture. It is set before
    // the copy below is taken, which adds its false length to the right one.
    one.dataFork = 512 + static_cast<std::uint32_t>(PackPicture(picture).size());
    Wrapper longFork = one;   // MacBinary II, data fork said to be longer than it is
    longFork.macBinary = 2;
    longFork.name = {'L', 'o', 'n', 'g'};
    longFork.dataFork += 4096;
    const Bytes packed = PackPicture(picture);
    WriteBytes(dir / "old/one.mac", Cat(one.Header(), packed));
    WriteBytes(dir / "old/long.mac", Cat(longFork.Header(), packed));
    const Bytes oneHeader = one.Header();
    // Dropping the first 128 bytes takes away name, creator and dates but leaves the patterns, as
    // these are in the MacPaint header.
    WriteBytes(dir / "old/bare.mac", Cat(Bytes(oneHeader.begin() + 128, oneHeader.end()), packed));
    // hcopy must refuse all three beforehand; otherwise its taking the rewritten files at the end
    // would prove nothing.
    for (const char *name : {"one.mac", "long.mac", "bare.mac"})
        EXPECT_FALSE(HcopyTakes(dir, dir / "old" / name)) << name;

    const RunResult run = RunConverter({"--lenient", "--format", "macpaint", "old/one.mac", "old/long.mac",
                                        "old/bare.mac", "-o", "fixed/"},
                                       dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole of standard error is compared, so the other two files must be repaired without a
    // word.
    EXPECT_EQ(run.err, "pelorin-convert: old/bare.mac: warning: no MacBinary header; read as a bare MacPaint document\n");
    // What each rewritten file must carry. A created of 0 means that the source had no dates, and
    // the comparison of dates is left out.
    struct Expected {
        const char *file;
        std::string name;
        std::string creator;
        std::uint32_t created, modified;
    };
    // The bare document takes its name from its file and MacPaint's own creator, since it brings
    // neither. In the first name the escape \x8E ends before the t, which is no hexadecimal digit.
    for (const Expected &e : {Expected{"one.mac", "Old \x8Et\xE9", "SPNT", one.created, one.modified},
                              Expected{"long.mac", "Long", "SPNT", one.created, one.modified},
                              Expected{"bare.mac", "bare", "MPNT", 0, 0}}) {
        SCOPED_TRACE(e.file);
        const fs::path fixed = dir / "fixed" / e.file;
        const Bytes file = ReadBytes(fixed);
        ASSERT_GE(file.size(), 640u);
        EXPECT_EQ(DecodeWithLibrary(fixed), picture);
        EXPECT_EQ(Text(file, 2, file[1]), e.name);
        EXPECT_EQ(Text(file, 65, 8), "PNTG" + e.creator);
        if (e.created) {
            EXPECT_EQ(BigEndian32(file, 91), e.created);
            EXPECT_EQ(BigEndian32(file, 95), e.modified);
        }
        EXPECT_EQ(BigEndian32(file, 128), 2u);
        // All three sources are held to the same patterns, the bare one included.
        for (int k = 0; k < kMacPatternCount * kMacPatternBytes; ++k)
            ASSERT_EQ(file[kMacPatternsOffset + k], one.patterns[k / 8][k % 8]);
        EXPECT_TRUE(HcopyTakes(dir, fixed));
    }
}

// Out of an HFS disk image again: each picture a MacPaint file named after
// it, its name and creator the volume's.
TEST(MacPaintOut, PicturesOfADiskImageComeOutAsMacPaintFiles)
{
    if (!HfsutilsPresent())
        GTEST_SKIP() << "hfsutils is not installed";
    ScratchDir dir;
    Bytes picture(kMacPictureBytes);
    // Every third row, from the first on, is white and the others are 0x55, so rows that are lost
    // or moved show up.
    for (std::size_t k = 0; k < picture.size(); ++k)
        picture[k] = static_cast<unsigned char>(k / 72 % 3 ? 0x55 : 0);
    Wrapper w;
    w.name = {'S', 'k', 'e', 't', 'c', 'h'};
    w.creator = "SPNT";
    w.macBinary = 2;
    const Bytes packed = PackPicture(picture);
    w.dataFork = 512 + static_cast<std::uint32_t>(packed.size());
    Bytes file = Cat(w.Header(), packed);
    // MacBinary pads a fork to a multiple of 128 bytes. The division rounds up: 700 bytes would
    // become 827 / 128 * 128 = 768.
    file.resize((file.size() + 127) / 128 * 128, 0);
    WriteBytes(dir / "sketch.bin", file);
    const std::string home = dir.path().string();
    // humount comes last so that the volume is closed before the converter reads the image. Any
    // step that fails fails the test here, before the converter is blamed for it.
    ASSERT_EQ(std::system(("cd '" + home + "' && export HOME='" + home +
                           "' && dd if=/dev/zero of=disk.img bs=1024 count=1440 status=none && "
                           "hformat -l Disk disk.img >/dev/null && hcopy -m sketch.bin : && humount")
                              .c_str()),
              0);
    fs::create_directory(dir / "out");
    const RunResult run = RunConverter({"--format", "macpaint", "disk.img", "-o", "out/"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The capital S comes from the name in the volume; the file copied in was called sketch.bin.
    const Bytes out = ReadBytes(dir / "out/Sketch.mac");
    ASSERT_GE(out.size(), 640u) << run.err;
    // The text starts at byte 1, so the length byte 6 is compared together with the six letters.
    EXPECT_EQ(Text(out, 1, 7), "\x06Sketch");
    EXPECT_EQ(Text(out, 65, 8), "PNTGSPNT");
    EXPECT_EQ(DecodeWithLibrary(dir / "out/Sketch.mac"), picture);
}

// --info's verdict on whether the Mac's tools take a file as it is, against
// hcopy -m itself: the samples, the bad files, and headers of every kind.
TEST(MacPaintOut, InfoSaysWhatHcopyDoes)
{
    if (!HfsutilsPresent())
        GTEST_SKIP() << "hfsutils is not installed";
    ScratchDir dir;
    std::vector<fs::path> files;
    for (const char *folder : {SAMPLES_DIR, BAD_FIXTURES_DIR})
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".mac")
                files.push_back(entry.path());
    const Bytes packed = PackPicture(Bytes(kMacPictureBytes, 0x0F));
    Wrapper header;
    header.dataFork = 512 + static_cast<std::uint32_t>(packed.size());
    // Kinds 1 to 3 are the MacBinary versions; kind 4 is version 2 with its checksum damaged.
    for (int kind : {1, 2, 3, 4}) {
        Wrapper w = header;
        w.macBinary = kind == 4 ? 2 : kind;
        w.damagedCrc = kind == 4;
        files.push_back(dir / ("kind" + std::to_string(kind) + ".mac"));
        WriteBytes(files.back(), Cat(w.Header(), packed));
    }
    for (const fs::path &file : files) {
        const RunResult info = RunConverter({"--info", file.string()}, dir.path());
        const bool saysTakes = info.out.find("Mac and HFS tools: take it as it is\n") != std::string::npos;
        // One of the two sentences must be there. Without this check, an output with no verdict at
        // all would count as "would not take it" and agree with hcopy on every file it refuses.
        EXPECT_TRUE(saysTakes || info.out.find("Mac and HFS tools: would not take it as it is: ") != std::string::npos)
            << info.out;
        EXPECT_EQ(saysTakes, HcopyTakes(dir, file)) << file.filename() << "\n" << info.out;
    }
}

// ------------------------------------------------------------ rules and bad input

TEST(MacPaintOut, BadInputAndExistingOutputsGetOneMessageAndNoFile)
{
    ScratchDir dir;
    const Bytes png = Photo(64, 64);
    // Half of the file keeps the PNG signature and header, so it is recognised as a PNG and fails
    // only further on, where the data stop.
    WriteBytes(dir / "cut.png", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
    WriteBytes(dir / "empty.pgm", encoders::Pnm("P5 0 0 255\n"));
    // There are no pels after this header. It declares 10,000,000,000 of them, so it has to be
    // refused by its numbers, before memory is taken or data are read.
    WriteBytes(dir / "huge.pbm", encoders::Pnm("P4 100000 100000\n"));
    WriteBytes(dir / "good.png", png);
    WriteBytes(dir / "\xE6\x97\xA5\xE6\x9C\xAC.png", png);   // a name of two CJK characters
    WriteBytes(dir / "kept.mac", {'x'});
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err;
        const char *output;    // the output that must not exist afterwards, or must be as it was
    };
    // Status 1 stands for a picture or an output that was refused, 2 for a command line that was.
    // Messages are compared whole, so a second message, or one worded otherwise, fails the case.
    const Case cases[] = {
        {"cut short", {"cut.png", "-o", "cut.mac"}, 1, "pelorin-convert: cut.png: PNG: the data ends early\n", "cut.mac"},
        {"zero-sized", {"--format", "macpaint", "empty.pgm"}, 1, "pelorin-convert: empty.pgm: PGM: image has no pels (0 x 0)\n",
         "empty.mac"},
        {"absurd header", {"--format", "macpaint", "huge.pbm"}, 1,
         "pelorin-convert: huge.pbm: PBM: image too large: 100000 x 100000 pels (at most 65535 on a side and 268435456 in all)\n",
         "huge.mac"},
        {"to PNG", {"good.png", "-o", "g.png"}, 1,
         "pelorin-convert: good.png: cannot read PNG pictures: they are read only to be made MacPaint files "
         "(--format macpaint, or -o NAME.mac)\n", "g.png"},
        {"output exists, -n", {"-n", "good.png", "-o", "kept.mac"}, 1,
         "pelorin-convert: kept.mac: not written: it exists already\n", nullptr},
        {"unknown dithering", {"--dither", "halftone", "good.png", "-o", "d.mac"}, 2,
         "pelorin-convert: unknown dithering 'halftone' (atkinson, floyd-steinberg, ordered or threshold)\n"
         "Try 'pelorin-convert --help' for more information.\n", "d.mac"},
        {"two placements", {"--fit", "--fill", "good.png", "-o", "d.mac"}, 2,
         "pelorin-convert: --fit, --fill and --no-scale go one at a time\n"
         "Try 'pelorin-convert --help' for more information.\n", "d.mac"},
        {"unknown wrapper", {"--wrapper", "binhex", "good.png", "-o", "d.mac"}, 2,
         "pelorin-convert: unknown wrapper 'binhex' (macbinary2, macbinary3 or none)\n"
         "Try 'pelorin-convert --help' for more information.\n", "d.mac"},
    };
    for (const Case &c : cases) {
        const RunResult run = RunConverter(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        if (c.output) {
            EXPECT_FALSE(fs::exists(dir / c.output)) << c.name;
        }
    }
    // The case with -n has no output to look for; what it must leave alone is this file's single
    // byte.
    EXPECT_EQ(ReadBytes(dir / "kept.mac"), Bytes{'x'});
    // Nothing half-written left behind by the refusals.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"cut.png", "empty.pgm", "huge.pbm", "good.png",
                                                    "\xE6\x97\xA5\xE6\x9C\xAC.png", "kept.mac"}));

    // A name Mac Roman cannot hold: written, with the name mended and a warning.
    const RunResult named = RunConverter({"--format", "macpaint", "\xE6\x97\xA5\xE6\x9C\xAC.png"}, dir.path());
    EXPECT_EQ(named.status, 0);
    // Characters are counted, not bytes: the name's six bytes of UTF-8 are two characters and
    // become two underscores.
    EXPECT_EQ(named.err, "pelorin-convert: \xE6\x97\xA5\xE6\x9C\xAC.png: warning: Mac name \"\xE6\x97\xA5\xE6\x9C\xAC\" "
                         "written as \"__\": 2 characters that Mac Roman lacks, or ':', replaced by '_'\n");
    // Only the name inside the file is mended; the file itself keeps its name in the folder.
    const Bytes file = ReadBytes(dir / "\xE6\x97\xA5\xE6\x9C\xAC.mac");
    ASSERT_GE(file.size(), 640u);
    EXPECT_EQ(Text(file, 1, 3), "\x02__");
}

// A run that needs the imaging module and cannot load it (the converter
// moved away from its private folder): one message for each picture it cannot
// read, saying what is missing, and nothing written for them; a MacPaint file,
// which needs no module, still converts.
TEST(MacPaintOut, WithoutTheImagingModuleOneMessageEachAndNothingWritten)
{
    ScratchDir dir;
    WriteBytes(dir / "a.png", Photo(64, 64));
    WriteBytes(dir / "b.png", Photo(32, 16));
    fs::copy_file(fs::path(SAMPLES_DIR) / "cafe.mac", dir / "cafe.mac");
    fs::create_directory(dir / "out");
    Launch launch;
    // The words after the script are the converter's path, which becomes $0, and its arguments,
    // which become $@. The script copies the converter into a folder with nothing else in it and
    // then turns into that copy, so the status and messages are the copy's own.
    launch.wrapper = {"sh", "-c", "mkdir lone && cp \"$0\" lone/ && exec lone/pelorin-convert \"$@\""};
    const RunResult run = ConverterProcess({"--format", "macpaint", "a.png", "b.png", "cafe.mac", "-o", "out/"}, dir.path(), launch).Wait();
    // One picture that could not be read is enough for status 1, although cafe.mac is converted in
    // the same run.
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines;
    // Each line is taken up to its newline; anything after the last newline would be left out.
    for (std::size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.err.substr(at, end - at));
    // This must stop the test if it fails, as the loop below reads lines[0] and lines[1].
    ASSERT_EQ(lines.size(), 2u) << run.err;
    for (int k = 0; k < 2; ++k) {
        const std::string start = std::string("pelorin-convert: ") + (k == 0 ? "a" : "b") + ".png: cannot read PNG pictures: ";
        EXPECT_EQ(lines[k].substr(0, start.size()), start);
        EXPECT_NE(lines[k].find("pelorin-imaging.so: cannot open shared object file"), std::string::npos) << lines[k];
    }
    // The list covers the folders' contents too, so a partial or temporary file in out would be
    // seen. lone and the copy in it are the launching script's.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.png", "b.png", "cafe.mac", "lone", "lone/pelorin-convert", "out",
                                                    "out/cafe.mac"}));
}

// A batch on several threads: every output in place and as intended.
TEST(MacPaintOut, ABatchOnSeveralThreads)
{
    ScratchDir dir;
    std::vector<std::string> args{"-j", "4", "--format", "macpaint", "-o", "out/"};
    std::vector<Bytes> pngs;
    // Each picture has a size of its own, from 100 x 80 to 507 x 399, so an output written under
    // another picture's name would not match its page.
    for (int k = 0; k < 12; ++k) {
        pngs.push_back(Photo(100 + 37 * k, 80 + 29 * k));
        const std::string name = "p" + std::to_string(k) + ".png";
        WriteBytes(dir / name, pngs.back());
        args.push_back(name);
    }
    fs::create_directory(dir / "out");
    const RunResult run = RunConverter(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Each output is compared with the page made from its own input, and one mismatch does not
    // keep the others from being checked.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(DecodeWithLibrary(dir / ("out/p" + std::to_string(k) + ".mac")), IntendedPage(pngs[k])) << k;
}

}   // namespace
