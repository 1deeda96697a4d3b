#include "describe.h"

#include <cstdio>

#include "macroman.h"

namespace {

// The file type as text, control characters written as \xNN so that the
// message stays on one line.
std::string QuotedType(const unsigned char *fileHeader)
{
    std::string out = "\"";
    for (char ch : MacRomanToUtf8(fileHeader + kMacFileTypeOffset, 4)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string Lines(int count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); }

}   // namespace

std::string DescribeLenientRefusal(const LenientReading &reading, const unsigned char *fileHeader)
{
    if (reading.Decoded())
        return {};
    const std::string bytes = std::to_string(reading.bytesUsed);
    switch (reading.layout) {
    case MacLayout::Unknown:
        // Too short to hold a file type: say so rather than quote bytes it lacks.
        if (reading.bytesUsed < kMacHeaderBytes)
            return "Invalid File: only " + bytes + " bytes, shorter than the 640-byte header";
        return "Invalid File: file type " + QuotedType(fileHeader) +
               " is not \"PNTG\", and the file is not a bare MacPaint document";
    case MacLayout::Wrapped:
        if (reading.tooShort)
            return "Invalid File: only " + bytes + " bytes, shorter than the 640-byte header";
        return "Invalid File: no picture data after the 640-byte header";
    case MacLayout::Bare:
        if (reading.tooShort)
            return "Invalid File: only " + bytes + " bytes, shorter than a bare document's 512-byte header";
        return "Invalid File: no picture data after the 512-byte header";
    }
    return "Invalid File: the picture data does not decode";
}

std::vector<std::string> DescribeLenientRepairs(const LenientReading &reading)
{
    std::vector<std::string> repairs;
    if (!reading.Decoded())
        return repairs;
    if (reading.layout == MacLayout::Bare)
        repairs.push_back("no MacBinary header; read as a bare MacPaint document");
    if (reading.linesCrossed > 0)
        repairs.push_back("packed runs cross line ends on " + Lines(reading.linesCrossed) + "; read as one stream");
    if (reading.runsPastPicture)
        repairs.push_back("the last packet runs past the end of the picture; the rest of it is dropped");
    if (reading.firstMissingLine > 0)
        repairs.push_back("the data ends early, in line " + std::to_string(reading.firstMissingLine) +
                          "; the picture is white from there on");
    return repairs;
}
