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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "info.h"
#include "macpaint.h"
#include "picturefile.h"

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

// The bytes as a regular file in memory.
std::optional<PictureFile> ReadAsFile(const std::uint8_t *data, std::size_t size)
{
    const int fd = memfd_create("picture", 0);
    // No memory file means no result, and the entry point then skips the input instead of failing
    // a check.
    if (fd < 0)
        return std::nullopt;
    std::optional<PictureFile> picture;
    if (WriteAll(fd, data, size))
        picture = ReadPictureFile(FdPath(fd));
    ::close(fd);
    return picture;
}

// The bytes as a pipe whose writer has gone, when the pipe holds them all.
std::optional<PictureFile> ReadAsPipe(const std::uint8_t *data, std::size_t size)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    std::optional<PictureFile> picture;
    // Written without blocking: bytes beyond the pipe's room are not tried.
    const int room = fcntl(ends[1], F_GETPIPE_SZ);
    // Nobody reads while this thread writes, so a blocking write to a full pipe would hang. With
    // room for 65536 bytes, an input of 65537 is left out.
    if (room >= 0 && size <= static_cast<std::size_t>(room) && fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0 &&
        WriteAll(ends[1], data, size)) {
        ::close(ends[1]);
        // The write end has to be closed before the read, or the reader would never see the end of
        // the data. The -1 keeps the cleanup below from closing it again.
        ends[1] = -1;
        picture = ReadPictureFile(FdPath(ends[0]));
    }
    ::close(ends[0]);
    if (ends[1] >= 0)
        ::close(ends[1]);
    return picture;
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

// One check a field, so that the abort message names the field that differs.
FUZZ_NO_COVERAGE void CheckSame(const PictureFile &a, const PictureFile &b)
{
    FUZZ_CHECK(a.refusal == b.refusal);
    FUZZ_CHECK(a.failedLine == b.failedLine);
    FUZZ_CHECK(a.headerBytes == b.headerBytes);
    FUZZ_CHECK(a.header == b.header);
    FUZZ_CHECK(a.bits == b.bits);
}

FUZZ_NO_COVERAGE void CheckAgainstReader(const std::uint8_t *data, std::size_t size, const PictureFile &picture)
{
    const std::size_t headerBytes = size < kMacHeaderBytes ? size : kMacHeaderBytes;
    FUZZ_CHECK(picture.headerBytes == headerBytes);
    FUZZ_CHECK(std::memcmp(picture.header.data(), data, headerBytes) == 0);

    std::vector<unsigned char> copy(data, data + size);
    copy.push_back(0);
    // The stream is given size, not copy.size(), so the added zero byte is never read as data.
    std::FILE *fp = fmemopen(copy.data(), size, "rb");
    FUZZ_CHECK(fp != nullptr);
    std::vector<unsigned char> bits(kMacPictureBytes);
    const bool valid = ValidateMacFile(fp) == 1;
    // Unpacking goes on from where the header check left the stream. The 0 for an invalid header
    // is only a filler, so the cases below test valid as well.
    const std::int16_t result = valid ? UnpackMacFile(bits.data(), fp) : 0;
    std::fclose(fp);

    switch (picture.refusal) {
    case Refusal::None:
        FUZZ_CHECK(valid && result == kMacLineBytes);
        FUZZ_CHECK(picture.bits == bits);
        break;
    case Refusal::TooShort:
        FUZZ_CHECK(size < kMacHeaderBytes);
        break;
    case Refusal::NotPicture:
        FUZZ_CHECK(!valid && size >= kMacHeaderBytes);
        break;
    case Refusal::EndsEarly:
    case Refusal::RunsPast:
        FUZZ_CHECK(valid && result != kMacLineBytes);
        // Covers both refusals at once: 0 must go with EndsEarly, and an overrun such as 73 with
        // RunsPast.
        FUZZ_CHECK((result == 0) == (picture.refusal == Refusal::EndsEarly));
        FUZZ_CHECK(picture.failedLine >= 1 && picture.failedLine <= kMacPictureHeight);
        FUZZ_CHECK(picture.bits.empty());
        break;
    case Refusal::CannotOpen:
    case Refusal::CannotRead:
    case Refusal::Undecodable:
        // A negated string literal is false, so reaching this aborts with the text as the message.
        FUZZ_CHECK(!"refusal that bytes in memory cannot cause");
    }
    // A refusal text exists exactly when the picture does not decode.
    FUZZ_CHECK(picture.Decodes() == DescribeRefusal(picture).empty());
}

FUZZ_NO_COVERAGE void CheckDescription(const std::string &path, const PictureFile &picture)
{
    const LenientPicture lenient = ReadPictureLeniently(picture);
    const std::string text = DescribeFile(path, picture, lenient);
    FUZZ_CHECK(Printable(text));
    FUZZ_CHECK(text.starts_with("File: " + path + "\n"));
    FUZZ_CHECK(text.ends_with("\n"));
    FUZZ_CHECK(Printable(DescribeRefusal(picture) + "\n"));
    const std::string json = DescribeFileJson(path, picture, lenient);
    FUZZ_CHECK(Printable(json));
    // The first line end must be the last byte, which rules out a second one that Printable would
    // let through.
    FUZZ_CHECK(json.starts_with("{") && json.find('\n') == json.size() - 1);   // one object a line
    if (lenient.reading.Decoded()) {
        for (const std::string &repair : DescribeRepairs(picture, lenient))
            FUZZ_CHECK(Printable(repair + "\n"));
    } else {
        FUZZ_CHECK(Printable(DescribeLenientRefusal(picture, lenient) + "\n"));
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<PictureFile> file = ReadAsFile(data, size);
    if (!file)
        return 0;
    // The file reading is held against the reader first, so CheckSame below carries that result
    // over to the piped one.
    CheckAgainstReader(data, size, *file);
    CheckDescription("picture.mac", *file);
    if (const std::optional<PictureFile> piped = ReadAsPipe(data, size))
        CheckSame(*file, *piped);
    return 0;
}
