// MacBinary I, II and III: a 128-byte header (name, type, creator, fork
// lengths, dates), then each fork padded to a multiple of 128 bytes.
#include <algorithm>

#include "bytes.h"
#include "macwriter.h"

namespace containers {
namespace {

using namespace detail;

// The same 128 serves as the header's length and as the unit Padded rounds to.
constexpr std::uint64_t kHeaderBytes = 128;
constexpr std::size_t kMostNameBytes = 63;
constexpr int kNameLength = 1, kName = 2, kType = 65, kCreator = 69, kFlagsHigh = 73, kZeroFill = 74,
              kZeroFill2 = 82, kDataLength = 83, kResourceLength = 87, kCreated = 91, kModified = 95,
              kSecondaryHeaderLength = 120, kFlagsLow = 101, kSignature = 102, kWriterVersion = 122,
              kReaderVersion = 123, kCrc = 124;
constexpr std::uint8_t kVersionII = 129;
constexpr std::uint64_t kUnusedInIFrom = 99;

std::uint64_t Padded(std::uint64_t length)
{
    // Rounds up to whole 128-byte units: 0 stays 0, 1 and 128 give 128, 129 gives 256.
    return (length + kHeaderBytes - 1) / kHeaderBytes * kHeaderBytes;
}

}   // namespace

MacBinaryHeaderKind ClassifyMacBinaryHeader(Bytes bytes)
{
    using Version = MacBinaryHeaderKind::Version;
    MacBinaryHeaderKind kind;
    // The length test comes first, so a buffer under 128 bytes is turned away before its fields
    // are examined.
    if (!Has(bytes, 0, kHeaderBytes) || U8(bytes, 0) != 0 || U8(bytes, kZeroFill) != 0 || U8(bytes, kNameLength) < 1 ||
        U8(bytes, kNameLength) > kMostNameBytes)
        return kind;
    // The checksum covers bytes 0 to 123, all that precedes the stored value.
    kind.computedCrc = MacBinaryCrc(bytes.data(), kCrc);
    kind.storedCrc = U16(bytes, kCrc);
    // A damaged II or III header still says what it is by its version bytes.
    if ((U8(bytes, kWriterVersion) >= kVersionII && U8(bytes, kReaderVersion) == kVersionII) || kind.CrcMatches()) {
        // The signature only tells III from II; it is not needed to accept the header.
        kind.version = Text(bytes, kSignature, 4) == "mBIN" ? Version::III : Version::II;
        return kind;
    }
    bool unusedZero = U8(bytes, kZeroFill2) == 0;
    for (std::uint64_t k = kUnusedInIFrom; k < kCrc + 2; ++k)
        unusedZero = unusedZero && U8(bytes, k) == 0;
    kind.version = unusedZero ? Version::I : Version::None;
    return kind;
}

std::optional<Reading> ReadMacBinary(Bytes bytes)
{
    using Version = MacBinaryHeaderKind::Version;
    const MacBinaryHeaderKind header = ClassifyMacBinaryHeader(bytes);
    if (header.version == Version::None)
        return std::nullopt;
    const bool crcMatches = header.CrcMatches();
    const bool isII = header.version != Version::I;
    const std::size_t nameLength = U8(bytes, kNameLength);
    const std::uint64_t dataLength = U32(bytes, kDataLength), resourceLength = U32(bytes, kResourceLength);
    // A secondary header of 200 bytes takes 256, so the data fork then starts at 384.
    const std::uint64_t dataStart = kHeaderBytes + (isII ? Padded(U16(bytes, kSecondaryHeaderLength)) : 0);
    // The sums are 64-bit, so 32-bit lengths from the header cannot wrap them. A data fork of 300
    // bytes takes 384, which puts the resource fork at 512 when there is no secondary header.
    const std::uint64_t resourceStart = dataStart + Padded(dataLength);
    // Fork lengths that the file cannot hold are no MacBinary I header; a
    // II header's CRC says it is one, of a file cut short (or of which only
    // the start is at hand).
    const bool forksFit =
        dataStart + dataLength <= bytes.size() && (resourceLength == 0 || resourceStart + resourceLength <= bytes.size());
    // A header known only by its version bytes, with a wrong CRC, must therefore have forks that
    // fit.
    if (!forksFit && !crcMatches)
        return std::nullopt;

    MacFile file;
    file.path.push_back(Text(bytes, kName, nameLength));
    file.type = Text(bytes, kType, 4);
    file.creator = Text(bytes, kCreator, 4);
    // High byte 0x21 and low byte 0x40 make 0x2140.
    file.finderFlags = static_cast<std::uint16_t>(U8(bytes, kFlagsHigh) << 8 | (isII ? U8(bytes, kFlagsLow) : 0));
    file.created = U32(bytes, kCreated);
    file.modified = U32(bytes, kModified);
    file.data = ForkAt(bytes, dataStart, dataLength);
    file.resource = ForkAt(bytes, resourceStart, resourceLength);
    const char *format = header.version == Version::I    ? "MacBinary I"
                         : header.version == Version::III ? "MacBinary III"
                                                          : "MacBinary II";
    Layer layer = NewLayer(Layer::Kind::MacBinary, format, file.path.back(), bytes.size());
    layer.created = file.created;
    layer.modified = file.modified;
    // The file is moved from here, so the layer takes its name and dates beforehand.
    Reading reading = OneFileReading(std::move(layer), std::move(file));
    if (!forksFit)
        reading.warnings.push_back("it is cut short: " + std::to_string(bytes.size()) + " bytes hold less than its forks");
    return reading;
}

// Returns the header alone; WrappedPicture appends the data fork's pieces after it.
std::vector<std::uint8_t> MacBinaryHeader(const MacFile &file)
{
    MacFileInfo info;
    // Only the last path component is kept, cut to 63 bytes.
    info.name = file.path.empty() ? std::string() : file.path.back().substr(0, kMostNameBytes);
    for (std::size_t k = 0; k < 4; ++k) {
        // Short codes are filled out with spaces, so "AB" becomes "AB" and two spaces.
        info.type[k] = k < file.type.size() ? static_cast<unsigned char>(file.type[k]) : ' ';
        info.creator[k] = k < file.creator.size() ? static_cast<unsigned char>(file.creator[k]) : ' ';
    }
    info.finderFlags = file.finderFlags;
    info.created = file.created;
    info.modified = file.modified;
    // The leading :: selects the global function, not this one of the same name.
    const auto header = ::MacBinaryHeader(info, static_cast<std::uint32_t>(file.data.size), MacWrapper::MacBinaryII,
                                          static_cast<std::uint32_t>(file.resource.size));
    return {header.begin(), header.end()};
}

}   // namespace containers
