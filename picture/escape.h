// Text taken from files and command lines, made safe to print: for a
// terminal, and inside a JSON string.  Every message that quotes bytes of a
// file goes through here.  Only the standard library is used.
#pragma once

#include <string>
#include <string_view>

// Replaces control characters with \xNN so that a name or path taken from a
// file cannot drive the terminal it is printed on: the C0 controls, DEL, and
// the C1 controls both as UTF-8 (U+0080 to U+009F, each of its two bytes
// escaped) and as single bytes 0x80 to 0x9F outside a UTF-8 sequence, which a
// terminal not in UTF-8 mode acts on.  Everything else passes unchanged.
std::string Printable(std::string_view text);

// text as a JSON string, quotes included.  Control characters (C0, DEL, C1)
// become \u escapes; bytes that are not UTF-8 become U+FFFD, since a JSON
// text must be UTF-8.
std::string JsonString(std::string_view text);
