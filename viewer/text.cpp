/*
 * Finds the name bytes inside the header and has MacRomanToUtf8 decode them.
 */
#include "text.h"

#include <cstring>

#include "picture/macpaint.h"
#include "picture/macroman.h"

std::string MacFileName(const unsigned char *pbHeader)
{
    const char *pchName = reinterpret_cast<const char *>(pbHeader) + kMacNameOffset;
    std::size_t cchLength = pbHeader[kMacNameLengthOffset];

    // strnlen stops at the stated length, so no terminator is needed.
    return MacRomanToUtf8(reinterpret_cast<const unsigned char *>(pchName), strnlen(pchName, cchLength));
}
