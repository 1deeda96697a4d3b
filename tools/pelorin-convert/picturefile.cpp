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
#include <mutex>

#include "describe.h"
#include "macroman.h"
#include "text.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ValidateMacFile fills the library's one `header`: the check and the copy
// of its bytes must not interleave with another thread's.  Decoding needs
// no lock, it keeps its state on the stream.
std::mutex headerLock;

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

// Reads the first kMostBytesRead bytes of fd into picture.data: files,
// pipes and devices alike, so that both readings see the same bytes and the
// strict one may go back over them to trace a failed line.  status is fd's.
// Straight into the buffer, without a stream: its own buffer would be one
// more page to fault in, and a stream asks the file's size once more.
bool ReadBytes(int fd, const struct stat &status, PictureFile &picture)
{
    // The buffer grows as the bytes come, from the file's size where it has
    // one (and a byte more, to meet its end): zeroing the whole of
    // kMostBytesRead for a picture of a tenth of it costs more than reading.
    std::size_t room = kMostBytesRead;
    if (S_ISREG(status.st_mode) && status.st_size >= 0)
        room = std::min(kMostBytesRead, static_cast<std::size_t>(status.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        picture.data.resize(room);
        while (got < room) {
            ssize_t n = ::read(fd, picture.data.data() + got, room - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                picture.data.resize(got);
                picture.refusal = Refusal::CannotRead;
                picture.error = errno != 0 ? errno : EIO;
                return false;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < room || room == kMostBytesRead)
            break;
        room = std::min(kMostBytesRead, room * 2);   // the file grew meanwhile
    }
    picture.data.resize(got);
    return true;
}

// The viewer's reading of the bytes in picture.data.
void ReadStrictly(PictureFile &picture)
{
    if (picture.data.empty()) {
        picture.refusal = Refusal::TooShort;
        return;
    }
    File fp(fmemopen(picture.data.data(), picture.data.size(), "rb"));
    if (!fp) {
        picture.refusal = Refusal::CannotRead;
        picture.error = errno;
        return;
    }
    std::int16_t valid;
    {
        std::lock_guard<std::mutex> lock(headerLock);
        valid = ValidateMacFile(fp.get());
        long position = std::ftell(fp.get());
        picture.headerBytes =
            position < 0 ? 0 : static_cast<std::size_t>(std::min<long>(position, kMacHeaderBytes));
        std::memcpy(picture.header.data(), header, picture.headerBytes);
    }
    if (valid != 1) {
        picture.refusal = picture.headerBytes < kMacHeaderBytes ? Refusal::TooShort : Refusal::NotPicture;
        return;
    }
    picture.bits.reserve(kMacPictureBytes + kBitsHeadRoom);
    picture.bits.assign(kMacPictureBytes, 0);
    if (UnpackMacFile(picture.bits.data(), fp.get()) == kMacLineBytes)
        return;
    picture.bits.clear();
    TraceFailedLine(fp.get(), picture);
}

// Opens path for reading and fills status, except that a named pipe (one in
// a file system, not the pipe of a shell's pipeline) gives up with ETIME
// when nothing comes through it in kNamedPipeWaitSeconds: opening it waits
// for a writer without end, and a batch would hang on a stray one.  -1 with
// errno on failure.
int OpenForReading(const std::string &path, struct stat &status)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &status) != 0)
        status = {};   // read as a file without a size
    struct statfs where;
    if (S_ISFIFO(status.st_mode) && ::fstatfs(fd, &where) == 0 && where.f_type != PIPEFS_MAGIC) {
        pollfd pipe{fd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&pipe, 1, kNamedPipeWaitSeconds * 1000)) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            ::close(fd);
            errno = ETIME;
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}   // namespace

PictureFile ReadPictureFile(const std::string &path)
{
    PictureFile picture;
    struct stat status;
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = OpenForReading(path, status);
        if (fd < 0) {
            picture.refusal = errno == ETIME ? Refusal::CannotRead : Refusal::CannotOpen;
            picture.error = errno;
            return picture;
        }
    } else if (::fstat(fd, &status) != 0) {
        status = {};
    }
    bool haveBytes = false;
    if (S_ISDIR(status.st_mode)) {
        // A directory may open for reading but yields no bytes; say so
        // rather than calling it a short picture.
        picture.refusal = Refusal::CannotRead;
        picture.error = EISDIR;
    } else {
        haveBytes = ReadBytes(fd, status, picture);
    }
    if (fd != STDIN_FILENO)
        ::close(fd);
    if (haveBytes)
        ReadStrictly(picture);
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

LenientPicture ReadPictureLeniently(const PictureFile &file)
{
    LenientPicture picture;
    picture.bits.reserve(kMacPictureBytes + kBitsHeadRoom);
    picture.bits.assign(kMacPictureBytes, 0);
    picture.reading = ReadMacPictureLenient(file.data.data(), file.data.size(), picture.header.data(),
                                            picture.bits.data());
    if (!picture.reading.Decoded())
        picture.bits.clear();
    return picture;
}

std::vector<std::string> DescribeRepairs(const PictureFile &file, const LenientPicture &picture)
{
    std::vector<std::string> repairs = DescribeLenientRepairs(picture.reading);
    if (repairs.empty() && !file.Decodes())
        repairs.push_back("read leniently: " + DescribeRefusal(file));
    return repairs;
}

std::string DescribeLenientRefusal(const PictureFile &file, const LenientPicture &picture)
{
    const LenientReading &reading = picture.reading;
    if (reading.layout == MacLayout::Unknown)
        return DescribeRefusal(file) + "; not a bare MacPaint document either";
    if (reading.tooShort && reading.layout == MacLayout::Bare)
        return "Invalid File: only " + std::to_string(file.data.size()) +
               " bytes, shorter than the 512-byte header of a bare MacPaint document";
    if (reading.tooShort)
        return DescribeRefusal(file);
    if (reading.noData)
        return "Invalid File: no picture data after the header";
    return {};
}
