#include "text.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "picture/macpaint.h"

namespace {

// Converts with the C library's converter between the named code sets. A
// byte sequence it cannot read, or a character it cannot write even by
// transliteration, becomes pszReplacement, and the conversion goes on.
std::string Convert(const char *pszTo, const char *pszFrom, const std::string &strIn, const char *pszReplacement)
{
    std::string strOut;
    iconv_t cd = iconv_open(pszTo, pszFrom);

    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter ASCII still comes through.
        for (unsigned char ch : strIn)
            strOut += ch < 0x80 ? std::string(1, static_cast<char>(ch)) : std::string(pszReplacement);
        return strOut;
    }
    char *pchIn = const_cast<char *>(strIn.data());
    std::size_t cbIn = strIn.size();
    char achBuffer[256];
    while (cbIn > 0) {
        char *pchOut = achBuffer;
        std::size_t cbOut = sizeof achBuffer;
        std::size_t rc = iconv(cd, &pchIn, &cbIn, &pchOut, &cbOut);
        strOut.append(achBuffer, pchOut);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Not readable, or not writable: skip one byte of input.
            strOut += pszReplacement;
            ++pchIn;
            --cbIn;
        }
    }
    iconv_close(cd);
    return strOut;
}

}  // namespace

std::string MacFileName(const unsigned char *pbHeader)
{
    const char *pchName = reinterpret_cast<const char *>(pbHeader) + kMacNameOffset;
    std::size_t cchLength = pbHeader[kMacNameLengthOffset];

    return MacRomanToUtf8(std::string(pchName, strnlen(pchName, cchLength)));
}

std::string MacRomanToUtf8(const std::string &strMacRoman)
{
    // "MACINTOSH" is the C library's name for Mac OS Roman.
    return Convert("UTF-8", "MACINTOSH", strMacRoman, "\xEF\xBF\xBD");
}

