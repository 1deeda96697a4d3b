// BinHex 4.0: a line of text announcing it, then between two ':' the file in
// 6-bit characters (line breaks and spaces between them ignored), run-length
// coded with 0x90 as the escape, holding a header (name, type, creator,
// flags, fork lengths) and the two forks, each of the three followed by its
// CRC-16/XMODEM.  A CRC that does not match refuses the file: BinHex was
// made for mail and news, where a damaged line is common, and a picture from
// a damaged one would be silently wrong.
#include <array>
#include <cstdio>

#include "bytes.h"
#include "macwriter.h"

namespace containers {
namespace {

using namespace detail;

// "with BinHex 4.0)" in most files; some encoders word the rest otherwise.
constexpr std::string_view kBanner = "(This file must be converted";
constexpr std::string_view kAlphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr std::uint8_t kRunEscape = 0x90;
constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr std::size_t kMostNameBytes = 63;

constexpr std::array<std::uint8_t, 256> DecodingTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table)
        entry = kNotInAlphabet;
    for (std::size_t k = 0; k < kAlphabet.size(); ++k)
        table[static_cast<std::uint8_t>(kAlphabet[k])] = static_cast<std::uint8_t>(k);
    return table;
}
constexpr std::array<std::uint8_t, 256> kDecoding = DecodingTable();

std::uint64_t Be32(const std::vector<std::uint8_t> &bytes, std::uint64_t at)
{
    return U32(Bytes(bytes), at);
}

bool IsSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the encoded text starts: after the ':' that begins a line after the
// banner; or, without a banner, a ':' that begins the file (after blank
// lines) and is followed by a full line of the alphabet.
std::optional<std::size_t> EncodedStart(Bytes bytes)
{
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const std::size_t banner = text.find(kBanner);
    if (banner != std::string_view::npos) {
        for (std::size_t at = text.find(':', banner); at != std::string_view::npos; at = text.find(':', at + 1))
            if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
                return at + 1;
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < text.size() && IsSpace(bytes[at]))
        ++at;
    constexpr std::size_t kLine = 63;
    if (at >= text.size() || text[at] != ':' || text.size() - at - 1 < kLine)
        return std::nullopt;
    for (std::size_t k = 1; k <= kLine; ++k)
        if (kDecoding[bytes[at + k]] == kNotInAlphabet)
            return std::nullopt;
    return at + 1;
}

}   // namespace

std::optional<Reading> ReadBinHex(Bytes bytes)
{
    const auto start = EncodedStart(bytes);
    if (!start)
        return std::nullopt;
    Reading reading;
    reading.layers.push_back(NewLayer(Layer::Kind::BinHex, "BinHex 4.0", {}, bytes.size()));

    // 6-bit characters to bytes, then the runs expanded, in one pass.
    auto decoded = std::make_shared<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> &out = *decoded;
    out.reserve(bytes.size() * 3 / 4);
    std::uint32_t bits = 0;
    int bitCount = 0;
    bool escaped = false, ended = false;
    std::size_t at = *start;
    auto put = [&](std::uint8_t byte) {
        if (escaped) {
            escaped = false;
            if (byte == 0) {
                out.push_back(kRunEscape);
            } else if (out.empty()) {
                return false;
            } else {
                const std::uint8_t repeated = out.back();
                out.insert(out.end(), byte - 1u, repeated);
            }
        } else if (byte == kRunEscape) {
            escaped = true;
        } else {
            out.push_back(byte);
        }
        return true;
    };
    // Once the header is in, the stream stops at its stated end: runs cannot
    // blow a small text up past what the header asks for.
    std::uint64_t expected = UINT64_MAX;
    for (; at < bytes.size() && out.size() < expected; ++at) {
        if (expected == UINT64_MAX && !out.empty() && out.size() >= out[0] + 22u) {
            const std::uint64_t info = 1 + out[0] + 1;
            expected = out[0] + 22u + Be32(out, info + 10) + 2 + Be32(out, info + 14) + 2;
        }
        const std::uint8_t c = bytes[at];
        if (c == ':') {
            ended = true;
            break;
        }
        if (IsSpace(c))
            continue;
        const std::uint8_t value = kDecoding[c];
        if (value == kNotInAlphabet) {
            reading.refusal = "byte " + std::to_string(at) + " is not a BinHex character";
            return reading;
        }
        bits = bits << 6 | value;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            if (!put(static_cast<std::uint8_t>(bits >> bitCount))) {
                reading.refusal = "its run of repeated bytes has no byte to repeat";
                return reading;
            }
        }
    }
    if (out.size() > expected)
        out.resize(static_cast<std::size_t>(expected));
    if (!ended && out.size() < expected) {
        reading.refusal = "it ends before its closing ':' (cut short?)";
        return reading;
    }

    const Bytes stream(out);
    const std::size_t nameLength = U8(stream, 0);
    const std::uint64_t headerBytes = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
    if (nameLength > kMostNameBytes || !Has(stream, 0, headerBytes + 2)) {
        reading.refusal = "its header is cut short";
        return reading;
    }
    auto checked = [&](std::uint64_t from, std::uint64_t length, const char *what) {
        const std::uint16_t stored = U16(stream, from + length), computed = MacBinaryCrc(stream.data() + from, length);
        if (stored == computed)
            return true;
        char text[96];
        std::snprintf(text, sizeof text, "its %s CRC 0x%04X does not match its contents (0x%04X)", what, stored, computed);
        reading.refusal = text;
        return false;
    };
    if (!checked(0, headerBytes, "header"))
        return reading;
    const Bytes header = stream.first(headerBytes);
    const std::uint64_t info = 1 + nameLength + 1;
    const std::uint64_t dataLength = U32(header, info + 10), resourceLength = U32(header, info + 14);
    const std::uint64_t dataStart = headerBytes + 2, resourceStart = dataStart + dataLength + 2;
    if (!Has(stream, dataStart, dataLength + 2) || !Has(stream, resourceStart, resourceLength + 2)) {
        reading.refusal = "it holds less than its forks' lengths (cut short?)";
        return reading;
    }
    if (!checked(dataStart, dataLength, "data fork") || !checked(resourceStart, resourceLength, "resource fork"))
        return reading;

    MacFile file;
    file.path.push_back(Text(header, 1, nameLength));
    file.type = Text(header, info, 4);
    file.creator = Text(header, info + 4, 4);
    file.finderFlags = U16(header, info + 8);
    file.data = ForkAt(stream, dataStart, dataLength);
    file.resource = ForkAt(stream, resourceStart, resourceLength);
    reading.layers.back().name = file.path.back();
    reading.files.push_back(std::move(file));
    reading.storage.push_back(std::move(decoded));
    return reading;
}

}   // namespace containers
