/*
 * Walks text one UTF-8 character at a time and copies it with control characters escaped, either
 * for a terminal or as a quoted JSON string. Both public functions rely on one decoder, which
 * returns a length and sets a code point. Length 0 means the caller must deal with a single raw
 * byte and step past it itself, or its loop would not advance.
 */
#include "escape.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[pos], and its code
// point; 0 when the bytes there are not one (overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t Utf8Sequence(std::string_view text, std::size_t pos, char32_t &code)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    // Requires pos < text.size(); both callers' loop conditions ensure it.
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t least;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they fall through to the 0
    // return.
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        code = code << 6 | (byte(k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below its least of 0x800, so it is refused as overlong.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void AppendEscape(std::string &out, const char *format, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}   // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t code = 0;
        std::size_t length = Utf8Sequence(text, pos, code);
        if (length == 0) {
            // Not UTF-8: a byte that a terminal in a single-byte character
            // set takes as a C1 control is escaped, any other passes.
            const auto byte = static_cast<unsigned char>(text[pos]);
            // ASCII always decodes with length 1, so byte is at least 0x80 here.
            if (byte <= 0x9F)
                AppendEscape(out, "\\x%02X", byte);
            else
                out += text[pos];
            ++pos;
            continue;
        }
        if (IsControl(code)) {
            // U+0085 comes out as \xC2\x85.
            for (std::size_t k = 0; k < length; ++k)
                AppendEscape(out, "\\x%02X", static_cast<unsigned char>(text[pos + k]));
        } else {
            out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t code = 0;
        std::size_t length = Utf8Sequence(text, pos, code);
        if (length == 0) {
            out += "\\ufffd";
            // A cut-off E2 82 therefore yields two replacements.
            ++pos;
            continue;
        }
        switch (code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (IsControl(code))
                AppendEscape(out, "\\u%04x", static_cast<unsigned>(code));
            else
                out.append(text, pos, length);
        }
        pos += length;
    }
    return out + "\"";
}
