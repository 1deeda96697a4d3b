// The MacPaint writer: packing, headers and names, checked against the
// reader's own decoder and against the formats' definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lenient.h"
#include "macpaint.h"
#include "macwriter.h"
#include "packer.h"

namespace {

using packer::Bytes;

// The fewest bytes that can pack line[from..72) by PackBits, every split
// tried: the reference for the packer's claim to be shortest.
int ShortestPacking(const Bytes &line, int from, std::vector<int> &memo)
{
    // This test must come first: memo has one entry for each position on the line and none for 72.
    if (from == kMacLineBytes)
        return 0;
    if (memo[from] >= 0)
        return memo[from];
    // Larger than any real cost, since one literal over a whole line takes only 73 bytes. A
    // packet's own limit of 128 bytes needs no check on a 72-byte line.
    int best = 1 << 20;
    for (int end = from + 1; end <= kMacLineBytes; ++end) {
        best = std::min(best, 1 + (end - from) + ShortestPacking(line, end, memo));
        // A run costs two bytes whatever its length, a literal one more than its content. For 71
        // equal bytes and a different one, the best split is 2 + 2 = 4. A run of one would only
        // equal a literal of one, so runs start at two.
        if (end - from >= 2 && std::all_of(line.begin() + from, line.begin() + end, [&](unsigned char b) { return b == line[from]; }))
            best = std::min(best, 2 + ShortestPacking(line, end, memo));
    }
    // The result is stored by position alone, so a memo serves a single line and must start out
    // filled with -1.
    return memo[from] = best;
}

// Hand-made lines for the awkward splits, then random ones. In the last fixed line, taking the two
// short pairs out as runs would cost 11 + 2 + 11 + 2 + 49 = 75 bytes, against 73 for a single
// literal.
std::vector<Bytes> LineCases()
{
    std::vector<Bytes> lines{
        Bytes(72, 0x00), Bytes(72, 0xFF), packer::Sequence(72),
        packer::Cat({Bytes(71, 0xAA), Bytes{0x55}}),                  // a run, then one byte
        packer::Cat({Bytes{0x55}, Bytes(71, 0xAA)}),
        packer::Cat({packer::Sequence(10), Bytes(2, 7), packer::Sequence(10, 40), Bytes(2, 9), packer::Sequence(48, 90)}),
    };
    // Here runs do pay: 36 packets of two bytes make 72, one less than a single literal.
    Bytes pairs(72);   // runs of two throughout
    for (int k = 0; k < 72; ++k)
        pairs[k] = static_cast<unsigned char>(k / 2);
    lines.push_back(pairs);
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 random(19);
    for (int k = 0; k < 200; ++k) {
        // Few distinct bytes, as in drawings: runs of every length appear.
        Bytes line(72);
        // The divisor goes from 2 to 5 with k, so between a half and a fifth of the bytes are
        // drawn at random and the rest stay zero.
        for (auto &b : line)
            b = static_cast<unsigned char>(random() % (k % 4 + 2) == 0 ? random() : 0);
        lines.push_back(line);
    }
    return lines;
}

TEST(PackMacLine, DecodesBackAlonePacketsOnTheLineAndIsShortest)
{
    for (const Bytes &line : LineCases()) {
        // The eight spare bytes let a slight overshoot reach the size check below instead of
        // overwriting the stack.
        unsigned char packed[kMacPackedLineMostBytes + 8];
        const std::size_t size = PackMacLine(line.data(), packed);
        ASSERT_LE(size, std::size_t(kMacPackedLineMostBytes));
        // Every count byte: never 0x80; the packets end exactly at 72.
        std::size_t at = 0;
        int covered = 0;
        while (at < size) {
            // ReadMacLine takes 0x80 as a run of 129, which no 72-byte line can hold.
            ASSERT_NE(packed[at], 0x80);
            const bool run = packed[at] & 0x80;
            // A run's length is 257 less its count byte, so 0xFF means 2; a literal's is its count
            // plus one, so 71 means 72.
            covered += run ? 257 - packed[at] : packed[at] + 1;
            at += run ? 2 : packed[at] + 2u;
        }
        // A last packet reaching beyond the packed size would leave the walk past it.
        EXPECT_EQ(at, size);
        EXPECT_EQ(covered, kMacLineBytes);

        // The viewer's decoder reads it back whole.
        packer::MemoryStream stream(Bytes(packed, packed + size));
        unsigned char row[kMacLineBytes];
        EXPECT_EQ(ReadMacLine(row, stream.get()), kMacLineBytes);
        EXPECT_TRUE(std::equal(row, row + kMacLineBytes, line.begin()));
        EXPECT_EQ(stream.position(), static_cast<long>(size));

        std::vector<int> memo(kMacLineBytes, -1);
        EXPECT_EQ(static_cast<int>(size), ShortestPacking(line, 0, memo));
    }
}

// The casts come before the shifts so that a top byte of 0x80 or more, as in the modified date
// below, is not shifted into an int's sign bit.
std::uint32_t BigEndian32(const unsigned char *at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

// The whole file, for each wrapper: its layout byte by byte, and the picture
// read back by the strict reading (wrapped) and the lenient one (bare).
TEST(MacPaintFile, LaysOutTheWrapperAndDocumentAndReadsBack)
{
    Bytes picture(kMacPictureBytes);
    for (int line = 0; line < kMacPictureHeight; ++line) {
        const Bytes content = packer::TestLine(line);
        std::copy(content.begin(), content.end(), picture.begin() + line * kMacLineBytes);
    }
    Bytes patterns(kMacPatternCount * kMacPatternBytes);
    // The first value is 3, so a pattern area left at zero cannot pass for these patterns.
    for (std::size_t k = 0; k < patterns.size(); ++k)
        patterns[k] = static_cast<unsigned char>(k * 7 + 3);
    MacFileInfo info;
    info.name = "Harbour \xA5 at dusk";   // a bullet in Mac Roman
    info.created = 0x12345678;
    info.modified = 0x9ABCDEF0;

    struct Case {
        MacWrapper wrapper;
        bool withPatterns;
    };
    for (const Case &c : {Case{MacWrapper::MacBinaryII, true}, Case{MacWrapper::MacBinaryIII, false},
                          Case{MacWrapper::None, true}}) {
        SCOPED_TRACE(static_cast<int>(c.wrapper));
        const Bytes file = MacPaintFile(picture.data(), c.withPatterns ? patterns.data() : nullptr, info, c.wrapper);
        // The data fork is the document's own header and the packed lines, without the wrapper or
        // its padding.
        const std::size_t fork = kMacPaintHeaderBytes + PackMacPicture(picture.data()).size();
        const unsigned char *document = file.data();
        if (c.wrapper != MacWrapper::None) {
            const unsigned char *head = file.data();
            EXPECT_EQ(head[0], 0);
            EXPECT_EQ(head[1], info.name.size());
            EXPECT_EQ(std::string(head + 2, head + 2 + info.name.size()), info.name);
            EXPECT_EQ(std::string(head + 65, head + 73), "PNTGMPNT");
            EXPECT_EQ(BigEndian32(head + 83), fork);
            EXPECT_EQ(BigEndian32(head + 87), 0u);
            EXPECT_EQ(BigEndian32(head + 91), info.created);
            EXPECT_EQ(BigEndian32(head + 95), info.modified);
            // The explicit length matters: a plain literal of zero bytes would end at the first
            // one and compare as empty.
            EXPECT_EQ(std::string(head + 102, head + 106),
                      c.wrapper == MacWrapper::MacBinaryIII ? std::string("mBIN") : std::string(4, '\0'));
            EXPECT_EQ(head[122], c.wrapper == MacWrapper::MacBinaryIII ? 130 : 129);
            EXPECT_EQ(head[123], 129);
            // The checksum covers bytes 0 to 123, just up to its own place, and is stored high
            // byte first.
            EXPECT_EQ(head[124] << 8 | head[125], MacBinaryCrc(head, 124));
            EXPECT_EQ(file.size() % 128, 0u);
            // The fork is padded to the next multiple of 128: 513 bytes would take 640, while 512
            // would take no padding.
            EXPECT_EQ(file.size(), 128 + (fork + 127) / 128 * 128);
            EXPECT_TRUE(std::all_of(file.begin() + 128 + static_cast<long>(fork), file.end(), [](unsigned char b) { return b == 0; }));
            document += kMacBinaryHeaderBytes;

            packer::MemoryStream stream(file);
            Bytes bits(kMacPictureBytes);
            ASSERT_EQ(ValidateMacFile(stream.get()), 1);
            ASSERT_EQ(UnpackMacFile(bits.data(), stream.get()), kMacLineBytes);
            for (int line = 0; line < kMacPictureHeight; ++line)
                ASSERT_TRUE(std::equal(bits.begin() + (kMacPictureHeight - 1 - line) * kMacLineBytes,
                                       bits.begin() + (kMacPictureHeight - line) * kMacLineBytes,
                                       picture.begin() + line * kMacLineBytes));
        } else {
            EXPECT_EQ(file.size(), fork);
        }
        EXPECT_EQ(BigEndian32(document), c.withPatterns ? 2u : 0u);
        // Checked in both directions: the patterns must be there when given and must not be when
        // the writer got a null pointer.
        EXPECT_TRUE(std::equal(patterns.begin(), patterns.end(), document + 4) == c.withPatterns);
        EXPECT_TRUE(std::all_of(document + 4 + (c.withPatterns ? patterns.size() : 0), document + kMacPaintHeaderBytes,
                                [](unsigned char b) { return b == 0; }));

        unsigned char header[kMacHeaderBytes];
        Bytes bits(kMacPictureBytes);
        const LenientReading reading = ReadMacPictureLenient(file.data(), file.size(), header, bits.data());
        EXPECT_TRUE(reading.Whole());
        EXPECT_EQ(reading.layout, c.wrapper == MacWrapper::None ? MacLayout::Bare : MacLayout::Wrapped);
    }
}

TEST(MacNameFromUtf8, ReplacesWhatMacRomanLacksAndTheColonAndCutsTo63)
{
    struct Case {
        std::string utf8;
        std::string mac;
        int replaced;
    };
    // An accent that combines with its letter counts as one character, so Y with an acute gives
    // one replacement, while x keeps its place and only its accent is replaced. Cutting to 63
    // bytes and falling back to "Untitled" do not count as replacements. One literal is split
    // after \x8D because the following "a" would otherwise be read as another hex digit.
    const Case cases[] = {
        {"harbour", "harbour", 0},
        {"caf\u00E9 \u2022 na\u00EFve", "caf\x8E \xA5 na\x95ve", 0},
        {"Cafe\u0301 Nai\u0308ve A\u030Angstro\u0308m", "Caf\x8E Na\x95ve \x81ngstr\x9Am", 0},   // decomposed
        {"c\u0327a Y\u0308 y\u0308 n\u0303 I\u0302", "\x8D" "a \xD9 \xD8 \x96 \xEB", 0},
        {"e\u0301\u0301 x\u0301 \u0301", "\x8E_ x_ _", 3},   // an accent on nothing Mac Roman has
        {"Y\u0301", "_", 1},                                     // Latin-1's, not Mac Roman's
        {"a:b", "a_b", 1},
        {"\u65E5\u672C", "__", 2},                         // CJK
        {"smile \U0001F600", "smile _", 1},               // outside the BMP
        {"bad \xC3 byte \xFF", "bad _ byte _", 2},         // not UTF-8
        {"over\xC0\xAFlong", "over__long", 2},            // an overlong '/'
        {"", "Untitled", 0},
        {std::string(70, 'x'), std::string(63, 'x'), 0},
        {std::string(62, 'x') + "\u00E9\u00E9", std::string(62, 'x') + "\x8E", 0},   // cut by characters, one byte each
    };
    for (const Case &c : cases) {
        // Starting from -1 exposes a call that never sets the count, even where 0 is expected.
        int replaced = -1;
        EXPECT_EQ(MacNameFromUtf8(c.utf8, &replaced), c.mac) << c.utf8;
        EXPECT_EQ(replaced, c.replaced) << c.utf8;
    }
    const unsigned char mac[] = {'a', ':', 0x8E};
    EXPECT_EQ(MacNameFromMacRoman(mac, sizeof mac), "a_\x8E");
}

// The 1970 value is 66 years of 365 days plus 17 leap days, 24107 days of 86400 seconds. Dates
// before 1904 give 0 instead of wrapping round, and those too late for 32 bits give the largest
// value.
TEST(MacSecondsFromLocal, CountsFrom1904AndClamps)
{
    EXPECT_EQ(MacSecondsFromLocal(1904, 1, 1, 0, 0, 0), 0u);
    EXPECT_EQ(MacSecondsFromLocal(1970, 1, 1, 0, 0, 0), 2082844800u);
    EXPECT_EQ(MacSecondsFromLocal(1984, 1, 24, 12, 30, 15), 2082844800u + 443795415u);
    EXPECT_EQ(MacSecondsFromLocal(1903, 12, 31, 23, 59, 59), 0u);
    EXPECT_EQ(MacSecondsFromLocal(2100, 1, 1, 0, 0, 0), 0xFFFFFFFFu);
}

}   // namespace
