// The sources of a command-line input: a file, a device, a named pipe, or
// standard input; each holds one entry, whose bytes are the input's.
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "source.h"

namespace {

std::string Reason(const char *what, int error) { return std::string(what) + ": " + std::strerror(error); }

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

using Clock = std::chrono::steady_clock;

// Waits until fd has bytes (or its end) to read, at most until deadline:
// whether it has.
bool ReadyBy(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd input{fd, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return true;   // a poll that fails leaves it to the read
    }
}

// Reads the first kMostBytesRead bytes of fd into bytes: files, pipes and
// devices alike.  status is fd's.  Straight into the buffer, without a
// stream: its own buffer would be one more page to fault in, and a stream
// asks the file's size once more.  With a deadline, what is not a regular
// file fails with ETIMEDOUT where its bytes have not all come by then.
// errno on failure, otherwise 0.
int ReadBytes(int fd, const struct stat &status, std::optional<Clock::time_point> deadline,
              std::vector<unsigned char> &bytes)
{
    if (S_ISREG(status.st_mode))
        deadline.reset();
    // The buffer grows as the bytes come, from the file's size where it has
    // one (and a byte more, to meet its end): zeroing the whole of
    // kMostBytesRead for a picture of a tenth of it costs more than reading.
    std::size_t room = kMostBytesRead;
    if (S_ISREG(status.st_mode) && status.st_size >= 0)
        room = std::min(kMostBytesRead, static_cast<std::size_t>(status.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        bytes.resize(room);
        while (got < room) {
            if (deadline && !ReadyBy(fd, *deadline)) {
                bytes.resize(got);
                return ETIMEDOUT;
            }
            ssize_t n = ::read(fd, bytes.data() + got, room - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                bytes.resize(got);
                return errno != 0 ? errno : EIO;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < room || room == kMostBytesRead)
            break;
        room = std::min(kMostBytesRead, room * 2);   // the file grew meanwhile
    }
    bytes.resize(got);
    return 0;
}

// A file, device or named pipe by its path, or standard input (already open).
class FileSource : public Source {
public:
    FileSource(const std::string &path, std::optional<std::chrono::seconds> deadline)
        : path_(path), name_(InputName(path)), deadline_(deadline)
    {
    }
    ~FileSource() override
    {
        if (fd_ >= 0 && fd_ != STDIN_FILENO)
            ::close(fd_);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    const std::string &Name() const override { return name_; }

    // This file, for reading; standard input is open already.
    void AddToAllowance(SandboxAllowance &allowance) const override
    {
        if (path_ != "-")
            allowance.readFiles.push_back(path_);
    }

    std::optional<std::string> Open() override
    {
        if (deadline_)
            readBy_ = Clock::now() + *deadline_;
        if (path_ == "-") {
            fd_ = STDIN_FILENO;
            if (::fstat(fd_, &status_) != 0)
                status_ = {};
            return std::nullopt;
        }
        fd_ = OpenForReading(path_, status_);
        if (fd_ >= 0)
            return std::nullopt;
        if (errno == ETIME)
            return "cannot read: nothing came through the named pipe in " + std::to_string(kNamedPipeWaitSeconds) +
                   " seconds";
        return Reason("cannot open", errno);
    }

    std::optional<std::string> ForEachEntry(const std::function<void(Entry &)> &take) override
    {
        // A directory may open for reading but yields no bytes; say so
        // rather than calling it a short picture.
        if (S_ISDIR(status_.st_mode))
            return Reason("cannot read", EISDIR);
        Entry entry;
        entry.path = path_;
        entry.name = name_;
        const int error = ReadBytes(fd_, status_, readBy_, entry.bytes);
        if (fd_ != STDIN_FILENO)
            ::close(fd_);
        fd_ = -1;
        if (error == ETIMEDOUT && deadline_)
            return "cannot read: it did not end within " + std::to_string(deadline_->count()) +
                   " seconds, all a thumbnail's input may take";
        if (error != 0)
            return Reason("cannot read", error);
        if (S_ISREG(status_.st_mode))
            entry.size = static_cast<std::uint64_t>(status_.st_size);
        else if (entry.bytes.size() < kMostBytesRead)
            entry.size = entry.bytes.size();   // all there was
        take(entry);
        return std::nullopt;
    }

private:
    std::string path_, name_;
    std::optional<std::chrono::seconds> deadline_;
    std::optional<Clock::time_point> readBy_;   // when the input must have come whole
    int fd_ = -1;
    struct stat status_ {};
};

}   // namespace

std::string InputName(const std::string &path) { return path == "-" ? "standard input" : path; }

std::unique_ptr<Source> MakeSource(const std::string &path, std::optional<std::chrono::seconds> deadline)
{
    return std::make_unique<FileSource>(path, deadline);
}
