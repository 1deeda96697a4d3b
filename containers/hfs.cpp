// HFS (Inside Macintosh: Files, "Data Organization on Volumes"): the master
// directory block at byte 1024, the catalog and extents overflow files as
// B-trees of 512-byte nodes, files and folders as catalog leaf records keyed
// by their parent folder's id and their name.
//
// The catalog is read along its chain of leaf nodes.  A node that is not a
// leaf, lies outside the catalog file, was met before (a loop) or whose
// record table does not fit it ends or skips what it holds, with a warning;
// a record that does not fit its node is skipped.  A file whose folders
// cannot be followed to the root is listed at the root, with its problem.
#include <algorithm>
#include <map>
#include <tuple>

#include "bytes.h"

namespace containers {
namespace {

using namespace detail;

constexpr std::uint64_t kMdbOffset = 1024;
constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint32_t kRootFolderId = 2;
constexpr std::uint32_t kRootParentId = 1;
constexpr std::uint32_t kExtentsFileId = 3, kCatalogFileId = 4;
constexpr std::uint8_t kDataForkType = 0x00, kResourceForkType = 0xFF;
constexpr std::size_t kMostNameBytes = 31;
constexpr int kMostFolderDepth = 1000;

// Node descriptor and header record fields.
constexpr std::uint64_t kNodeDescriptorBytes = 14;
constexpr int kNdFLink = 0, kNdType = 8, kNdNRecs = 10;
constexpr std::uint8_t kLeafNode = 0xFF, kHeaderNode = 1;
constexpr int kBthFNode = 10, kBthNodeSize = 18;

// Catalog record types and the fields read.
constexpr std::uint8_t kFolderRecord = 1, kFileRecord = 2;
constexpr std::uint64_t kFolderRecordBytes = 70, kFileRecordBytes = 102, kExtentRecordBytes = 12;

struct ExtentRecord {
    std::uint16_t start[3], count[3];
};

ExtentRecord ExtentsAt(Bytes bytes, std::uint64_t at)
{
    ExtentRecord record{};
    for (int k = 0; k < 3; ++k) {
        record.start[k] = U16(bytes, at + 4 * k);
        record.count[k] = U16(bytes, at + 4 * k + 2);
    }
    return record;
}

// A B-tree file's leaf records, in chain order, as (key, data) pairs: data
// starts at the even offset after the key.
struct LeafRecord {
    Bytes key, data;
};

std::vector<LeafRecord> LeafRecords(Bytes tree, const std::string &treeName, std::vector<std::string> &warnings)
{
    std::vector<LeafRecord> records;
    if (!Has(tree, 0, kNodeDescriptorBytes + 32) || U8(tree, kNdType) != kHeaderNode) {
        if (!tree.empty())
            warnings.push_back("its " + treeName + " has no header node");
        return records;
    }
    const std::uint64_t nodeSize = U16(tree, kNodeDescriptorBytes + kBthNodeSize);
    if (nodeSize < kSectorBytes || (nodeSize & (nodeSize - 1)) != 0) {
        warnings.push_back("its " + treeName + " has a node size of " + std::to_string(nodeSize));
        return records;
    }
    const std::uint64_t nodeCount = tree.size() / nodeSize;
    std::vector<bool> visited(static_cast<std::size_t>(nodeCount), false);
    for (std::uint32_t node = U32(tree, kNodeDescriptorBytes + kBthFNode); node != 0;) {
        auto where = [&] { return "its " + treeName + " node " + std::to_string(node); };
        if (node >= nodeCount) {
            warnings.push_back(where() + " lies outside the " + treeName);
            break;
        }
        if (visited[node]) {
            warnings.push_back("its " + treeName + "'s chain of leaves loops back to node " + std::to_string(node));
            break;
        }
        visited[node] = true;
        const Bytes bytes = tree.subspan(static_cast<std::size_t>(node * nodeSize), static_cast<std::size_t>(nodeSize));
        if (U8(bytes, kNdType) != kLeafNode) {
            warnings.push_back(where() + " is in the chain of leaves but is no leaf");
            break;
        }
        const std::uint64_t count = U16(bytes, kNdNRecs);
        // The record offsets stand at the node's end, last first, with the
        // free space's offset before them.
        if (kNodeDescriptorBytes + 2 * (count + 1) > nodeSize) {
            warnings.push_back(where() + " has a record count (" + std::to_string(count) + ") that does not fit the node");
        } else {
            auto offset = [&](std::uint64_t k) -> std::uint64_t { return U16(bytes, nodeSize - 2 * (k + 1)); };
            std::uint64_t unfit = 0, firstUnfit = 0;
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint64_t start = offset(k), end = offset(k + 1);
                const std::uint64_t keyLength = U8(bytes, start);
                const std::uint64_t dataStart = (start + 1 + keyLength + 1) & ~std::uint64_t{1};
                if (start < kNodeDescriptorBytes || end > nodeSize - 2 * (count + 1) || start >= end || dataStart > end) {
                    if (unfit++ == 0)
                        firstUnfit = k;
                    continue;
                }
                records.push_back({bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(1 + keyLength)),
                                   bytes.subspan(static_cast<std::size_t>(dataStart),
                                                 static_cast<std::size_t>(end - dataStart))});
            }
            if (unfit > 0)
                warnings.push_back(where() + " has a record " + std::to_string(firstUnfit) + " that does not fit the node" +
                                   (unfit > 1 ? " (and " + std::to_string(unfit - 1) + " more)" : ""));
        }
        node = U32(bytes, kNdFLink);
    }
    return records;
}

class HfsReader {
public:
    HfsReader(Bytes image, Reading &reading) : image_(image), reading_(reading) {}

    void Read()
    {
        const Bytes mdb = image_.subspan(kMdbOffset);
        Layer &layer = reading_.layers.back();
        layer.created = U32(mdb, 2);
        layer.modified = U32(mdb, 6);
        const std::uint64_t blockCount = U16(mdb, 18), blockSize = U32(mdb, 20);
        volume_ = Volume{image_, U16(mdb, 28) * kSectorBytes, blockSize, blockCount};
        layer.size = volume_.firstBlockOffset + blockCount * blockSize + 2 * kSectorBytes;
        layer.freeBytes = U16(mdb, 34) * blockSize;
        layer.fileCount = U32(mdb, 84);
        layer.folderCount = U32(mdb, 88);
        if (blockSize == 0 || blockSize % kSectorBytes != 0) {
            reading_.refusal = "its allocation block size " + std::to_string(blockSize) + " is not a multiple of 512";
            return;
        }
        owner_.assign(static_cast<std::size_t>(volume_.BlocksInImage()), 0);
        if (image_.size() < layer.size)
            reading_.warnings.push_back("the image is cut short: " + std::to_string(image_.size()) + " of the volume's " +
                                        std::to_string(layer.size) + " bytes");

        // The extents overflow file first: the catalog may need it.
        const std::vector<std::uint8_t> extentsTree =
            SystemFile(kExtentsFileId, U32(mdb, 130), ExtentsAt(mdb, 134), "extents overflow file");
        for (const LeafRecord &record : LeafRecords(extentsTree, "extents overflow file", reading_.warnings)) {
            if (record.key.size() < 8 || record.data.size() < kExtentRecordBytes)
                continue;
            overflow_[{U8(record.key, 1), U32(record.key, 2), U16(record.key, 6)}] = ExtentsAt(record.data, 0);
        }
        const std::vector<std::uint8_t> catalog =
            SystemFile(kCatalogFileId, U32(mdb, 146), ExtentsAt(mdb, 150), "catalog file");
        if (catalog.empty() && reading_.refusal.empty())
            reading_.refusal = "its catalog file cannot be read";
        ReadCatalog(LeafRecords(catalog, "catalog file", reading_.warnings));
    }

private:
    struct Folder {
        std::uint32_t parent;
        std::string name;
    };

    // The blocks of a fork: its first extent record, then the overflow
    // file's records for the blocks that follow, until size is covered.
    std::string ForkOf(std::uint32_t fileId, std::uint8_t forkType, const ExtentRecord &first, std::uint64_t size,
                       Fork &fork, std::uint32_t fileNumber, std::uint32_t &overlapWith)
    {
        std::vector<BlockRun> runs;
        const std::uint64_t needed = (size + volume_.blockSize - 1) / volume_.blockSize;
        std::uint64_t covered = 0;
        ExtentRecord record = first;
        for (std::size_t records = 0; covered < needed; ++records) {
            for (int k = 0; k < 3 && covered < needed; ++k) {
                if (record.count[k] == 0)
                    break;
                runs.push_back({record.start[k], record.count[k]});
                covered += record.count[k];
            }
            if (covered >= needed)
                break;
            const auto next = overflow_.find({forkType, fileId, covered});
            // Each record covers at least one block, so there are no more
            // records than blocks: a longer walk has found a loop.
            if (next == overflow_.end() || covered > 0xFFFF || records > overflow_.size())
                return "the extents overflow file has no record for its block " + std::to_string(covered);
            record = next->second;
        }
        return ForkFromBlocks(volume_, runs, size, fork, owner_, fileNumber, overlapWith);
    }

    // A B-tree file, joined from its blocks; empty when it cannot be read.
    std::vector<std::uint8_t> SystemFile(std::uint32_t fileId, std::uint64_t size, const ExtentRecord &first,
                                         const std::string &name)
    {
        Fork fork;
        std::uint32_t overlapWith = 0;
        // The system files own their blocks under numbers no file has.
        const std::string problem = ForkOf(fileId, kDataForkType, first, size, fork, 0xFFFFFF00u + fileId, overlapWith);
        if (!problem.empty()) {
            reading_.warnings.push_back("its " + name + ": " + problem);
            return {};
        }
        return fork.Read();
    }

    // The folders from a file's parent up to the root, outermost first.
    std::vector<std::string> FolderPath(std::uint32_t parent, std::string &problem) const
    {
        std::vector<std::string> path;
        for (int depth = 0; parent != kRootFolderId; ++depth) {
            const auto folder = folders_.find(parent);
            if (folder == folders_.end()) {
                problem = "its folder " + std::to_string(parent) + " is not in the catalog";
                return {};
            }
            if (depth > kMostFolderDepth || folder->second.parent == parent) {
                problem = "its folders loop";
                return {};
            }
            path.push_back(folder->second.name);
            parent = folder->second.parent;
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

    void ReadCatalog(const std::vector<LeafRecord> &records)
    {
        struct FileRecord {
            std::uint32_t parent;
            std::string name;
            Bytes data;
        };
        std::vector<FileRecord> files;
        for (const LeafRecord &record : records) {
            if (record.key.size() < 7)
                continue;   // an emptied record
            const std::uint32_t parent = U32(record.key, 2);
            std::string name = PascalString(record.key, 6, kMostNameBytes);
            const std::uint8_t type = U8(record.data, 0);
            if (type == kFolderRecord && record.data.size() >= kFolderRecordBytes) {
                const std::uint32_t id = U32(record.data, 6);
                if (id == kRootFolderId && parent == kRootParentId)
                    reading_.layers.back().name = name;
                else
                    folders_[id] = Folder{parent, std::move(name)};
            } else if (type == kFileRecord && record.data.size() >= kFileRecordBytes) {
                files.push_back({parent, std::move(name), record.data});
            }
        }
        for (const FileRecord &record : files) {
            MacFile file;
            const Bytes data = record.data;
            file.path = FolderPath(record.parent, file.problem);
            file.path.push_back(record.name);
            file.type = Text(data, 4, 4);
            file.creator = Text(data, 8, 4);
            file.finderFlags = U16(data, 12);
            file.created = U32(data, 44);
            file.modified = U32(data, 48);
            const std::uint32_t id = U32(data, 20);
            const auto number = static_cast<std::uint32_t>(reading_.files.size() + 1);
            std::uint32_t overlapWith = 0;
            std::string problem = ForkOf(id, kDataForkType, ExtentsAt(data, 74), U32(data, 26), file.data, number,
                                         overlapWith);
            if (!problem.empty())
                problem = "data fork: " + problem;
            else if (std::string rsrc = ForkOf(id, kResourceForkType, ExtentsAt(data, 86), U32(data, 36), file.resource,
                                               number, overlapWith);
                     !rsrc.empty())
                problem = "resource fork: " + rsrc;
            if (overlapWith > reading_.files.size())
                problem += " (the volume's own files)";
            else if (overlapWith != 0)
                problem += " (" + SlashPath(reading_.files[overlapWith - 1].path) + ")";
            if (!problem.empty())
                file.problem = file.problem.empty() ? problem : file.problem + "; " + problem;
            reading_.files.push_back(std::move(file));
        }
    }

    Bytes image_;
    Reading &reading_;
    Volume volume_{};
    std::vector<std::uint32_t> owner_;
    std::map<std::tuple<std::uint8_t, std::uint32_t, std::uint64_t>, ExtentRecord> overflow_;
    std::map<std::uint32_t, Folder> folders_;
};

}   // namespace

std::optional<Reading> ReadHfs(Bytes bytes)
{
    if (!Has(bytes, kMdbOffset, 162) || Text(bytes, kMdbOffset, 2) != "BD")
        return std::nullopt;
    Reading reading;
    reading.layers.push_back(NewLayer(Layer::Kind::Hfs, "HFS volume", PascalString(bytes, kMdbOffset + 36, 27), 0));
    HfsReader(bytes, reading).Read();
    return reading;
}

}   // namespace containers
