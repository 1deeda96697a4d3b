#include "macname.h"

#include <cstring>
#include <iconv.h>

#include "picture/macpaint.h"

std::string MacFileName(const unsigned char *pbHeader)
{
    const char *pchName = reinterpret_cast<const char *>(pbHeader) + kMacNameOffset;
    std::size_t cchLength = pbHeader[kMacNameLengthOffset];

    return MacRomanToUtf8(std::string(pchName, strnlen(pchName, cchLength)));
}

std::string MacRomanToUtf8(const std::string &strMacRoman)
{
    // "MACINTOSH" is the C library's name for Mac OS Roman. Each byte gives
    // at most three bytes of UTF-8, so one pass into a buffer of that size
    // converts the whole text.
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    std::string strUtf8(strMacRoman.size() * 3, '\0');

    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter ASCII still reads right; anything else shows
        // as the replacement character.
        strUtf8.clear();
        for (unsigned char ch : strMacRoman)
            strUtf8 += ch < 0x80 ? std::string(1, static_cast<char>(ch)) : std::string("\xEF\xBF\xBD");
        return strUtf8;
    }
    char *pchIn = const_cast<char *>(strMacRoman.data());
    std::size_t cbIn = strMacRoman.size();
    char *pchOut = strUtf8.data();
    std::size_t cbOut = strUtf8.size();
    while (cbIn > 0 && iconv(cd, &pchIn, &cbIn, &pchOut, &cbOut) == static_cast<std::size_t>(-1)) {
        // A byte the converter has no character for: show the replacement
        // character (3 bytes, no more than the byte's share) and go on.
        std::memcpy(pchOut, "\xEF\xBF\xBD", 3);
        pchOut += 3;
        cbOut -= 3;
        ++pchIn;
        --cbIn;
    }
    iconv_close(cd);
    strUtf8.resize(strUtf8.size() - cbOut);
    return strUtf8;
}
