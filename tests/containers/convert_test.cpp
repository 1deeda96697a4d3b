// pelorin-convert on disk images and archives made by the real producers:
// every picture out, folders kept and names made safe, listings equal to
// hls's and unar's, each picture equal to netpbm's reading of its source.
#include <gtest/gtest.h>

#include <regex>

#include "builders.h"
#include "producers.h"
#include "reference.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using producers::Bytes;
using producers::Quote;
using producers::Workshop;
using tooltest::RunConverter;

const fs::path kSamples = SAMPLES_DIR;

Bytes DataForkOf(const std::string &sample)
{
    const Bytes file = producers::ReadBytes(kSamples / (sample + ".mac"));
    const std::size_t length = static_cast<std::size_t>(file[83]) << 24 | file[84] << 16 | file[85] << 8 | file[86];
    return Bytes(file.begin() + 128, file.begin() + 128 + static_cast<long>(length));
}

// The PNG's picture as bits, top row first, 1 black: what macptopbm gives.
Bytes PngBits(const fs::path &png)
{
    const tooltest::GreyPicture picture = tooltest::ReadPng(png);
    EXPECT_EQ(picture.width, kMacPictureWidth) << png;
    return tooltest::BitsFromGrey(picture);
}

Bytes Netpbm(const std::string &sample) { return reference::Decode(kSamples / (sample + ".mac"), true); }

// An 800K volume: folders, MacBinary copies, a raw copy typed by hattrib,
// a text file, and a picture whose MacPaint version field holds junk.
void MakeVolume(const Workshop &shop, const std::string &name)
{
    shop.Blank(name, 819200);
    shop.Run("hformat -l Pictures " + name + " >/dev/null && hmkdir :Art && hmkdir :Art:Old");
    shop.Run("hcopy -m " + Quote((kSamples / "harbour.mac").string()) + " :Art:");
    shop.Run("hcopy -m " + Quote((kSamples / "cafe.mac").string()) + " :Art:Old:");
    Bytes junk = DataForkOf("shapes");
    junk[0] = 0x7F, junk[3] = 0x55;   // MacPaint 2.0 files carry junk there
    producers::WriteBytes(shop / "shapes.data", junk);
    shop.Run("hcopy -r shapes.data ':Bare shapes' && hattrib -t PNTG -c MPNT ':Bare shapes'");
    shop.Run("echo hello > note.txt && hcopy -t note.txt ':Read Me' && humount");
}

const std::map<std::string, std::string> kExpectedOutputs{
    {"Art/Harbour Town.png", "harbour"}, {"Art/Old/Caf\xc3\xa9.png", "cafe"}, {"Bare shapes.png", "shapes"}};

void ExpectOutputs(const fs::path &out, const std::map<std::string, std::string> &expected)
{
    std::set<std::string> made;
    for (const auto &entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file())
            made.insert(fs::relative(entry.path(), out).string());
    std::set<std::string> names;
    for (const auto &[name, sample] : expected) {
        names.insert(name);
        if (made.count(name)) {
            EXPECT_EQ(PngBits(out / name), Netpbm(sample)) << name;
        }
    }
    EXPECT_EQ(made, names);
}

TEST(ConvertImage, EveryPictureOutKeepingItsFolders)
{
    ASSERT_TRUE(reference::Available());
    Workshop shop;
    MakeVolume(shop, "disk.hfs");
    // Raw, in a Disk Copy 4.2 image, and that in MacBinary and in BinHex.
    const Bytes disk = producers::ReadBytes(shop / "disk.hfs");
    producers::WriteBytes(shop / "disk.image", build::DiskCopy(disk, "Pictures"));
    producers::WriteBytes(shop / "disk.bin",
                          build::MacBinary({"Pictures.image", "dImg", "dCpy", build::DiskCopy(disk, "Pictures"), {}}));
    shop.Run("binhex disk.bin > disk.hqx");
    for (const char *image : {"disk.hfs", "disk.image", "disk.bin", "disk.hqx"}) {
        SCOPED_TRACE(image);
        fs::create_directories(shop / "out" / image);
        const auto result = RunConverter({image, "-o", (fs::path("out") / image).string() + "/"}, shop.Dir());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        ExpectOutputs(shop / "out" / image, kExpectedOutputs);
    }

    // Without -o, into a folder beside the image named after it.
    auto result = RunConverter({"disk.image"}, shop.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    ExpectOutputs(shop / "disk", kExpectedOutputs);

    // One entry, picked out by its path.
    result = RunConverter({"disk.hfs//Art/Harbour Town", "-o", "one.png"}, shop.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(PngBits(shop / "one.png"), Netpbm("harbour"));
    result = RunConverter({"disk.hfs//Art/Nothing", "-o", "none.png"}, shop.Dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pelorin-convert: disk.hfs: no file Art/Nothing in it (HFS volume)\n");
    EXPECT_FALSE(fs::exists(shop / "none.png"));
    // Several pictures do not go to one file.
    result = RunConverter({"disk.hfs", "-o", "all.png"}, shop.Dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("holds several pictures"), std::string::npos) << result.err;
}

// path -> "TYPE/CRTR rsrc data", from hls -lRN and from --list --json.
std::map<std::string, std::string> HlsSays(const Workshop &shop, const std::string &image)
{
    shop.Run("hmount " + image + " >/dev/null");
    const std::string out = shop.Run("hls -lRN");
    shop.Run("humount");
    std::map<std::string, std::string> listing;
    std::istringstream lines(out);
    const std::regex fileLine(R"(^[fF]. (.{4})/(.{4}) +(\d+) +(\d+) .{12} (.*)$)");
    std::string folder, line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line.size() > 1 && line.front() == ':' && line.back() == ':') {
            folder = line.substr(1, line.size() - 2);
            std::replace(folder.begin(), folder.end(), ':', '/');
            folder += "/";
        } else if (std::regex_match(line, m, fileLine)) {
            listing[folder + m[5].str()] = m[1].str() + "/" + m[2].str() + " " + m[3].str() + " " + m[4].str();
        }
    }
    return listing;
}

std::map<std::string, std::string> WeList(const std::string &json, bool recode = true)
{
    std::map<std::string, std::string> listing;
    std::istringstream lines(json);
    const std::regex entry(R"re("path": "([^"]*)", "type": "(.{4})", "creator": "(.{4})", "data_fork": (\d+), "resource_fork": (\d+))re");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) {
            std::string path = m[1].str();
            // hls prints Mac OS Roman; the listing UTF-8.
            if (recode)
                for (std::size_t at; (at = path.find("\xc3\xa9")) != std::string::npos;)
                    path.replace(at, 2, "\x8e");
            listing[path] = m[2].str() + "/" + m[3].str() + " " + m[5].str() + " " + m[4].str();
        }
    }
    return listing;
}

TEST(ListImage, EqualsWhatHlsAndLsarSay)
{
    Workshop shop;
    MakeVolume(shop, "disk.hfs");
    auto result = RunConverter({"--list", "--json", "disk.hfs"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(WeList(result.out), HlsSays(shop, "disk.hfs"));
    EXPECT_EQ(WeList(result.out).size(), 4u);

    // The text form: pictures marked, the path last.
    result = RunConverter({"--list", "disk.hfs"}, shop.Dir());
    EXPECT_NE(result.out.find(std::string("picture  PNTG/MPNT      14126          0  1988-04-01T17:20:00  "
                                          "1988-05-09T10:03:00  Art/Harbour Town\n")),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("-        TEXT/UNIX"), std::string::npos) << result.out;

    // A MacBinary file copied on as it is, among plain ones: listed once,
    // as the file it wraps, and every other file once.
    shop.Run("cp disk.hfs nested.hfs && hmount nested.hfs >/dev/null && hcopy -r " +
             Quote((kSamples / "cafe.mac").string()) + " :Art:Wrapped && humount");
    result = RunConverter({"--list", "--json", "nested.hfs"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    std::map<std::string, std::string> expected = HlsSays(shop, "disk.hfs");
    expected["Art/Wrapped"] = "PNTG/MPNT 0 " + std::to_string(DataForkOf("cafe").size());
    EXPECT_EQ(WeList(result.out), expected);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 5) << result.out;
    EXPECT_NE(result.out.find("\"path\": \"Art/Wrapped\", \"type\": \"PNTG\", \"creator\": \"MPNT\""),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"layers\": [\"MacBinary II\"]"), std::string::npos) << result.out;

    // A BinHex file of macutils', as lsar lists it.
    producers::WriteBytes(shop / "in.bin", producers::ReadBytes(kSamples / "harbour.mac"));
    shop.Run("binhex in.bin | sed '1s/.*/(This file must be converted with BinHex 4.0)/' > harbour.hqx");
    result = RunConverter({"--list", "--json", "harbour.hqx"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string lsar = shop.Run("lsar -j harbour.hqx");
    EXPECT_NE(lsar.find("\"XADFileName\": \"Harbour Town\""), std::string::npos);
    EXPECT_NE(lsar.find("\"XADFileSize\": 14126"), std::string::npos);
    EXPECT_EQ(WeList(result.out), (std::map<std::string, std::string>{{"Harbour Town", "PNTG/MPNT 0 14126"}}));
}

TEST(ListImage, LongListingsAsHlsSaysThemOneInputOrMany)
{
    // Hundreds of files in folders, as a long listing is printed while it
    // is read: each line once, in order, and two inputs apart.
    Workshop shop;
    shop.Blank("many.hfs", 1474560);
    shop.Run("hformat -l Many many.hfs >/dev/null && hmkdir :A && hmkdir :B && echo x > small && "
             "for i in $(seq 0 399); do if [ $((i % 3)) = 0 ]; then hcopy -r small :f$i; else hcopy -r small :A:f$i; fi; "
             "done && hcopy -r small :B:last && humount");
    const std::map<std::string, std::string> hls = HlsSays(shop, "many.hfs");
    ASSERT_EQ(hls.size(), 401u);
    auto result = RunConverter({"--list", "--json", "many.hfs"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(WeList(result.out), hls);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 401);

    result = RunConverter({"--list", "many.hfs"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string one = result.out;
    ASSERT_GT(one.size(), 32u << 10);   // printed in pieces
    std::set<std::string> paths;
    std::istringstream lines(one);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.size() > 84 ? line.substr(0, 9) : "", "-        ") << line;
        paths.insert(line.substr(84));
    }
    EXPECT_EQ(paths.size(), 401u);
    EXPECT_EQ(paths.count("B/last"), 1u);
    result = RunConverter({"--list", "many.hfs", "many.hfs"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, one + "\n" + one);
    result = RunConverter({"--list", "--json", "many.hfs", "many.hfs"}, shop.Dir());
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 802);
}

TEST(ListImage, LargeFilesThatAreNoImagesAreFilesAsTheyAre)
{
    // Larger than any picture's bytes, so looked at where they lie first.
    Workshop shop;
    Bytes big(300000, 'x');
    producers::WriteBytes(shop / "big.bin", big);
    // What a Disk Copy header begins with, and no disk in it.
    Bytes header = big;
    header[0] = 5, header[80] = 0, header[82] = 1, header[83] = 0;
    std::fill(header.begin() + 64, header.begin() + 68, 0);
    producers::WriteBytes(shop / "header.bin", header);
    for (const char *name : {"big.bin", "header.bin"}) {
        SCOPED_TRACE(name);
        auto result = RunConverter({"--list", "--json", name}, shop.Dir());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("\"data_fork\": 300000"), std::string::npos) << result.out;
        result = RunConverter({"--lenient", name, "-o", "out.png"}, shop.Dir());
        EXPECT_NE(result.status, 0);
        EXPECT_FALSE(fs::exists(shop / "out.png"));
        result = RunConverter({std::string(name) + "//Art/Pic", "-o", "out.png"}, shop.Dir());
        EXPECT_NE(result.err.find("no file Art/Pic in it: it is no disk image or archive"), std::string::npos)
            << result.err;
    }
    // A picture with a resource fork past the first bytes: read as ever.
    Bytes wrapped = producers::ReadBytes(kSamples / "harbour.mac");
    const std::size_t data = static_cast<std::size_t>(wrapped[83]) << 24 | wrapped[84] << 16 | wrapped[85] << 8 | wrapped[86];
    wrapped.resize(128 + (data + 127) / 128 * 128, 0);
    const std::uint32_t resource = 200000;
    for (int k = 0; k < 4; ++k)
        wrapped[87 + k] = static_cast<std::uint8_t>(resource >> (24 - 8 * k));
    wrapped.insert(wrapped.end(), resource, 0);
    producers::WriteBytes(shop / "large.mac", wrapped);
    const auto result = RunConverter({"large.mac", "-o", "large.png"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(PngBits(shop / "large.png"), Netpbm("harbour"));
}

TEST(ConvertImage, DamagedAndOddEntriesOneMessageEachTheRestConverted)
{
    Workshop shop;
    // MFS, which no Debian tool writes, built from its published layout:
    // names a Mac allows and Linux does not take as they are, a clash, a
    // picture whose blocks are not on the volume, an untyped bare document.
    const Bytes harbour = DataForkOf("harbour");
    std::vector<build::File> files{{".hidden", "PNTG", "MPNT", harbour, {}},
                                   {"a/b", "PNTG", "MPNT", harbour, {}},
                                   {"x\x01y", "PNTG", "MPNT", harbour, {}},
                                   {"Same", "PNTG", "MPNT", harbour, {}},
                                   {"Same", "PNTG", "MPNT", harbour, {}},
                                   {"Broken", "PNTG", "MPNT", harbour, {}},
                                   {"Untyped", "????", "????", harbour, {}},
                                   {"Notes", "TEXT", "EDIT", Bytes(100, 'a'), {}}};
    build::MfsLayout layout;
    layout.sectors = 400;
    layout.blockSize = 512;
    Bytes image = build::Mfs(files, layout);
    // Broken's data starts past the volume's blocks: its directory entry
    // follows the others' at sector 4, each 51 bytes and its name, even.
    std::size_t entry = 2048;
    for (std::size_t k = 0; k < 5; ++k)
        entry += (51 + files[k].name.size() + 1) & ~std::size_t{1};
    build::Put16(image, entry + 22, 4000);
    producers::WriteBytes(shop / "old.dsk", image);
    const std::set<std::string> strict{"_.hidden.png", "a:b.png", "x\\x01y.png", "Same.png", "Same 2.png"};
    for (bool lenient : {false, true}) {
        SCOPED_TRACE(lenient ? "lenient" : "strict");
        fs::remove_all(shop / "out");
        fs::create_directories(shop / "out");
        std::vector<std::string> args{"old.dsk", "-o", "out"};
        if (lenient)
            args.insert(args.begin(), "--lenient");
        const auto result = RunConverter(args, shop.Dir());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string("pelorin-convert: old.dsk//Broken: data fork: its first block 4000 is not on the "
                                          "volume\n") +
                                  (lenient ? "pelorin-convert: old.dsk//Untyped: warning: no MacBinary header; read as a "
                                             "bare MacPaint document\n"
                                           : ""));
        std::set<std::string> made;
        for (const auto &e : fs::directory_iterator(shop / "out"))
            made.insert(e.path().filename().string());
        std::set<std::string> expected = strict;
        if (lenient)
            expected.insert("Untyped.png");
        EXPECT_EQ(made, expected);
        for (const std::string &name : made)
            EXPECT_EQ(PngBits(shop / "out" / name), Netpbm("harbour")) << name;
    }
}

TEST(ConvertImage, ContainersNeverReadAsPictures)
{
    Workshop shop;
    MakeVolume(shop, "disk.hfs");
    Bytes bad = producers::ReadBytes(shop / "disk.hfs");
    build::Put32(bad, 1024 + 20, 1000);   // an allocation block size no volume has
    producers::WriteBytes(shop / "bad.hfs", bad);
    const auto result = RunConverter({"--lenient", "bad.hfs", "-o", "bad.png"}, shop.Dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "pelorin-convert: bad.hfs: not read: HFS volume: its allocation block size 1000 is not a multiple of 512\n");
    EXPECT_FALSE(fs::exists(shop / "bad.png"));

    // A BinHex file whose data fork CRC does not match: refused, naming it.
    const build::File file{"Harbour Town", "PNTG", "MPNT", DataForkOf("harbour"), {}};
    const std::string hqx = build::BinHex(file, 1);
    producers::WriteBytes(shop / "bad.hqx", Bytes(hqx.begin(), hqx.end()));
    const auto crc = RunConverter({"bad.hqx", "-o", "crc.png"}, shop.Dir());
    EXPECT_EQ(crc.status, 1);
    EXPECT_NE(crc.err.find("bad.hqx: not read: BinHex 4.0: its data fork CRC"), std::string::npos) << crc.err;
}

TEST(ConvertImage, SidecarTypesAPlainDataFork)
{
    Workshop shop;
    fs::create_directories(shop / "art");
    fs::create_directories(shop / "__MACOSX/art");
    producers::WriteBytes(shop / "art/harbour", DataForkOf("harbour"));
    // Without its sidecar a bare document is for --lenient only.
    auto result = RunConverter({"art/harbour", "-o", "plain.png"}, shop.Dir());
    EXPECT_EQ(result.status, 1);
    const build::File file{"Harbour Town", "PNTG", "MPNT", {}, {}};
    producers::WriteBytes(shop / "__MACOSX/art/._harbour", build::AppleSingle(file, true, 2));
    result = RunConverter({"art/harbour", "-o", "typed.png"}, shop.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(PngBits(shop / "typed.png"), Netpbm("harbour"));
    // In a batch, confined or not, where the worker threads look for it.
    // After a dozen pictures of its folder, once the converter goes by the
    // folder's listing: a sidecar in __MACOSX and one beside its file.
    std::vector<std::string> batch;
    for (int k = 0; k < 12; ++k) {
        batch.push_back("art/cafe" + std::to_string(k) + ".mac");
        producers::WriteBytes(shop / batch.back(), producers::ReadBytes(kSamples / "cafe.mac"));
    }
    producers::WriteBytes(shop / "art/harbour2", DataForkOf("harbour"));
    producers::WriteBytes(shop / "art/._harbour2", build::AppleSingle(file, true, 2));
    batch.insert(batch.end(), {"art/harbour", "art/harbour2", "-o", "batch"});
    for (const char *confinement : {"--no-sandbox", "-j2"}) {
        fs::remove_all(shop / "batch");
        fs::create_directories(shop / "batch");
        std::vector<std::string> args{confinement};
        args.insert(args.end(), batch.begin(), batch.end());
        result = RunConverter(args, shop.Dir());
        EXPECT_EQ(result.status, 0) << confinement << ": " << result.err;
        EXPECT_EQ(PngBits(shop / "batch/harbour.png"), Netpbm("harbour")) << confinement;
        EXPECT_EQ(PngBits(shop / "batch/harbour2.png"), Netpbm("harbour")) << confinement;
        EXPECT_EQ(PngBits(shop / "batch/cafe11.png"), Netpbm("cafe")) << confinement;
    }
}

TEST(ConvertImage, ThumbnailsReadWrappersButNoDiskImage)
{
    Workshop shop;
    const build::File file{"Harbour Town", "PNTG", "MPNT", DataForkOf("harbour"), {}};
    const std::string hqx = build::BinHex(file);
    producers::WriteBytes(shop / "harbour.hqx", Bytes(hqx.begin(), hqx.end()));
    producers::WriteBytes(shop / "harbour.as", build::AppleSingle(file, false, 2));
    producers::WriteBytes(shop / "harbour.mac", producers::ReadBytes(kSamples / "harbour.mac"));
    auto result = RunConverter({"--thumbnail", "128", "harbour.mac", "-o", "mac.png"}, shop.Dir());
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char *wrapped : {"harbour.hqx", "harbour.as"}) {
        result = RunConverter({"--thumbnail", "128", wrapped, "-o", "thumb.png"}, shop.Dir());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(producers::ReadBytes(shop / "thumb.png"), producers::ReadBytes(shop / "mac.png")) << wrapped;
    }
    MakeVolume(shop, "disk.hfs");
    result = RunConverter({"--thumbnail", "128", "disk.hfs", "-o", "disk.png"}, shop.Dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pelorin-convert: disk.hfs: Invalid File: a disk image (HFS volume) is no picture\n");
    EXPECT_FALSE(fs::exists(shop / "disk.png"));
}

}   // namespace
