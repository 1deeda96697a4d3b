// Files the writer makes, read by the programs that will read them: our own
// strict reading, netpbm's macptopbm, hfsutils (onto an HFS floppy image
// and back) and unar's lsar; and the packing held against pbmtomacp's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoders.h"
#include "imaging.h"
#include "macpaint.h"
#include "macwriter.h"

namespace {

namespace fs = std::filesystem;
using encoders::Bytes;

// Reads through stream-buffer iterators, which skip no whitespace, so binary bytes arrive
// unchanged. A file that cannot be opened gives an empty result, not an error.
Bytes ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the path held before, so the tests reuse names such as picture.mac from one
// picture to the next. The stream closes on return, which puts the bytes in the file before a
// shell command looks for them.
void WriteAll(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The outcome of one shell command. The status stays -1 when the command could not be started or
// did not exit by itself, so a comparison with 0 fails in those cases too.
struct Ran {
    int status = -1;
    std::string out, err;
};

// A command of the tests' own making (paths in the scratch folder only), run
// by the shell with its standard error kept apart.
Ran RunShell(const std::string &command, const fs::path &folder)
{
    const fs::path err = folder / "stderr";
    Ran ran;
    // hfsutils keeps its current volume in $HOME/.hcwd: the folder's own.
    std::FILE *pipe = ::popen(("cd '" + folder.string() + "' && export HOME='" + folder.string() + "' && { " + command +
                               "; } 2>'" + err.string() + "'").c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    // Appended by count and not as a C string, because a PBM raster on standard output is full of
    // zero bytes.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ran.out.append(buffer, got);
    // pclose waits for the shell to end, so the stderr file is complete when it is read below.
    const int status = ::pclose(pipe);
    // The wait status is not the exit code itself: WEXITSTATUS takes the code out, and only where
    // WIFEXITED says there is one. A command ended by a signal counts as -1.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes message = ReadAll(err);
    ran.err.assign(message.begin(), message.end());
    return ran;
}

// Asks the shell, whose command -v exits with 0 when it finds the program on the path. The tests
// skip themselves when this says no.
bool Have(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// One page to wrap and hand to the other programs. The label names it in failure messages, and in
// the macptopbm test it is also the name stored in the file.
struct Picture {
    std::string label;
    Bytes bits;   // 51,840 bytes, top row first
    Bytes patterns;   // 304 bytes, or none
};

// The samples as drawn, and a photo-like colour picture with alpha through
// each dithering method: drawings with long runs, dithering with almost none.
std::vector<Picture> Pictures()
{
    std::vector<Picture> pictures;
    for (const char *name : {"cafe", "harbour", "patterns", "shapes"}) {
        std::FILE *fp = std::fopen((std::string(SAMPLES_DIR) + "/" + name + ".mac").c_str(), "rb");
        Bytes bottomUp(kMacPictureBytes);
        // The order matters: && stops at a file that did not open before either reader gets a null
        // pointer, and unpacking is tried only on a file that validated.
        const bool read = fp && ValidateMacFile(fp) == 1 && UnpackMacFile(bottomUp.data(), fp) == kMacLineBytes;
        if (fp)
            std::fclose(fp);
        // A sample that cannot be read is left out here without a message; the count in SetUp then
        // comes short of 8 and fails the test.
        if (!read)
            continue;
        // The patterns are copied out of header within the same turn of the loop, so that each
        // picture keeps its own after the next sample is read.
        Picture picture{name, Bytes(kMacPictureBytes), Bytes(header + kMacPatternsOffset, header + kMacPatternsOffset + 304)};
        for (int line = 0; line < kMacPictureHeight; ++line)
            std::copy_n(bottomUp.begin() + (kMacPictureHeight - 1 - line) * kMacLineBytes, kMacLineBytes,
                        picture.bits.begin() + line * kMacLineBytes);
        pictures.push_back(picture);
    }
    // Larger than the page, so that Fit has to scale it: 1000 x 700 becomes 576 x 403.
    const int width = 1000, height = 700;
    std::vector<Bytes> rows(height, Bytes(std::size_t(width) * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char *p = rows[y].data() + 4 * x;
            const double d = std::hypot(x - 500.0, y - 350.0);
            // Rings around the centre: the sine takes red between 0 and 254, with one ring about
            // every 251 pels (2 pi times 40).
            p[0] = static_cast<unsigned char>(127 + 127 * std::sin(d / 40));
            p[1] = static_cast<unsigned char>(x * 255 / width);
            p[2] = static_cast<unsigned char>(y * 255 / height);
            // Opaque up to 300 pels from the centre, then a ramp of 8 a pel, then nothing: at
            // distance 310 the alpha is 175, at 330 it is 15, beyond that 0.
            p[3] = static_cast<unsigned char>(d > 330 ? 0 : d > 300 ? 255 - (d - 300) * 8 : 255);
        }
    const Bytes png = encoders::WritePng(encoders::Png(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8), rows);
    const std::pair<imaging::Dither, const char *> methods[] = {{imaging::Dither::Atkinson, "atkinson"},
                                                                {imaging::Dither::FloydSteinberg, "floyd-steinberg"},
                                                                {imaging::Dither::Ordered, "ordered"},
                                                                {imaging::Dither::Threshold, "threshold"}};
    for (const auto &[method, name] : methods) {
        // A new input for each method, so that each decoding begins at the PNG's first byte.
        imaging::MemoryInput input(png.data(), png.size());
        const imaging::PageResult page = imaging::ImageToPage(input, imaging::Placement::Fit, method);
        // A page that failed is left out, and the count in SetUp notices. The photos carry no
        // patterns, which makes File pass a null pointer for them.
        if (page.error.empty())
            pictures.push_back({std::string("photo, ") + name, page.bits, {}});
    }
    return pictures;
}

// Each test gets a fixture of its own, hence a new scratch folder and freshly made pictures;
// nothing one test writes is seen by another.
class Consumers : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array and not a pointer to a literal, since mkdtemp writes the folder's real
        // name over the six Xs.
        char pattern[] = "/tmp/pelorin-consumers-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        pictures_ = Pictures();
        // Four samples and four dithering methods. Pictures drops what it cannot make, so this is
        // where a missing sample shows.
        ASSERT_EQ(pictures_.size(), 8u);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Wraps a picture with fixed dates, so that the same picture, wrapper and name ask for the
    // same file on each run.
    Bytes File(const Picture &picture, MacWrapper wrapper, const std::string &name) const
    {
        MacFileInfo info;
        info.name = MacNameFromUtf8(name);
        // The sum, 2582844800, is past the range of a signed 32-bit integer but fits an unsigned
        // one, hence the suffixes.
        info.created = 2082844800u + 500000000u;
        info.modified = info.created + 3600;
        return MacPaintFile(picture.bits.data(), picture.patterns.empty() ? nullptr : picture.patterns.data(), info,
                            wrapper);
    }

    fs::path folder_;
    std::vector<Picture> pictures_;
};

// The rows of a PBM (P4) of 576 x 720 as written by netpbm.
Bytes PbmRows(const Bytes &pbm)
{
    const std::string header = "P4\n576 720\n";
    // The size is compared first, so that std::equal never runs past the end of a short output.
    // Anything but the exact 11-byte header and 51,840 bytes of raster gives an empty result,
    // which equals no picture.
    if (pbm.size() != header.size() + kMacPictureBytes || !std::equal(header.begin(), header.end(), pbm.begin()))
        return {};
    return Bytes(pbm.begin() + static_cast<long>(header.size()), pbm.end());
}

TEST_F(Consumers, StrictReadingAndMacptopbmReadEachFileToItsPicture)
{
    if (!Have("macptopbm"))
        GTEST_SKIP() << "macptopbm (netpbm) is not installed";
    for (const Picture &picture : pictures_) {
        for (MacWrapper wrapper : {MacWrapper::MacBinaryII, MacWrapper::MacBinaryIII, MacWrapper::None}) {
            SCOPED_TRACE(picture.label + ", wrapper " + std::to_string(static_cast<int>(wrapper)));
            const Bytes file = File(picture, wrapper, picture.label);
            WriteAll(folder_ / "picture.mac", file);
            // Our strict reading is asked only about the two MacBinary kinds; the file without a
            // wrapper goes to macptopbm alone.
            if (wrapper != MacWrapper::None) {
                std::FILE *fp = std::fopen((folder_ / "picture.mac").c_str(), "rb");
                ASSERT_NE(fp, nullptr);
                Bytes bottomUp(kMacPictureBytes);
                // These two are EXPECT and not ASSERT so that a failure still reaches the fclose
                // below. The ASSERT in the loop may leave the test, because by then the stream is
                // closed.
                EXPECT_EQ(ValidateMacFile(fp), 1);
                EXPECT_EQ(UnpackMacFile(bottomUp.data(), fp), kMacLineBytes);
                std::fclose(fp);
                for (int line = 0; line < kMacPictureHeight; ++line)
                    ASSERT_TRUE(std::equal(bottomUp.begin() + (kMacPictureHeight - 1 - line) * kMacLineBytes,
                                           bottomUp.begin() + (kMacPictureHeight - line) * kMacLineBytes,
                                           picture.bits.begin() + line * kMacLineBytes));
            }
            // -quiet: only warnings and errors are written.
            const Ran ran = RunShell("macptopbm -quiet picture.mac", folder_);
            EXPECT_EQ(ran.status, 0);
            EXPECT_EQ(ran.err, "");
            // P4 and MacPaint both write black as a set bit, leftmost pel in the top bit, so the
            // rows compare as they are, with nothing inverted or turned over.
            EXPECT_EQ(PbmRows(Bytes(ran.out.begin(), ran.out.end())), picture.bits);
        }
    }
}

TEST_F(Consumers, PackingIsNoLargerThanPbmtomacps)
{
    if (!Have("pbmtomacp"))
        GTEST_SKIP() << "pbmtomacp (netpbm) is not installed";
    for (const Picture &picture : pictures_) {
        Bytes pbm{'P', '4', '\n', '5', '7', '6', ' ', '7', '2', '0', '\n'};
        pbm.insert(pbm.end(), picture.bits.begin(), picture.bits.end());
        WriteAll(folder_ / "picture.pbm", pbm);
        const Ran ran = RunShell("pbmtomacp picture.pbm", folder_);
        // This has to stop the test: the subtraction below is unsigned, and an output shorter than
        // the header would wrap round to a huge size that any packing would beat.
        ASSERT_EQ(ran.status, 0) << ran.err;
        // Theirs: a 512-byte header, then the packed lines.
        const std::size_t theirs = ran.out.size() - kMacPaintHeaderBytes;
        // The packed lines alone, without a header, to be held against theirs with the header
        // taken off.
        const std::size_t ours = PackMacPicture(picture.bits.data()).size();
        EXPECT_LE(ours, theirs) << picture.label;
        std::printf("%-26s packed: ours %6zu bytes, pbmtomacp %6zu\n", picture.label.c_str(), ours, theirs);
    }
}

TEST_F(Consumers, HfsutilsCopiesEachFileOntoAnHfsDiskAndBack)
{
    if (!Have("hformat") || !Have("hcopy"))
        GTEST_SKIP() << "hfsutils is not installed";
    // The volume stays current between commands because RunShell gives each the same HOME. All 16
    // files gather on this one disk: even unpacked, 16 x 51,840 = 829,440 bytes fit in its
    // 1,474,560.
    ASSERT_EQ(RunShell("dd if=/dev/zero of=floppy.img bs=1024 count=1440 status=none && hformat -l Pictures floppy.img", folder_).status, 0);
    int index = 0;
    for (const Picture &picture : pictures_) {
        for (MacWrapper wrapper : {MacWrapper::MacBinaryII, MacWrapper::MacBinaryIII}) {
            // A name of its own on the disk, with a character beyond ASCII.
            const std::string name = "Caf\u00E9 " + std::to_string(++index);
            const std::string macName = MacNameFromUtf8(name);
            SCOPED_TRACE(picture.label + " as " + name);
            const Bytes file = File(picture, wrapper, name);
            WriteAll(folder_ / "in.bin", file);
            const Ran in = RunShell("hcopy -m in.bin :", folder_);
            ASSERT_EQ(in.status, 0) << in.err;
            const Ran listing = RunShell("hls -l", folder_);
            EXPECT_NE(listing.out.find("PNTG/MPNT"), std::string::npos) << listing.out;
            EXPECT_NE(listing.out.find(macName), std::string::npos) << listing.out;
            // Out again as MacBinary: the data fork as it went in.
            WriteAll(folder_ / "name", Bytes(macName.begin(), macName.end()));
            // The name reaches the shell through a file, so the command itself holds no bytes
            // beyond ASCII. The double quotes keep the name's space from splitting it in two.
            const Ran out = RunShell("hcopy -m \":$(cat name)\" out.bin", folder_);
            ASSERT_EQ(out.status, 0) << out.err;
            const Bytes back = ReadAll(folder_ / "out.bin");
            // MacBinary keeps the data fork's length at byte 83, big-endian: the bytes 00 00 CA 80
            // would say 51,840.
            const std::size_t fork = std::size_t(file[83]) << 24 | std::size_t(file[84]) << 16 | std::size_t(file[85]) << 8 | file[86];
            // Checked before the comparison below, which reads that many bytes of the returned
            // file.
            ASSERT_GE(back.size(), 128 + fork);
            // Only the fork after the 128-byte header is compared, since hcopy writes a header of
            // its own on the way out.
            EXPECT_TRUE(std::equal(file.begin() + 128, file.begin() + 128 + static_cast<long>(fork), back.begin() + 128));
            // Four bytes of type and four of creator, read from this copy's own header and not
            // from the listing.
            EXPECT_EQ(std::string(back.begin() + 65, back.begin() + 73), "PNTGMPNT");
        }
    }
    RunShell("humount", folder_);
}

TEST_F(Consumers, LsarNamesTypeAndCreator)
{
    if (!Have("lsar"))
        GTEST_SKIP() << "lsar (unar) is not installed";
    for (MacWrapper wrapper : {MacWrapper::MacBinaryII, MacWrapper::MacBinaryIII}) {
        // One picture is enough, as only header fields are looked at. The file on disk is called
        // picture.mac, so Harbour can come only from the name stored inside.
        WriteAll(folder_ / "picture.mac", File(pictures_.front(), wrapper, "Harbour"));
        const Ran ran = RunShell("lsar -L picture.mac", folder_);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_NE(ran.out.find("MacBinary"), std::string::npos) << ran.out;
        // The spaces belong to the match: lsar pads its labels into a column, and these strings
        // follow that layout exactly.
        EXPECT_NE(ran.out.find("Name:                    Harbour"), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("Mac OS type code:        PNTG"), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("Mac OS creator code:     MPNT"), std::string::npos) << ran.out;
    }
}

}   // namespace
