// Disk Copy 4.2 images: an 84-byte header (the disk's name, the data and
// tag sizes and their checksums, the disk's format), the disk's blocks, then
// their tags.  A data checksum that does not match is a warning: the blocks
// are still read, since the volume inside checks itself.
#include <cstdio>

#include "bytes.h"

namespace containers {
namespace {

using namespace detail;

constexpr std::uint64_t kHeaderBytes = 84;
constexpr std::size_t kMostNameBytes = 63;
constexpr int kDataSize = 64, kTagSize = 68, kDataChecksum = 72, kDiskFormat = 80;
constexpr std::uint8_t kMostDiskFormat = 3;   // 400K, 800K, 720K, 1440K
constexpr std::uint64_t kSectorBytes = 512;

}   // namespace

std::uint32_t DiskCopyChecksum(Bytes bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        sum += static_cast<std::uint32_t>(bytes[k] << 8 | bytes[k + 1]);
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

std::optional<Reading> ReadDiskCopy(Bytes bytes)
{
    if (!Has(bytes, 0, kHeaderBytes) || U16(bytes, kDiskCopyPrivateOffset) != kDiskCopyPrivateValue || U8(bytes, 0) > kMostNameBytes ||
        U8(bytes, kDiskFormat) > kMostDiskFormat)
        return std::nullopt;
    const std::uint64_t dataSize = U32(bytes, kDataSize), tagSize = U32(bytes, kTagSize);
    if (dataSize == 0 || dataSize % kSectorBytes != 0)
        return std::nullopt;
    Reading reading;
    const std::string name = PascalString(bytes, 0, kMostNameBytes);
    reading.layers.push_back(NewLayer(Layer::Kind::DiskCopy, "Disk Copy 4.2", name, kHeaderBytes + dataSize + tagSize));
    MacFile disk;
    disk.path.push_back(name);
    disk.data = ForkAt(bytes, kHeaderBytes, dataSize);
    if (!disk.data.Whole()) {
        reading.warnings.push_back("the image is cut short: " + std::to_string(bytes.size() - kHeaderBytes) + " of its " +
                                   std::to_string(dataSize) + " bytes of data");
    } else {
        const std::uint32_t stored = U32(bytes, kDataChecksum), computed = DiskCopyChecksum(disk.data.pieces.front());
        if (stored != computed) {
            char text[96];
            std::snprintf(text, sizeof text, "its data checksum 0x%08X does not match its data (0x%08X)", stored,
                          computed);
            reading.warnings.push_back(text);
        }
    }
    reading.files.push_back(std::move(disk));
    return reading;
}

}   // namespace containers
