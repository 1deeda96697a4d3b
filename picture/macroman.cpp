// Mac OS Roman, the character set of Macintosh file names, to UTF-8 and back.
#include "macroman.h"

#include <algorithm>
#include <array>
#include <utility>

#include "macpaint.h"

namespace {

// Code points of Mac OS Roman 0x80 to 0xFF; 0x00 to 0x7F are ASCII.  0xDB is
// the euro sign (the currency sign before Mac OS 8.5) and 0xF0 the Apple logo,
// which Unicode has only in the private use area.
constexpr char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,   // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,   // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,   // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,   // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,   // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,   // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,   // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,   // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,   // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,   // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,   // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,   // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,   // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,   // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,   // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,   // F8
};

void AppendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string MacRomanToUtf8(const unsigned char *bytes, std::size_t count)
{
    std::string out;
    for (std::size_t k = 0; k < count; ++k)
        AppendUtf8(out, bytes[k] < 0x80 ? char32_t(bytes[k]) : kMacRomanHigh[bytes[k] - 0x80]);
    return out;
}


std::string MacFileName(const unsigned char *fileHeader)
{
    const unsigned char *name = fileHeader + kMacNameOffset;
    const std::size_t length = fileHeader[kMacNameLengthOffset];
    std::size_t shown = 0;
    while (shown < length && name[shown] != 0)
        ++shown;
    return MacRomanToUtf8(name, shown);
}

std::optional<std::string> Utf16FileName(const unsigned char *fileHeader)
{
    constexpr int kNameFieldBytes = 63;   // bytes 2 to 64
    const unsigned char *field = fileHeader + kMacNameOffset;
    auto unit = [&](int k) { return static_cast<char32_t>(field[2 * k] | field[2 * k + 1] << 8); };
    // Two letters of Latin-1 at least, each with its zero high byte, where
    // a Mac name would have ended after its first letter.
    if (field[0] == 0 || field[1] != 0 || field[2] == 0 || field[3] != 0)
        return std::nullopt;
    std::string out;
    for (int k = 0; k < kNameFieldBytes / 2 && unit(k) != 0; ++k) {
        char32_t code = unit(k);
        if (code >= 0xD800 && code <= 0xDBFF && k + 1 < kNameFieldBytes / 2 && unit(k + 1) >= 0xDC00 &&
            unit(k + 1) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            ++k;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;   // half a pair
        }
        AppendUtf8(out, code);
    }
    return out;
}

namespace {

// The upper half sorted by code point, for the way back.
struct MacRomanByCode {
    std::array<std::pair<char32_t, unsigned char>, 128> entries;
    MacRomanByCode()
    {
        for (int k = 0; k < 128; ++k)
            entries[k] = {kMacRomanHigh[k], static_cast<unsigned char>(0x80 + k)};
        std::sort(entries.begin(), entries.end());
    }
};

// One UTF-8 character from text[pos...]: its code point and length, or
// length 0 for a byte that does not begin a well-formed character.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || pos + length > text.size())
        return {0, 0};
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[pos + k]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's end.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        return {0, 0};
    return {code, length};
}

// A letter and a combining accent after it, as decomposed text has them (file
// names from macOS, for one), as the one letter Latin-1 has for the pair:
// the accented letters of Mac Roman are all Latin-1's, and 'Ÿ', whose
// small letter is.
char32_t Composed(char32_t base, char32_t accent)
{
    struct Pair {
        char letter;
        char32_t accent, composed;
    };
    static constexpr Pair kCapitals[] = {
        {'A', 0x300, 0xC0}, {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3}, {'A', 0x308, 0xC4},
        {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7}, {'E', 0x300, 0xC8}, {'E', 0x301, 0xC9}, {'E', 0x302, 0xCA},
        {'E', 0x308, 0xCB}, {'I', 0x300, 0xCC}, {'I', 0x301, 0xCD}, {'I', 0x302, 0xCE}, {'I', 0x308, 0xCF},
        {'N', 0x303, 0xD1}, {'O', 0x300, 0xD2}, {'O', 0x301, 0xD3}, {'O', 0x302, 0xD4}, {'O', 0x303, 0xD5},
        {'O', 0x308, 0xD6}, {'U', 0x300, 0xD9}, {'U', 0x301, 0xDA}, {'U', 0x302, 0xDB}, {'U', 0x308, 0xDC},
        {'Y', 0x301, 0xDD},
    };
    if (base == 'Y' && accent == 0x308)
        return 0x178;
    if (base == 'y' && accent == 0x308)
        return 0xFF;
    const bool small = base >= 'a' && base <= 'z';
    const char32_t capital = small ? base - 0x20 : base;
    for (const Pair &pair : kCapitals)
        if (char32_t(pair.letter) == capital && pair.accent == accent)
            return small ? pair.composed + 0x20 : pair.composed;
    return 0;
}

}  // namespace

std::string Utf8ToMacRoman(std::string_view utf8, char replacement, int *replaced)
{
    static const MacRomanByCode byCode;
    std::string out;
    int count = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto [code, length] = DecodeUtf8(utf8, pos);
        pos += std::max<std::size_t>(length, 1);
        if (length != 0 && pos < utf8.size()) {
            const auto [accent, accentLength] = DecodeUtf8(utf8, pos);
            if (const char32_t composed = accentLength != 0 ? Composed(code, accent) : 0) {
                code = composed;
                pos += accentLength;
            }
        }
        if (length != 0 && code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        const auto found = std::lower_bound(byCode.entries.begin(), byCode.entries.end(),
                                            std::pair<char32_t, unsigned char>{code, 0});
        if (length != 0 && found != byCode.entries.end() && found->first == code) {
            out += static_cast<char>(found->second);
        } else {
            out += replacement;
            ++count;
        }
    }
    if (replaced)
        *replaced = count;
    return out;
}
