// Bad volumes, one row a fault: each gives one message naming what is
// wrong and where, the other entries are still read, and nothing is read
// outside the image (the suite also runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "builders.h"
#include "containers.h"
#include "producers.h"

namespace {

using build::Bytes;
using containers::MacFile;
using containers::Reading;

// Reads a big-endian word, high byte first, so bytes 0x12 0x34 give 0x1234. The at() calls throw
// on an offset outside the image, so a wrongly computed place stops the test instead of reading
// stray memory.
std::uint32_t Get16(const Bytes &b, std::size_t at) { return static_cast<std::uint32_t>(b.at(at) << 8 | b.at(at + 1)); }
// Joins two Get16 words, the high one first, so it needs four bytes from at on.
std::uint32_t Get32(const Bytes &b, std::size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }

// What a row expects: a message holding `message`, in the warnings or the
// refusal (entry empty) or in the problem of the entry named entry; and the
// entries read whole afterwards.
struct Row {
    const char *name;
    // Changes the image in place, and may shorten it. It is given a fresh copy each time, so
    // faults don't add up from row to row.
    std::function<void(Bytes &)> spoil;
    // Compared with the last part of a file's path only: "Three", not "Art:Three".
    const char *entry;
    // Looked for as a part of the first message. Empty means that nothing may be said at all.
    const char *message;
    // Last parts of the paths, in any order, since Check sorts both sides.
    std::vector<std::string> whole;
};

// Spoils a copy of the good image, reads it, and splits the files into those without a problem and
// the messages of the one the row names. A file with a problem that the row doesn't name adds no
// message, but it is missing from the whole files, so the row must leave it out of its list.
void Check(const Bytes &good, const Row &row)
{
    SCOPED_TRACE(row.name);
    Bytes image = good;
    row.spoil(image);
    const Reading reading = containers::ReadContainer(image);
    // A failed ASSERT returns from Check alone; the caller's loop still goes on to the next row.
    ASSERT_TRUE(reading.Recognised());
    std::vector<std::string> whole, said;
    for (const MacFile &file : reading.files) {
        if (file.problem.empty())
            whole.push_back(file.path.back());
        else if (file.path.back() == row.entry)
            said.push_back(file.problem);
    }
    // A row without an entry is about the volume, so the warnings replace whatever the loop
    // gathered. The refusal goes last and is the message compared only when there are no warnings.
    if (std::string(row.entry).empty()) {
        said = reading.warnings;
        if (!reading.refusal.empty())
            said.push_back(reading.refusal);
    }
    std::sort(whole.begin(), whole.end());
    std::vector<std::string> expectedWhole = row.whole;
    std::sort(expectedWhole.begin(), expectedWhole.end());
    EXPECT_EQ(whole, expectedWhole);
    if (std::string(row.message).empty()) {
        EXPECT_TRUE(said.empty()) << said.front();
        return;
    }
    // Must stop here when nothing was said, because the next line takes the first message.
    ASSERT_FALSE(said.empty()) << "no message";
    EXPECT_NE(said.front().find(row.message), std::string::npos) << said.front();
}

// A listing's way through a plain volume, a file at a time, agrees with the
// whole reading: it is taken only where the reading finds nothing wrong and
// nothing inside the files, and gives the same files, fields and order.
std::string Described(std::string path, std::string_view type, std::string_view creator, std::uint32_t created,
                      std::uint32_t modified, std::uint64_t data, std::uint64_t resource)
{
    // One line of text for each file lets a single vector comparison cover every field and the
    // order, and makes a failure readable.
    return path + " " + std::string(type) + "/" + std::string(creator) + " " + std::to_string(created) + " " +
           std::to_string(modified) + " " + std::to_string(data) + " " + std::to_string(resource);
}

// Reads the image both ways. It first works out from the whole reading whether the volume counts
// as plain, then requires Open to give a volume exactly when it does, and last compares the two
// lists.
void ExpectPlainListingAgrees(const Bytes &image)
{
    const Reading reading = containers::ReadContainer(image);
    bool plain = reading.warnings.empty() && reading.refusal.empty() && reading.layers.size() == 1;
    std::vector<std::string> read;
    for (const MacFile &file : reading.files) {
        // One file with a problem, or with layers of its own, makes the whole volume not plain.
        plain = plain && file.problem.empty() && file.layers.empty();
        std::string path;
        for (const std::string &name : file.path)
            path += (path.empty() ? "" : ":") + name;
        read.push_back(Described(path, file.type, file.creator, file.created, file.modified, file.data.size,
                                 file.resource.size));
    }
    // No volume is a valid answer, but only for an image whose reading was not plain; there is
    // then nothing to list.
    const std::unique_ptr<containers::PlainVolume> volume = containers::PlainVolume::Open(image);
    if (!volume) {
        EXPECT_FALSE(plain);
        return;
    }
    // A volume given for a listing is plain throughout, and listed whole.
    EXPECT_TRUE(plain);
    std::vector<std::string> listed;
    // The folders come apart from the name here, so each gets a colon after it. Both ways give the
    // same text, such as "Art:Old:Four".
    volume->ForEachFile([&](const containers::ListedFile &file) {
        std::string path;
        for (const std::string &name : file.folders)
            path += name + ":";
        listed.push_back(Described(path + std::string(file.name), file.type, file.creator, file.created,
                                   file.modified, file.dataSize, file.resourceSize));
    });
    EXPECT_EQ(listed, read);
    EXPECT_EQ(volume->FileCount(), read.size());
    EXPECT_EQ(volume->PictureCount(),
              std::count_if(reading.files.begin(), reading.files.end(), [](const MacFile &f) { return f.type == "PNTG"; }));
}

// ---------------------------------------------------------------- MFS

std::vector<build::File> FourFiles()
{
    // The sizes fix the block numbers used below. With blocks of 1024 bytes, 5000 bytes take 5, 1
    // byte and 300 bytes take one each, 20000 take 20 and 2100 take 3; Empty takes none. Changing
    // a size moves the files after it.
    return {{"First", "PNTG", "MPNT", Bytes(5000, 1), {}},
            {"Second", "TEXT", "EDIT", Bytes(1, 2), Bytes(300, 3)},
            {"Empty", "PNTG", "MPNT", {}, {}},
            {"Fourth", "APPL", "????", Bytes(20000, 4), Bytes(2100, 5)}};
}

// The layout the builder gives FourFiles: the directory at sector 4 with
// entries at bytes 0, 56, 114 and 170 of it (and free from 228); allocation blocks of 1024
// bytes from sector 16, First in blocks 2-6, Second's forks in 7 and 8,
// Fourth's in 9-28 and 29-31.
constexpr std::size_t kMdb = 1024, kDirectory = 2048;
// An entry is 51 bytes plus its name, rounded up to even: "First" takes 56, "Second" takes 57 and
// so 58, which puts the third at 114.
constexpr std::size_t kEntries[] = {0, 56, 114, 170};

// Sets one 12-bit entry of the block map, which starts 64 bytes into the master directory block
// with the entry for block 2. Two entries share three bytes: block 4 has index 2 and starts at
// byte 3 of the map, block 5 has index 3 and starts in the middle of byte 4. The block must be at
// least 2 and the value at most 0xFFF, or a neighbouring entry is changed.
void SetMap(Bytes &image, std::uint32_t block, std::uint32_t value)
{
    const std::size_t index = block - 2, at = kMdb + 64 + index * 3 / 2;
    if (index % 2 == 0) {
        image[at] = static_cast<std::uint8_t>(value >> 4);
        // The low half of this byte belongs to the next entry and is kept.
        image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0x0F) | (value & 0x0F) << 4);
    } else {
        // The high half of this byte belongs to the entry before and is kept.
        image[at] = static_cast<std::uint8_t>((image[at] & 0xF0) | value >> 8);
        image[at + 1] = static_cast<std::uint8_t>(value);
    }
}

TEST(BadMfs, EachFaultNamedTheRestRead)
{
    const Bytes good = build::Mfs(FourFiles());
    const std::vector<std::string> all{"First", "Second", "Empty", "Fourth"};
    // First's chain runs 2, 3, 4, 5, 6, so the map faults change block 4: the end mark 1 there
    // leaves 3 of 5 blocks, and 2 sends the chain back to its start. The cut image keeps 12
    // allocation blocks, 2 to 13, which hold First and Second whole but only the start of Fourth.
    const Row rows[] = {
        {"directory outside the image", [](Bytes &b) { build::Put16(b, kMdb + 14, 60000); }, "",
         "file directory runs past the end of the image", {}},
        {"first block outside the volume", [](Bytes &b) { build::Put16(b, kDirectory + kEntries[0] + 22, 4000); },
         "First", "first block 4000 is not on the volume", {"Second", "Empty", "Fourth"}},
        {"chain loops", [](Bytes &b) { SetMap(b, 4, 2); }, "First", "loops back to block 2",
         {"Second", "Empty", "Fourth"}},
        {"chain ends early", [](Bytes &b) { SetMap(b, 4, 1); }, "First", "ends after 3 of its 5",
         {"Second", "Empty", "Fourth"}},
        {"chain leaves the volume", [](Bytes &b) { SetMap(b, 4, 4000); }, "First", "leaves the volume at 4000",
         {"Second", "Empty", "Fourth"}},
        {"two files share a block", [](Bytes &b) { build::Put16(b, kDirectory + kEntries[1] + 22, 5); }, "Second",
         "belongs to another file too (First)", {"First", "Empty", "Fourth"}},
        {"entry runs past its directory block", [](Bytes &b) {
             // Marks the free space after the last entry as an entry in use, so that the reader
             // looks at it.
             b[kDirectory + 228] = 0x80;
             // The name's length. With 255 the entry would need 306 bytes from byte 228 on, past
             // the 512 of its block.
             b[kDirectory + 228 + 50] = 255;
         },
         "", "entry at byte 228 that runs past the block", all},
        {"image cut short", [](Bytes &b) { b.resize(16 * 512 + 12 * 1024); }, "Fourth", "past the end of the image",
         {"First", "Second", "Empty"}},
        {"allocation block size not of sectors", [](Bytes &b) { build::Put32(b, kMdb + 20, 1000); }, "",
         "allocation block size 1000", {}},
        {"file count wrong", [](Bytes &b) { build::Put16(b, kMdb + 12, 9); }, "", "where the volume counts 9", all},
    };
    for (const Row &row : rows)
        Check(good, row);
}

// ---------------------------------------------------------------- HFS

// An hfsutils volume and where its catalog lies, found from the master
// directory block as the published layout places it.
class BadHfs : public testing::Test {
protected:
    // Builds the volume once for all tests of the suite. The order matters: hformat leaves the new
    // volume as the current one, the later commands work on that, and humount comes before the
    // bytes are read.
    static void SetUpTestSuite()
    {
        producers::Workshop shop;
        shop.Blank("v.hfs", 819200);
        shop.Run("hformat -l Bad v.hfs >/dev/null && hmkdir :Art && hmkdir :Art:Old");
        // One and Three get 3000 bytes, Two and Four 7000.
        shop.Run("head -c 3000 /dev/zero > a && head -c 7000 /dev/zero > b");
        shop.Run("hcopy -r a :One && hcopy -r b :Two && hcopy -r a :Art:Three && hcopy -r b :Art:Old:Four && humount");
        good_ = new Bytes(producers::ReadBytes(shop / "v.hfs"));
    }
    static void TearDownTestSuite() { delete good_; }

    // The first allocation block's sector times 512, plus the catalog's first block times the
    // block size. Only the first extent is looked at, so the offsets built on this hold while the
    // catalog lies in one piece.
    static std::size_t Catalog(const Bytes &b)
    {
        return Get16(b, kMdb + 28) * 512 + Get16(b, kMdb + 150) * std::size_t{Get32(b, kMdb + 20)};
    }
    // The header node's first and last leaf, and the chain between them.
    static std::size_t FirstLeaf(const Bytes &b) { return Catalog(b) + Get32(b, Catalog(b) + 14 + 10) * 512; }
    // The header record follows the node's 14-byte descriptor, with the first leaf's number at 10
    // in it and the last one's at 14. The table below changes or reads the same fields as bytes 24
    // and 16 (the root) of the catalog.
    static std::size_t LastLeaf(const Bytes &b) { return Catalog(b) + Get32(b, Catalog(b) + 14 + 14) * 512; }
    // The offset of the leaf record whose key names name.
    static std::size_t Record(const Bytes &b, const std::string &name)
    {
        // A node's first four bytes number the next one. The walk relies on an unspoiled chain, so
        // a row must find its record before it breaks the links.
        for (std::size_t leaf = FirstLeaf(b);; leaf = Catalog(b) + Get32(b, leaf) * 512) {
            for (std::uint32_t k = 0; k < Get16(b, leaf + 10); ++k) {
                // Record offsets are stored backwards from the node's end: record 0's at byte 510,
                // record 1's at 508.
                const std::size_t at = leaf + Get16(b, leaf + 512 - 2 * (k + 1));
                // The key holds its length, a spare byte, the parent folder's number in four
                // bytes, then the name's length and the name. The parent is not compared, so names
                // must be unique on the whole volume.
                if (std::string(reinterpret_cast<const char *>(&b[at + 7]), b[at + 6]) == name)
                    return at;
            }
            // The last leaf has no next one, so a missing name must end the search here.
            if (leaf == LastLeaf(b))
                throw std::runtime_error("no record " + name);
        }
    }
    // The record's data, after its key, at an even offset.
    static std::size_t Data(const Bytes &b, const std::string &name)
    {
        const std::size_t at = Record(b, name);
        // Skips the length byte and the key, then rounds up. For a record at an even offset, a key
        // of 9 bytes puts the data at 10 and one of 10 bytes puts it at 12.
        return (at + 1 + b[at] + 1) & ~std::size_t{1};
    }

    // Shared by the tests, which spoil copies and leave this one as it is.
    static Bytes *good_;
};
Bytes *BadHfs::good_ = nullptr;

TEST_F(BadHfs, EachFaultNamedTheRestRead)
{
    const std::vector<std::string> all{"One", "Two", "Three", "Four"};
    // The first leaf holds the root, its thread, Art, One and Two: the
    // records sort by parent folder, then name.
    ASSERT_EQ(Get16(*good_, FirstLeaf(*good_) + 10), 5u);
    // In a file's data, 74 is the first extent's start block and 76 its length; in a folder's, 6
    // is its own number. Making Old the parent of Art closes a loop, since Old lies in Art, and
    // that takes Three down as well as Four.
    const Row rows[] = {
        {"good", [](Bytes &) {}, "", "", all},
        {"leaf's record count too big", [](Bytes &b) { build::Put16(b, FirstLeaf(b) + 10, 1000); }, "",
         "record count (1000) that does not fit the node", {}},
        {"files whose folder was in that leaf", [](Bytes &b) { build::Put16(b, FirstLeaf(b) + 10, 1000); }, "Four",
         "its folder 16 is not in the catalog", {}},
        {"record offset outside its node",
         [](Bytes &b) { build::Put16(b, FirstLeaf(b) + 512 - 2, 600); }, "", "does not fit the node",
         {"One", "Two", "Three", "Four"}},
        {"leaf chain loops", [](Bytes &b) { build::Put32(b, LastLeaf(b), Get32(b, Catalog(b) + 24)); }, "",
         "chain of leaves loops back", all},
        {"leaf chain leaves the catalog", [](Bytes &b) { build::Put32(b, LastLeaf(b), 100000); }, "",
         "node 100000 lies outside the catalog file", all},
        {"leaf chain runs into an index node", [](Bytes &b) { build::Put32(b, LastLeaf(b), Get32(b, Catalog(b) + 16)); },
         "", "is in the chain of leaves but is no leaf", all},
        {"extent outside the volume", [](Bytes &b) { build::Put16(b, Data(b, "Two") + 74, 65000); }, "Two",
         "lie outside the volume", {"One", "Three", "Four"}},
        {"extent on another file's blocks",
         [](Bytes &b) { build::Put16(b, Data(b, "Four") + 74, Get16(b, Data(b, "One") + 74)); }, "Four",
         "belongs to another file too (One)", {"One", "Two", "Three"}},
        {"extent on the catalog's blocks",
         [](Bytes &b) { build::Put16(b, Data(b, "One") + 74, Get16(b, kMdb + 150)); }, "One",
         "(the volume's own files)", {"Two", "Three", "Four"}},
        {"extents too short and no overflow record", [](Bytes &b) { build::Put16(b, Data(b, "Two") + 76, 2); }, "Two",
         "no record for its block 2", {"One", "Three", "Four"}},
        {"folder missing", [](Bytes &b) { build::Put32(b, Record(b, "Three") + 2, 999); }, "Three",
         "its folder 999 is not in the catalog", {"One", "Two", "Four"}},
        {"folders loop",
         [](Bytes &b) { build::Put32(b, Record(b, "Art") + 2, Get32(b, Data(b, "Old") + 6)); }, "Four",
         "its folders loop", {"One", "Two"}},
        {"catalog outside the volume", [](Bytes &b) { build::Put16(b, kMdb + 150, 65000); }, "",
         "catalog file: its blocks", {}},
        {"image cut short", [](Bytes &b) { b.resize(Catalog(b) + 40 * 512); }, "", "the image is cut short",
         {"One", "Two", "Three"}},
        {"the file past the cut", [](Bytes &b) { b.resize(Catalog(b) + 40 * 512); }, "Four",
         "past the end of the image", {"One", "Two", "Three"}},
    };
    for (const Row &row : rows) {
        Check(*good_, row);
        // Check spoiled a copy of its own, so the listing needs the fault made again.
        Bytes image = *good_;
        row.spoil(image);
        ExpectPlainListingAgrees(image);
    }
}

TEST_F(BadHfs, ListingAFileAtATimeAgreesWithTheWholeReading)
{
    // The faults of the table above are checked there.
    // A file that is a container of its own, after two plain ones: a
    // MacBinary file in Three's blocks, which the reading opens.
    Bytes image = *good_;
    // Must stay smaller than Three's 3000 bytes, or the copy below would run on into blocks that
    // aren't Three's.
    const Bytes wrapped = build::MacBinary({"Inside", "TEXT", "ttxt", Bytes(100, 'x'), {}});
    const std::size_t three = Data(image, "Three");
    const std::size_t start =
        Get16(image, kMdb + 28) * 512 + Get16(image, three + 74) * std::size_t{Get32(image, kMdb + 20)};
    std::copy(wrapped.begin(), wrapped.end(), image.begin() + static_cast<long>(start));
    // Byte 26 is the data fork's length. It is cut to the wrapped file's size so that the old
    // zeros after it don't count as part of it.
    build::Put32(image, three + 26, static_cast<std::uint32_t>(wrapped.size()));
    // Proves that the reading did open the inner file; otherwise the next check would only compare
    // another plain volume.
    ASSERT_EQ(containers::ReadContainer(image).files.at(2).layers.size(), 1u);   // One, Two, then Art:Three
    ExpectPlainListingAgrees(image);
    ExpectPlainListingAgrees(*good_);
}

TEST(BadWrappers, EachFaultNamed)
{
    build::File file{"Pic", "PNTG", "MPNT", Bytes(3000, 7), Bytes(10, 1)};
    const Bytes single = build::AppleSingle(file, false, 2);
    const std::string hqx = build::BinHex(file);
    const Bytes binhex(hqx.begin(), hqx.end());
    const Bytes diskCopy = build::DiskCopy(build::Mfs(FourFiles()), "Old Disk");
    // Unlike Row, each fault brings its own good bytes, and its message may come from anywhere in
    // the reading.
    const struct {
        const char *name;
        Bytes bytes;
        std::function<void(Bytes &)> spoil;
        const char *message;
    } rows[] = {
        {"AppleSingle table past its end", single, [](Bytes &b) { build::Put16(b, 24, 5000); }, "table of 5000 entries"},
        {"AppleSingle fork outside the file", single, [](Bytes &b) { build::Put32(b, 26 + 12 * 4 + 4, 0xFFFFFF00); },
         "entry 1 (a fork) lies outside the file"},
        {"BinHex cut short", binhex, [](Bytes &b) { b.resize(b.size() / 2); }, "before its closing ':'"},
        {"BinHex character not in the alphabet", binhex, [](Bytes &b) { b[b.size() / 2] = '7'; },
         "is not a BinHex character"},
        {"Disk Copy cut short", diskCopy, [](Bytes &b) { b.resize(b.size() - 5000); }, "the image is cut short"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = row.bytes;
        row.spoil(bytes);
        const Reading reading = containers::ReadContainer(bytes);
        std::vector<std::string> said = reading.warnings;
        if (!reading.refusal.empty())
            said.push_back(reading.refusal);
        for (const MacFile &f : reading.files)
            if (!f.problem.empty())
                said.push_back(f.problem);
        // Guards the front() below. Being in the test itself, a failure here also ends the
        // remaining rows.
        ASSERT_FALSE(said.empty());
        // Any message will do here, whereas Check looks only at the first.
        bool found = false;
        for (const std::string &s : said)
            found = found || s.find(row.message) != std::string::npos;
        EXPECT_TRUE(found) << said.front();
    }
}

}   // namespace
