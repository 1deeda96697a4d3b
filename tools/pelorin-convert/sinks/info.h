// What --info tells about a file: the wrapper found, its fields, and how
// each reading takes the picture; as text or as one JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "readings/reading.h"
#include "sources/source.h"

enum class WrapperKind { MacBinaryI, MacBinaryII, MacBinaryIII, Bare, Unknown };

struct WrapperFound {
    WrapperKind kind = WrapperKind::Unknown;
    std::uint16_t storedCrc = 0;     // bytes 124-125, for MacBinary II and III
    std::uint16_t computedCrc = 0;   // over bytes 0-123
    bool HasMacBinaryHeader() const { return kind <= WrapperKind::MacBinaryIII; }
    bool HasCrc() const { return kind == WrapperKind::MacBinaryII || kind == WrapperKind::MacBinaryIII; }
};

// The wrapper of a file whose first bytes are data[0..size): its MacBinary
// header as containers::ClassifyMacBinaryHeader reads one.  Without such a
// header, a bare MacPaint document is one that the lenient reading takes as
// such.
WrapperFound DetectWrapper(const unsigned char *data, std::size_t size);

// "MacBinary II", "none: a bare MacPaint document", "unknown".
const char *WrapperName(WrapperKind kind);

// The same for a program to match: "macbinary2", "none", "unknown".
const char *WrapperKey(WrapperKind kind);

// A Macintosh date (seconds since 1904-01-01 00:00:00, local time, no zone)
// as ISO 8601, e.g. "1987-03-04T05:06:07".
std::string MacDateToIso8601(std::uint32_t seconds);
// The same written into out, kMacDateBytes of it, without a terminator.
constexpr std::size_t kMacDateBytes = 19;
void FormatMacDate(std::uint32_t seconds, char *out);

// The --info description of one entry, from the lenient reading's picture
// of it: "Field: value" lines, the first being "File: PATH".  The MacBinary
// fields appear only for a MacBinary header.
std::string DescribeEntry(const Entry &entry, const Picture &lenient);

// The same fields as one JSON object on one line, newline included.
std::string DescribeEntryJson(const Entry &entry, const Picture &lenient);
