#include <gtest/gtest.h>

#include "macroman.h"

// ASCII and control characters stay; the upper half follows the Macintosh
// table, beyond Latin-1 too (dagger, no-break space, euro, Apple logo, caron).
TEST(MacRoman, DecodesTheUpperHalfAndKeepsAscii)
{
    const unsigned char bytes[] = {'A', 0x01, 0x7E, 0x80, 0x8E, 0xA0, 0xCA, 0xDB, 0xF0, 0xFF};
    EXPECT_EQ(MacRomanToUtf8(bytes, sizeof bytes), "A\x01~\u00C4\u00E9\u2020\u00A0\u20AC\uF8FF\u02C7");
}
