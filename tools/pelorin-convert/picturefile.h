// Reading one picture file the way the viewer reads it, and explaining a
// refusal in terms a user can act on.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "macpaint.h"

// How long a named pipe may stay silent once opened before it is taken for
// one that nothing writes into.
constexpr int kNamedPipeWaitSeconds = 5;

enum class Refusal {
    None,         // the picture decodes
    CannotOpen,   // fopen failed
    CannotRead,   // a read error, not a regular file's worth of bytes, or (ETIME)
                  // a named pipe that nothing came through in kNamedPipeWaitSeconds
    TooShort,     // fewer than 640 bytes
    NotPicture,   // file type is not "PNTG"
    EndsEarly,    // a scan line met the end of the data
    RunsPast,     // a scan line's last packet ran past its 72 bytes
    Undecodable,  // the decoder refused it, but the reason could not be traced
};

struct PictureFile {
    Refusal refusal = Refusal::None;
    int error = 0;          // errno for CannotOpen and CannotRead
    int failedLine = 0;     // 1 (top) to 720, for EndsEarly and RunsPast
    std::size_t headerBytes = 0;   // how many of the 640 header bytes the file had
    std::array<unsigned char, kMacHeaderBytes> header{};
    std::vector<unsigned char> bits;   // 51,840 bytes, bottom row first, when it decodes

    bool Decodes() const { return refusal == Refusal::None; }
};

// Opens path, checks the header with ValidateMacFile and decodes the picture
// with UnpackMacFile.  When the decoder refuses it, the lines are read again
// one by one with ReadMacLine to find which line failed and how.
PictureFile ReadPictureFile(const std::string &path);

// Why the file was refused, without the file name: "cannot open: ...",
// "Invalid File: line 213 runs past the end of the line".  Empty when it
// decodes.
std::string DescribeRefusal(const PictureFile &picture);
