// MFS, the flat file system of the 400K floppies (Inside Macintosh II,
// "The File Manager"): the master directory block at byte 1024, with the
// 12-bit allocation map right after it, and a file directory of entries
// that never cross its 512-byte blocks.
#include "bytes.h"

namespace containers {
namespace {

using namespace detail;

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kMapOffset = 64;      // in the master directory block
constexpr std::uint64_t kFirstBlock = 2;      // allocation blocks are numbered from 2
constexpr std::uint16_t kLastInChain = 1;     // map entry of a file's last block
constexpr std::size_t kMostNameBytes = 255;
constexpr std::uint64_t kEntryFixedBytes = 51;   // an entry up to its name's length byte

// File directory entry fields.
constexpr int kFlFlags = 0;
constexpr std::uint8_t kEntryUsed = 0x80;
constexpr int kFlUsrWds = 2;   // Finder info: type, creator, flags
constexpr int kFlStBlk = 22, kFlLgLen = 24, kFlRStBlk = 32, kFlRLgLen = 34, kFlCrDat = 42, kFlMdDat = 46, kFlNam = 50;

std::uint16_t MapEntry(Bytes map, std::uint64_t block)
{
    const std::uint64_t index = block - kFirstBlock;
    const std::uint64_t at = index * 3 / 2;
    const std::uint16_t pair = U16(map, at);
    return index % 2 == 0 ? pair >> 4 : pair & 0x0FFF;
}

// The fork whose chain starts at first: its blocks followed through the map.
// visited[k] holds the chain that last met block k (chain, a number new to
// each chain), so that one table serves the whole volume; it covers the
// blocks the image holds, and a chain that goes past them is cut short.
std::string ChainFork(const Volume &volume, Bytes map, std::uint16_t first, std::uint64_t size, Fork &fork,
                      std::vector<std::uint32_t> &owner, std::uint32_t fileNumber, std::uint32_t &overlapWith,
                      std::vector<std::uint32_t> &visited, std::uint32_t chain)
{
    std::vector<BlockRun> runs;
    const std::uint64_t needed = (size + volume.blockSize - 1) / volume.blockSize;
    std::uint64_t block = first, found = 0;
    while (found < needed) {
        if (block < kFirstBlock || block - kFirstBlock >= volume.blockCount)
            return found == 0 ? "its first block " + std::to_string(block) + " is not on the volume"
                              : "its chain of blocks leaves the volume at " + std::to_string(block);
        const std::uint64_t index = block - kFirstBlock;
        if (index >= visited.size())
            return "its blocks lie past the end of the image (cut short?)";
        if (visited[index] == chain)
            return "its chain of blocks loops back to block " + std::to_string(block);
        visited[index] = chain;
        if (!runs.empty() && runs.back().first + runs.back().count == index)
            ++runs.back().count;
        else
            runs.push_back({index, 1});
        ++found;
        const std::uint16_t next = MapEntry(map, block);
        if (found < needed && next == kLastInChain)
            return "its chain of blocks ends after " + std::to_string(found) + " of its " + std::to_string(needed);
        block = next;
    }
    return ForkFromBlocks(volume, runs, size, fork, owner, fileNumber, overlapWith);
}

}   // namespace

std::optional<Reading> ReadMfs(Bytes bytes)
{
    if (!Has(bytes, kMdbOffset, kMapOffset) || U16(bytes, kMdbOffset) != kMfsSignature)
        return std::nullopt;
    const Bytes mdb = bytes.subspan(kMdbOffset);
    Layer layer = NewLayer(Layer::Kind::Mfs, "MFS volume", PascalString(mdb, 36, 27), bytes.size());
    layer.created = U32(mdb, 2);
    layer.fileCount = U16(mdb, 12);
    const std::uint64_t directoryStart = U16(mdb, 14), directoryLength = U16(mdb, 16);
    const std::uint64_t blockCount = U16(mdb, 18), blockSize = U32(mdb, 20);
    const std::uint64_t firstBlockSector = U16(mdb, 28);
    layer.freeBytes = U16(mdb, 34) * blockSize;
    layer.size = blockCount * blockSize + firstBlockSector * kSectorBytes;

    Reading reading;
    reading.layers.push_back(layer);
    if (blockSize == 0 || blockSize % kSectorBytes != 0) {
        reading.refusal = "its allocation block size " + std::to_string(blockSize) + " is not a multiple of 512";
        return reading;
    }
    const Volume volume{bytes, firstBlockSector * kSectorBytes, blockSize, blockCount};
    const Bytes map = mdb.subspan(kMapOffset);
    if (!Has(map, 0, (blockCount * 3 + 1) / 2))
        reading.warnings.push_back("its allocation map is cut short by the end of the image");

    std::vector<std::uint32_t> owner(static_cast<std::size_t>(volume.BlocksInImage()), 0);
    std::vector<std::uint32_t> visited(owner.size(), 0);
    for (std::uint64_t sector = directoryStart; sector < directoryStart + directoryLength; ++sector) {
        const auto block = Slice(bytes, sector * kSectorBytes, kSectorBytes);
        if (!block) {
            reading.warnings.push_back("its file directory runs past the end of the image at block " +
                                       std::to_string(sector));
            break;
        }
        for (std::uint64_t at = 0; at < kSectorBytes;) {
            if ((U8(*block, at + kFlFlags) & kEntryUsed) == 0)
                break;   // the rest of the block is unused
            const std::uint64_t nameLength = U8(*block, at + kFlNam);
            const std::uint64_t entryBytes = kEntryFixedBytes + nameLength;
            if (at + kEntryFixedBytes > kSectorBytes || at + entryBytes > kSectorBytes) {
                reading.warnings.push_back("its file directory block " + std::to_string(sector) + " has an entry at byte " +
                                           std::to_string(at) + " that runs past the block");
                break;
            }
            const Bytes entry = block->subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(entryBytes));
            MacFile file;
            file.path.push_back(PascalString(entry, kFlNam, kMostNameBytes));
            file.type = Text(entry, kFlUsrWds, 4);
            file.creator = Text(entry, kFlUsrWds + 4, 4);
            file.finderFlags = U16(entry, kFlUsrWds + 8);
            file.created = U32(entry, kFlCrDat);
            file.modified = U32(entry, kFlMdDat);
            const auto number = static_cast<std::uint32_t>(reading.files.size() + 1);
            std::uint32_t overlapWith = 0;
            file.problem = ChainFork(volume, map, U16(entry, kFlStBlk), U32(entry, kFlLgLen), file.data, owner, number,
                                     overlapWith, visited, 2 * number);
            if (!file.problem.empty())
                file.problem = "data fork: " + file.problem;
            else if (std::string rsrc = ChainFork(volume, map, U16(entry, kFlRStBlk), U32(entry, kFlRLgLen),
                                                  file.resource, owner, number, overlapWith, visited, 2 * number + 1);
                     !rsrc.empty())
                file.problem = "resource fork: " + rsrc;
            if (overlapWith != 0)
                file.problem += " (" + SlashPath(reading.files[overlapWith - 1].path) + ")";
            reading.files.push_back(std::move(file));
            at += (entryBytes + 1) & ~std::uint64_t{1};
        }
    }
    if (reading.files.size() != *layer.fileCount)
        reading.warnings.push_back("its directory holds " + std::to_string(reading.files.size()) +
                                   " files where the volume counts " + std::to_string(*layer.fileCount));
    return reading;
}

}   // namespace containers
