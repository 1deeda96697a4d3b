// Writing MacPaint documents, bare or in a MacBinary wrapper.
//
// A document is the 512-byte MacPaint header (version, 38 patterns, zero
// padding) and 720 scan lines, each packed by itself with PackBits.  The
// wrapper is the 128-byte MacBinary II (or III) header that carries the Mac
// name, type, creator and dates across file systems that have no such
// fields; its data fork is padded to a multiple of 128 bytes.
// Only the standard library is used here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lenient.h"
#include "macpaint.h"

constexpr int kMacNameMostBytes = 63;      // a MacBinary name, and an HFS file name minus 1
constexpr int kMacPackedLineMostBytes = kMacLineBytes + 1;   // one literal of 72
constexpr int kMacBinaryBlockBytes = 128;  // forks are padded to this in a MacBinary file
constexpr int kMacBinaryCrcOffset = 124;

enum class MacWrapper {
    None,          // the bare document, as an HFS data fork holds it
    MacBinaryII,   // version 129, CRC at 124
    MacBinaryIII,  // the same with "mBIN" at 102 and version 130
};

// What the wrapper says of the file besides its data.
struct MacFileInfo {
    std::string name;   // Mac Roman, 1 to 63 bytes, no ':' (see MacNameFromUtf8)
    std::array<unsigned char, 4> type{'P', 'N', 'T', 'G'};
    std::array<unsigned char, 4> creator{'M', 'P', 'N', 'T'};
    std::uint32_t created = 0;    // seconds since 1904-01-01 00:00, local time
    std::uint32_t modified = 0;
    std::uint16_t finderFlags = 0;   // the Finder's flags, high byte first
};

// Packs one 72-byte line into out (room for kMacPackedLineMostBytes) in as
// few bytes as PackBits allows, and returns how many it wrote.  Runs are 2 to
// 72 bytes, literals 1 to 72: the count byte 0x80 is never written.
std::size_t PackMacLine(const unsigned char *line, unsigned char *out);

// The 720 packed lines of a picture given as 51,840 bytes, top row first,
// 1 the black pel.
std::vector<unsigned char> PackMacPicture(const unsigned char *topDownBits);

// The 512-byte MacPaint header: version 2 with the 38 patterns (304 bytes)
// when they are given, else version 0 (MacPaint's own patterns).
std::array<unsigned char, kMacPaintHeaderBytes> MacPaintHeader(const unsigned char *patterns);

// CRC-16/XMODEM (polynomial 0x1021, initial 0): MacBinary II's header check,
// and BinHex 4.0's of its header and forks.
std::uint16_t MacBinaryCrc(const unsigned char *bytes, std::size_t count);

// The 128-byte MacBinary II or III header for a data fork of dataForkBytes
// and a resource fork of resourceForkBytes.  wrapper must not be None.
std::array<unsigned char, kMacBinaryHeaderBytes> MacBinaryHeader(const MacFileInfo &info,
                                                                 std::uint32_t dataForkBytes,
                                                                 MacWrapper wrapper,
                                                                 std::uint32_t resourceForkBytes = 0);

// The whole file: the wrapper's header (unless None), the document, and the
// padding of its data fork.  patterns as for MacPaintHeader.
std::vector<unsigned char> MacPaintFile(const unsigned char *topDownBits, const unsigned char *patterns,
                                        const MacFileInfo &info, MacWrapper wrapper);

// A Mac name made from a UTF-8 file name: each character Mac Roman lacks, each
// byte that is not UTF-8, and each ':' (the Mac's path separator) becomes '_';
// cut to 63 bytes; "Untitled" when nothing is left.  replaced, when given,
// is set to the number of characters replaced.
std::string MacNameFromUtf8(std::string_view utf8, int *replaced = nullptr);

// The same for a name already in Mac Roman (a MacBinary header's): only ':'
// and the length are mended.
std::string MacNameFromMacRoman(const unsigned char *bytes, std::size_t count);

// Seconds since 1904-01-01 00:00 for a local date and time, the way the Mac
// keeps file dates; 0 before 1904, and the largest value after 2040.
std::uint32_t MacSecondsFromLocal(int year, int month, int day, int hour, int minute, int second);
