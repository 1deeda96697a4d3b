/*
 * Describes one input file for a person or a program: its wrapper, MacBinary fields and dates, how
 * the strict and the lenient reading take its picture, and whether Mac tools would accept it.
 * InfoSink::Write picks the text or the JSON form; both first call Describe, which gathers the
 * facts into a Description, so the two forms cannot disagree on them. Describe relies on
 * DetectWrapper for the kind of header, and reads header fields by offset when there is a
 * MacBinary one. The date formatter keeps its last result per thread, and DescribeEntry writes an
 * image's layers ahead of its first file.
 */
#include "info.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "containers.h"
#include "escape.h"
#include "lenient.h"
#include "macroman.h"
#include "macwriter.h"
#include "sink.h"

namespace {

// Offsets in the MacBinary header of the fields looked at.
constexpr int kMacCreatorOffset = 69;
constexpr int kMacDataForkOffset = 83;
constexpr int kMacResourceForkOffset = 87;
constexpr int kMacCreatedOffset = 91;
constexpr int kMacModifiedOffset = 95;

std::uint32_t BigEndian32(const unsigned char *bytes)
{
    // Each of the first three bytes is widened before its shift: as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit. The bytes 00 00 02 80 give 2 * 256 + 128 =
    // 640.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::string Hex16(std::uint16_t value)
{
    // The text is always six characters, as in 0x00FF, so with its terminator it takes seven of
    // the eight.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Everything --info says, in one place for both forms.
struct Description {
    std::string file;
    WrapperFound wrapper;
    struct MacBinaryFields {
        std::string name, type, creator;
        bool nameIsUtf16 = false;   // the field holds UTF-16 text, not a Mac name
        std::optional<std::string> created, modified;   // none when not set (zero)
        std::uint32_t dataFork = 0, resourceFork = 0;
        // Counted without padding: a 1128-byte file whose header claims a data fork of 2000 has
        // 1000 here. Stays empty when the file's size is unknown or the fork fits, though
        // ToolsRefusal may still object to missing padding.
        std::optional<std::uint64_t> dataForkFollows;   // bytes after the header, where fewer than dataFork
    };
    std::optional<std::uint64_t> size;   // of the file, where known
    std::optional<MacBinaryFields> macBinary;
    std::optional<std::uint32_t> version;
    bool strictDecodes = false;
    std::string strictReason;   // why not
    // Independent of strictDecodes. When true, repairs may be filled and lenientReason stays
    // empty; when false, it is the other way round.
    bool lenientDecodes = false;
    std::string lenientReason;
    std::vector<std::string> repairs;
    int width = 0, height = 0;   // of the picture the lenient reading made
    std::string toolsRefusal;   // why a Mac or an HFS tool would not take the file as it is; empty if it would
};

// What a Mac, and hfsutils' hcopy -m, need of a MacBinary file before they
// take it: a II or III header whose CRC matches, and forks that lie within
// the file, padded to whole 128-byte blocks as the format has them.
// (Whether MacPaint opens it is for the picture's lines to say.)
std::string ToolsRefusal(const Entry &entry, const WrapperFound &wrapper)
{
    // The tests run from the wrapper's kind to its CRC to its forks, and the first that fails
    // gives the reason. The fork lengths are therefore looked at only once the CRC has vouched for
    // the header that holds them.
    const std::vector<unsigned char> &data = entry.bytes;
    switch (wrapper.kind) {
    case WrapperKind::Unknown:
        return "no MacBinary header";
    case WrapperKind::Bare:
        return "a bare document: no MacBinary header to carry its name, type and creator";
    case WrapperKind::MacBinaryI:
        return "a MacBinary I header, which has no CRC";
    case WrapperKind::MacBinaryII:
    case WrapperKind::MacBinaryIII:
        break;
    }
    if (wrapper.storedCrc != wrapper.computedCrc)
        return "the header CRC does not match";
    // The file's known size is preferred; the count of bytes held stands in when there is none.
    const std::uint64_t size = entry.size.value_or(data.size());
    // Held in 64 bits because rounding up can pass the 32-bit range: a length of 4294967295 pads
    // to 4294967296, which would wrap to 0 and seem to fit.
    const std::uint64_t dataFork = BigEndian32(data.data() + kMacDataForkOffset);
    const std::uint64_t resourceFork = BigEndian32(data.data() + kMacResourceForkOffset);
    // Forks are read in whole 128-byte blocks: the padding must be there too.
    const auto padded = [](std::uint64_t bytes) {
        // Rounds up to a whole block: 0 stays 0, 128 stays 128, and 129 becomes (129 + 127) / 128
        // * 128 = 256.
        return (bytes + kMacBinaryBlockBytes - 1) / kMacBinaryBlockBytes * kMacBinaryBlockBytes;
    };
    // A data fork of 1000 bytes pads to 1024, so the file must have at least 128 + 1024 = 1152
    // bytes; one that ends right after the fork, at 1128, is refused.
    if (kMacBinaryHeaderBytes + padded(dataFork) > size)
        return "its data fork (" + std::to_string(dataFork) + " bytes, padded to " + std::to_string(padded(dataFork)) +
               ") runs past the end of the file (" + std::to_string(size) + " bytes)";
    // The data fork is known to fit by now, so a failure here can be put down to the resource
    // fork. An empty resource fork adds nothing and passes.
    if (kMacBinaryHeaderBytes + padded(dataFork) + padded(resourceFork) > size)
        return "its resource fork (" + std::to_string(resourceFork) + " bytes, padded to " +
               std::to_string(padded(resourceFork)) + ") runs past the end of the file (" + std::to_string(size) +
               " bytes)";
    return {};
}

// A date of the header, unless it was never set.
std::optional<std::string> DateField(const unsigned char *bytes)
{
    // Zero stands for "not set", so midnight of 1904-01-01 itself cannot be told from a missing
    // date.
    const std::uint32_t seconds = BigEndian32(bytes);
    return seconds == 0 ? std::nullopt : std::optional<std::string>(MacDateToIso8601(seconds));
}

std::string WithoutPrefix(std::string reason)
{
    // The reason is shown after words such as "does not decode:", where this prefix would be
    // noise. A reason without it comes back unchanged, an empty one included; the argument is a
    // copy, so the Picture keeps its own text.
    constexpr std::string_view kPrefix = "Invalid File: ";
    if (reason.starts_with(kPrefix))
        reason.erase(0, kPrefix.size());
    return reason;
}

Description Describe(const Entry &entry, const Picture &lenient)
{
    Description d;
    d.file = entry.path;
    d.size = entry.size;
    const std::vector<unsigned char> &data = entry.bytes;
    d.wrapper = DetectWrapper(data.data(), data.size());
    if (d.wrapper.HasMacBinaryHeader()) {
        const unsigned char *h = data.data();
        Description::MacBinaryFields fields;
        // The UTF-16 reading is tried first, and the field is read as a Mac name only when that
        // finds nothing. nameIsUtf16 records which one won, for both output forms to mention.
        const std::optional<std::string> utf16 = Utf16FileName(h);
        fields.name = utf16 ? *utf16 : MacFileName(h);
        fields.nameIsUtf16 = utf16.has_value();
        fields.type = MacRomanToUtf8(h + kMacFileTypeOffset, kMacFileTypeBytes);
        fields.creator = MacRomanToUtf8(h + kMacCreatorOffset, 4);
        fields.dataFork = BigEndian32(h + kMacDataForkOffset);
        fields.resourceFork = BigEndian32(h + kMacResourceForkOffset);
        fields.created = DateField(h + kMacCreatedOffset);
        fields.modified = DateField(h + kMacModifiedOffset);
        // The data fork follows the 128-byte header.
        if (entry.size && *entry.size - kMacBinaryHeaderBytes < fields.dataFork)
            fields.dataForkFollows = *entry.size - kMacBinaryHeaderBytes;
        d.macBinary = fields;
    }
    // The version where the picture's reading finds the MacPaint header.
    const MacLayout layout = DetectMacLayout(data.data(), data.size());
    // The version comes right after the 128-byte header in a wrapped file and at the very start
    // otherwise. This is the length the input itself must have for the version to be real.
    const std::size_t versionEnd =
        layout == MacLayout::Wrapped ? kMacBinaryHeaderBytes + kMacVersionBytes : kMacVersionBytes;
    // The length test is on the input's bytes, but the value is read from the picture's header,
    // where the version has the same offset for both layouts. A file too short to hold it gets no
    // version at all.
    if (layout != MacLayout::Unknown && data.size() >= versionEnd)
        d.version = BigEndian32(lenient.header.data() + kMacBinaryHeaderBytes);

    // The one Picture carries both verdicts: viewerRefusal is the strict reading's, empty when it
    // accepts the file, while Read() and refusal belong to the lenient one.
    d.strictDecodes = lenient.viewerRefusal.empty();
    d.strictReason = WithoutPrefix(lenient.viewerRefusal);
    d.lenientDecodes = lenient.Read();
    d.width = lenient.image.width;
    d.height = lenient.image.height;
    if (d.lenientDecodes)
        d.repairs = lenient.repairs;
    else
        d.lenientReason = WithoutPrefix(lenient.refusal);
    d.toolsRefusal = ToolsRefusal(entry, d.wrapper);
    return d;
}

}   // namespace

WrapperFound DetectWrapper(const unsigned char *data, std::size_t size)
{
    using Version = containers::MacBinaryHeaderKind::Version;
    WrapperFound found;
    // An empty input is passed as a null pointer with size 0, whatever data points to.
    const containers::MacBinaryHeaderKind classified =
        containers::ClassifyMacBinaryHeader(containers::Bytes(size > 0 ? data : nullptr, size));
    // Both CRCs are copied for every version, so callers must ask HasCrc() before they give them a
    // meaning.
    found.storedCrc = classified.storedCrc;
    found.computedCrc = classified.computedCrc;
    switch (classified.version) {
    case Version::I: found.kind = WrapperKind::MacBinaryI; break;
    case Version::II: found.kind = WrapperKind::MacBinaryII; break;
    case Version::III: found.kind = WrapperKind::MacBinaryIII; break;
    case Version::None:
        // Reached only without a MacBinary header. A layout that DetectMacLayout calls Wrapped
        // ends up as Unknown here, since no header was classified to go with it.
        found.kind = DetectMacLayout(data, size) == MacLayout::Bare ? WrapperKind::Bare : WrapperKind::Unknown;
        break;
    }
    return found;
}

const char *WrapperKey(WrapperKind kind)
{
    // There is no default label, so a compiler that checks switches can point here when a
    // WrapperKind is added. Unknown leaves the switch for the return below.
    switch (kind) {
    case WrapperKind::MacBinaryI: return "macbinary1";
    case WrapperKind::MacBinaryII: return "macbinary2";
    case WrapperKind::MacBinaryIII: return "macbinary3";
    case WrapperKind::Bare: return "none";
    case WrapperKind::Unknown: break;
    }
    return "unknown";
}

const char *WrapperName(WrapperKind kind)
{
    switch (kind) {
    case WrapperKind::MacBinaryI: return "MacBinary I";
    case WrapperKind::MacBinaryII: return "MacBinary II";
    case WrapperKind::MacBinaryIII: return "MacBinary III";
    case WrapperKind::Bare: return "none: a bare MacPaint document";
    case WrapperKind::Unknown: break;
    }
    return "unknown";
}

void FormatMacDate(std::uint32_t seconds, char *out)
{
    using namespace std::chrono;
    constexpr std::uint32_t kSecondsADay = 24 * 60 * 60;
    // The files of one image mostly share their days: the calendar is
    // worked out once for each day met in a row.
    thread_local std::uint32_t lastDay = ~std::uint32_t{0}, lastSeconds = 0;
    // Neither array has a terminator: dayText holds the 11 characters of "1987-03-04T" and
    // lastText a whole 19-character date. Being thread_local, they need no lock.
    thread_local char dayText[11], lastText[kMacDateBytes];
    // The test of lastDay matters for a first call with 0 seconds: lastSeconds starts at 0 too,
    // and lastText would be copied before anything was put in it. All ones can mark "no day yet"
    // because 32 bits of seconds reach no further than day 49710.
    if (seconds == lastSeconds && lastDay != ~std::uint32_t{0}) {
        std::memcpy(out, lastText, kMacDateBytes);
        return;
    }
    // For 2624677567 seconds, day is 30378 and rest is 18367, which come out as 1987-03-04 and
    // 05:06:07.
    const std::uint32_t day = seconds / kSecondsADay, rest = seconds % kSecondsADay;
    if (day != lastDay) {
        constexpr sys_days kMacEpoch = year{1904} / January / 1;
        // Plain calendar arithmetic with no time zone applied, as the seconds already count local
        // time.
        const year_month_day date{kMacEpoch + days{day}};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
        // Copies 11 characters and leaves out the terminator snprintf added. The year always has
        // four digits, since the range ends in 2040.
        std::memcpy(dayText, text, sizeof dayText);
        lastDay = day;
    }
    std::memcpy(out, dayText, sizeof dayText);
    // With rest at 18367 these are 5, 6 and 7.
    const std::uint32_t fields[3] = {rest / 3600, rest / 60 % 60, rest % 60};
    for (int k = 0; k < 3; ++k) {
        // The digit pairs go to positions 11, 14 and 17 and the colons to 13 and 16. A colon after
        // the third pair would land on position 19, one past the room the caller has to give.
        out[11 + 3 * k] = static_cast<char>('0' + fields[k] / 10);
        out[12 + 3 * k] = static_cast<char>('0' + fields[k] % 10);
        if (k < 2)
            out[13 + 3 * k] = ':';
    }
    std::memcpy(lastText, out, kMacDateBytes);
    lastSeconds = seconds;
}

std::string MacDateToIso8601(std::uint32_t seconds)
{
    std::string text(kMacDateBytes, '\0');
    FormatMacDate(seconds, text.data());
    return text;
}

namespace {

// A disk image's or archive's layers, outermost first, as --info shows them.
std::string ImageLayers(const Entry::Image &image)
{
    std::string out;
    for (const Entry::Image::Layer &layer : image.layers) {
        out += "Layer: " + layer.format;
        if (!layer.name.empty())
            out += " \"" + Printable(layer.name) + "\"";
        out += ", " + std::to_string(layer.size) + " bytes";
        // A count the layer does not have is left out, not shown as 0. The free space further down
        // hangs on fileCount as well, because freeBytes is no optional and cannot say by itself
        // that it is unknown.
        if (layer.fileCount)
            out += ", " + std::to_string(*layer.fileCount) + " files";
        if (layer.folderCount)
            out += ", " + std::to_string(*layer.folderCount) + " folders";
        if (layer.fileCount)
            out += ", " + std::to_string(layer.freeBytes) + " bytes free";
        if (layer.created)
            out += ", created " + MacDateToIso8601(*layer.created);
        if (layer.modified)
            out += ", modified " + MacDateToIso8601(*layer.modified);
        out += "\n";
    }
    return out + "Pictures: " + std::to_string(image.pictures) + " of " + std::to_string(image.files) + " files\n";
}

std::string ImageLayersJson(const Entry::Image &image)
{
    // Unlike the text form, absent counts and dates are written as null, so each layer's object
    // has the same keys. Free space is not among them.
    std::string out = "[";
    for (std::size_t k = 0; k < image.layers.size(); ++k) {
        const Entry::Image::Layer &layer = image.layers[k];
        auto optional = [](const std::optional<std::uint32_t> &value) {
            return value ? std::to_string(*value) : std::string("null");
        };
        auto date = [](const std::optional<std::uint32_t> &when) {
            return when ? JsonString(MacDateToIso8601(*when)) : std::string("null");
        };
        out += std::string(k ? ", " : "") + "{\"format\": " + JsonString(layer.format) + ", \"name\": " +
               JsonString(layer.name) + ", \"size\": " + std::to_string(layer.size) +
               ", \"files\": " + optional(layer.fileCount) + ", \"folders\": " + optional(layer.folderCount) +
               ", \"created\": " + date(layer.created) + ", \"modified\": " + date(layer.modified) + "}";
    }
    return out + "]";
}

}   // namespace

std::string DescribeEntry(const Entry &entry, const Picture &lenient)
{
    const Description d = Describe(entry, lenient);
    // A blank line parts a file from the one before it in the same image. The first file needs
    // none, as the image's heading ends with one.
    std::string out = entry.image && !entry.firstOfImage ? "\n" : "";
    if (entry.image && entry.firstOfImage)
        out += "Image: " + Printable(entry.image->path) + "\n" + ImageLayers(*entry.image) + "\n";
    out += "File: " + Printable(d.file) + "\n";
    // A file of a disk image carries its Mac fields in the container, not
    // in a wrapper of its own.
    if (entry.image) {
        out += "Container:";
        // The last layer is told by its address, not its format, so two layers of the same format
        // still get their slash. The file's own layers follow, each bringing its slash in front.
        // entry.container is read without a test: an entry with an image must have one.
        for (const Entry::Image::Layer &layer : entry.image->layers)
            out += " " + layer.format + (&layer == &entry.image->layers.back() ? "" : " /");
        for (const std::string &layer : entry.container->layers)
            out += " / " + layer;
        out += "\n";
    } else {
        out += std::string("Wrapper: ") + WrapperName(d.wrapper.kind) + "\n";
    }
    if (d.macBinary) {
        const Description::MacBinaryFields &m = *d.macBinary;
        out += "Name: " + Printable(m.name) + (m.nameIsUtf16 ? " (UTF-16 text, not a Mac name)\n" : "\n");
        out += "Type: \"" + Printable(m.type) + "\"\n";
        out += "Creator: \"" + Printable(m.creator) + "\"\n";
        out += "Data fork: " + std::to_string(m.dataFork) + " bytes";
        if (m.dataForkFollows)
            out += ", more than the file holds: " + std::to_string(*m.dataForkFollows) + " follow the header";
        // The newline comes first because the data fork's line was left open for the note on
        // missing bytes.
        out += "\nResource fork: " + std::to_string(m.resourceFork) + " bytes\n";
        out += "Created: " + m.created.value_or("not set") + "\n";
        out += "Modified: " + m.modified.value_or("not set") + "\n";
    }
    // Left out for a file of an image, which has a Container line in place of the Wrapper line.
    // The JSON form gives the CRC whenever the header has one.
    if (d.wrapper.HasCrc() && !entry.image) {
        out += "Header CRC: " + Hex16(d.wrapper.storedCrc);
        out += d.wrapper.storedCrc == d.wrapper.computedCrc
                   ? ", matches\n"
                   : ", does not match the header (" + Hex16(d.wrapper.computedCrc) + ")\n";
    }
    if (d.version)
        out += "MacPaint version: " + std::to_string(*d.version) + "\n";
    out += d.strictDecodes ? std::string("Picture: decodes, 576 x 720\n")
                           : "Picture: does not decode: " + d.strictReason + "\n";
    out += d.lenientDecodes ? std::string("Lenient reading: decodes, 576 x 720\n")
                            : "Lenient reading: does not decode: " + d.lenientReason + "\n";
    for (const std::string &repair : d.repairs)
        out += "Repaired: " + repair + "\n";
    out += d.toolsRefusal.empty() ? std::string("Mac and HFS tools: take it as it is\n")
                                  : "Mac and HFS tools: would not take it as it is: " + d.toolsRefusal + "\n";
    return out;
}

std::string DescribeEntryJson(const Entry &entry, const Picture &lenient)
{
    const Description d = Describe(entry, lenient);
    std::string out = "{\"file\": " + JsonString(d.file);
    if (entry.image)
        out += ", \"image\": " + JsonString(entry.image->path) + ", \"layers\": " + ImageLayersJson(*entry.image);
    // An unknown size is written as null, whereas the macbinary, macpaint_version, width and
    // height keys are dropped when there is nothing to tell. A reader of this output must allow
    // for both.
    out += ", \"size\": " + (d.size ? std::to_string(*d.size) : std::string("null"));
    out += ", \"wrapper\": " + JsonString(WrapperName(d.wrapper.kind));
    out += ", \"wrapper_kind\": " + JsonString(WrapperKey(d.wrapper.kind));
    if (d.macBinary) {
        const Description::MacBinaryFields &m = *d.macBinary;
        auto date = [](const std::optional<std::string> &when) { return when ? JsonString(*when) : "null"; };
        out += ", \"macbinary\": {\"name\": " + JsonString(m.name);
        if (m.nameIsUtf16)
            out += ", \"name_encoding\": \"utf-16le\"";
        out += ", \"type\": " + JsonString(m.type) + ", \"creator\": " + JsonString(m.creator) +
               ", \"data_fork\": " + std::to_string(m.dataFork);
        if (m.dataForkFollows)
            out += ", \"data_fork_in_file\": " + std::to_string(*m.dataForkFollows);
        out += ", \"resource_fork\": " + std::to_string(m.resourceFork) + ", \"created\": " + date(m.created) +
               ", \"modified\": " + date(m.modified);
        // The CRCs are decimal numbers here, as JSON has no hexadecimal, so a stored 0x00FF
        // appears as 255.
        if (d.wrapper.HasCrc())
            out += ", \"header_crc\": {\"stored\": " + std::to_string(d.wrapper.storedCrc) +
                   ", \"computed\": " + std::to_string(d.wrapper.computedCrc) + ", \"matches\": " +
                   (d.wrapper.storedCrc == d.wrapper.computedCrc ? "true" : "false") + "}";
        out += "}";
    }
    if (d.version)
        out += ", \"macpaint_version\": " + std::to_string(*d.version);
    if (d.lenientDecodes)
        out += ", \"width\": " + std::to_string(d.width) + ", \"height\": " + std::to_string(d.height);
    out += ", \"strict\": {\"decodes\": ";
    // Each arm closes the object opened just above, so the braces balance whichever way the
    // reading went.
    out += d.strictDecodes ? "true}" : "false, \"reason\": " + JsonString(d.strictReason) + "}";
    out += ", \"lenient\": {\"decodes\": ";
    if (d.lenientDecodes) {
        out += "true, \"repairs\": [";
        for (std::size_t k = 0; k < d.repairs.size(); ++k)
            out += (k ? ", " : "") + JsonString(d.repairs[k]);
        out += "]}";
    } else {
        out += "false, \"reason\": " + JsonString(d.lenientReason) + "}";
    }
    out += ", \"mac_tools\": {\"take_as_is\": ";
    out += d.toolsRefusal.empty() ? "true}" : "false, \"reason\": " + JsonString(d.toolsRefusal) + "}";
    return out + "}\n";
}

void InfoSink::Write(const Entry &entry, Picture &picture, Delivery &delivery) const
{
    // Printed before the verdict below, so a file that fails is still described in full.
    delivery.Print(json_ ? DescribeEntryJson(entry, picture) : DescribeEntry(entry, picture));
    // The chosen reading decides failure: a picture the viewer refuses but the lenient reading can
    // repair counts as failed without lenient_ and passes with it. The tools' refusal has no say.
    if (lenient_ ? !picture.Read() : !picture.viewerRefusal.empty())
        delivery.Fail();
}

void InfoSink::Unreadable(const std::string &path, const std::string &reason, Delivery &delivery) const
{
    // The refusal is reported in both forms; the text form prints nothing more, while JSON adds an
    // object with an "error" key in place of the usual fields.
    delivery.Refuse(reason);
    // A catalogue keeps a line for every file it was given.
    if (json_)
        delivery.Print("{\"file\": " + JsonString(path) + ", \"error\": " + JsonString(reason) + "}\n");
}
