// The Macintosh file name of a picture header, on its own: the length byte,
// the cut at the first zero byte and the Mac OS Roman decoding, as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "picture/macpaint.h"
#include "picture/macroman.h"

namespace {

struct NameCase {
    const char *name;
    int length;                        // the length byte
    std::vector<unsigned char> bytes;  // from the name's first byte on
    std::string expected;              // UTF-8
};

const NameCase kCases[] = {
    {"plain", 6, {'S', 'h', 'a', 'p', 'e', 's'}, "Shapes"},
    {"shorter than the bytes there", 3, {'S', 'h', 'a', 'p', 'e', 's'}, "Sha"},
    {"length 0", 0, {'S', 'h'}, ""},
    {"cut at a zero byte", 7, {'S', 'h', 'o', 'r', 't', 0, 'X'}, "Short"},
    {"a zero byte first", 4, {0, 'A', 'B', 'C'}, ""},
    {"a zero byte just past the length", 3, {'A', 'B', 'C', 0}, "ABC"},
    {"Mac OS Roman", 5, {'C', 'a', 'f', 0x8E, '!'}, "Caf\xC3\xA9!"},
    {"cut after a letter beyond ASCII", 6, {0xA7, 'x', 0, 0xAA, 'y', 'z'}, "\xC3\x9Fx"},
    {"control characters as they decode", 3, {'A', 0x09, 'B'}, "A\tB"},
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class MacFileNameTable : public testing::TestWithParam<NameCase> {};

TEST_P(MacFileNameTable, DecodesTheName)
{
    const NameCase &c = GetParam();
    std::array<unsigned char, kMacHeaderBytes> head{};
    head[kMacNameLengthOffset] = static_cast<unsigned char>(c.length);
    std::copy(c.bytes.begin(), c.bytes.end(), head.begin() + kMacNameOffset);
    const std::array<unsigned char, kMacHeaderBytes> before = head;
    EXPECT_EQ(MacFileName(head.data()), c.expected);
    EXPECT_EQ(head, before);   // the header is only read
}

INSTANTIATE_TEST_SUITE_P(Names, MacFileNameTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NameCase> &row) {
                             std::string name;
                             for (const char *p = row.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The longest name: all 255 bytes the length byte can count, none of them zero.
TEST(MacFileName, LongestName)
{
    std::array<unsigned char, kMacHeaderBytes> head{};
    head[kMacNameLengthOffset] = 255;
    std::string expected;
    for (int i = 0; i < 255; ++i) {
        head[kMacNameOffset + i] = static_cast<unsigned char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    head[kMacNameOffset + 255] = 'Z';   // past the length: not part of the name
    EXPECT_EQ(MacFileName(head.data()), expected);
}

}  // namespace
