// The readers against the real producers: volumes made by hfsutils (listed
// back by hls), BinHex made by macutils (read back by hexbin and unar),
// AppleDouble read by unar, and the pictures inside decoded by netpbm.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <sstream>

#include "builders.h"
#include "containers.h"
#include "lenient.h"
#include "producers.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;
using containers::Layer;
using containers::MacFile;
using containers::Reading;
using producers::Bytes;
using producers::Quote;
using producers::Workshop;

const fs::path kSamples = SAMPLES_DIR;
const std::vector<std::string> kSampleNames{"harbour", "cafe", "patterns", "shapes"};

// A MacBinary sample's data fork: a bare MacPaint document.
Bytes DataForkOf(const std::string &sample)
{
    const Bytes file = producers::ReadBytes(kSamples / (sample + ".mac"));
    // Four bytes from offset 83, highest first: 0, 0, 2, 0 give 2 << 8 = 512. The first byte is
    // widened before its shift by 24, since as a plain int a value of 128 or more would run into
    // the sign bit.
    const std::size_t length = static_cast<std::size_t>(file[83]) << 24 | file[84] << 16 | file[85] << 8 | file[86];
    // The data fork starts right after the 128-byte header. Cutting at the stored length leaves
    // out whatever follows it in the file, such as padding or a resource fork.
    return Bytes(file.begin() + 128, file.begin() + 128 + static_cast<long>(length));
}

// One listing line as hls -l prints it: kind, type/creator, resource and
// data fork sizes, date.
std::string HlsDate(std::uint32_t macDate)
{
    // Mac dates count seconds from 1904, and 2082844800 of them lead up to 1970, so that value
    // maps to time 0. The cast comes before the subtraction so that an earlier date turns negative
    // instead of wrapping round as unsigned.
    const std::time_t when = static_cast<std::time_t>(macDate) - 2082844800;
    std::tm parts{};
    gmtime_r(&when, &parts);
    const std::time_t now = std::time(nullptr);
    char text[32];
    // A date more than 180 days old (15552000 seconds) or over an hour ahead shows its year, and
    // other dates show the time of day. Both forms are 12 characters wide, as in "Jan  5  1994"
    // and "Jan  5 14:30", which is the width the date group in HlsListing expects.
    std::strftime(text, sizeof text, now - when > 15552000 || when - now > 3600 ? "%b %e  %Y" : "%b %e %H:%M", &parts);
    return text;
}

// path (':'-joined) -> "TYPE/CRTR rsrc data date", from hls -lRN.
std::map<std::string, std::string> HlsListing(const Workshop &shop, const std::string &mount)
{
    // Each Run starts a new shell, but the mounted volume is remembered in the HOME that the
    // shop's commands share, so hls finds what hmount opened. A caller must have no other volume
    // in use in the same shop, because this replaces it and then unmounts.
    shop.Run("hmount " + mount + " >/dev/null");
    const std::string out = shop.Run("hls -lRN");
    shop.Run("humount");
    std::map<std::string, std::string> listing;
    std::istringstream lines(out);
    // The groups are type, creator, resource size, data size, date and name. Type and creator are
    // matched as any four characters because they may hold spaces. Lines for folders do not start
    // with f or F, so they fall through and are left out of the map.
    const std::regex fileLine(R"(^[fF]. (.{4})/(.{4}) +(\d+) +(\d+) (.{12}) (.*)$)");
    std::string folder, line;
    while (std::getline(lines, line)) {
        std::smatch m;
        // A heading sets the folder for the file lines after it. Its closing colon is kept so that
        // it can be put straight before a name: under ":Art:Old:" a file x gets the key
        // "Art:Old:x". Files listed before such a heading get no prefix.
        if (line.size() > 1 && line.front() == ':' && line.back() == ':')
            folder = line.substr(1);   // ":Art:Old:" -> "Art:Old:"
        else if (std::regex_match(line, m, fileLine))
            listing[folder + m[6].str()] = m[1].str() + "/" + m[2].str() + " " + m[3].str() + " " + m[4].str() + " " + m[5].str();
    }
    return listing;
}

// Builds the same keys and values as HlsListing, so that the two maps can be compared whole. Any
// change to the text here, such as the resource size standing before the data size, has to be made
// there too. The order of the files does not matter, since a map sorts its keys.
std::map<std::string, std::string> OurListing(const Reading &reading)
{
    std::map<std::string, std::string> listing;
    for (const MacFile &file : reading.files) {
        std::string path;
        for (const std::string &name : file.path)
            path += (path.empty() ? "" : ":") + name;
        listing[path] = file.type + "/" + file.creator + " " + std::to_string(file.resource.size) + " " +
                        std::to_string(file.data.size) + " " + HlsDate(file.modified);
    }
    return listing;
}

// Names the layers in the order the reader lists them, outermost first, so a disk image gives
// "Disk Copy 4.2" and then "HFS volume".
std::vector<std::string> Formats(const Reading &reading)
{
    std::vector<std::string> formats;
    for (const Layer &layer : reading.layers)
        formats.push_back(layer.format);
    return formats;
}

// Every file typed "PNTG" decodes to what netpbm makes of its source.
void ExpectPicturesMatchNetpbm(const Reading &reading, const std::map<std::string, std::string> &sources)
{
    // A failed ASSERT leaves just this helper, not the test that called it, so the caller's later
    // checks still run.
    ASSERT_TRUE(reference::Available()) << "macptopbm (netpbm) is needed";
    std::size_t compared = 0;
    for (const MacFile &file : reading.files) {
        if (file.type != "PNTG")
            continue;
        SCOPED_TRACE(containers::SlashPath(file.path));
        ASSERT_TRUE(file.problem.empty()) << file.problem;
        // Sources are looked up by the last part of the path alone. Pictures in different folders
        // of one volume therefore need different names.
        const auto source = sources.find(file.path.back());
        ASSERT_NE(source, sources.end());
        const Bytes data = file.data.Read();
        // The decoder gets bare pointers with no sizes, so both buffers must have their full
        // length before the call.
        std::vector<unsigned char> header(kMacHeaderBytes), bits(kMacPictureBytes);
        const LenientReading picture = ReadMacPictureLenient(data.data(), data.size(), header.data(), bits.data());
        ASSERT_TRUE(picture.Whole());
        EXPECT_EQ(bits, reference::Decode(kSamples / (source->second + ".mac"), true));   // both top row first
        ++compared;
    }
    // Without this count a reading that found no pictures would pass, because the loop would have
    // had nothing to compare.
    EXPECT_EQ(compared, sources.size());
}

// The volumes made once for the whole suite.
class Hfsutils : public testing::Test {
protected:
    // Runs once, before the first test of the suite. The tests share these volumes, so they may
    // mount and read them but must not change them; a test that writes to a disk makes a Workshop
    // of its own.
    static void SetUpTestSuite()
    {
        shop_ = new Workshop;
        Workshop &shop = *shop_;
        // 800K: folders, MacBinary copies, a raw copy typed by hattrib.
        shop.Blank("floppy.hfs", 819200);
        // hformat leaves the new volume as the current one, which is why the next commands need no
        // hmount. The label is checked later as the name of the layer.
        shop.Run("hformat -l Pictures floppy.hfs >/dev/null");
        shop.Run("hmkdir :Art && hmkdir :Art:Old");
        // With -m hcopy unpacks the MacBinary file, so the copy takes its name, type and creator
        // from the header: it appears as "Harbour Town", not harbour.mac.
        shop.Run("hcopy -m " + Quote((kSamples / "harbour.mac").string()) + " :Art:");
        shop.Run("hcopy -m " + Quote((kSamples / "cafe.mac").string()) + " :Art:Old:");
        producers::WriteBytes(shop / "shapes.data", DataForkOf("shapes"));
        // A raw copy brings no type or creator with it. Without hattrib the picture check would
        // skip this file, as it looks at type PNTG.
        shop.Run("hcopy -r shapes.data ':Bare shapes' && hattrib -t PNTG -c MPNT ':Bare shapes'");
        // A file that is not a picture: it counts in the listing and the file total but has no
        // entry in kFloppyPictures.
        shop.Run("echo hello > note.txt && hcopy -t note.txt ':Read Me'");
        shop.Run("humount");
        // 1440K, fragmented: filled with small files, every other one
        // deleted, then the pictures copied into the holes.
        shop.Blank("fragmented.hfs", 1474560);
        shop.Run("hformat -l Holes fragmented.hfs >/dev/null");
        // Copies f0, f1 and so on until hcopy fails on the full volume, which is the expected end,
        // so its message is thrown away. Then the even ones are deleted: with i at 5, f0, f2 and
        // f4 go and f1 and f3 stay, keeping the holes apart. The last loop ends with an
        // assignment, so the command as a whole succeeds and Run does not throw.
        shop.Run("head -c 1500 /dev/zero > filler && i=0; while hcopy -r filler :f$i 2>/dev/null; do i=$((i+1)); done;"
                 " j=0; while [ $j -lt $i ]; do hdel :f$j; j=$((j+2)); done");
        // Each picture has to be larger than a few of the holes together, or it would not be split
        // into enough pieces for the extents test.
        for (const char *sample : {"harbour", "cafe", "patterns"}) {
            producers::WriteBytes(shop / (std::string(sample) + ".data"), DataForkOf(sample));
            shop.Run(std::string("hcopy -r ") + sample + ".data :" + sample + " && hattrib -t PNTG -c MPNT :" + sample);
        }
        shop.Run("humount");
    }
    static void TearDownTestSuite()
    {
        // Deleting the Workshop also removes its folder with both volumes.
        delete shop_;
        shop_ = nullptr;
    }

    static Reading ReadImage(const Bytes &bytes) { return containers::ReadContainer(bytes); }

    // Static because gtest makes a new fixture object for each test, while the volumes must
    // outlast them.
    static Workshop *shop_;
};
Workshop *Hfsutils::shop_ = nullptr;

// Maps the name on the volume to the sample it came from. Names are kept as Mac bytes, where 0x8e
// is an e with an acute accent.
const std::map<std::string, std::string> kFloppyPictures{
    {"Harbour Town", "harbour"}, {"Caf\x8e", "cafe"}, {"Bare shapes", "shapes"}};

TEST_F(Hfsutils, ListingsEqualHls)
{
    for (const char *image : {"floppy.hfs", "fragmented.hfs"}) {
        SCOPED_TRACE(image);
        const Bytes bytes = producers::ReadBytes(*shop_ / image);
        const Reading reading = ReadImage(bytes);
        ASSERT_EQ(Formats(reading), std::vector<std::string>{"HFS volume"});
        EXPECT_TRUE(reading.refusal.empty()) << reading.refusal;
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(reading.warnings.empty()) << reading.warnings.front();
        EXPECT_EQ(OurListing(reading), HlsListing(*shop_, image));
    }
}

TEST_F(Hfsutils, PicturesEqualNetpbmsReadingOfTheirSources)
{
    const Bytes floppy = producers::ReadBytes(*shop_ / "floppy.hfs");
    const Reading reading = ReadImage(floppy);
    EXPECT_EQ(reading.layers.front().name, "Pictures");
    // The four files are the three pictures and "Read Me"; the two folders are Art and Old, so the
    // root is not counted.
    EXPECT_EQ(reading.layers.front().fileCount, 4u);
    EXPECT_EQ(reading.layers.front().folderCount, 2u);
    ExpectPicturesMatchNetpbm(reading, kFloppyPictures);

    // The fragmented files came back through the extents overflow file.
    const Bytes holes = producers::ReadBytes(*shop_ / "fragmented.hfs");
    const Reading fragmented = ReadImage(holes);
    std::size_t mostPieces = 0;
    for (const MacFile &file : fragmented.files)
        mostPieces = std::max(mostPieces, file.data.pieces.size());
    // A file's catalog record has room for three extents per fork. A fourth piece can only have
    // been found through the overflow file.
    EXPECT_GT(mostPieces, 3u) << "no file needed the extents overflow file";
    ExpectPicturesMatchNetpbm(fragmented, {{"harbour", "harbour"}, {"cafe", "cafe"}, {"patterns", "patterns"}});
}

TEST_F(Hfsutils, ForksEqualWhatHcopyTakesOut)
{
    const Bytes bytes = producers::ReadBytes(*shop_ / "fragmented.hfs");
    const Reading reading = ReadImage(bytes);
    // The volume stays mounted for the whole loop, and out.data is overwritten for each file. The
    // names go into the command unquoted, which works because the pictures here are single plain
    // words in the root folder.
    shop_->Run("hmount fragmented.hfs >/dev/null");
    for (const MacFile &file : reading.files) {
        if (file.type != "PNTG")
            continue;
        shop_->Run("hcopy -r :" + file.path.back() + " out.data");
        EXPECT_EQ(file.data.Read(), producers::ReadBytes(*shop_ / "out.data")) << file.path.back();
    }
    shop_->Run("humount");
}

TEST_F(Hfsutils, DiskCopyImageReadsAsItsDisk)
{
    const Bytes disk = producers::ReadBytes(*shop_ / "floppy.hfs");
    // The wrapper holds the same disk bytes, so the listing and pictures must equal those of the
    // bare volume.
    Bytes image = build::DiskCopy(disk, "Pictures");
    const Reading plain = ReadImage(disk);
    Reading reading = ReadImage(image);
    EXPECT_EQ(Formats(reading), (std::vector<std::string>{"Disk Copy 4.2", "HFS volume"}));
    EXPECT_TRUE(reading.warnings.empty());
    EXPECT_EQ(OurListing(reading), OurListing(plain));
    ExpectPicturesMatchNetpbm(reading, kFloppyPictures);

    // A checksum that does not match is a warning; the pictures still come.
    image[72] ^= 0x40;
    reading = ReadImage(image);
    ASSERT_EQ(reading.warnings.size(), 1u);
    EXPECT_NE(reading.warnings.front().find("data checksum"), std::string::npos) << reading.warnings.front();
    EXPECT_EQ(OurListing(reading), OurListing(plain));
}

TEST_F(Hfsutils, PartitionedDiskReadsItsHfsPartition)
{
    // A separate shop, because hformat and hcopy write to this disk and change which volume is
    // mounted.
    Workshop shop;
    producers::WriteBytes(shop / "disk.img",
                          build::PartitionedDisk({{"Driver", "Apple_Driver43", 64}, {"Macintosh HD", "Apple_HFS", 4096}}));
    // The 1 counts HFS partitions, so it picks "Macintosh HD" although the driver partition comes
    // before it.
    shop.Run("hformat -l Partitioned disk.img 1 >/dev/null");
    shop.Run("hcopy -m " + Quote((kSamples / "harbour.mac").string()) + " : && humount");
    const Bytes bytes = producers::ReadBytes(shop / "disk.img");
    const Reading reading = ReadImage(bytes);
    EXPECT_EQ(Formats(reading), (std::vector<std::string>{"Apple partition map", "HFS volume"}));
    EXPECT_EQ(reading.layers.back().name, "Partitioned");
    shop.Run("hmount disk.img 1 >/dev/null");
    const std::string hls = shop.Run("hls -lN");
    shop.Run("humount");
    EXPECT_NE(hls.find("Harbour Town"), std::string::npos);
    EXPECT_EQ(OurListing(reading).count("Harbour Town"), 1u);
    ExpectPicturesMatchNetpbm(reading, {{"Harbour Town", "harbour"}});
}

TEST_F(Hfsutils, DiskImagesNestInMacBinaryAndBinHex)
{
    const Bytes disk = producers::ReadBytes(*shop_ / "floppy.hfs");
    // The disk image is the data fork, and the empty braces leave the resource fork empty.
    build::File wrapped{"Pictures.image", "dImg", "dCpy", build::DiskCopy(disk, "Pictures"), {}};
    const Bytes macBinary = build::MacBinary(wrapped);
    Reading reading = ReadImage(macBinary);
    EXPECT_EQ(Formats(reading), (std::vector<std::string>{"MacBinary II", "Disk Copy 4.2", "HFS volume"}));
    ExpectPicturesMatchNetpbm(reading, kFloppyPictures);

    // macutils' binhex hexifies the MacBinary file.
    Workshop shop;
    producers::WriteBytes(shop / "image.bin", macBinary);
    const std::string hqx = shop.Run("binhex image.bin");
    const Bytes text(hqx.begin(), hqx.end());
    reading = ReadImage(text);
    // BinHex takes the place of MacBinary here instead of wrapping it: binhex unpacks its input
    // and encodes the name, type and forks it finds.
    EXPECT_EQ(Formats(reading), (std::vector<std::string>{"BinHex 4.0", "Disk Copy 4.2", "HFS volume"}));
    ExpectPicturesMatchNetpbm(reading, kFloppyPictures);

    // A MacBinary file on a volume is read as what it wraps, under the
    // volume's name for it.
    shop.Blank("carrier.hfs", 819200);
    shop.Run("hformat -l Carrier carrier.hfs >/dev/null");
    producers::WriteBytes(shop / "harbour.bin", producers::ReadBytes(kSamples / "harbour.mac"));
    // The raw copy stores the MacBinary file with its header as plain data, so the type PNTG
    // expected below can come only from unwrapping it.
    shop.Run("hcopy -r harbour.bin :harbour.bin && humount");
    const Bytes carrier = producers::ReadBytes(shop / "carrier.hfs");
    reading = ReadImage(carrier);
    ASSERT_EQ(reading.files.size(), 1u);
    const MacFile &file = reading.files.front();
    EXPECT_EQ(file.path, std::vector<std::string>{"harbour.bin"});
    EXPECT_EQ(file.type, "PNTG");
    // This wrapper belongs to one file on the volume, so it is listed with that file and not among
    // the layers of the whole reading.
    ASSERT_EQ(file.layers.size(), 1u);
    EXPECT_EQ(file.layers.front().format, "MacBinary II");
    EXPECT_EQ(file.data.Read(), DataForkOf("harbour"));
}

// ---------------------------------------------------------------- BinHex

// What unar says of a BinHex file: name, type, creator, data fork size.
std::string LsarSays(const Workshop &shop, const std::string &file)
{
    const std::string json = shop.Run("lsar -j " + Quote(file));
    auto field = [&](const std::string &name) {
        std::smatch m;
        // Takes the first match in the JSON, or an empty string when the field is absent. A text
        // value keeps its quotes, which is why WeSay puts quotes round the name. The match stops
        // at the next quote, so it suits names that contain none.
        return std::regex_search(json, m, std::regex("\"" + name + "\": (\"[^\"]*\"|\\d+)")) ? m[1].str() : "";
    };
    return field("XADFileName") + " " + field("XADFileType") + " " + field("XADFileCreator") + " " + field("XADFileSize");
}

// Words a file as LsarSays does, so the two strings can be compared directly.
std::string WeSay(const MacFile &file)
{
    auto code = [](const std::string &four) {
        std::uint32_t value = 0;
        // lsar prints type and creator as decimal numbers, first character highest: "PNTG" is
        // 0x504E5447, or 1347310663. The cast to an unsigned byte keeps characters from 0x80 up
        // from being sign-extended over the ones before them.
        for (char c : four)
            value = value << 8 | static_cast<std::uint8_t>(c);
        return std::to_string(value);
    };
    return "\"" + file.path.back() + "\" " + code(file.type) + " " + code(file.creator) + " " +
           std::to_string(file.data.size);
}

TEST(BinHex, MacutilsFilesReadAsHexbinAndUnarReadThem)
{
    Workshop shop;
    for (const std::string &sample : {std::string("harbour"), std::string("patterns")}) {
        SCOPED_TRACE(sample);
        const Bytes source = producers::ReadBytes(kSamples / (sample + ".mac"));
        producers::WriteBytes(shop / "in.bin", source);
        const std::string hqx = shop.Run("binhex in.bin");
        const Bytes text(hqx.begin(), hqx.end());
        const Reading reading = containers::ReadContainer(text);
        ASSERT_EQ(Formats(reading), std::vector<std::string>{"BinHex 4.0"});
        ASSERT_TRUE(reading.refusal.empty()) << reading.refusal;
        ASSERT_EQ(reading.files.size(), 1u);
        const MacFile &file = reading.files.front();
        EXPECT_EQ(file.type, "PNTG");

        // hexbin gives the MacBinary file back: the same data fork.
        producers::WriteBytes(shop / "in.hqx", text);
        // hexbin chooses the name of its output itself, so it runs in an empty folder and the
        // first entry found there is the result. The folder is removed afterwards, so the next
        // sample cannot pick up this one's file.
        fs::create_directories(shop / "out");
        shop.Run("cd out && hexbin ../in.hqx");
        const auto made = fs::directory_iterator(shop / "out")->path();
        const Bytes back = producers::ReadBytes(made);
        fs::remove_all(shop / "out");
        const std::size_t dataLength = static_cast<std::size_t>(back[83]) << 24 | back[84] << 16 | back[85] << 8 | back[86];
        EXPECT_EQ(file.data.Read(), Bytes(back.begin() + 128, back.begin() + 128 + static_cast<long>(dataLength)));

        // unar knows BinHex by the banner "with BinHex", which macutils
        // words otherwise: given it, unar agrees with us.
        std::string standard = hqx.substr(hqx.find('\n'));
        producers::WriteBytes(shop / "std.hqx", Bytes());
        {
            // The inner block closes the stream, which writes the text out before lsar opens the
            // file.
            std::ofstream out(shop / "std.hqx", std::ios::binary);
            out << "(This file must be converted with BinHex 4.0)" << standard;
        }
        EXPECT_EQ(LsarSays(shop, "std.hqx"), WeSay(file));
        ExpectPicturesMatchNetpbm(reading, {{file.path.back(), sample}});
    }
}

TEST(BinHex, ACrcThatDoesNotMatchRefusesTheFileNamingIt)
{
    // 0x90 marks a repeated byte in BinHex, so a literal one has to be escaped. Two in a row in
    // the resource fork test that both survive the round trip.
    const build::File file{"Harbour Town", "PNTG", "MPNT", DataForkOf("harbour"), Bytes{1, 2, 3, 0x90, 0x90, 4}};
    const struct {
        int spoiled;
        // The number says which checksum to spoil, and -1 spoils none, so that the unspoiled file
        // is shown to read well first.
        const char *named;
    } rows[] = {{-1, ""}, {0, "header CRC"}, {1, "data fork CRC"}, {2, "resource fork CRC"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.spoiled);
        const std::string hqx = build::BinHex(file, row.spoiled);
        const Bytes text(hqx.begin(), hqx.end());
        const Reading reading = containers::ReadContainer(text);
        ASSERT_EQ(Formats(reading), std::vector<std::string>{"BinHex 4.0"});
        if (row.spoiled < 0) {
            ASSERT_TRUE(reading.refusal.empty()) << reading.refusal;
            ASSERT_EQ(reading.files.size(), 1u);
            EXPECT_EQ(reading.files.front().data.Read(), file.data);
            EXPECT_EQ(reading.files.front().resource.Read(), file.resource);
        } else {
            EXPECT_NE(reading.refusal.find(row.named), std::string::npos) << reading.refusal;
            // One bad checksum refuses the whole file: in the last row the data fork is sound, yet
            // no file comes back.
            EXPECT_TRUE(reading.files.empty());
        }
    }
}

// ---------------------------------------------------------------- AppleDouble

TEST(AppleDouble, SidecarInAZipReadsAsUnarReadsIt)
{
    Workshop shop;
    // The data fork is empty because a sidecar carries the resource fork and the Finder details,
    // while the data stays in the file beside it.
    const build::File file{"Harbour Town", "PNTG", "MPNT", {}, Bytes{9, 8, 7}};
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const Bytes sidecar = build::AppleSingle(file, true, version);
        // unar reads version 2 sidecars only (all that Mac OS X wrote).
        const auto read = containers::ReadAppleDoubleSidecar(sidecar);
        // Stops here if nothing was read, since the lines below dereference the result.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->type, "PNTG");
        EXPECT_EQ(read->creator, "MPNT");
        EXPECT_EQ(read->resource.Read(), file.resource);
        EXPECT_EQ(read->created, file.created);
        EXPECT_EQ(read->modified, file.modified);

        if (version == 1)
            continue;
        fs::create_directories(shop / "art");
        fs::create_directories(shop / "__MACOSX/art");
        producers::WriteBytes(shop / "art/harbour", DataForkOf("harbour"));
        producers::WriteBytes(shop / "__MACOSX/art/._harbour", sidecar);
        fs::remove(shop / "a.zip");
        // Run starts in the shop's folder, so these relative paths become the entry names, and the
        // __MACOSX tree sits at the top of the archive where unar pairs it with art/harbour.
        shop.Run("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(\"a.zip\",\"w\"); [z.write(p) for p in sys.argv[1:]]'"
                 " art/harbour __MACOSX/art/._harbour");
        const std::string json = shop.Run("lsar -j a.zip");
        EXPECT_NE(json.find("\"XADFileType\": 1347310663"), std::string::npos);     // PNTG
        EXPECT_NE(json.find("\"XADFileCreator\": 1297108564"), std::string::npos);  // MPNT
        // Where the converter looks for the sidecar of the unzipped file.
        const auto candidates = containers::SidecarCandidates((shop / "art/harbour").string());
        // Checks only that this path is among the candidates, not its place in the list. The
        // __MACOSX folder stands beside art, one level above the file's own folder.
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), (shop / "__MACOSX/art/._harbour").string()),
                  candidates.end());
    }
}

}   // namespace
