/*
 * Turns the outcome of a strict or a lenient reading into text for the user. Both refusal
 * functions choose their words from the recorded kind or layout and share helpers, so the same
 * fault reads alike in either. For a lenient reading, DescribeLenientRefusal speaks only when
 * nothing was decoded and DescribeRepairs only when something was, so a caller can ask both.
 * Nothing is read from the file here; only the file type is quoted, out of the header passed in.
 */
#include "describe.h"

#include "escape.h"
#include "macroman.h"

namespace {

// Built during static initialisation, so the functions here must not be called from another file's
// static initialisers.
const std::string kInvalid = "Invalid File: ";

std::string Lines(int count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); }

std::string TooShort(std::size_t bytes, const char *header)
{
    return kInvalid + "only " + std::to_string(bytes) + " bytes, shorter than " + header;
}

// The header must be filled at least to the end of the file type. The type is turned into UTF-8
// first and escaped after that.
std::string NotPicture(const unsigned char *fileHeader)
{
    return kInvalid + "file type \"" + Printable(MacRomanToUtf8(fileHeader + kMacFileTypeOffset, kMacFileTypeBytes)) +
           "\" is not \"" + kMacPictureType + "\"";
}

}   // namespace

std::string DescribeStrictRefusal(const StrictRefusal &refusal, const unsigned char *fileHeader)
{
    using Kind = StrictRefusal::Kind;
    switch (refusal.kind) {
    case Kind::None:
        return {};
    case Kind::TooShort:
        return TooShort(refusal.headerBytes, "the 640-byte header");
    case Kind::NotPicture:
        return NotPicture(fileHeader);
    case Kind::EndsEarly:
        return kInvalid + "the data ends early, in line " + std::to_string(refusal.failedLine);
    case Kind::RunsPast:
        return kInvalid + "line " + std::to_string(refusal.failedLine) + " runs past the end of the line";
    // Has no line to name, so it leaves the switch for the general text.
    case Kind::Undecodable:
        break;
    }
    return kInvalid + "the picture data does not decode";
}

std::string DescribeLenientRefusal(const LenientReading &reading, const unsigned char *fileHeader)
{
    if (reading.Decoded())
        return {};
    switch (reading.layout) {
    case MacLayout::Unknown:
        // Too short to hold a file type: say so rather than quote bytes it lacks.
        if (reading.bytesUsed < kMacHeaderBytes)
            return TooShort(reading.bytesUsed, "the 640-byte header");
        return NotPicture(fileHeader) + "; not a bare MacPaint document either";
    case MacLayout::Wrapped:
        // A file cut inside its header is told apart from one that has the header and nothing
        // after it.
        if (reading.tooShort)
            return TooShort(reading.bytesUsed, "the 640-byte header");
        return kInvalid + "no picture data after the 640-byte header";
    case MacLayout::Bare:
        if (reading.tooShort)
            return TooShort(reading.bytesUsed, "a bare document's 512-byte header");
        return kInvalid + "no picture data after the 512-byte header";
    }
    return kInvalid + "the picture data does not decode";
}

// The checks are independent, so one reading can yield several texts, in this fixed order.
std::vector<std::string> DescribeRepairs(const LenientReading &reading)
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
    // Lines count from 1, so 0 means that none is missing.
    if (reading.firstMissingLine > 0)
        repairs.push_back("the data ends early, in line " + std::to_string(reading.firstMissingLine) +
                          "; the picture is white from there on");
    return repairs;
}
