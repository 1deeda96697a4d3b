// Text of the viewer's messages: the Macintosh file name kept in a picture
// header, decoded for the message box, which takes UTF-8.
#pragma once

#include <string>

// The name in the header copy pbHeader (640 bytes), as UTF-8: the length byte
// at offset 1 (0 to 255, not checked against the name field) counts the bytes
// from offset 2, and the name ends early at a zero byte. The bytes are Mac OS
// Roman and are decoded from it; the header is only read.
std::string MacFileName(const unsigned char *pbHeader);
