// The header check and the scan-line decoder, on streams built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "macpaint.h"
#include "packer.h"

namespace {

using namespace packer;

constexpr unsigned char kUntouched = 0xC3;   // fill for bytes nothing may write
constexpr unsigned char kNextByte = 0x5A;    // marker for the first byte not to be read

// ---------------------------------------------------------------- header check

struct HeaderCase {
    std::string name;
    Bytes file;
    std::int16_t valid;
};

Bytes WithByte(Bytes data, int offset, unsigned char value)
{
    data[offset] = value;
    return data;
}

std::vector<HeaderCase> HeaderCases()
{
    const Bytes good = Header();
    Bytes oddFields = good;
    oddFields[0] = 0x81;                                  // version byte
    std::memcpy(&oddFields[69], "\0\xff?x", 4);            // creator
    std::memset(&oddFields[83], 0xFF, 8);                  // both fork lengths
    std::memset(&oddFields[124], 0x55, 2);                 // a wrong CRC
    std::memset(&oddFields[128], 0xFF, 4);                 // MacPaint version
    return {
        {"Empty", {}, 0},
        {"Short639", Cut(good, 639), 0},
        {"Exactly640", good, 1},
        {"TypeLowerCase", Header("pntg"), 0},
        {"TypeCaseOfLastLetter", Header("PNTg"), 0},
        {"TypeLastByte", Header("PNTH"), 0},
        {"TypeZeroByte", WithByte(good, 68, 0), 0},
        {"TypeText", Header("TEXT"), 0},
        {"OddFieldsAccepted", oddFields, 1},
        {"NameLength0", WithByte(good, 1, 0), 1},
        {"NameLength64", WithByte(good, 1, 64), 1},
        {"NameLength255", WithByte(good, 1, 255), 1},
    };
}

void PrintTo(const HeaderCase &test, std::ostream *os) { *os << test.name; }

class HeaderCheck : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCheck, ResultHeaderCopyAndStreamPosition)
{
    const HeaderCase &test = GetParam();
    // A byte after the header shows where the check left the stream.
    MemoryStream stream(test.file.size() == kMacHeaderBytes ? Cat({test.file, {kNextByte}}) : test.file);
    std::memset(header, kUntouched, sizeof header);

    EXPECT_EQ(ValidateMacFile(stream.get()), test.valid);

    // The bytes read replace the header's, the others stay as they were.
    for (int k = 0; k < kMacHeaderBytes; ++k) {
        unsigned char want = k < static_cast<int>(test.file.size()) ? test.file[k] : kUntouched;
        ASSERT_EQ(header[k], want) << "header byte " << k;
    }
    if (test.file.size() >= kMacHeaderBytes)
        EXPECT_EQ(std::fgetc(stream.get()), kNextByte);
    else
        EXPECT_EQ(std::fgetc(stream.get()), EOF);
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderCheck, ::testing::ValuesIn(HeaderCases()),
                         [](const auto &row) { return row.param.name; });

// ---------------------------------------------------------------- one scan line

struct LineCase {
    std::string name;
    Bytes packed;          // the line's packets, as the file holds them
    bool dataFollows;      // another line's byte follows, or the data ends here
    std::int16_t result;
    Bytes row;             // the 72 bytes stored, or empty when not checked
};

std::vector<LineCase> LineCases()
{
    const Bytes seq71 = Sequence(71);
    return {
        {"RunOf72", Run(72, 0x00), true, 72, Fill(72, 0x00)},
        {"RunOf72OfByteFF", Run(72, 0xFF), true, 72, Fill(72, 0xFF)},
        {"LiteralOf72", Literal(Sequence(72)), true, 72, Sequence(72)},
        {"TwoLiteralsOf36", Cat({Literal(Sequence(36, 1)), Literal(Sequence(36, 101))}), true, 72,
         Cat({Sequence(36, 1), Sequence(36, 101)})},
        {"RunsAndLiterals",
         Cat({Run(10, 0xAA), Literal({1, 2, 3}), Run(2, 0x0F), Literal(Sequence(50, 40)), Run(7, 0x81)}), true,
         72, Cat({Fill(10, 0xAA), {1, 2, 3}, Fill(2, 0x0F), Sequence(50, 40), Fill(7, 0x81)})},
        {"CountByte80IsRunOf129", {0x80, 0xAA}, true, 129, Fill(72, 0xAA)},
        {"OverrunTo73", Cat({Literal(seq71), Run(2, 0x99)}), true, 73, Cat({seq71, {0x99}})},
        {"OverrunTo199", Cat({Literal(seq71), Literal(Sequence(128, 200))}), true, 199,
         Cat({seq71, {200}})},
        {"OverrunTo200", Cat({Literal(seq71), {0x80, 0x77}}), true, 200, Cat({seq71, {0x77}})},
        {"OverrunByLongRun", Run(100, 0x3C), true, 100, Fill(72, 0x3C)},
        {"EndOfDataAtStart", {}, false, 0, {}},
        {"EndOfDataAfterWholePacket", Run(36, 0x11), false, 0, {}},
        {"EndOfDataInRunValue", Cat({Literal(Sequence(70)), {0xFF}}), false, 0, {}},
        {"EndOfDataInRunValueOfOverrun", Cat({Literal(seq71), {0x80}}), false, 0, {}},
        // A literal cut short is refused even when its count would end the line.
        {"EndOfDataInLastLiteral", Cut(Cat({Literal(Sequence(36)), Literal(Sequence(36))}), 37 + 20), false, 0,
         {}},
        {"EndOfDataInLastByteOfLiteral", Cut(Literal(Sequence(72)), 72), false, 0, {}},
        {"EndOfDataInOverrunningLiteral", Cut(Cat({Literal(seq71), Literal(Sequence(128))}), 72 + 10), false, 0,
         {}},
        {"EndOfDataInMidLineLiteral", Cut(Cat({Literal(Sequence(20)), Run(52, 0)}), 10), false, 0, {}},
    };
}

void PrintTo(const LineCase &test, std::ostream *os) { *os << test.name; }

class ScanLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScanLine, ResultRowAndStreamPosition)
{
    const LineCase &test = GetParam();
    MemoryStream stream(test.dataFollows ? Cat({test.packed, {kNextByte}}) : test.packed);
    // The row sits between guard bytes that must come through untouched.
    Bytes buffer(kMacLineBytes + 2 * 64, kUntouched);
    unsigned char *row = buffer.data() + 64;

    EXPECT_EQ(ReadMacLine(row, stream.get()), test.result);

    if (!test.row.empty()) {
        EXPECT_EQ(Bytes(row, row + kMacLineBytes), test.row);
    }
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(buffer[k], kUntouched) << "byte " << 64 - k << " before the row";
        ASSERT_EQ(row[kMacLineBytes + k], kUntouched) << "byte " << k << " after the row";
    }
    // The whole line is consumed, and nothing after it.
    EXPECT_EQ(stream.position(), static_cast<long>(test.packed.size()));
    EXPECT_EQ(std::fgetc(stream.get()), test.dataFollows ? kNextByte : EOF);
}

INSTANTIATE_TEST_SUITE_P(Packets, ScanLine, ::testing::ValuesIn(LineCases()),
                         [](const auto &row) { return row.param.name; });

// ---------------------------------------------------------------- whole picture

// The packed lines of the test picture, each packed by itself.
std::vector<Bytes> PackedTestLines()
{
    std::vector<Bytes> lines;
    for (int k = 0; k < kMacPictureHeight; ++k)
        lines.push_back(PackLine(TestLine(k)));
    return lines;
}

Bytes Join(const std::vector<Bytes> &lines, std::size_t count)
{
    Bytes all;
    for (std::size_t k = 0; k < count; ++k)
        all.insert(all.end(), lines[k].begin(), lines[k].end());
    return all;
}

Bytes RowOf(const Bytes &picture, int fileLine)
{
    auto start = picture.begin() + (kMacPictureHeight - 1 - fileLine) * kMacLineBytes;
    return Bytes(start, start + kMacLineBytes);
}

TEST(Picture, WholeFileDecodesBottomUpAndReadsNothingAfterLine720)
{
    const std::vector<Bytes> lines = PackedTestLines();
    const Bytes packed = Join(lines, lines.size());
    // Trailing data, as MacBinary padding or a resource fork would put there.
    MemoryStream stream(Cat({Header(), packed, {kNextByte}, Fill(300, 0x80)}));
    Bytes picture(kMacPictureBytes, kUntouched);

    ASSERT_EQ(ValidateMacFile(stream.get()), 1);
    EXPECT_EQ(UnpackMacFile(picture.data(), stream.get()), 72);

    // File line 0 is the last row in memory, file line 719 the first.
    EXPECT_EQ(Bytes(picture.end() - kMacLineBytes, picture.end()), TestLine(0));
    EXPECT_EQ(Bytes(picture.begin(), picture.begin() + kMacLineBytes), TestLine(719));
    for (int k = 0; k < kMacPictureHeight; ++k)
        ASSERT_EQ(RowOf(picture, k), TestLine(k)) << "file line " << k;
    EXPECT_EQ(stream.position(), static_cast<long>(kMacHeaderBytes + packed.size()));
    EXPECT_EQ(std::fgetc(stream.get()), kNextByte);
}

TEST(Picture, NoPackedDataAfterHeader)
{
    MemoryStream stream(Header());
    Bytes picture(kMacPictureBytes, kUntouched);
    ASSERT_EQ(ValidateMacFile(stream.get()), 1);
    EXPECT_EQ(UnpackMacFile(picture.data(), stream.get()), 0);
}

struct FailureCase {
    std::string name;
    int line;              // file line k that fails
    Bytes badLine;         // its packets
    bool dataFollows;      // the next lines are still in the file
    std::int16_t result;
};

void PrintTo(const FailureCase &test, std::ostream *os) { *os << test.name; }

class PictureFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PictureFailure, KeepsEarlierRowsAndStopsAtFailingLine)
{
    const FailureCase &test = GetParam();
    const std::vector<Bytes> lines = PackedTestLines();
    const Bytes before = Join(lines, test.line);
    Bytes after;
    for (std::size_t k = test.line + 1; test.dataFollows && k < lines.size(); ++k)
        after.insert(after.end(), lines[k].begin(), lines[k].end());
    MemoryStream stream(Cat({before, test.badLine, after}));
    Bytes picture(kMacPictureBytes, kUntouched);

    EXPECT_EQ(UnpackMacFile(picture.data(), stream.get()), test.result);

    for (int k = 0; k < test.line; ++k)
        ASSERT_EQ(RowOf(picture, k), TestLine(k)) << "file line " << k;
    for (int k = test.line + 1; k < kMacPictureHeight; ++k)
        ASSERT_EQ(RowOf(picture, k), Fill(kMacLineBytes, kUntouched)) << "file line " << k;
    // Nothing of the line after the failing one was read.
    EXPECT_EQ(stream.position(), static_cast<long>(before.size() + test.badLine.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PictureFailure,
    ::testing::Values(FailureCase{"OverrunInFirstLine", 0, Cat({Literal(Sequence(71)), Run(2, 1)}), true, 73},
                      FailureCase{"OverrunInLine1", 1, {0x80, 0x42}, true, 129},
                      FailureCase{"OverrunInLine400", 400, Cat({Run(71, 0), Literal(Sequence(128))}), true, 199},
                      FailureCase{"OverrunInLastLine", 719, Cat({Run(71, 0), {0x80, 9}}), true, 200},
                      FailureCase{"DataEndsBeforeLine300", 300, {}, false, 0},
                      FailureCase{"DataEndsInRunOfLine500", 500, Cat({Run(40, 0), {0xE1}}), false, 0},
                      FailureCase{"DataEndsInLastLiteralOfLine719", 719,
                                  Cut(Cat({Run(40, 0), Literal(Sequence(32))}), 2 + 1 + 31), false, 0}),
    [](const auto &row) { return row.param.name; });

}  // namespace
