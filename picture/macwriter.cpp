// Writing MacPaint documents and their MacBinary wrappers.
//
// Packing: each line on its own, never a packet across a line end, and the
// fewest bytes PackBits allows (a shortest-path choice over the line's 72
// positions), so that no other packer's file of the same picture is smaller.
// The headers hold only what is known: fields for window positions, Finder
// flags, comments and a resource fork stay zero.
#include "macwriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "macroman.h"

static_assert(kMacLineBytes <= 128, "a whole line must fit one literal and one run");

namespace {

constexpr int kMacVersionWithPatterns = 2;
constexpr int kMacBinaryIIVersion = 129;    // bytes 122 (written by) and 123 (needed to read)
constexpr int kMacBinaryIIIVersion = 130;
constexpr int kFinderFlagsHighOffset = 73;
constexpr int kDataForkLengthOffset = 83;
constexpr int kResourceForkLengthOffset = 87;
constexpr int kCreatedOffset = 91;
constexpr int kModifiedOffset = 95;
constexpr int kFinderFlagsLowOffset = 101;   // MacBinary II's addition
constexpr int kSignatureOffset = 102;       // "mBIN" in MacBinary III
constexpr int kWrittenByOffset = 122;
constexpr int kNeededOffset = 123;

void PutBigEndian32(unsigned char *at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

}   // namespace

std::size_t PackMacLine(const unsigned char *line, unsigned char *out)
{
    // cost[i]: the fewest bytes that pack line[i..72).  From i, a run is only
    // ever worth taking whole (a shorter one leaves equal bytes for a later
    // packet to pay for), and a literal may end anywhere, so the best literal
    // comes from the least (j + cost[j]) past i.
    int cost[kMacLineBytes + 1];
    int take[kMacLineBytes];    // bytes the best packet from i covers
    bool run[kMacLineBytes];
    cost[kMacLineBytes] = 0;
    int bestEnd = kMacLineBytes;   // j > i with the least j + cost[j]
    int runEnd = kMacLineBytes;    // where the run of bytes equal to line[i] ends
    for (int i = kMacLineBytes - 1; i >= 0; --i) {
        if (i + 1 < kMacLineBytes && line[i + 1] != line[i])
            runEnd = i + 1;
        if (i + 1 < kMacLineBytes && i + 1 + cost[i + 1] <= bestEnd + cost[bestEnd])
            bestEnd = i + 1;
        cost[i] = 1 + bestEnd - i + cost[bestEnd];
        take[i] = bestEnd - i;
        run[i] = false;
        if (runEnd - i >= 2 && 2 + cost[runEnd] <= cost[i]) {
            cost[i] = 2 + cost[runEnd];
            take[i] = runEnd - i;
            run[i] = true;
        }
    }

    std::size_t written = 0;
    for (int i = 0; i < kMacLineBytes; i += take[i]) {
        if (run[i]) {
            out[written++] = static_cast<unsigned char>(257 - take[i]);
            out[written++] = line[i];
        } else {
            out[written++] = static_cast<unsigned char>(take[i] - 1);
            std::memcpy(out + written, line + i, static_cast<std::size_t>(take[i]));
            written += static_cast<std::size_t>(take[i]);
        }
    }
    return written;
}

std::vector<unsigned char> PackMacPicture(const unsigned char *topDownBits)
{
    std::vector<unsigned char> packed(static_cast<std::size_t>(kMacPictureHeight) * kMacPackedLineMostBytes);
    std::size_t used = 0;
    for (int line = 0; line < kMacPictureHeight; ++line)
        used += PackMacLine(topDownBits + line * kMacLineBytes, packed.data() + used);
    packed.resize(used);
    return packed;
}

std::array<unsigned char, kMacPaintHeaderBytes> MacPaintHeader(const unsigned char *patterns)
{
    std::array<unsigned char, kMacPaintHeaderBytes> document{};
    if (patterns) {
        PutBigEndian32(document.data(), kMacVersionWithPatterns);
        std::memcpy(document.data() + kMacVersionBytes, patterns, kMacPatternCount * kMacPatternBytes);
    }
    return document;
}

namespace {

// The CRC of each byte value, a byte at a time instead of a bit: BinHex runs
// it over whole forks.
constexpr std::array<std::uint16_t, 256> CrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        table[value] = crc;
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = CrcTable();

}   // namespace

std::uint16_t MacBinaryCrc(const unsigned char *bytes, std::size_t count)
{
    std::uint16_t crc = 0;
    for (std::size_t k = 0; k < count; ++k)
        crc = static_cast<std::uint16_t>(crc << 8 ^ kCrcTable[(crc >> 8 ^ bytes[k]) & 0xFF]);
    return crc;
}

std::array<unsigned char, kMacBinaryHeaderBytes> MacBinaryHeader(const MacFileInfo &info,
                                                                 std::uint32_t dataForkBytes,
                                                                 MacWrapper wrapper,
                                                                 std::uint32_t resourceForkBytes)
{
    std::array<unsigned char, kMacBinaryHeaderBytes> head{};
    const std::size_t nameBytes = std::min<std::size_t>(info.name.size(), kMacNameMostBytes);
    head[kMacNameLengthOffset] = static_cast<unsigned char>(nameBytes);
    std::memcpy(head.data() + kMacNameOffset, info.name.data(), nameBytes);
    std::memcpy(head.data() + kMacFileTypeOffset, info.type.data(), 4);
    std::memcpy(head.data() + kMacFileTypeOffset + 4, info.creator.data(), 4);
    head[kFinderFlagsHighOffset] = static_cast<unsigned char>(info.finderFlags >> 8);
    head[kFinderFlagsLowOffset] = static_cast<unsigned char>(info.finderFlags);
    PutBigEndian32(head.data() + kDataForkLengthOffset, dataForkBytes);
    PutBigEndian32(head.data() + kResourceForkLengthOffset, resourceForkBytes);
    PutBigEndian32(head.data() + kCreatedOffset, info.created);
    PutBigEndian32(head.data() + kModifiedOffset, info.modified);
    if (wrapper == MacWrapper::MacBinaryIII) {
        std::memcpy(head.data() + kSignatureOffset, "mBIN", 4);
        head[kWrittenByOffset] = kMacBinaryIIIVersion;
    } else {
        head[kWrittenByOffset] = kMacBinaryIIVersion;
    }
    head[kNeededOffset] = kMacBinaryIIVersion;
    const std::uint16_t crc = MacBinaryCrc(head.data(), kMacBinaryCrcOffset);
    head[kMacBinaryCrcOffset] = static_cast<unsigned char>(crc >> 8);
    head[kMacBinaryCrcOffset + 1] = static_cast<unsigned char>(crc);
    return head;
}

std::vector<unsigned char> MacPaintFile(const unsigned char *topDownBits, const unsigned char *patterns,
                                        const MacFileInfo &info, MacWrapper wrapper)
{
    const std::vector<unsigned char> packed = PackMacPicture(topDownBits);
    const std::size_t forkBytes = kMacPaintHeaderBytes + packed.size();
    std::vector<unsigned char> file;
    if (wrapper != MacWrapper::None) {
        const std::size_t padded = (forkBytes + kMacBinaryBlockBytes - 1) / kMacBinaryBlockBytes * kMacBinaryBlockBytes;
        file.reserve(kMacBinaryHeaderBytes + padded);
        const auto head = MacBinaryHeader(info, static_cast<std::uint32_t>(forkBytes), wrapper);
        file.insert(file.end(), head.begin(), head.end());
    }
    const auto document = MacPaintHeader(patterns);
    file.insert(file.end(), document.begin(), document.end());
    file.insert(file.end(), packed.begin(), packed.end());
    if (wrapper != MacWrapper::None)
        file.resize((file.size() + kMacBinaryBlockBytes - 1) / kMacBinaryBlockBytes * kMacBinaryBlockBytes, 0);
    return file;
}

namespace {

std::string MendedName(std::string name)
{
    std::replace(name.begin(), name.end(), ':', '_');
    if (name.size() > kMacNameMostBytes)
        name.resize(kMacNameMostBytes);
    if (name.empty())
        name = "Untitled";
    return name;
}

}   // namespace

std::string MacNameFromUtf8(std::string_view utf8, int *replaced)
{
    int count = 0;
    std::string name = Utf8ToMacRoman(utf8, '_', &count);
    count += static_cast<int>(std::count(name.begin(), name.end(), ':'));
    if (replaced)
        *replaced = count;
    return MendedName(std::move(name));
}

std::string MacNameFromMacRoman(const unsigned char *bytes, std::size_t count)
{
    return MendedName(std::string(reinterpret_cast<const char *>(bytes), count));
}

std::uint32_t MacSecondsFromLocal(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
    const auto daysFromCivil = [](long y, long m, long d) {
        y -= m <= 2;
        const long era = (y >= 0 ? y : y - 399) / 400;
        const long yearOfEra = y - era * 400;
        const long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra - 719468;
    };
    const long long days = daysFromCivil(year, month, day) - daysFromCivil(1904, 1, 1);
    const long long seconds = days * 86400 + hour * 3600LL + minute * 60LL + second;
    if (seconds < 0)
        return 0;
    return static_cast<std::uint32_t>(std::min<long long>(seconds, std::numeric_limits<std::uint32_t>::max()));
}
