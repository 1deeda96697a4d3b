// The sink that writes MacPaint files.
//
// What the wrapper says of the file is taken, field by field, from the first
// place that has it: the picture's own MacBinary header (a MacPaint file
// being rewrapped), what the input's container says, and only then what this
// run knows (the output's name, the input file's date).  The picture's bits
// are written as they were read, never dithered again.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "escape.h"
#include "macroman.h"
#include "sink.h"

namespace {

constexpr int kMacCreatorOffset = 69;
constexpr int kMacCreatedOffset = 91;
constexpr int kMacModifiedOffset = 95;
constexpr std::uint32_t kSecondsFrom1904To1970 = 2082844800;

std::uint32_t BigEndian32(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

bool AllZero(const unsigned char *bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

// The time now, by the clock std::chrono reads: the C library's time() is
// an indirect function, which every start of the program would resolve,
// as it binds its symbols at load.
std::int64_t UnixSecondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A time of the file system as the Mac keeps it: local time, seconds since 1904.
std::uint32_t MacTime(std::int64_t unixSeconds)
{
    const std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&when, &local))
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(unixSeconds + kSecondsFrom1904To1970, 0, UINT32_MAX));
    return MacSecondsFromLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec);
}

// The name the output file goes by, without its folder and extension; the
// input's when the output is standard output.
std::string NameOfOutput(const Entry &entry, const Delivery &delivery)
{
    std::string path = delivery.OutputPath();
    if (path == "-")
        path = entry.path == "-" ? std::string() : entry.path;
    return std::filesystem::path(path).stem().string();
}

}   // namespace

void MacPaintSink::Write(const Entry &entry, Picture &picture, Delivery &delivery) const
{
    if (!Readable(picture, delivery))
        return;
    const unsigned char *fileHeader = picture.header.data();
    MacFileInfo info;

    // The name: the picture's Mac name, up to a zero byte, where its length
    // is one a MacBinary header can have.
    const std::size_t length = fileHeader[kMacNameLengthOffset];
    const unsigned char *name = fileHeader + kMacNameOffset;
    const std::size_t shown = std::find(name, name + std::min<std::size_t>(length, kMacNameMostBytes), 0) - name;
    if (length >= 1 && length <= kMacNameMostBytes && shown > 0) {
        info.name = MacNameFromMacRoman(name, shown);
    } else {
        const std::string utf8 = entry.container && !entry.container->name.empty() ? entry.container->name
                                                                                    : NameOfOutput(entry, delivery);
        int replaced = 0;
        info.name = MacNameFromUtf8(utf8, &replaced);
        if (replaced > 0)
            delivery.Warn("Mac name \"" + Printable(utf8) + "\" written as \"" +
                          Printable(MacRomanToUtf8(reinterpret_cast<const unsigned char *>(info.name.data()),
                                                   info.name.size())) +
                          "\": " + std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                          " that Mac Roman lacks, or ':', replaced by '_'");
    }

    if (!AllZero(fileHeader + kMacCreatorOffset, 4))
        std::copy_n(fileHeader + kMacCreatorOffset, 4, info.creator.begin());
    else if (entry.container && !AllZero(entry.container->creator.data(), 4))
        info.creator = entry.container->creator;

    // The dates: the picture's, the container's, the input file's, or now.
    const std::uint32_t fallback = MacTime(entry.modifiedTime ? *entry.modifiedTime : UnixSecondsNow());
    info.created = BigEndian32(fileHeader + kMacCreatedOffset);
    info.modified = BigEndian32(fileHeader + kMacModifiedOffset);
    if (info.created == 0)
        info.created = entry.container && entry.container->created ? *entry.container->created : fallback;
    if (info.modified == 0)
        info.modified = entry.container && entry.container->modified ? *entry.container->modified : fallback;

    // The patterns: those asked for, else the picture's own when it has any.
    const unsigned char *patterns = patterns_ ? patterns_->data() : nullptr;
    if (!patterns && !AllZero(fileHeader + kMacPatternsOffset, kMacPatternCount * kMacPatternBytes))
        patterns = fileHeader + kMacPatternsOffset;

    delivery.Write(MacPaintFile(picture.image.bits.data(), patterns, info, wrapper_));
}
