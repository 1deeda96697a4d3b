// Reading MacPaint pictures in a MacBinary wrapper.
//
// The file is read as it lies: bytes 0-127 are the MacBinary header, bytes
// 128-639 the MacPaint header, and from byte 640 on come 720 packed scan lines.
// No field of either header is interpreted except the file type at 65-68.
// Only the standard library is used here.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kMacHeaderBytes = 640;     // MacBinary header + MacPaint header
constexpr int kMacPictureWidth = 576;    // pels
constexpr int kMacPictureHeight = 720;   // scan lines
constexpr int kMacLineBytes = 72;        // 576 pels, one bit each
constexpr int kMacPictureBytes = kMacLineBytes * kMacPictureHeight;   // 51,840

// Byte offsets within `header` of the fields that anything reads.
constexpr int kMacNameLengthOffset = 1;  // unsigned length of the Macintosh file name
constexpr int kMacNameOffset = 2;        // the name's bytes, Mac OS Roman
constexpr int kMacFileTypeOffset = 65;   // four bytes, kMacPictureType for a picture
constexpr int kMacPatternsOffset = 132;  // 38 fill patterns of 8 bytes each
constexpr int kMacPatternCount = 38;
constexpr int kMacPatternBytes = 8;

// The file type of a MacPaint picture, four bytes at kMacFileTypeOffset.
constexpr char kMacPictureType[] = "PNTG";
constexpr int kMacFileTypeBytes = 4;

// Copy of the first 640 bytes of the last file whose header was read.  A read
// that stops early replaces only the bytes it got.
extern unsigned char header[kMacHeaderBytes];

// Reads the first 640 bytes of fp into header; 1 when the file type is
// "PNTG", 0 otherwise (a file shorter than 640 bytes included).  Never seeks:
// after a 1 the next byte fp delivers is file byte 640.
std::int16_t ValidateMacFile(std::FILE *fp);

// Decodes one packed scan line into the 72 bytes at p: 72 for a whole line,
// 0 when the data ended (or a read failed) inside the line, 73 to 200 when
// its last packet ran past the end of the line.  Nothing beyond p[71] is
// written; the stream is left after the line's last packet.
std::int16_t ReadMacLine(unsigned char *p, std::FILE *fp);

// Decodes the 720 scan lines into the 51,840-byte buffer p, bottom row first
// (file line k at offset (719 - k) * 72); 72 for a whole picture, otherwise
// the result of the first line that failed.  Reads nothing after the 720th
// line or after the failing one.
std::int16_t UnpackMacFile(unsigned char *p, std::FILE *fp);
