// The words for what a reading refused or repaired, so that every program
// reading through the picture library (the converter, the gdk-pixbuf loader,
// the Qt plugin, the viewer) says the same thing.  Each text is without the
// file name; refusals begin "Invalid File: ", the viewer's own message.
// Bytes quoted from the file are escaped (escape.h).  Only the standard
// library is used.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lenient.h"

// How the strict reading (macpaint.h) refused a file, as a tool traces it
// from the reader's results: ValidateMacFile's 0, then the first line whose
// ReadMacLine result is not 72.
struct StrictRefusal {
    enum class Kind {
        None,         // the picture decodes
        TooShort,     // fewer than 640 bytes
        NotPicture,   // the file type is not kMacPictureType
        EndsEarly,    // a scan line met the end of the data (ReadMacLine 0)
        RunsPast,     // a scan line's last packet ran past its 72 bytes (73 and over)
        Undecodable,  // the decoder refused it, but no line could be blamed
    } kind = Kind::None;
    std::size_t headerBytes = 0;   // how many of the 640 header bytes the file had, for TooShort
    int failedLine = 0;            // 1 (top) to 720, for EndsEarly and RunsPast
};

// "Invalid File: line 213 runs past the end of the line"; empty for None.
// fileHeader is the header the reader filled in (its first headerBytes).
std::string DescribeStrictRefusal(const StrictRefusal &refusal, const unsigned char *fileHeader);

// "Invalid File: ..." for a lenient reading that decoded nothing; empty when a
// picture was decoded.  fileHeader is the 640 bytes the reading filled in.
std::string DescribeLenientRefusal(const LenientReading &reading, const unsigned char *fileHeader);

// What a lenient reading that decoded a picture repaired, one text a repair
// ("packed runs cross line ends on 610 lines; read as one stream"); empty
// when it read the file as the strict reading would.
std::vector<std::string> DescribeRepairs(const LenientReading &reading);
