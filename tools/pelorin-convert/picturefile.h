// Reading one picture file: the viewer's way (strict), or leniently, salvaging
// what the strict reading refuses; and explaining a refusal or a repair in
// terms a user can act on.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "lenient.h"
#include "macpaint.h"

// How long a named pipe may stay silent once opened before it is taken for
// one that nothing writes into.
constexpr int kNamedPipeWaitSeconds = 5;

enum class Refusal {
    None,         // the picture decodes
    CannotOpen,   // fopen failed
    CannotRead,   // a read error, a directory, or (ETIME) a named pipe that
                  // nothing came through in kNamedPipeWaitSeconds
    TooShort,     // fewer than 640 bytes
    NotPicture,   // file type is not "PNTG"
    EndsEarly,    // a scan line met the end of the data
    RunsPast,     // a scan line's last packet ran past its 72 bytes
    Undecodable,  // the decoder refused it, but the reason could not be traced
};

// The most bytes either reading can take from a file: the strict decoder's
// last line may read up to 271 bytes (71 one-byte literals, then a literal
// of 128) before it is refused, so take enough for that line to fail the
// way it fails when the viewer reads the file.
constexpr std::size_t kMostBytesRead =
    kMacHeaderBytes + (kMacPictureHeight - 1) * 2 * kMacLineBytes + 71 * 2 + 129;
static_assert(kMostBytesRead >= kMacMostFileBytes);

// The bytes that a decoded picture's buffer has to spare, so that a header
// (PBM's) can go in front of its rows without copying them to a new buffer,
// 13 more pages for a short-lived process to fault in.
constexpr std::size_t kBitsHeadRoom = 16;

struct PictureFile {
    Refusal refusal = Refusal::None;   // of the strict reading
    int error = 0;          // errno for CannotOpen and CannotRead
    int failedLine = 0;     // 1 (top) to 720, for EndsEarly and RunsPast
    std::size_t headerBytes = 0;   // how many of the 640 header bytes the file had
    std::array<unsigned char, kMacHeaderBytes> header{};
    // 51,840 bytes, bottom row first, when it decodes; with room for
    // kBitsHeadRoom more.
    std::vector<unsigned char> bits;
    std::vector<unsigned char> data;   // the file's first kMostBytesRead bytes

    bool Decodes() const { return refusal == Refusal::None; }
    bool Readable() const { return refusal != Refusal::CannotOpen && refusal != Refusal::CannotRead; }
};

// Reads path ("-" is standard input) into memory, checks the header with
// ValidateMacFile and decodes the picture with UnpackMacFile, as the viewer
// does.  When the decoder refuses it, the lines are read again one by one
// with ReadMacLine to find which line failed and how.  Safe to call from
// several threads at once.
PictureFile ReadPictureFile(const std::string &path);

// Why the strict reading refused the file, without the file name: "cannot
// open: ...", "Invalid File: line 213 runs past the end of the line".  Empty
// when it decodes.
std::string DescribeRefusal(const PictureFile &picture);

struct LenientPicture {
    LenientReading reading;
    std::array<unsigned char, kMacHeaderBytes> header{};   // laid out as a wrapped file's
    std::vector<unsigned char> bits;   // 51,840 bytes, bottom row first, with kBitsHeadRoom more
};

// The lenient reading of a file that ReadPictureFile could read.
LenientPicture ReadPictureLeniently(const PictureFile &file);

// What the lenient reading repaired, one text a repair ("packed runs cross
// line ends on 610 lines; read as one stream"); empty when it read the file
// as the strict reading does.  Only for a picture it decoded.
std::vector<std::string> DescribeRepairs(const PictureFile &file, const LenientPicture &picture);

// Why the lenient reading refused the file too: "Invalid File: ...".
std::string DescribeLenientRefusal(const PictureFile &file, const LenientPicture &picture);
