// Containers built from their published layouts, for the formats no Debian
// tool writes (MFS, Disk Copy 4.2, the partition map, AppleSingle and
// AppleDouble, MacBinary II): byte by byte, as the documents lay them out,
// so that a reader's mistake cannot hide behind the same mistake here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace build {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes &b, std::size_t at, std::uint32_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<std::uint8_t>(v);
}
inline void Put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}
inline void PutText(Bytes &b, std::size_t at, const std::string &text)
{
    for (std::size_t k = 0; k < text.size(); ++k)
        b.at(at + k) = static_cast<std::uint8_t>(text[k]);
}
inline void PutPascal(Bytes &b, std::size_t at, const std::string &text)
{
    b.at(at) = static_cast<std::uint8_t>(text.size());
    PutText(b, at + 1, text);
}

struct File {
    std::string name, type = "PNTG", creator = "MPNT";
    Bytes data, resource;
    std::uint32_t created = 0x9D5A2C00, modified = 0x9D5A2C80;
};

// An MFS volume (Inside Macintosh II, "The File Manager"): sectors 0-1 boot
// blocks, 2-3 the master directory block with the allocation map, then the
// file directory, then the allocation blocks.  interleave hands the files'
// blocks out one at a time in turn, so that every file is fragmented.
struct MfsLayout {
    std::string volumeName = "Old Disk";
    std::uint32_t sectors = 800;        // 400K
    std::uint32_t blockSize = 1024;
    std::uint32_t directorySectors = 12;
    bool interleave = false;
};

inline Bytes Mfs(const std::vector<File> &files, const MfsLayout &layout = {})
{
    Bytes image(std::size_t{layout.sectors} * 512, 0);
    const std::size_t mdb = 1024;
    const std::uint32_t firstSector = 4 + layout.directorySectors;
    const std::uint32_t blockCount = (layout.sectors - firstSector) * 512 / layout.blockSize;
    Put16(image, mdb + 0, 0xD2D7);
    Put32(image, mdb + 2, 0x9D000000);
    Put16(image, mdb + 12, static_cast<std::uint32_t>(files.size()));
    Put16(image, mdb + 14, 4);
    Put16(image, mdb + 16, layout.directorySectors);
    Put16(image, mdb + 18, blockCount);
    Put32(image, mdb + 20, layout.blockSize);
    Put32(image, mdb + 24, 8192);
    Put16(image, mdb + 28, firstSector);
    Put32(image, mdb + 30, 16 + static_cast<std::uint32_t>(files.size()));
    PutPascal(image, mdb + 36, layout.volumeName);
    auto setMap = [&](std::uint32_t block, std::uint32_t value) {
        const std::size_t index = block - 2, at = mdb + 64 + index * 3 / 2;
        if (index % 2 == 0) {
            image.at(at) = static_cast<std::uint8_t>(value >> 4);
            image.at(at + 1) = static_cast<std::uint8_t>((image.at(at + 1) & 0x0F) | (value & 0x0F) << 4);
        } else {
            image.at(at) = static_cast<std::uint8_t>((image.at(at) & 0xF0) | value >> 8);
            image.at(at + 1) = static_cast<std::uint8_t>(value);
        }
    };
    // Every fork's blocks, in the order handed out.
    std::vector<std::vector<std::uint32_t>> chains(files.size() * 2);
    std::vector<const Bytes *> forks;
    for (const File &file : files) {
        forks.push_back(&file.data);
        forks.push_back(&file.resource);
    }
    std::uint32_t next = 2;
    auto blocksOf = [&](std::size_t fork) { return (forks[fork]->size() + layout.blockSize - 1) / layout.blockSize; };
    if (layout.interleave) {
        for (bool more = true; more;) {
            more = false;
            for (std::size_t fork = 0; fork < forks.size(); ++fork)
                if (chains[fork].size() < blocksOf(fork)) {
                    chains[fork].push_back(next++);
                    more = true;
                }
        }
    } else {
        for (std::size_t fork = 0; fork < forks.size(); ++fork)
            while (chains[fork].size() < blocksOf(fork))
                chains[fork].push_back(next++);
    }
    for (std::size_t fork = 0; fork < forks.size(); ++fork) {
        const std::vector<std::uint32_t> &chain = chains[fork];
        for (std::size_t k = 0; k < chain.size(); ++k) {
            setMap(chain[k], k + 1 < chain.size() ? chain[k + 1] : 1);
            const std::size_t from = k * layout.blockSize;
            const std::size_t count = std::min<std::size_t>(layout.blockSize, forks[fork]->size() - from);
            std::copy_n(forks[fork]->begin() + static_cast<long>(from), count,
                        image.begin() + static_cast<long>(std::size_t{firstSector} * 512 +
                                                          (chain[k] - 2) * std::size_t{layout.blockSize}));
        }
    }
    Put16(image, mdb + 34, blockCount - (next - 2));
    // The directory: entries never cross a sector.
    std::size_t sector = 4, at = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const File &file = files[k];
        const std::size_t bytes = (51 + file.name.size() + 1) & ~std::size_t{1};
        if (at + bytes > 512) {
            ++sector;
            at = 0;
        }
        const std::size_t e = sector * 512 + at;
        image.at(e) = 0x80;
        PutText(image, e + 2, file.type);
        PutText(image, e + 6, file.creator);
        Put32(image, e + 18, 16 + static_cast<std::uint32_t>(k));
        const auto &data = chains[2 * k], &rsrc = chains[2 * k + 1];
        Put16(image, e + 22, data.empty() ? 0 : data.front());
        Put32(image, e + 24, static_cast<std::uint32_t>(file.data.size()));
        Put32(image, e + 28, static_cast<std::uint32_t>(data.size() * layout.blockSize));
        Put16(image, e + 32, rsrc.empty() ? 0 : rsrc.front());
        Put32(image, e + 34, static_cast<std::uint32_t>(file.resource.size()));
        Put32(image, e + 38, static_cast<std::uint32_t>(rsrc.size() * layout.blockSize));
        Put32(image, e + 42, file.created);
        Put32(image, e + 46, file.modified);
        PutPascal(image, e + 50, file.name);
        at += bytes;
    }
    return image;
}

// Disk Copy's checksum, as its documentation gives it: each big-endian word
// added, the sum rotated right by one.
inline std::uint32_t DiskCopySum(const Bytes &data)
{
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k + 1 < data.size(); k += 2) {
        sum += static_cast<std::uint32_t>(data[k] << 8 | data[k + 1]);
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

// A Disk Copy 4.2 image of the disk: the 84-byte header, the data, no tags.
inline Bytes DiskCopy(const Bytes &disk, const std::string &name)
{
    Bytes image(84, 0);
    PutPascal(image, 0, name);
    Put32(image, 64, static_cast<std::uint32_t>(disk.size()));
    Put32(image, 72, DiskCopySum(disk));
    image[80] = disk.size() <= 409600 ? 0 : disk.size() <= 819200 ? 1 : 3;
    image[81] = disk.size() <= 409600 ? 0x12 : 0x22;
    Put16(image, 82, 0x0100);
    image.insert(image.end(), disk.begin(), disk.end());
    return image;
}

// A whole disk with an Apple partition map: the driver descriptor, the map
// (itself, then each partition given as name, type and size in sectors),
// then the partitions in order, zero-filled for a tool to format.
struct Partition {
    std::string name, type;
    std::uint32_t sectors;
};
inline Bytes PartitionedDisk(const std::vector<Partition> &partitions)
{
    const std::uint32_t mapEntries = static_cast<std::uint32_t>(partitions.size() + 1);
    std::uint32_t total = 1 + mapEntries;
    for (const Partition &p : partitions)
        total += p.sectors;
    Bytes disk(std::size_t{total} * 512, 0);
    PutText(disk, 0, "ER");
    Put16(disk, 2, 512);
    Put32(disk, 4, total);
    auto entry = [&](std::uint32_t index, std::uint32_t start, const Partition &p) {
        const std::size_t at = std::size_t{index} * 512;
        PutText(disk, at, "PM");
        Put32(disk, at + 4, mapEntries);
        Put32(disk, at + 8, start);
        Put32(disk, at + 12, p.sectors);
        PutText(disk, at + 16, p.name);
        PutText(disk, at + 48, p.type);
        Put32(disk, at + 80, 0);
        Put32(disk, at + 84, p.sectors);
        Put32(disk, at + 88, 0x37);   // valid, allocated, in use, readable, writable
    };
    entry(1, 1, Partition{"Apple", "Apple_partition_map", mapEntries});
    std::uint32_t start = 1 + mapEntries;
    for (std::uint32_t k = 0; k < partitions.size(); ++k) {
        entry(k + 2, start, partitions[k]);
        start += partitions[k].sectors;
    }
    return disk;
}

// AppleSingle (double = false) or AppleDouble, version 1 or 2: the header,
// the entry table, then each entry's bytes.
inline Bytes AppleSingle(const File &file, bool isDouble, int version)
{
    struct Entry {
        std::uint32_t id;
        Bytes bytes;
    };
    std::vector<Entry> entries;
    entries.push_back({3, Bytes(file.name.begin(), file.name.end())});
    Bytes finder(32, 0);
    PutText(finder, 0, file.type);
    PutText(finder, 4, file.creator);
    entries.push_back({9, finder});
    if (version == 1) {
        Bytes info(16, 0);   // Macintosh file info: Mac dates
        Put32(info, 0, file.created);
        Put32(info, 4, file.modified);
        entries.push_back({7, info});
    } else {
        Bytes dates(16, 0);   // seconds from 2000-01-01
        Put32(dates, 0, file.created - 3029529600u);
        Put32(dates, 4, file.modified - 3029529600u);
        entries.push_back({8, dates});
    }
    if (!file.resource.empty() || isDouble)
        entries.push_back({2, file.resource});
    if (!isDouble)
        entries.push_back({1, file.data});
    Bytes out(26 + 12 * entries.size(), 0);
    Put32(out, 0, isDouble ? 0x00051607 : 0x00051600);
    Put32(out, 4, version == 1 ? 0x00010000 : 0x00020000);
    if (version == 1)
        PutText(out, 8, "Macintosh       ");
    Put16(out, 24, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        Put32(out, 26 + 12 * k, entries[k].id);
        Put32(out, 26 + 12 * k + 4, static_cast<std::uint32_t>(out.size()));
        Put32(out, 26 + 12 * k + 8, static_cast<std::uint32_t>(entries[k].bytes.size()));
        out.insert(out.end(), entries[k].bytes.begin(), entries[k].bytes.end());
    }
    return out;
}

inline std::uint16_t Crc16(const Bytes &bytes, std::size_t count)
{
    std::uint16_t crc = 0;
    for (std::size_t k = 0; k < count; ++k) {
        crc ^= static_cast<std::uint16_t>(bytes[k] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A MacBinary II file: the header with its CRC, each fork padded to 128.
inline Bytes MacBinary(const File &file)
{
    Bytes out(128, 0);
    PutPascal(out, 1, file.name);
    PutText(out, 65, file.type);
    PutText(out, 69, file.creator);
    Put32(out, 83, static_cast<std::uint32_t>(file.data.size()));
    Put32(out, 87, static_cast<std::uint32_t>(file.resource.size()));
    Put32(out, 91, file.created);
    Put32(out, 95, file.modified);
    out[122] = 129;
    out[123] = 129;
    Put16(out, 124, Crc16(out, 124));
    for (const Bytes *fork : {&file.data, &file.resource}) {
        out.insert(out.end(), fork->begin(), fork->end());
        out.resize((out.size() + 127) / 128 * 128, 0);
    }
    return out;
}

// BinHex 4.0 of a file, as its format note lays it out: header, data fork,
// resource fork, each with its CRC; the escape byte 0x90 sent as 0x90 0x00
// (no other runs); 64 characters a line between the colons.  crcFix is added
// to the CRC of part 0 (header), 1 (data) or 2 (resource) to spoil it.
inline std::string BinHex(const File &file, int spoilPart = -1)
{
    Bytes stream;
    auto part = [&](const Bytes &bytes, int index) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        std::uint16_t crc = Crc16(bytes, bytes.size());
        if (index == spoilPart)
            crc ^= 0x0101;
        stream.push_back(static_cast<std::uint8_t>(crc >> 8));
        stream.push_back(static_cast<std::uint8_t>(crc));
    };
    Bytes header(1 + file.name.size() + 1 + 18, 0);
    PutPascal(header, 0, file.name);
    const std::size_t info = 2 + file.name.size();
    PutText(header, info, file.type);
    PutText(header, info + 4, file.creator);
    Put32(header, info + 10, static_cast<std::uint32_t>(file.data.size()));
    Put32(header, info + 14, static_cast<std::uint32_t>(file.resource.size()));
    part(header, 0);
    part(file.data, 1);
    part(file.resource, 2);
    Bytes escaped;
    for (std::uint8_t byte : stream) {
        escaped.push_back(byte);
        if (byte == 0x90)
            escaped.push_back(0);
    }
    static const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    std::string text = "(This file must be converted with BinHex 4.0)\r:";
    std::uint32_t bits = 0;
    int count = 0, column = 1;
    auto emit = [&](char c) {
        text += c;
        if (++column == 64) {
            text += '\r';
            column = 0;
        }
    };
    for (std::uint8_t byte : escaped) {
        bits = bits << 8 | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            emit(alphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0)
        emit(alphabet[(bits << (6 - count)) & 0x3F]);
    return text + ":\r";
}

}   // namespace build
