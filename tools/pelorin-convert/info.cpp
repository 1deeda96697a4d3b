/*
 * Builds the --info text for one file from header bytes that have already been read. DescribeFile
 * takes numbers from fixed offsets as big-endian values, and passes names and codes through
 * MacRomanToUtf8 and then Printable, so escaping works on UTF-8. headerBytes decides which groups
 * of lines appear, and the verdict on the picture closes the text in either case. Nothing is kept
 * between calls.
 */
#include "info.h"

#include <chrono>
#include <cstdio>

#include "macroman.h"

namespace {

// Offsets in the MacBinary and MacPaint headers of the fields shown.
constexpr int kMacNameMaxLength = 63;
constexpr int kMacCreatorOffset = 69;
constexpr int kMacDataForkOffset = 83;
constexpr int kMacResourceForkOffset = 87;
constexpr int kMacCreatedOffset = 91;
constexpr int kMacModifiedOffset = 95;
constexpr int kMacBinaryHeaderBytes = 128;
constexpr int kMacPaintVersionOffset = 128;

std::uint32_t BigEndian32(const unsigned char *bytes)
{
    // Each byte is widened before its shift, as a plain int would overflow for a top byte of 0x80
    // or more. Bytes 00 00 02 80 give 640.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::string FourCharCode(const unsigned char *bytes)
{
    return "\"" + Printable(MacRomanToUtf8(bytes, 4)) + "\"";
}

}   // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative and be escaped;
        // as unsigned they pass through whole.
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            // Room for the backslash, the x, two hex digits and the closing zero.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string MacDateToIso8601(std::uint32_t seconds)
{
    using namespace std::chrono;
    constexpr sys_days kMacEpoch = year{1904} / January / 1;
    sys_seconds when = kMacEpoch + std::chrono::seconds{seconds};
    // Flooring to the day leaves a remainder below 24 hours: 90061 seconds give 1904-01-02 and
    // 01:01:01.
    sys_days day = floor<days>(when);
    year_month_day date{day};
    hh_mm_ss time{when - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string DescribeFile(const std::string &path, const PictureFile &picture)
{
    const unsigned char *h = picture.header.data();
    std::string out = "File: " + Printable(path) + "\n";

    if (picture.headerBytes >= kMacBinaryHeaderBytes) {
        // The name is as long as its length byte says, at most the 63 bytes
        // of its field, and ends early at a zero byte.
        std::size_t length = h[kMacNameLengthOffset];
        std::size_t shown = 0;
        while (shown < length && shown < kMacNameMaxLength && h[kMacNameOffset + shown] != 0)
            ++shown;
        out += "Name: " + Printable(MacRomanToUtf8(h + kMacNameOffset, shown));
        // This tests the length byte, not the count shown: 70 adds the note, while a 10 cut short
        // by a zero byte does not.
        if (length > kMacNameMaxLength)
            out += " (length byte " + std::to_string(length) + ", more than 63)";
        out += "\n";
        out += "Type: " + FourCharCode(h + kMacFileTypeOffset) + "\n";
        out += "Creator: " + FourCharCode(h + kMacCreatorOffset) + "\n";
        out += "Data fork: " + std::to_string(BigEndian32(h + kMacDataForkOffset)) + " bytes\n";
        out += "Resource fork: " + std::to_string(BigEndian32(h + kMacResourceForkOffset)) + " bytes\n";
        out += "Created: " + MacDateToIso8601(BigEndian32(h + kMacCreatedOffset)) + "\n";
        out += "Modified: " + MacDateToIso8601(BigEndian32(h + kMacModifiedOffset)) + "\n";
    }
    // The version fills bytes 128 to 131, so a header of just 128 bytes gets the lines above but
    // not this one.
    if (picture.headerBytes >= kMacPaintVersionOffset + 4)
        out += "MacPaint version: " + std::to_string(BigEndian32(h + kMacPaintVersionOffset)) + "\n";

    if (picture.Decodes()) {
        out += "Picture: decodes, 576 x 720\n";
    } else {
        std::string reason = DescribeRefusal(picture);
        constexpr std::string_view kPrefix = "Invalid File: ";
        if (reason.starts_with(kPrefix))
            reason.erase(0, kPrefix.size());
        out += "Picture: does not decode: " + reason + "\n";
    }
    return out;
}
