// What MacPaint files travel in, read straight through: disk images (MFS and
// HFS volumes, raw, in a Disk Copy 4.2 image or behind an Apple partition
// map) and single-file wrappers (MacBinary, BinHex 4.0, AppleSingle), nested
// as the archives have them.  Each layer is recognised by its content, never
// by a name.
//
// Tolerance, the same for every reader: each read is bounded to the bytes
// given, and a structure pointing outside them, into itself or onto another
// file's blocks is reported and skipped, never followed.  One bad entry costs
// that entry (it is still listed, with its problem), not its neighbours; a
// bad directory node costs the entries in it.  Only a layer whose own header
// is unreadable, or a BinHex file whose CRC does not match, refuses the whole
// input.  Texts are Mac OS Roman bytes as stored; dates are Macintosh dates
// (seconds since 1904-01-01, local time), 0 when unknown.
//
// Only the standard library is used here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace containers {

using Bytes = std::span<const std::uint8_t>;

// One fork of a file: its length and the pieces of the container's bytes
// that hold it, in order.  A damaged fork's pieces may cover less than size.
struct Fork {
    std::uint64_t size = 0;
    std::vector<Bytes> pieces;

    // The fork's bytes, its pieces joined: size bytes when whole.
    std::vector<std::uint8_t> Read() const;
    // Whether the pieces hold all size bytes.
    bool Whole() const;
};

// A wrapper or volume on the way to a file, outermost first.
struct Layer {
    enum class Kind { MacBinary, BinHex, AppleSingle, AppleDouble, DiskCopy, PartitionMap, Hfs, Mfs };
    Kind kind;
    std::string format;          // "MacBinary II", "BinHex 4.0", "Disk Copy 4.2", "HFS volume", ...
    std::string name;            // the layer's own name: the volume's, the image's, the wrapped file's
    std::uint64_t size = 0;      // bytes the layer takes
    std::uint32_t created = 0, modified = 0;
    std::optional<std::uint32_t> fileCount, folderCount;   // for a volume, as it counts them
    std::uint64_t freeBytes = 0;                           // for a volume
};

// One file found inside.
struct MacFile {
    std::vector<std::string> path;    // the enclosing folders' names, then the file's own
    std::string type, creator;        // four bytes each; empty when nothing gives them
    std::uint16_t finderFlags = 0;
    std::uint32_t created = 0, modified = 0;
    Fork data, resource;
    std::vector<Layer> layers;        // the wrappers unwrapped for this file (a MacBinary file on a volume)
    std::string problem;              // why the file cannot be read whole; empty when it can
};

// A container's reading.
struct Reading {
    std::vector<Layer> layers;        // outermost first; empty: not a container these readers know
    std::vector<MacFile> files;
    std::vector<std::string> warnings;   // things wrong that cost no file its reading (a checksum, a skipped node)
    std::string refusal;              // non-empty: recognised, but nothing can be read (why)
    // Decoded bytes that forks point into (a BinHex file's), kept alive with the reading.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> storage;

    bool Recognised() const { return !layers.empty(); }
};

// The nesting limit: an image in an image in an image... stops here.
constexpr int kMostLayers = 8;

// Reads bytes as whatever container its content shows, nested layers
// included; a reading without layers when it is none of them.  A MacBinary
// file counts as a container only when it holds one (a disk image): a
// wrapped picture is the pictures' own reading's to take.  Inside, a file
// typed "PNTG" is never opened as a container.  bytes must outlive the
// reading.
Reading ReadContainer(Bytes bytes);
// Whether bytes, the start of an input (any part of it, from its first
// byte), begin as a container does: a quick look at the signatures only,
// for a caller deciding whether to read the whole input.  A MacBinary file
// counts when its data fork begins as a container.  ReadContainer has the
// last word.
bool LooksLikeContainer(Bytes start);

// Whether start, the beginning of an input, begins as a single-file wrapper
// a picture may travel in: BinHex 4.0 or AppleSingle, never a disk image.
bool LooksLikeWrappedFile(Bytes start);

// The MacPaint file in a BinHex or AppleSingle wrapper (a MacBinary file in
// one included), as a MacBinary II file: a header of the wrapper's fields,
// then the data fork.  Nothing when bytes are no such wrapper, hold no one
// file typed "PNTG" whole, or hold a disk image: for the image loaders,
// which read pictures, not volumes.
std::optional<std::vector<std::uint8_t>> WrappedPicture(Bytes bytes);

// One file of a plain volume as a listing needs it: the fields of its
// MacFile, its forks whole.  Good for the call it is given to only.
struct ListedFile {
    std::span<const std::string> folders;   // the enclosing folders' names, outermost first
    std::uint32_t folderId = 0;             // the same for the files of one folder
    std::string_view name;
    std::string_view type, creator;         // four bytes each
    std::uint16_t finderFlags = 0;
    std::uint32_t created = 0, modified = 0;
    std::uint64_t dataSize = 0, resourceSize = 0;
};

// For a listing of thousands of files: an HFS volume with no layer around
// it, no warning, and only plain files (each read whole, none a container
// of its own, which ReadContainer would open with layers and warnings of
// its own), read a file at a time from its catalog, where it lies, none of
// them held.
class PlainVolume {
public:
    // The volume bytes are, when it is plain throughout, or nothing:
    // ReadContainer is then the way.  bytes must outlive it.
    static std::unique_ptr<PlainVolume> Open(Bytes bytes);
    virtual ~PlainVolume() = default;

    virtual const Layer &VolumeLayer() const = 0;
    virtual std::size_t FileCount() const = 0;
    virtual std::size_t PictureCount() const = 0;   // files typed "PNTG"
    // Each file, in the order ReadContainer gives them.
    virtual void ForEachFile(const std::function<void(const ListedFile &)> &visit) = 0;
};

// A temporary would not outlive the reading.
Reading ReadContainer(std::vector<std::uint8_t> &&bytes) = delete;

// The Finder's view of a plain file from its AppleDouble sidecar (the
// "._name" file beside it or in __MACOSX/): type, creator, flags, dates and
// resource fork, with the data fork left empty for the caller to fill.
// Nothing when sidecar is not an AppleDouble file.
// sidecar must outlive the file.
std::optional<MacFile> ReadAppleDoubleSidecar(Bytes sidecar);
std::optional<MacFile> ReadAppleDoubleSidecar(std::vector<std::uint8_t> &&sidecar) = delete;

// Where a plain file's sidecar may be, most likely first: "DIR/._NAME", and
// "ANCESTOR/__MACOSX/REST/._NAME" for each ancestor folder of the path (as
// unzip leaves a Mac's zip archive).  path is as the user gave it.
std::vector<std::string> SidecarCandidates(const std::string &path);

// The readers one by one, for the tests and the fuzz targets.  Each takes
// the bytes of its own layer and recurses into nothing; a nullopt means the
// bytes are not of its kind.
std::optional<Reading> ReadMacBinary(Bytes bytes);
std::optional<Reading> ReadBinHex(Bytes bytes);
std::optional<Reading> ReadAppleSingle(Bytes bytes);   // AppleSingle and AppleDouble, v1 and v2
std::optional<Reading> ReadDiskCopy(Bytes bytes);      // the disk image's data in its one file
std::optional<Reading> ReadPartitionMap(Bytes bytes);  // each Apple_HFS partition as a file
std::optional<Reading> ReadMfs(Bytes bytes);
std::optional<Reading> ReadHfs(Bytes bytes);

// Disk Copy's checksum of its data: each 16-bit big-endian word added, then
// the sum rotated right by one bit.
std::uint32_t DiskCopyChecksum(Bytes bytes);

// What a 128-byte MacBinary header says it is, by the fields the formats
// fix: bytes 0 and 74 zero and a name length of 1 to 63 for all three; for
// II and III the version bytes (122 at least 129, 123 129) or a header CRC
// that matches (a zero CRC field is what MacBinary I leaves there, so it
// does not count), III with "mBIN" at 102; for I byte 82 and bytes 99-125
// zero.  The fork lengths are not looked at.
struct MacBinaryHeaderKind {
    enum class Version { None, I, II, III } version = Version::None;
    std::uint16_t storedCrc = 0;     // bytes 124-125
    std::uint16_t computedCrc = 0;   // over bytes 0-123, when there is a header
    bool CrcMatches() const { return storedCrc != 0 && storedCrc == computedCrc; }
};
MacBinaryHeaderKind ClassifyMacBinaryHeader(Bytes bytes);

// A MacBinary II header for file: its name, type, creator, flags, fork
// lengths and dates, with its CRC.  The data fork follows it, then the
// resource fork, each padded to a multiple of 128 bytes.
std::vector<std::uint8_t> MacBinaryHeader(const MacFile &file);

// A Mac path shown the Linux way: the names joined with '/', a '/' inside a
// name shown as ':' (the one character no Mac name holds).  Bytes stay Mac OS Roman.
std::string SlashPath(const std::vector<std::string> &path);

}   // namespace containers
