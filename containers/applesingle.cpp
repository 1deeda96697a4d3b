// AppleSingle and AppleDouble, versions 1 and 2 (Apple's "AppleSingle/
// AppleDouble Formats for Foreign Files"): a magic number, a version, 16
// bytes of filler (the home file system's name in version 1), then a table
// of entries (id, offset, length) pointing at the forks, the real name, the
// dates and the Finder info.  AppleDouble is the same without the data fork,
// which lies in a file of its own beside it.
#include <filesystem>

#include "bytes.h"

namespace containers {
namespace {

using namespace detail;

constexpr std::uint32_t kVersion1 = 0x00010000, kVersion2 = 0x00020000;
constexpr std::uint64_t kTableOffset = 26, kEntryBytes = 12;
enum EntryId : std::uint32_t {
    kDataFork = 1, kResourceFork = 2, kRealName = 3, kFileInfoV1 = 7, kFileDates = 8, kFinderInfo = 9,
};
// Version 2 dates count seconds from 2000-01-01; Mac dates from 1904-01-01.
constexpr std::int64_t kSeconds1904To2000 = 3029529600;

std::uint32_t MacDateFrom2000(std::uint32_t stored)
{
    const std::int64_t seconds = static_cast<std::int32_t>(stored) + kSeconds1904To2000;
    return seconds < 0 || seconds > UINT32_MAX ? 0 : static_cast<std::uint32_t>(seconds);
}

}   // namespace

std::optional<Reading> ReadAppleSingle(Bytes bytes)
{
    const std::uint32_t magic = U32(bytes, 0), version = U32(bytes, 4);
    if (!Has(bytes, 0, kTableOffset) || (magic != kAppleSingleMagic && magic != kAppleDoubleMagic) ||
        (version != kVersion1 && version != kVersion2))
        return std::nullopt;
    const bool isDouble = magic == kAppleDoubleMagic;
    std::string format = isDouble ? "AppleDouble" : "AppleSingle";
    format += version == kVersion1 ? " v1" : " v2";
    Reading reading;
    reading.layers.push_back(
        NewLayer(isDouble ? Layer::Kind::AppleDouble : Layer::Kind::AppleSingle, format, {}, bytes.size()));

    MacFile file;
    file.path.emplace_back();
    const std::uint64_t count = U16(bytes, 24);
    if (!Has(bytes, kTableOffset, count * kEntryBytes)) {
        reading.refusal = "its table of " + std::to_string(count) + " entries runs past its end";
        return reading;
    }
    std::uint64_t fieldsLost = 0, firstLost = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t at = kTableOffset + k * kEntryBytes;
        const std::uint32_t id = U32(bytes, at);
        const std::uint64_t offset = U32(bytes, at + 4), length = U32(bytes, at + 8);
        const auto entry = Slice(bytes, offset, length);
        if (!entry) {
            // A fork cut off is a damaged file; anything else is only a field lost.
            if (id == kDataFork || id == kResourceFork)
                file.problem = "its entry " + std::to_string(id) + " (a fork) lies outside the file";
            else if (fieldsLost++ == 0)
                firstLost = id;
            continue;
        }
        switch (id) {
        case kDataFork:
            file.data = ForkAt(bytes, offset, length);
            break;
        case kResourceFork:
            file.resource = ForkAt(bytes, offset, length);
            break;
        case kRealName:
            file.path.back() = Text(*entry, 0, entry->size());
            break;
        case kFinderInfo:
            file.type = Text(*entry, 0, 4);
            file.creator = Text(*entry, 4, 4);
            file.finderFlags = U16(*entry, 8);
            break;
        case kFileInfoV1:   // Macintosh file info: created, modified, backed up, attributes
            if (version == kVersion1) {
                file.created = U32(*entry, 0);
                file.modified = U32(*entry, 4);
            }
            break;
        case kFileDates:
            if (Has(*entry, 0, 8)) {
                file.created = MacDateFrom2000(U32(*entry, 0));
                file.modified = MacDateFrom2000(U32(*entry, 4));
            }
            break;
        default:
            break;
        }
    }
    if (fieldsLost > 0)
        reading.warnings.push_back("its entry " + std::to_string(firstLost) + " lies outside the file" +
                                   (fieldsLost > 1 ? " (and " + std::to_string(fieldsLost - 1) + " more)" : ""));
    reading.layers.back().name = file.path.back();
    reading.layers.back().created = file.created;
    reading.layers.back().modified = file.modified;
    reading.files.push_back(std::move(file));
    return reading;
}

std::optional<MacFile> ReadAppleDoubleSidecar(Bytes sidecar)
{
    auto reading = ReadAppleSingle(sidecar);
    if (!reading || reading->layers.front().kind != Layer::Kind::AppleDouble || !reading->refusal.empty())
        return std::nullopt;
    MacFile file = std::move(reading->files.front());
    file.layers = std::move(reading->layers);
    return file;
}

std::vector<std::string> SidecarCandidates(const std::string &path)
{
    namespace fs = std::filesystem;
    const fs::path given(path);
    const fs::path name = given.filename();
    if (name.empty() || name.string().starts_with("._"))
        return {};
    std::vector<std::string> candidates;
    fs::path folder = given.parent_path();
    candidates.push_back((folder / ("._" + name.string())).string());
    // unzip puts __MACOSX/ at the archive's top, beside the first folder of
    // the path inside it: try it at every level up.
    fs::path rest = "._" + name.string();
    for (;;) {
        candidates.push_back((folder / "__MACOSX" / rest).string());
        if (folder.empty() || !folder.has_filename() || folder == folder.root_path())
            break;
        rest = folder.filename() / rest;
        folder = folder.parent_path();
    }
    return candidates;
}

}   // namespace containers
