// A small packer for building test pictures byte by byte: every packet is
// spelled out by the test, or a whole line is packed PackBits-style.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "macpaint.h"

namespace packer {

using Bytes = std::vector<unsigned char>;

// A run packet: `length` (2 to 129) copies of value, count byte 257 - length.
inline Bytes Run(int length, unsigned char value)
{
    if (length < 2 || length > 129)
        throw std::invalid_argument("run length");
    return {static_cast<unsigned char>(257 - length), value};
}

// A literal packet of the given bytes (1 to 128 of them).
inline Bytes Literal(const Bytes &bytes)
{
    if (bytes.empty() || bytes.size() > 128)
        throw std::invalid_argument("literal length");
    Bytes packet{static_cast<unsigned char>(bytes.size() - 1)};
    packet.insert(packet.end(), bytes.begin(), bytes.end());
    return packet;
}

// `length` distinct-looking bytes first, first + 1, ... (wrapping at 256).
inline Bytes Sequence(int length, unsigned char first = 1)
{
    Bytes bytes(length);
    for (int k = 0; k < length; ++k)
        bytes[k] = static_cast<unsigned char>(first + k);
    return bytes;
}

inline Bytes Fill(int length, unsigned char value) { return Bytes(length, value); }

// Concatenation of packets, lines or whole sections of a file.
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The first `length` bytes of data: a file cut short.
inline Bytes Cut(const Bytes &data, std::size_t length)
{
    return Bytes(data.begin(), data.begin() + std::min(length, data.size()));
}

// Packs one line PackBits-style: runs of three or more equal bytes become run
// packets, everything else literal packets of at most 128 bytes.
inline Bytes PackLine(const Bytes &line)
{
    Bytes packed;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t run = 1;
        while (pos + run < line.size() && run < 128 && line[pos + run] == line[pos])
            ++run;
        if (run >= 3) {
            packed.push_back(static_cast<unsigned char>(257 - run));
            packed.push_back(line[pos]);
            pos += run;
            continue;
        }
        std::size_t end = pos;
        while (end < line.size() && end - pos < 128) {
            if (end + 2 < line.size() && line[end] == line[end + 1] && line[end] == line[end + 2])
                break;
            ++end;
        }
        Bytes literal(line.begin() + pos, line.begin() + end);
        Bytes packet = Literal(literal);
        packed.insert(packed.end(), packet.begin(), packet.end());
        pos = end;
    }
    return packed;
}

// A 640-byte header: MacBinary fields with the given file type, then a
// MacPaint header with a recognisable pattern area.
inline Bytes Header(const char *type = "PNTG")
{
    Bytes header(kMacHeaderBytes, 0);
    const char name[] = "Test";
    header[kMacNameLengthOffset] = sizeof name - 1;
    std::memcpy(&header[kMacNameOffset], name, sizeof name - 1);
    std::memcpy(&header[kMacFileTypeOffset], type, 4);
    std::memcpy(&header[kMacFileTypeOffset + 4], "MPNT", 4);
    header[131] = 2;   // MacPaint version 2
    for (int k = 0; k < kMacPatternCount * kMacPatternBytes; ++k)
        header[kMacPatternsOffset + k] = static_cast<unsigned char>(k * 37 + 11);
    return header;
}

// The content of file line k of the test picture: no two lines alike, with
// both runs and literals when packed.
inline Bytes TestLine(int k)
{
    Bytes line(kMacLineBytes);
    for (int j = 0; j < kMacLineBytes; ++j)
        line[j] = j < 20 ? static_cast<unsigned char>(k >> 2) : static_cast<unsigned char>(k * 3 + j * (k % 5 + 1));
    line[71] = static_cast<unsigned char>(k);
    return line;
}

// A stream over a copy of the bytes (an empty vector gives an empty stream).
class MemoryStream {
public:
    explicit MemoryStream(const Bytes &data) : data_(data)
    {
        data_.push_back(0);   // fmemopen wants a valid pointer even for 0 bytes
        fp_ = fmemopen(data_.data(), data.size(), "rb");
        if (!fp_)
            throw std::runtime_error("fmemopen");
    }
    ~MemoryStream() { std::fclose(fp_); }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    std::FILE *get() const { return fp_; }
    long position() const { return std::ftell(fp_); }

private:
    Bytes data_;
    std::FILE *fp_;
};

}  // namespace packer
