#include "container.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <map>

#include "containers.h"
#include "escape.h"
#include "lenient.h"
#include "macroman.h"

namespace {

std::string Utf8(std::string_view macRoman)
{
    return MacRomanToUtf8(reinterpret_cast<const unsigned char *>(macRoman.data()), macRoman.size());
}

// Appends a Mac name to a path as messages and listings show it, after a
// '/' where the path holds something already: a '/' in it shown as ':',
// then Printable(Utf8(name)).  Straight for printable ASCII, as most names
// are.
void AppendShownName(std::string_view name, std::string &shown)
{
    if (!shown.empty())
        shown += '/';
    bool plain = true, slashed = false;
    for (const char c : name) {
        plain &= c >= 0x20 && c < 0x7F;
        slashed |= c == '/';
    }
    if (!plain || slashed) {
        std::string own(name);
        std::replace(own.begin(), own.end(), '/', ':');
        shown += plain ? own : Printable(Utf8(own));
        return;
    }
    shown += name;
}

// How messages and listings show a Mac path, the folders' names then the
// file's: Printable(Utf8(SlashPath(path))), into shown (and returned).
const std::string &ShownPath(std::span<const std::string> folders, std::string_view name, std::string &shown)
{
    shown.clear();
    for (const std::string &folder : folders)
        AppendShownName(folder, shown);
    AppendShownName(name, shown);
    return shown;
}

const std::string &ShownPath(const std::vector<std::string> &path, std::string &shown)
{
    return ShownPath(std::span(path).first(path.size() - 1), path.back(), shown);
}

std::array<unsigned char, 4> Code(std::string_view four)
{
    std::array<unsigned char, 4> code{' ', ' ', ' ', ' '};
    std::memcpy(code.data(), four.data(), std::min<std::size_t>(4, four.size()));
    return code;
}

// A type that says nothing: none, zeros, blanks or "????".
bool Untyped(const std::string &type)
{
    return type.empty() || type == std::string(4, '\0') || type == "    " || type == "????";
}

// One name of a Mac path as a Linux file name: no '/' (shown as ':', as
// listings show it), no leading '.', control characters escaped as messages
// escape them, never empty.
std::string SafeName(const std::string &macName)
{
    std::string name = Printable(Utf8(macName));
    for (char &c : name)
        if (c == '/')
            c = ':';
    if (name.empty())
        name = "_";
    if (name.front() == '.')
        name.insert(0, "_");
    return name;
}

std::optional<std::uint32_t> Date(std::uint32_t seconds)
{
    return seconds == 0 ? std::nullopt : std::optional<std::uint32_t>(seconds);
}

// The entry's bytes: a file typed "PNTG" with a MacBinary header put in
// front (the container's word for its type, as a wrapped file carries it),
// anything else as its data fork; at most kMostBytesRead.
std::vector<unsigned char> EntryBytes(const containers::MacFile &file)
{
    std::vector<unsigned char> bytes;
    if (file.type == "PNTG")
        bytes = containers::MacBinaryHeader(file);
    for (containers::Bytes piece : file.data.pieces) {
        const std::size_t room = kMostBytesRead - std::min(kMostBytesRead, bytes.size());
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<long>(std::min(room, piece.size())));
    }
    return bytes;
}

Entry::Image::Layer LayerOf(const containers::Layer &layer)
{
    Entry::Image::Layer out;
    out.format = layer.format;
    out.name = Utf8(layer.name);
    out.size = layer.size;
    out.fileCount = layer.fileCount;
    out.folderCount = layer.folderCount;
    out.freeBytes = layer.freeBytes;
    out.created = Date(layer.created);
    out.modified = Date(layer.modified);
    return out;
}

}   // namespace

bool IsContainer(std::span<const unsigned char> bytes) { return containers::LooksLikeContainer(bytes); }

namespace {

// Fills entry, the same one for each file (its strings keep their room: a
// listing of thousands allocates nothing for each), for file of the image
// at path, called name in messages.
void FillEntry(Entry &entry, const containers::MacFile &file, bool picture, const std::string &path,
               const std::string &name, const SourceOptions &options, std::string &shown)
{
    ShownPath(file.path, shown);
    entry.path.assign(path).append("//").append(shown);
    entry.name.assign(name).append("//").append(shown);
    // A listing needs neither the bytes nor an output's name.
    if (!options.everyFile) {
        entry.bytes = EntryBytes(file);
        entry.size = entry.bytes.size();
    }
    entry.more = nullptr;
    entry.modifiedTime.reset();
    if (!entry.container)
        entry.container = Entry::MacFields{};
    Entry::MacFields &fields = *entry.container;
    const std::string &own = file.path.back();
    if (std::all_of(own.begin(), own.end(), [](char c) { return c >= 0 && c < 0x7F; }))
        fields.name = own;   // ASCII is the same in UTF-8
    else
        fields.name = Utf8(own);
    fields.type = Code(file.type);
    fields.creator = Code(file.creator);
    fields.created = Date(file.created);
    fields.modified = Date(file.modified);
    fields.path = shown;
    fields.dataFork = file.data.size;
    fields.resourceFork = file.resource.size;
    fields.layers.clear();
    for (const containers::Layer &layer : file.layers)
        fields.layers.push_back(layer.format);
    fields.problem = file.problem;
    fields.picture = picture;

    // Folders kept, names made safe (Outputs numbers the names that clash).
    if (!options.everyFile) {
        std::filesystem::path relative;
        for (std::size_t k = 0; k + 1 < file.path.size(); ++k)
            relative /= SafeName(file.path[k]);
        entry.outputName = (relative / SafeName(file.path.back())).string();
    }
}

// The listing of a plain volume, where bytes are one: the image's one
// entry, whose eachFile reads the files a file at a time (none of them
// held).  False when the volume is none, or not plain.
bool ListPlainVolume(const std::string &path, const std::string &name, std::span<const unsigned char> bytes,
                     const std::function<void(Entry &)> &take)
{
    const std::unique_ptr<containers::PlainVolume> volume = containers::PlainVolume::Open(bytes);
    if (!volume)
        return false;
    auto image = std::make_shared<Entry::Image>();
    image->path = path;
    image->layers.push_back(LayerOf(volume->VolumeLayer()));
    image->files = volume->FileCount();
    image->pictures = volume->PictureCount();
    Entry entry;
    entry.path = path;
    entry.name = name;
    entry.image = std::move(image);
    entry.firstOfImage = true;
    entry.eachFile = [&](const std::function<void(const Entry::MacFields &)> &visit) {
        Entry::MacFields fields;
        // The files of a folder come together: its path is made once.
        std::optional<std::uint32_t> folder;
        std::string folderPath;
        volume->ForEachFile([&](const containers::ListedFile &file) {
            if (folder != file.folderId) {
                folder = file.folderId;
                folderPath.clear();
                for (const std::string &folderName : file.folders)
                    AppendShownName(folderName, folderPath);
            }
            fields.path.assign(folderPath);
            AppendShownName(file.name, fields.path);
            fields.type = Code(file.type);
            fields.creator = Code(file.creator);
            fields.created = Date(file.created);
            fields.modified = Date(file.modified);
            fields.dataFork = file.dataSize;
            fields.resourceFork = file.resourceSize;
            fields.picture = file.type == "PNTG";
            visit(fields);
        });
    };
    take(entry);
    return true;
}

}   // namespace

std::optional<std::string> ForEachContainerEntry(const std::string &path, const std::string &name,
                                                 std::span<const unsigned char> bytes, const std::string &selection,
                                                 const SourceOptions &options,
                                                 const std::function<void(Entry &)> &take, bool &recognised)
{
    // Where only the files' fields are wanted (and every file, untyped
    // ones being no pictures), a volume is read a file at a time.
    if (options.everyFile && selection.empty() && !options.lenient && options.volumes &&
        ListPlainVolume(path, name, bytes, take)) {
        recognised = true;
        return std::nullopt;
    }
    const containers::Reading reading = containers::ReadContainer(bytes);
    recognised = reading.Recognised();
    if (!recognised)
        return std::nullopt;
    if (!options.volumes)
        for (const containers::Layer &layer : reading.layers)
            if (layer.kind != containers::Layer::Kind::MacBinary && layer.kind != containers::Layer::Kind::BinHex &&
                layer.kind != containers::Layer::Kind::AppleSingle)
                return "Invalid File: a disk image (" + layer.format + ") is no picture";
    if (!reading.refusal.empty())
        return "not read: " + reading.layers.back().format + ": " + reading.refusal;
    auto image = std::make_shared<Entry::Image>();
    image->path = path;
    for (const containers::Layer &layer : reading.layers)
        image->layers.push_back(LayerOf(layer));
    for (const std::string &warning : reading.warnings)
        image->warnings.push_back(reading.layers.back().format + ": " + warning);

    // Which files are handed on, and whether as pictures.
    struct Chosen {
        const containers::MacFile *file;
        bool picture;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(options.everyFile ? reading.files.size() : 0);
    std::string shown;
    for (const containers::MacFile &file : reading.files) {
        bool picture = file.type == "PNTG";
        if (!picture && options.lenient && Untyped(file.type) && file.problem.empty()) {
            const std::vector<std::uint8_t> head = EntryBytes(file);
            picture = DetectMacLayout(head.data(), head.size()) == MacLayout::Bare;
        }
        ++image->files;
        image->pictures += picture ? 1 : 0;
        if (!selection.empty() ? ShownPath(file.path, shown) == selection : picture || options.everyFile)
            chosen.push_back({&file, picture});
    }
    if (!selection.empty() && chosen.empty())
        return "no file " + Printable(selection) + " in it (" + reading.layers.back().format + ")";
    if (chosen.empty() && !options.everyFile)
        return "no picture in it (" + reading.layers.back().format + ", " + std::to_string(image->files) +
               (image->files == 1 ? " file)" : " files)");

    Entry entry;
    entry.image = image;
    bool first = true;
    for (const Chosen &c : chosen) {
        FillEntry(entry, *c.file, c.picture, path, name, options, shown);
        entry.firstOfImage = first;
        first = false;
        take(entry);
    }
    return std::nullopt;
}

void ApplySidecar(Entry &entry, const std::vector<unsigned char> &sidecar)
{
    const std::optional<containers::MacFile> file =
        containers::ReadAppleDoubleSidecar(containers::Bytes(sidecar.data(), sidecar.size()));
    if (!file)
        return;
    Entry::MacFields fields;
    const std::string own = std::filesystem::path(entry.path).filename().string();
    fields.name = file->path.back().empty() ? own : Utf8(file->path.back());
    fields.path = Printable(fields.name);
    fields.type = Code(file->type);
    fields.creator = Code(file->creator);
    fields.created = Date(file->created);
    fields.modified = Date(file->modified);
    fields.dataFork = entry.size.value_or(entry.bytes.size());
    fields.resourceFork = file->resource.size;
    for (const containers::Layer &layer : file->layers)
        fields.layers.push_back(layer.format + " sidecar");
    fields.picture = file->type == "PNTG";
    entry.container = fields;
    // A data fork typed "PNTG" is a MacPaint document as a wrapped one is.
    if (fields.picture && DetectMacLayout(entry.bytes.data(), entry.bytes.size()) != MacLayout::Wrapped) {
        containers::MacFile wrapped = *file;
        wrapped.path.back() = file->path.back().empty() ? own.substr(0, 63) : file->path.back();
        wrapped.data.size = fields.dataFork;
        std::vector<unsigned char> bytes = containers::MacBinaryHeader(wrapped);
        bytes.insert(bytes.end(), entry.bytes.begin(),
                     entry.bytes.begin() + static_cast<long>(std::min(entry.bytes.size(), kMostBytesRead - bytes.size())));
        entry.bytes = std::move(bytes);
        if (entry.size)
            *entry.size += kMacBinaryHeaderBytes;
    }
}
