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
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <tuple>

#include "bytes.h"

namespace containers {
namespace {

using namespace detail;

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
    if (Has(bytes, at, kExtentRecordBytes)) {
        const std::uint8_t *field = bytes.data() + at;
        for (int k = 0; k < 3; ++k, field += 4) {
            record.start[k] = static_cast<std::uint16_t>(field[0] << 8 | field[1]);
            record.count[k] = static_cast<std::uint16_t>(field[2] << 8 | field[3]);
        }
        return record;
    }
    for (int k = 0; k < 3; ++k) {
        record.start[k] = U16(bytes, at + 4 * k);
        record.count[k] = U16(bytes, at + 4 * k + 2);
    }
    return record;
}

// A B-tree file's bytes where they lie, in the pieces of its fork: a node
// is read in place, or joined from two pieces into storage of its own when
// it straddles them (on a fragmented volume whose blocks are smaller than
// its nodes).
class TreeFile {
public:
    TreeFile() = default;
    explicit TreeFile(const Fork &fork) : pieces_(fork.pieces)
    {
        starts_.reserve(pieces_.size());
        for (Bytes piece : pieces_) {
            starts_.push_back(size_);
            size_ += piece.size();
        }
    }

    std::uint64_t Size() const { return size_; }

    // count bytes at offset, or nothing when they are not all in the file.
    std::optional<Bytes> At(std::uint64_t offset, std::uint64_t count)
    {
        if (offset > size_ || count > size_ - offset)
            return std::nullopt;
        if (count == 0)
            return Bytes{};
        // The piece that holds offset: the last that starts at or before it.
        const std::size_t k =
            static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
        const std::uint64_t from = offset - starts_[k];
        if (from + count <= pieces_[k].size())
            return pieces_[k].subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
        std::vector<std::uint8_t> &joined = joined_.emplace_back();
        joined.reserve(static_cast<std::size_t>(count));
        for (std::size_t j = k; joined.size() < count; ++j) {
            const std::uint64_t skip = j == k ? from : 0;
            const std::uint64_t take = std::min<std::uint64_t>(pieces_[j].size() - skip, count - joined.size());
            joined.insert(joined.end(), pieces_[j].begin() + static_cast<std::ptrdiff_t>(skip),
                          pieces_[j].begin() + static_cast<std::ptrdiff_t>(skip + take));
        }
        return Bytes(joined);
    }

private:
    std::vector<Bytes> pieces_;
    std::vector<std::uint64_t> starts_;   // each piece's offset in the file
    std::uint64_t size_ = 0;
    std::deque<std::vector<std::uint8_t>> joined_;   // stays where it is as it grows
};

// A B-tree file's leaf records, in chain order, each handed to visit as
// (key, data): data starts at the even offset after the key.  What is
// wrong with the chain goes into warnings.
struct LeafRecord {
    Bytes key, data;
};

template <typename Visit>
void ForEachLeafRecord(TreeFile &tree, const std::string &treeName, std::vector<std::string> &warnings, Visit visit)
{
    const std::optional<Bytes> header = tree.At(0, kNodeDescriptorBytes + 32);
    if (!header || U8(*header, kNdType) != kHeaderNode) {
        if (tree.Size() != 0)
            warnings.push_back("its " + treeName + " has no header node");
        return;
    }
    const std::uint64_t nodeSize = U16(*header, kNodeDescriptorBytes + kBthNodeSize);
    if (nodeSize < kSectorBytes || (nodeSize & (nodeSize - 1)) != 0) {
        warnings.push_back("its " + treeName + " has a node size of " + std::to_string(nodeSize));
        return;
    }
    const std::uint64_t nodeCount = tree.Size() / nodeSize;
    std::vector<bool> visited(static_cast<std::size_t>(nodeCount), false);
    for (std::uint32_t node = U32(*header, kNodeDescriptorBytes + kBthFNode); node != 0;) {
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
        const Bytes bytes = *tree.At(node * nodeSize, nodeSize);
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
            // Inside the node: the count fits it.
            auto offset = [&](std::uint64_t k) -> std::uint64_t {
                const std::uint8_t *at = bytes.data() + nodeSize - 2 * (k + 1);
                return static_cast<std::uint64_t>(at[0]) << 8 | at[1];
            };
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
                visit(LeafRecord{bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(1 + keyLength)),
                                 bytes.subspan(static_cast<std::size_t>(dataStart),
                                               static_cast<std::size_t>(end - dataStart))});
            }
            if (unfit > 0)
                warnings.push_back(where() + " has a record " + std::to_string(firstUnfit) + " that does not fit the node" +
                                   (unfit > 1 ? " (and " + std::to_string(unfit - 1) + " more)" : ""));
        }
        node = U32(bytes, kNdFLink);
    }
}

// An HFS volume's files, read from its catalog one at a time: a listing of
// thousands holds none of them.
class HfsReader {
public:
    HfsReader(Bytes image, Reading &reading) : image_(image), reading_(reading) {}

    // The volume's fields, its system files and its folders: what reading
    // the files needs.  Then Recognised() or refusal tells.  With
    // plainOnly, each file is also looked at as a listing of plain files
    // needs it, in the same pass: Plain() then tells whether every file is.
    void Open(bool plainOnly = false)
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
        TreeFile extentsTree = SystemFile(kExtentsFileId, U32(mdb, 130), ExtentsAt(mdb, 134), "extents overflow file");
        ForEachLeafRecord(extentsTree, "extents overflow file", reading_.warnings, [&](const LeafRecord &record) {
            if (record.key.size() < 8 || record.data.size() < kExtentRecordBytes)
                return;
            overflow_[{U8(record.key, 1), U32(record.key, 2), U16(record.key, 6)}] = ExtentsAt(record.data, 0);
        });
        catalog_ = SystemFile(kCatalogFileId, U32(mdb, 146), ExtentsAt(mdb, 150), "catalog file");
        if (catalog_.Size() == 0 && reading_.refusal.empty())
            reading_.refusal = "its catalog file cannot be read";
        // A volume with something wrong already is no plain one.
        if (plainOnly && (!reading_.warnings.empty() || !reading_.refusal.empty()))
            return;
        // The folders first: a file may come before its folder in the
        // catalog (a folder moved into one made after it).
        plain_ = plainOnly;
        std::uint32_t number = 0;
        std::vector<std::uint32_t> parents;   // of the files, each folder's once in a row
        ForEachLeafRecord(catalog_, "catalog file", reading_.warnings, [&](const LeafRecord &record) {
            if (record.key.size() < 7)
                return;   // an emptied record
            const std::uint32_t parent = U32(record.key, 2);
            const std::uint8_t type = U8(record.data, 0);
            if (type == kFolderRecord && record.data.size() >= kFolderRecordBytes) {
                std::string name = PascalString(record.key, 6, kMostNameBytes);
                const std::uint32_t id = U32(record.data, 6);
                if (id == kRootFolderId && parent == kRootParentId)
                    reading_.layers.back().name = name;
                else
                    folders_[id] = Folder{parent, std::move(name)};
            } else if (IsFileRecord(record)) {
                ++fileCount_;
                pictureCount_ += std::memcmp(record.data.data() + 4, "PNTG", 4) == 0 ? 1 : 0;
                if (plain_) {
                    plain_ = PlainFile(record, ++number);
                    if (parents.empty() || parents.back() != parent)
                        parents.push_back(parent);
                }
            }
        });
        // Each file's folders followed to the root, now that all are known.
        for (std::size_t k = 0; plain_ && k < parents.size(); ++k) {
            std::string problem;
            FolderPath(parents[k], problem);
            plain_ = problem.empty();
        }
    }

    // Whether Open(true) found every file plain.
    bool Plain() const { return plain_; }

    std::size_t FileCount() const { return fileCount_; }

    // Hands each file to visit, in catalog order, as one MacFile filled
    // again for each (visit may move it away).  Open comes first.  Without
    // names, a file's path and name are left out.
    template <typename Visit>
    void ForEachFile(Visit visit, bool names = true)
    {
        std::vector<std::string> ignored;
        std::uint32_t number = 0;
        // Files come in folder order: one folder's path serves its files.
        std::uint32_t lastParent = 0;
        std::vector<std::string> lastPath;
        std::string lastProblem;
        MacFile file;
        ForEachLeafRecord(catalog_, "catalog file", ignored, [&](const LeafRecord &record) {
            if (!IsFileRecord(record))
                return;
            const std::uint32_t parent = U32(record.key, 2);
            if (parent != lastParent || lastParent == 0) {
                lastProblem.clear();
                lastPath = FolderPath(parent, lastProblem);
                lastParent = parent;
            }
            ++number;
            if (names) {
                file.path.resize(lastPath.size() + 1);
                std::copy(lastPath.begin(), lastPath.end(), file.path.begin());
                file.path.back() = PascalString(record.key, 6, kMostNameBytes);
            }
            FillFile(record, number, lastProblem, file);
            visit(file);
        });
    }

    // For a listing, once Open(true) has found every file plain: each
    // file's fields, straight from the catalog.
    void ForEachListedFile(const std::function<void(const ListedFile &)> &visit)
    {
        std::vector<std::string> ignored;
        std::uint32_t lastParent = 0;
        std::vector<std::string> folders;
        std::string folderProblem;
        ListedFile file;
        ForEachLeafRecord(catalog_, "catalog file", ignored, [&](const LeafRecord &record) {
            if (!IsFileRecord(record))
                return;
            const std::uint32_t parent = U32(record.key, 2);
            if (parent != lastParent || lastParent == 0) {
                folders = FolderPath(parent, folderProblem);
                lastParent = parent;
            }
            const std::uint8_t *data = record.data.data();
            const std::size_t nameLength = std::min<std::size_t>({record.key[6], kMostNameBytes, record.key.size() - 7});
            file.folders = folders;
            file.folderId = parent;
            file.name = std::string_view(reinterpret_cast<const char *>(record.key.data()) + 7, nameLength);
            file.type = std::string_view(reinterpret_cast<const char *>(data) + 4, 4);
            file.creator = std::string_view(reinterpret_cast<const char *>(data) + 8, 4);
            file.finderFlags = U16(record.data, 12);
            file.created = U32(record.data, 44);
            file.modified = U32(record.data, 48);
            file.dataSize = U32(record.data, 26);
            file.resourceSize = U32(record.data, 36);
            visit(file);
        });
    }

    std::size_t PictureCount() const { return pictureCount_; }

private:
    struct Folder {
        std::uint32_t parent;
        std::string name;
    };

    static bool IsFileRecord(const LeafRecord &record)
    {
        return record.key.size() >= 7 && U8(record.data, 0) == kFileRecord && record.data.size() >= kFileRecordBytes;
    }

    // Whether file number's record is of a plain file: its forks read
    // whole, its data fork no container of its own.
    bool PlainFile(const LeafRecord &record, std::uint32_t number)
    {
        const Bytes data = record.data;
        std::uint32_t overlapWith = 0;
        return FileFork(data, kDataForkType, dataFork_, number, overlapWith).empty() &&
               FileFork(data, kResourceForkType, resourceFork_, number, overlapWith).empty() &&
               !detail::MayHoldContainer(std::string_view(reinterpret_cast<const char *>(data.data()) + 4, 4), dataFork_);
    }

    // File number's record made file, all but its path; the problem of
    // its folders is the one given.
    void FillFile(const LeafRecord &record, std::uint32_t number, const std::string &folderProblem, MacFile &file)
    {
        const Bytes data = record.data;
        file.problem = folderProblem;
        file.type = Text(data, 4, 4);
        file.creator = Text(data, 8, 4);
        file.finderFlags = U16(data, 12);
        file.created = U32(data, 44);
        file.modified = U32(data, 48);
        file.layers.clear();
        std::uint32_t overlapWith = 0;
        std::string problem = FileFork(data, kDataForkType, file.data, number, overlapWith);
        if (!problem.empty()) {
            problem = "data fork: " + problem;
            file.resource = Fork{};   // not looked at
        } else if (std::string rsrc = FileFork(data, kResourceForkType, file.resource, number, overlapWith);
                   !rsrc.empty()) {
            problem = "resource fork: " + rsrc;
        }
        if (overlapWith >= number)
            problem += " (the volume's own files)";
        else if (overlapWith != 0)
            problem += " (" + SlashPath(PathOfFile(overlapWith)) + ")";
        if (!problem.empty())
            file.problem = file.problem.empty() ? problem : file.problem + "; " + problem;
    }

    // The path of file number (from 1), looked up again in the catalog:
    // only a problem names another file.
    std::vector<std::string> PathOfFile(std::uint32_t number)
    {
        std::vector<std::string> ignored, path;
        std::uint32_t seen = 0;
        ForEachLeafRecord(catalog_, "catalog file", ignored, [&](const LeafRecord &record) {
            if (!IsFileRecord(record) || ++seen != number)
                return;
            std::string problem;
            path = FolderPath(U32(record.key, 2), problem);
            path.push_back(PascalString(record.key, 6, kMostNameBytes));
        });
        return path;
    }

    // A fork of the file whose catalog record's data is data, as ForkOf
    // reads it; an empty one (most resource forks) at once.
    std::string FileFork(Bytes data, std::uint8_t forkType, Fork &fork, std::uint32_t fileNumber,
                         std::uint32_t &overlapWith)
    {
        const bool resource = forkType == kResourceForkType;
        const std::uint64_t size = U32(data, resource ? 36 : 26);
        if (size == 0) {
            fork.pieces.clear();
            fork.size = 0;
            return {};
        }
        return ForkOf(U32(data, 20), forkType, ExtentsAt(data, resource ? 86 : 74), size, fork, fileNumber,
                      overlapWith);
    }

    // The blocks of a fork: its first extent record, then the overflow
    // file's records for the blocks that follow, until size is covered.
    std::string ForkOf(std::uint32_t fileId, std::uint8_t forkType, const ExtentRecord &first, std::uint64_t size,
                       Fork &fork, std::uint32_t fileNumber, std::uint32_t &overlapWith)
    {
        std::vector<BlockRun> &runs = runs_;
        runs.clear();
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
            if (next == overflow_.end() || covered > 0xFFFF || records > overflow_.size()) {
                fork = Fork{};
                return "the extents overflow file has no record for its block " + std::to_string(covered);
            }
            record = next->second;
        }
        return ForkFromBlocks(volume_, runs, size, fork, owner_, fileNumber, overlapWith);
    }

    // A B-tree file; empty when it cannot be read.
    TreeFile SystemFile(std::uint32_t fileId, std::uint64_t size, const ExtentRecord &first, const std::string &name)
    {
        Fork fork;
        std::uint32_t overlapWith = 0;
        // The system files own their blocks under numbers no file has.
        const std::string problem = ForkOf(fileId, kDataForkType, first, size, fork, 0xFFFFFF00u + fileId, overlapWith);
        if (!problem.empty()) {
            reading_.warnings.push_back("its " + name + ": " + problem);
            return {};
        }
        return TreeFile(fork);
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

    Bytes image_;
    Reading &reading_;
    Volume volume_{};
    std::vector<std::uint32_t> owner_;
    std::vector<BlockRun> runs_;   // a fork's, kept for the next
    std::map<std::tuple<std::uint8_t, std::uint32_t, std::uint64_t>, ExtentRecord> overflow_;
    TreeFile catalog_;
    std::map<std::uint32_t, Folder> folders_;
    std::size_t fileCount_ = 0, pictureCount_ = 0;
    bool plain_ = false;
    Fork dataFork_, resourceFork_;   // a plain file's, kept for the next
};

}   // namespace

std::optional<Reading> ReadHfs(Bytes bytes)
{
    if (!Has(bytes, kMdbOffset, 162) || Text(bytes, kMdbOffset, 2) != "BD")
        return std::nullopt;
    Reading reading;
    reading.layers.push_back(NewLayer(Layer::Kind::Hfs, "HFS volume", PascalString(bytes, kMdbOffset + 36, 27), 0));
    HfsReader reader(bytes, reading);
    reader.Open();
    reading.files.reserve(reader.FileCount());
    reader.ForEachFile([&](MacFile &file) { reading.files.push_back(std::move(file)); });
    return reading;
}

namespace {

class PlainHfsVolume : public PlainVolume {
public:
    explicit PlainHfsVolume(Bytes bytes) : reader_(bytes, reading_)
    {
        reading_.layers.push_back(
            NewLayer(Layer::Kind::Hfs, "HFS volume", PascalString(bytes, kMdbOffset + 36, 27), 0));
    }

    // Whether the volume reads as a plain one: no refusal, no warning, every file plain.
    bool Open()
    {
        reader_.Open(true);
        return reading_.refusal.empty() && reading_.warnings.empty() && reader_.Plain();
    }

    const Layer &VolumeLayer() const override { return reading_.layers.back(); }
    std::size_t FileCount() const override { return reader_.FileCount(); }
    std::size_t PictureCount() const override { return reader_.PictureCount(); }
    void ForEachFile(const std::function<void(const ListedFile &)> &visit) override
    {
        reader_.ForEachListedFile(visit);
    }

private:
    Reading reading_;
    HfsReader reader_;
};

}   // namespace

std::unique_ptr<PlainVolume> PlainVolume::Open(Bytes bytes)
{
    if (!Has(bytes, kMdbOffset, 162) || Text(bytes, kMdbOffset, 2) != "BD" || !detail::NoOuterLayer(bytes))
        return nullptr;
    auto volume = std::make_unique<PlainHfsVolume>(bytes);
    if (!volume->Open())
        return nullptr;
    return volume;
}

}   // namespace containers
