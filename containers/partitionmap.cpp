// The Apple partition map of a whole disk (Inside Macintosh: Devices, "SCSI
// Manager"): a driver descriptor ("ER") in block 0, then one "PM" entry a
// block, each naming its partition's start, length, name and type.  Only
// the Apple_HFS partitions are of interest here: each is one file.
#include <algorithm>

#include "bytes.h"

namespace containers {
namespace {

using namespace detail;

constexpr std::uint64_t kBlockBytes = 512;
constexpr int kBlockSize = 2;                   // in the driver descriptor
constexpr int kMapBlockCount = 4, kStart = 8, kBlockCount = 12, kName = 16, kType = 48;
constexpr std::uint64_t kFieldBytes = 32;
constexpr std::uint64_t kMostEntries = 4096;

std::string Field(Bytes entry, std::uint64_t at)
{
    std::string text = Text(entry, at, kFieldBytes);
    return text.substr(0, text.find('\0'));
}

}   // namespace

std::optional<Reading> ReadPartitionMap(Bytes bytes)
{
    if (Text(bytes, 0, 2) != "ER")
        return std::nullopt;
    // The map's entries lie in blocks of the descriptor's size, 512 bytes on
    // all but some CD-ROMs (2048); a partition's start and length count those.
    std::uint64_t block = U16(bytes, kBlockSize);
    if (Text(bytes, kBlockBytes, 2) == "PM" || block == 0)
        block = kBlockBytes;
    if (Text(bytes, block, 2) != "PM")
        return std::nullopt;
    Reading reading;
    reading.layers.push_back(NewLayer(Layer::Kind::PartitionMap, "Apple partition map", {}, bytes.size()));
    const std::uint64_t entries = std::min<std::uint64_t>(U32(bytes, block + kMapBlockCount), kMostEntries);
    for (std::uint64_t k = 1; k <= entries; ++k) {
        const auto entry = Slice(bytes, k * block, kBlockBytes);
        if (!entry || Text(*entry, 0, 2) != "PM") {
            reading.warnings.push_back("its partition map entry " + std::to_string(k) +
                                       (entry ? " is not an entry" : " lies past the end of the image"));
            break;
        }
        if (Field(*entry, kType) != "Apple_HFS")
            continue;
        MacFile partition;
        partition.path.push_back(Field(*entry, kName));
        partition.type = "Apple_HFS";
        const std::uint64_t start = U32(*entry, kStart) * block, length = U32(*entry, kBlockCount) * block;
        partition.data = ForkAt(bytes, start, length);
        if (!partition.data.Whole())
            partition.problem = "the partition lies past the end of the image";
        reading.files.push_back(std::move(partition));
    }
    return reading;
}

}   // namespace containers
