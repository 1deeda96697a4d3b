// Sources: where the bytes of a picture come from, and what their container
// says about them.
//
// A source opens its input (Open), then hands on each entry it holds, in
// order (ForEachEntry): the entry's bytes, and whatever the container knows
// of it (its Mac name, type and creator, dates).  A plain file, a named pipe
// or standard input holds one entry and knows nothing of it; a Mac volume
// or a wrapper (BinHex, AppleDouble) knows much, and a volume holds many.
//
// To add a source: derive from Source in a file of its own in this folder,
// take every byte in Open and ForEachEntry, and nothing else: recognise the
// container by its content, never by its name, and leave the picture to the
// readings.  Have MakeSource (file.cpp) or the container that holds it make
// it.  Give it a fuzz target and a table of bad inputs.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "macpaint.h"
#include "sandbox/sandbox.h"

// The most bytes a source takes of an entry: the strict decoder's last line
// may read up to 271 bytes (71 one-byte literals, then a literal of 128)
// before it is refused, so take enough for that line to fail the way it
// fails when the viewer reads the file.  More than any reading takes.
constexpr std::size_t kMostBytesRead =
    kMacHeaderBytes + (kMacPictureHeight - 1) * 2 * kMacLineBytes + 71 * 2 + 129;

// How long a named pipe may stay silent once opened before it is taken for
// one that nothing writes into.
constexpr int kNamedPipeWaitSeconds = 5;

// How long the input of a thumbnail may take to come whole, from its
// opening, where it is not a regular file: a thumbnail service waits on the
// thumbnailer, and a pipe may trickle, or deliver a picture and stay open.
constexpr std::chrono::seconds kThumbnailInputDeadline{10};

// One picture's worth of bytes from a source.
struct Entry {
    std::string path;   // as the user gave it ("-" is standard input), for --info
    std::string name;   // as messages call it: "standard input", "disk.img: Picture 3"
    std::vector<unsigned char> bytes;   // the first kMostBytesRead bytes at most
    std::optional<std::uint64_t> size;  // the entry's whole size, where the container knows it
    // The bytes after `bytes`, for a reading that takes more than
    // kMostBytesRead (a photograph to be made a MacPaint picture): read
    // from the input as it is already open, while the entry is being taken;
    // up to count into buffer, 0 at the end, nothing on a read error.
    // Empty where `bytes` is all.
    std::function<std::optional<std::size_t>(unsigned char *buffer, std::size_t count)> more;
    // The file's own modification time (seconds since 1970), for a plain
    // file; what a written Mac file takes for its dates when its picture
    // carries none.
    std::optional<std::int64_t> modifiedTime;

    // What the container says about the entry, where it says anything (a
    // plain file says nothing: its Mac fields, if any, are in its bytes).
    struct MacFields {
        std::string name;   // UTF-8
        std::array<unsigned char, 4> type{}, creator{};
        std::optional<std::uint32_t> created, modified;   // seconds since 1904
        std::string path;   // UTF-8, its folders and name joined by '/' ('/' in a name shown as ':')
        std::uint64_t dataFork = 0, resourceFork = 0;   // lengths
        std::vector<std::string> layers;   // the wrappers unwrapped for it ("MacBinary II")
        std::string problem;               // why it cannot be read whole; empty when it can
        bool picture = false;              // typed "PNTG" (or, read leniently, a bare document)
    };
    std::optional<MacFields> container;

    // For an entry of a disk image or archive: where its output goes,
    // relative to the image's (folders and name made safe, no extension),
    // and what the image is.
    std::string outputName;
    struct Image {
        std::string path;   // the input, as the user gave it
        struct Layer {
            std::string format, name;   // name in UTF-8
            std::uint64_t size = 0;
            std::optional<std::uint32_t> fileCount, folderCount;
            std::uint64_t freeBytes = 0;
            std::optional<std::uint32_t> created, modified;
        };
        std::vector<Layer> layers;        // outermost first
        std::vector<std::string> warnings;
        std::size_t files = 0, pictures = 0;
    };
    std::shared_ptr<const Image> image;
    bool firstOfImage = false;   // the image's first entry handed on

    // For a listing of a volume of many plain files (none damaged, none a
    // container of its own): instead of an entry for each, one entry for
    // the image whose eachFile hands each file's fields to the function
    // given, in order (their names left out: a listing shows their paths).
    // Empty otherwise.
    std::function<void(const std::function<void(const MacFields &)> &)> eachFile;
};

class Source {
public:
    virtual ~Source() = default;

    // How messages name the input before it is open.
    virtual const std::string &Name() const = 0;

    // What the source will still open by name once the process is confined,
    // which is before Open runs (see pipeline.h): added to allowance.  A
    // source whose input is open already adds nothing.
    virtual void AddToAllowance(SandboxAllowance &) const {}

    // Opens what Open would open by name, before the process is confined,
    // waiting for nothing (a named pipe's writer is waited for by Open), so
    // that the confinement needs no rule for it.  A failure is Open's to
    // tell; false only where the process has no descriptor left for it,
    // and Open opens it afterwards by its name.  May be called on several
    // sources at once, from different threads.
    virtual bool OpenEarly() { return true; }

    // Opens the input: afterwards the source needs no path to be looked up.
    // The reason on failure ("cannot open: ..."); called again, the first
    // call's result.
    virtual std::optional<std::string> Open() = 0;

    // Reads each entry of the opened input and hands it to take, in order.
    // The reason, where reading failed ("cannot read: ..."); the entries
    // handed on before stand.
    virtual std::optional<std::string> ForEachEntry(const std::function<void(Entry &)> &take) = 0;
};

// What a source hands on of a disk image or archive: every file (--list)
// or only its pictures, and with lenient also untyped bare documents.
struct SourceOptions {
    bool everyFile = false;
    bool lenient = false;
    std::optional<std::chrono::seconds> deadline;   // for an input that is not a regular file to end by
    bool volumes = true;   // disk images too, not only single-file wrappers (a thumbnail's are not pictures)
};

// The source of a command-line input: standard input for "-", otherwise the
// file, device or named pipe at path.  A disk image or archive (known by its
// content) gives an entry for each picture inside; "IMAGE//Folder/Name",
// where no file has that path, selects one.  A plain file with an
// AppleDouble sidecar ("._NAME" beside it or in __MACOSX/) typed "PNTG"
// there is a picture.  With a deadline, an input that is not a regular file
// must end within it of its opening, or it is not read.
std::unique_ptr<Source> MakeSource(const std::string &path, const SourceOptions &options = {});

// A command-line input split into the file and the entry it selects:
// "disk.img//Art/Pic" is ("disk.img", "Art/Pic") where no file has the
// whole path and disk.img is a file; otherwise (path, "").
std::pair<std::string, std::string> SplitImageSelection(const std::string &path);

// How messages name the input given on the command line as path.
std::string InputName(const std::string &path);
