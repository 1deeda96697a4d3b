// Text of the viewer's messages: the Macintosh file name kept in a picture
// header, and the code page the window layer takes message text in.
#pragma once

#include <string>

// The name in the header copy pbHeader (640 bytes), as UTF-8: the length byte
// at offset 1 (0 to 255, not checked against the name field) counts the bytes
// from offset 2, and the name ends early at a zero byte. The bytes are Mac OS
// Roman and are decoded from it; the header is only read.
std::string MacFileName(const unsigned char *pbHeader);

// Mac OS Roman bytes to UTF-8; control characters map to themselves.
std::string MacRomanToUtf8(const std::string &strMacRoman);

// UTF-8 to code page 850, the code page of the window layer's texts. A
// character code page 850 lacks becomes its nearest spelling there ("EUR"
// for the euro sign, "(TM)", curly quotes as straight ones) or "?".
std::string Utf8ToCp850(const std::string &strUtf8);
