#include "picturefile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "info.h"
#include "macroman.h"

namespace {

// The most bytes the header check and the decoder can take from a file: the
// header, then 720 lines of at most 71 one-byte literals and a literal of 128.
constexpr std::size_t kMostBytesRead = kMacHeaderBytes + kMacPictureHeight * (71 * 2 + 129);

// The input's buffer: a realistic picture (20 to 40 KiB) in one read.
constexpr std::size_t kReadBufferBytes = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE *fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Replays the decoder line by line from byte 640 to find the first line that
// is not whole.  The picture reader's results alone say it: 0 means the data
// ended inside the line, 73 and above that its last packet ran past the end.
void TraceFailedLine(std::FILE *fp, PictureFile &picture)
{
    picture.refusal = Refusal::Undecodable;
    if (std::fseek(fp, kMacHeaderBytes, SEEK_SET) != 0)
        return;
    std::clearerr(fp);
    unsigned char row[kMacLineBytes];
    for (int line = 0; line < kMacPictureHeight; ++line) {
        std::int16_t result = ReadMacLine(row, fp);
        if (result == kMacLineBytes)
            continue;
        picture.failedLine = line + 1;
        picture.refusal = result == 0 ? Refusal::EndsEarly : Refusal::RunsPast;
        return;
    }
}

// Opens path as fopen(path, "rb") does, except that a named pipe (one in a
// file system, not the pipe of a shell's pipeline) gives up with ETIME when
// nothing comes through it in kNamedPipeWaitSeconds: opening it waits for a
// writer without end, and a batch would hang on a stray one.
std::FILE *OpenForReading(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    struct statfs where;
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && ::fstatfs(fd, &where) == 0 &&
        where.f_type != PIPEFS_MAGIC) {
        pollfd pipe{fd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&pipe, 1, kNamedPipeWaitSeconds * 1000)) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            ::close(fd);
            errno = ETIME;
            return nullptr;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *fp = ::fdopen(fd, "rb");
    if (!fp) {
        int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    // Rather than in pages of 4 KiB.  The thread reads one file at a time.
    thread_local std::unique_ptr<char[]> buffer(new char[kReadBufferBytes]);
    std::setvbuf(fp, buffer.get(), _IOFBF, kReadBufferBytes);
    return fp;
}

}   // namespace

PictureFile ReadPictureFile(const std::string &path)
{
    PictureFile picture;
    std::vector<unsigned char> piped;   // outlives the stream reading from it
    File fp(OpenForReading(path));
    if (!fp) {
        picture.refusal = errno == ETIME ? Refusal::CannotRead : Refusal::CannotOpen;
        picture.error = errno;
        return picture;
    }
    struct stat status;
    if (fstat(fileno(fp.get()), &status) == 0 && !S_ISREG(status.st_mode)) {
        // A directory opens for reading here but yields no bytes; say so
        // rather than calling it a short picture.
        if (S_ISDIR(status.st_mode)) {
            picture.refusal = Refusal::CannotRead;
            picture.error = EISDIR;
            return picture;
        }
        // A pipe or device can neither tell how far the header check read nor
        // go back for TraceFailedLine: take into memory as much as the reader
        // could ever read from it, and read from there.
        piped.resize(kMostBytesRead);
        piped.resize(std::fread(piped.data(), 1, kMostBytesRead, fp.get()));
        if (std::ferror(fp.get())) {
            picture.refusal = Refusal::CannotRead;
            picture.error = errno != 0 ? errno : EIO;
            return picture;
        }
        piped.push_back(0);   // fmemopen wants a valid buffer even for no bytes
        fp.reset(fmemopen(piped.data(), piped.size() - 1, "rb"));
        if (!fp) {
            picture.refusal = Refusal::CannotRead;
            picture.error = errno;
            return picture;
        }
    }

    std::int16_t valid = ValidateMacFile(fp.get());
    // `header` is shared with every other reader of the library: keep a copy
    // of this file's bytes at once.
    long position = std::ftell(fp.get());
    picture.headerBytes = position < 0 ? 0 : static_cast<std::size_t>(std::min<long>(position, kMacHeaderBytes));
    std::memcpy(picture.header.data(), header, picture.headerBytes);
    if (std::ferror(fp.get())) {
        picture.refusal = Refusal::CannotRead;
        picture.error = errno != 0 ? errno : EIO;
        return picture;
    }
    if (valid != 1) {
        picture.refusal = picture.headerBytes < kMacHeaderBytes ? Refusal::TooShort : Refusal::NotPicture;
        return picture;
    }

    picture.bits.assign(kMacPictureBytes, 0);
    std::int16_t result = UnpackMacFile(picture.bits.data(), fp.get());
    if (result == kMacLineBytes)
        return picture;

    picture.bits.clear();
    if (std::ferror(fp.get())) {
        picture.refusal = Refusal::CannotRead;
        picture.error = errno != 0 ? errno : EIO;
        return picture;
    }
    TraceFailedLine(fp.get(), picture);
    return picture;
}

std::string DescribeRefusal(const PictureFile &picture)
{
    switch (picture.refusal) {
    case Refusal::None:
        return {};
    case Refusal::CannotOpen:
        return std::string("cannot open: ") + std::strerror(picture.error);
    case Refusal::CannotRead:
        if (picture.error == ETIME)
            return "cannot read: nothing came through the named pipe in " + std::to_string(kNamedPipeWaitSeconds) +
                   " seconds";
        return std::string("cannot read: ") + std::strerror(picture.error);
    case Refusal::TooShort:
        return "Invalid File: only " + std::to_string(picture.headerBytes) +
               " bytes, shorter than the 640-byte header";
    case Refusal::NotPicture:
        return "Invalid File: file type \"" +
               Printable(MacRomanToUtf8(picture.header.data() + kMacFileTypeOffset, 4)) +
               "\" is not \"PNTG\"";
    case Refusal::EndsEarly:
        return "Invalid File: the data ends early, in line " + std::to_string(picture.failedLine);
    case Refusal::RunsPast:
        return "Invalid File: line " + std::to_string(picture.failedLine) + " runs past the end of the line";
    case Refusal::Undecodable:
        return "Invalid File: the picture data does not decode";
    }
    return {};
}
