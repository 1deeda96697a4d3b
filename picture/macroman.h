// Mac OS Roman, the character set of Macintosh file names and file types.
#pragma once

#include <cstddef>
#include <string>

// Decodes count Mac OS Roman bytes to UTF-8; 0x00 to 0x7F, the control
// characters included, stay as they are.
std::string MacRomanToUtf8(const unsigned char *bytes, std::size_t count);
