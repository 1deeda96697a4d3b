// Mac OS Roman, the character set of Macintosh file names and file types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Decodes count Mac OS Roman bytes to UTF-8; 0x00 to 0x7F, the control
// characters included, stay as they are.
std::string MacRomanToUtf8(const unsigned char *bytes, std::size_t count);

// Encodes UTF-8 as Mac OS Roman: a letter followed by a combining accent is
// taken as the accented letter; each character the set lacks, and each byte
// that is not part of a UTF-8 character, becomes replacement.  replaced,
// when given, is set to the number of such replacements.
std::string Utf8ToMacRoman(std::string_view utf8, char replacement, int *replaced = nullptr);

// The Macintosh file name in a 640-byte header, as UTF-8: the length byte
// at kMacNameLengthOffset (0 to 255, not checked against the name field)
// counts the bytes from kMacNameOffset, and the name ends early at a zero
// byte.  The header is only read.
std::string MacFileName(const unsigned char *fileHeader);

// The name field of a 640-byte header read as UTF-16LE, where it holds that
// rather than a Mac name (some programs that wrap files on other systems
// write the file's path there): from the name's first byte to a zero unit
// or the end of the field, as UTF-8.  Nothing where the field does not
// begin with two such characters.
std::optional<std::string> Utf16FileName(const unsigned char *fileHeader);
