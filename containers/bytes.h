// Bounded reading of big-endian fields, for the container readers only.
// Every accessor checks its range against the bytes it is given and answers
// "absent" instead of reading past them: a reader never indexes raw memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "containers.h"

namespace containers::detail {

// bytes[offset, offset + count) when it lies inside bytes, else nothing.
inline std::optional<Bytes> Slice(Bytes bytes, std::uint64_t offset, std::uint64_t count)
{
    if (offset > bytes.size() || count > bytes.size() - offset)
        return std::nullopt;
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

// Big-endian reads that answer 0 outside the bytes; callers that cannot
// tell a 0 from a missing field check the size first (Has).
inline bool Has(Bytes bytes, std::uint64_t offset, std::uint64_t count)
{
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

inline std::uint8_t U8(Bytes bytes, std::uint64_t offset)
{
    return Has(bytes, offset, 1) ? bytes[offset] : 0;
}

inline std::uint16_t U16(Bytes bytes, std::uint64_t offset)
{
    return Has(bytes, offset, 2) ? static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]) : 0;
}

inline std::uint32_t U32(Bytes bytes, std::uint64_t offset)
{
    if (!Has(bytes, offset, 4))
        return 0;
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// count bytes at offset as a string (a type, a creator); empty outside.
inline std::string Text(Bytes bytes, std::uint64_t offset, std::uint64_t count)
{
    if (!Has(bytes, offset, count))
        return {};
    return std::string(reinterpret_cast<const char *>(bytes.data() + offset), static_cast<std::size_t>(count));
}

// Whether bytes hold text at offset (a signature), without making a string of them.
inline bool Holds(Bytes bytes, std::uint64_t offset, std::string_view text)
{
    return Has(bytes, offset, text.size()) && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// A Pascal string: a length byte, then at most maxLength bytes of it (a
// length past maxLength or past the bytes is cut there).
inline std::string PascalString(Bytes bytes, std::uint64_t offset, std::size_t maxLength)
{
    std::size_t length = U8(bytes, offset);
    if (length > maxLength)
        length = maxLength;
    if (!Has(bytes, offset + 1, length))
        length = offset + 1 < bytes.size() ? bytes.size() - offset - 1 : 0;
    return Text(bytes, offset + 1, length);
}

// What the readers look for first, where they look, shared with the quick
// looks at an input's start (open.cpp).
constexpr std::uint64_t kMdbOffset = 1024;   // a volume's master directory block
constexpr std::uint16_t kMfsSignature = 0xD2D7;
constexpr std::uint64_t kDiskCopyPrivateOffset = 82;
constexpr std::uint16_t kDiskCopyPrivateValue = 0x0100;
constexpr std::uint32_t kAppleSingleMagic = 0x00051600, kAppleDoubleMagic = 0x00051607;

// A Fork of one piece: bytes[offset, offset + size), cut at the end of
// bytes (the fork is then not whole).
Fork ForkAt(Bytes bytes, std::uint64_t offset, std::uint64_t size);

// A layer's description with the fields every layer has.
inline Layer NewLayer(Layer::Kind kind, std::string format, std::string name, std::uint64_t size)
{
    Layer layer{};
    layer.kind = kind;
    layer.format = std::move(format);
    layer.name = std::move(name);
    layer.size = size;
    return layer;
}

// The reading of a layer with its one file.
Reading OneFileReading(Layer layer, MacFile file);

// Allocation blocks as a fork: each run of blocks (first, count) becomes one
// piece, the last cut to the fork's size.  Used by both volume readers.
struct BlockRun {
    std::uint64_t first, count;
};
struct Volume {
    Bytes image;
    std::uint64_t firstBlockOffset, blockSize, blockCount;

    // How many of its blocks the image holds, at least in part: the size an
    // owner table needs.
    std::uint64_t BlocksInImage() const
    {
        if (blockSize == 0 || image.size() <= firstBlockOffset)
            return 0;
        return std::min(blockCount, (image.size() - firstBlockOffset) / blockSize + 1);
    }
};
// The fork, or the reason it cannot be read ("... lies outside the volume").
// owner[k] is the index+1 of the file that holds block k (0: none), for the
// volume's BlocksInImage(); a block held already is an overlap, named by the
// holder's index in overlapWith.
std::string ForkFromBlocks(const Volume &volume, const std::vector<BlockRun> &runs, std::uint64_t size, Fork &fork,
                           std::vector<std::uint32_t> &owner, std::uint32_t fileNumber, std::uint32_t &overlapWith);

// Whether ReadContainer would open a volume's file of type, its data fork
// read whole as data, as a container of its own (a MacBinary file, a disk
// image); true also where it cannot tell cheaply (a data fork in pieces).
bool MayHoldContainer(std::string_view type, const Fork &data);

// Whether any reader may take bytes, by the signature each looks for first
// (and the least it needs of them): never false where one does, so that
// the most files, which none takes, are passed over without a reading.
bool MaySign(Bytes bytes);

// Whether no reader that comes before the volumes' (Disk Copy's, the
// partition map's) takes bytes.
bool NoOuterLayer(Bytes bytes);

}   // namespace containers::detail
