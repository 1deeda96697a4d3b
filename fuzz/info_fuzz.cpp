// Fuzz target for the converter's reading of a picture file and its --info
// description.  The bytes are read as a regular file and again as a pipe,
// which take different roads through the converter; both must agree with
// each other and with the picture reader itself, and the description must
// be printable: valid UTF-8 without control characters but its line ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "macpaint.h"
#include "readings/reading.h"
#include "sinks/info.h"
#include "sources/source.h"

namespace {

// Opening this path gives a new open file description on the same object, so a memory file is read
// from offset 0 even though WriteAll left fd at its end.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool WriteAll(int fd, const std::uint8_t *data, std::size_t size)
{
    // write may take only part of the bytes, so the loop goes on from where it stopped. No bytes
    // at all count as written.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // Zero is a failure too, as going on after it could loop for ever. A full non-blocking
        // pipe returns -1 and ends here.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The entry a source makes of the file at path.
std::optional<Entry> ReadEntry(const std::string &path)
{
    std::unique_ptr<Source> source = MakeSource(path);
    std::optional<Entry> entry;
    if (!source->Open() && !source->ForEachEntry([&](Entry &taken) { entry = std::move(taken); }))
        return entry;
    return std::nullopt;
}

// The bytes as a regular file in memory.
std::optional<Entry> ReadAsFile(const std::uint8_t *data, std::size_t size)
{
    const int fd = memfd_create("picture", 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<Entry> entry;
    if (WriteAll(fd, data, size))
        entry = ReadEntry(FdPath(fd));
    ::close(fd);
    return entry;
}

// The bytes as a pipe whose writer has gone, when the pipe holds them all.
std::optional<Entry> ReadAsPipe(const std::uint8_t *data, std::size_t size)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    std::optional<Entry> entry;
    // Written without blocking: bytes beyond the pipe's room are not tried.
    const int room = fcntl(ends[1], F_GETPIPE_SZ);
    if (room >= 0 && size <= static_cast<std::size_t>(room) && fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0 &&
        WriteAll(ends[1], data, size)) {
        ::close(ends[1]);
        ends[1] = -1;
        entry = ReadEntry(FdPath(ends[0]));
    }
    ::close(ends[0]);
    if (ends[1] >= 0)
        ::close(ends[1]);
    return entry;
}

// Valid UTF-8 with no C0 or C1 control character and no DEL, except '\n'.
FUZZ_NO_COVERAGE bool Printable(std::string_view text)
{
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\n') || lead == 0x7F)
                return false;
            ++k;
            continue;
        }
        const int length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
        // Lead bytes 0x80 to 0xC1 have length 0 and fail. A sequence cut off by the end of the
        // text fails before its missing bytes are read.
        if (length == 0 || k + length > text.size())
            return false;
        // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
        // gives 2, then 0x82, then 0x20AC.
        char32_t code = lead & (0x3F >> (length - 1));
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[k + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // Indexed by length, the smallest code that needs that many bytes. E0 80 AF decodes to
        // 0x2F, below 0x800, and fails as overlong; C2 85 decodes to 0x85 and fails as a C1
        // control.
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            (code >= 0x80 && code <= 0x9F))
            return false;
        k += length;
    }
    return true;
}

FUZZ_NO_COVERAGE void CheckSame(const Picture &a, const Picture &b)
{
    FUZZ_CHECK(a.refusal == b.refusal);
    FUZZ_CHECK(a.viewerRefusal == b.viewerRefusal);
    FUZZ_CHECK(a.repairs == b.repairs);
    FUZZ_CHECK(a.header == b.header);
    FUZZ_CHECK(a.image.bits == b.image.bits);
}

FUZZ_NO_COVERAGE void CheckAgainstReader(const std::uint8_t *data, std::size_t size, const Picture &picture)
{
    const std::size_t headerBytes = size < kMacHeaderBytes ? size : kMacHeaderBytes;
    FUZZ_CHECK(std::memcmp(picture.header.data(), data, headerBytes) == 0);

    std::vector<unsigned char> copy(data, data + size);
    copy.push_back(0);
    std::FILE *fp = fmemopen(copy.data(), size, "rb");
    FUZZ_CHECK(fp != nullptr);
    std::vector<unsigned char> bits(kMacPictureBytes);
    const bool valid = ValidateMacFile(fp) == 1;
    const std::int16_t result = valid ? UnpackMacFile(bits.data(), fp) : 0;
    std::fclose(fp);

    FUZZ_CHECK(picture.viewerRefusal == picture.refusal.substr(0, picture.viewerRefusal.size()));
    if (valid && result == kMacLineBytes) {
        FUZZ_CHECK(picture.Read() && picture.viewerRefusal.empty());
        FUZZ_CHECK(picture.image.width == kMacPictureWidth && picture.image.height == kMacPictureHeight);
        for (int y = 0; y < kMacPictureHeight; ++y)   // top row first, the decoder's bottom row first
            FUZZ_CHECK(std::memcmp(&picture.image.bits[y * kMacLineBytes],
                                   &bits[(kMacPictureHeight - 1 - y) * kMacLineBytes], kMacLineBytes) == 0);
        return;
    }
    FUZZ_CHECK(!picture.Read() && picture.image.bits.empty());
    const std::string &why = picture.viewerRefusal;
    if (!valid && size < kMacHeaderBytes)
        FUZZ_CHECK(why == "Invalid File: only " + std::to_string(size) + " bytes, shorter than the 640-byte header");
    else if (!valid)
        FUZZ_CHECK(why.starts_with("Invalid File: file type \"") && why.ends_with("\" is not \"PNTG\""));
    else if (result == 0)
        FUZZ_CHECK(why.starts_with("Invalid File: the data ends early, in line "));
    else
        FUZZ_CHECK(why.starts_with("Invalid File: line ") && why.ends_with(" runs past the end of the line"));
}

FUZZ_NO_COVERAGE void CheckDescription(const Entry &entry, const Picture &strict, const Picture &lenient)
{
    FUZZ_CHECK(lenient.viewerRefusal == strict.viewerRefusal);
    const std::string text = DescribeEntry(entry, lenient);
    FUZZ_CHECK(Printable(text));
    if (entry.image)   // an image's first entry describes the image before it
        FUZZ_CHECK(text.starts_with(entry.firstOfImage ? "Image: " : "File: "));
    else
        FUZZ_CHECK(text.starts_with("File: " + entry.path + "\n"));
    FUZZ_CHECK(text.ends_with("\n"));
    FUZZ_CHECK(Printable(strict.refusal + "\n"));
    const std::string json = DescribeEntryJson(entry, lenient);
    FUZZ_CHECK(Printable(json));
    FUZZ_CHECK(json.starts_with("{") && json.find('\n') == json.size() - 1);   // one object a line
    if (lenient.Read()) {
        for (const std::string &repair : lenient.repairs)
            FUZZ_CHECK(Printable(repair + "\n"));
    } else {
        FUZZ_CHECK(lenient.refusal.starts_with("Invalid File: "));
        FUZZ_CHECK(Printable(lenient.refusal + "\n"));
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Entry> file = ReadAsFile(data, size);
    if (!file)
        return 0;
    const Picture strict = StrictMacPaintReading().Read(*file);
    const Picture lenient = LenientMacPaintReading().Read(*file);
    // A container's entry is read from the bytes the source unwrapped, not
    // from the file's own.
    CheckAgainstReader(file->bytes.data(), file->bytes.size(), strict);
    CheckDescription(*file, strict, lenient);
    if (const std::optional<Entry> piped = ReadAsPipe(data, size)) {
        FUZZ_CHECK(piped->bytes == file->bytes);
        CheckSame(strict, StrictMacPaintReading().Read(*piped));
        CheckSame(lenient, LenientMacPaintReading().Read(*piped));
    }
    return 0;
}
