// Salvaging MacPaint pictures that the strict reading refuses.
//
// The strict reader (macpaint.h) is the viewer's: a MacBinary wrapper typed
// "PNTG" and 720 lines that each end exactly at their 72nd byte.  Files from
// collections often break one of those rules: the data fork alone, as it
// comes out of disk images and emulators ("bare" documents, the MacPaint
// header at byte 0), or packed data written as one stream whose runs cross
// line ends.  This reading takes both, decodes what is there and says what
// it repaired, so that a converter or another program's image loader can
// show the picture and tell the user how it was read.
//
// It reads a file held in memory and never looks outside the bytes given.
// Only the standard library is used here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "macpaint.h"

constexpr int kMacBinaryHeaderBytes = 128;   // the wrapper, when there is one
constexpr int kMacPaintHeaderBytes = 512;    // version, patterns, padding
constexpr int kMacVersionBytes = 4;          // big-endian version at the MacPaint header's start

// The most bytes a reading can take from a file: both headers, then every
// picture byte as a literal of its own (a count byte and the byte).  Reading
// a pipe or device, take at most this much.
constexpr std::size_t kMacMostFileBytes = kMacHeaderBytes + 2 * std::size_t{kMacPictureBytes};

enum class MacLayout {
    Wrapped,   // "PNTG" at byte 65: 128-byte wrapper, MacPaint header, data from byte 640
    Bare,      // no wrapper: MacPaint header (version 0, 2 or 3) at byte 0, data from byte 512
    Unknown,   // neither: not a picture this reading takes
};

// How a file whose first bytes are data[0..size) is taken.  "PNTG" at byte
// 65 decides first, whatever the wrapper's other fields hold, exactly as the
// strict reading decides; only then is a bare document's version looked for.
// A MacBinary header always has a name length of 1 to 63 at byte 1, where a
// bare document's version has a zero, so no wrapped file of another type is
// ever taken as bare.  Nor is a raw MFS or HFS volume, which begins with
// zero bytes too: 1024 of them, then its master directory block.
MacLayout DetectMacLayout(const unsigned char *data, std::size_t size);

struct LenientReading {
    MacLayout layout = MacLayout::Unknown;
    bool tooShort = false;       // fewer bytes than the layout's headers
    bool noData = false;         // the headers, and not one packed byte after them
    int linesCrossed = 0;        // lines that a packet of the line above ran into
    int firstMissingLine = 0;    // 1 (top) to 720: the first line the data did not fill; 0 when whole
    bool runsPastPicture = false;   // the last packet described more bytes than the picture had left
    std::size_t bytesUsed = 0;   // bytes of the file read, headers included

    // A picture was decoded, repaired or not.
    bool Decoded() const { return layout != MacLayout::Unknown && !tooShort && !noData; }
    // Decoded, and nothing had to be repaired.
    bool Whole() const { return Decoded() && linesCrossed == 0 && firstMissingLine == 0 && !runsPastPicture; }
};

// Reads the picture file data[0..size) into fileHeader (640 bytes, laid out as
// a wrapped file's: for a bare document 128 zero bytes, then its 512-byte
// header) and rows (51,840 bytes, 720 rows of 72, top row first: the order
// of the file, and of every image format its users hand the picture on in).  The packed data is decoded as one stream: a packet that describes
// more bytes than its line needs goes on into the next line, and what a
// packet describes past the 720th line is dropped.  Lines the data does not
// reach stay white (zero).  fileHeader and rows are written whatever the
// result.
LenientReading ReadMacPictureLenient(const unsigned char *data, std::size_t size,
                                     unsigned char *fileHeader, unsigned char *rows);
