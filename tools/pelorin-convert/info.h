// What --info tells about a file, and the text conversions it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "picturefile.h"

// Replaces control characters with \xNN so that a name or path taken from a
// file cannot drive the terminal it is printed on.
std::string Printable(std::string_view text);

// A Macintosh date (seconds since 1904-01-01 00:00:00, local time, no zone)
// as ISO 8601, e.g. "1987-03-04T05:06:07".
std::string MacDateToIso8601(std::uint32_t seconds);

// The --info description of one file: "Field: value" lines, the first being
// "File: PATH", the last "Picture: ...".  Fields whose header bytes the file
// does not have are left out.
std::string DescribeFile(const std::string &path, const PictureFile &picture);
