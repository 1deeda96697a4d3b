// The sources of a command-line input: a file, a device, a named pipe, or
// standard input; each holds one entry, whose bytes are the input's.
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <filesystem>
#include <mutex>
#include <span>
#include <unordered_map>

#include "container.h"
#include "containers.h"
#include "folders.h"
#include "source.h"

namespace {

std::string Reason(const char *what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Where a sidecar of a file in a folder may be: for each place, the
// folder that would hold it and its path up to the file's name.
struct SidecarPlace {
    std::string folder, beforeName;
};

// The places of the sidecars of folder's files, less those in a __MACOSX
// folder that is not there, worked out once a folder: a batch's inputs
// mostly share one, and each would otherwise look up every level's
// __MACOSX again.
const std::vector<SidecarPlace> &SidecarPlacesIn(const std::filesystem::path &folder)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::vector<SidecarPlace>> known;
    const std::lock_guard<std::mutex> held(lock);
    auto [entry, added] = known.try_emplace(folder.string());
    if (!added)
        return entry->second;
    // The places of a file named N, whose every place ends in "._N".
    for (const std::string &place : containers::SidecarCandidates((folder / "N").string())) {
        const std::size_t macosx = place.rfind("__MACOSX/");
        struct stat status;
        if (macosx != std::string::npos &&
            !(::stat(place.substr(0, macosx + 8).c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
            continue;
        entry->second.push_back({std::filesystem::path(place).parent_path().string(), place.substr(0, place.size() - 1)});
    }
    return entry->second;
}

// The places path's AppleDouble sidecar may be (containers::SidecarCandidates),
// less those in a __MACOSX folder that is not there, and those a listing of
// their folder rules out once a batch has asked about enough of its files.
// Asked from several threads at once.
std::vector<std::string> SidecarPlaces(const std::string &path)
{
    const std::filesystem::path given(path);
    const std::string name = given.filename().string();
    std::vector<std::string> places;
    if (name.empty() || name.starts_with("._"))
        return places;   // a folder, or a sidecar itself
    for (const SidecarPlace &place : SidecarPlacesIn(given.parent_path()))
        if (FolderMayHold(place.folder, "._" + name))
            places.push_back(place.beforeName + name);
    return places;
}

// Opens path for reading without waiting: a named pipe is opened at once,
// and its writer waited for by WaitForWriter.  -1 with errno on failure.
int OpenWithoutWaiting(const std::string &path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Waits for a named pipe (one in a file system, not the pipe of a shell's
// pipeline) to bring something, and gives up with ETIME when nothing comes
// through it in kNamedPipeWaitSeconds: a writer may never come, and a batch
// would hang on a stray one.  Then makes all but a regular file block again
// in its reads.  false with errno where it gives up.
bool WaitForWriter(int fd, const struct stat &status)
{
    struct statfs where;
    if (S_ISFIFO(status.st_mode) && ::fstatfs(fd, &where) == 0 && where.f_type != PIPEFS_MAGIC) {
        pollfd pipe{fd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&pipe, 1, kNamedPipeWaitSeconds * 1000)) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            errno = ETIME;
            return false;
        }
    }
    // A regular file reads the same either way: only a device or a pipe
    // is made to wait for its bytes again.
    if (!S_ISREG(status.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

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

// Reads what is left of fd after bytes, up to kMostImageBytes in all.
// errno on failure, EFBIG when there is more, otherwise 0.
int ReadRest(int fd, std::vector<unsigned char> &bytes)
{
    std::size_t got = bytes.size();
    for (;;) {
        if (got == kMostImageBytes) {
            unsigned char one;
            ssize_t n;
            while ((n = ::read(fd, &one, 1)) < 0 && errno == EINTR) {
            }
            return n == 0 ? 0 : n < 0 ? errno : EFBIG;
        }
        bytes.resize(std::min(kMostImageBytes, std::max<std::size_t>(got * 2, 1 << 20)));
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                bytes.resize(got);
                return errno != 0 ? errno : EIO;
            }
            if (n == 0) {
                bytes.resize(got);
                return 0;
            }
            got += static_cast<std::size_t>(n);
        }
    }
}

// A file, device or named pipe by its path, or standard input (already open).
class FileSource : public Source {
public:
    FileSource(std::pair<std::string, std::string> &&split, const SourceOptions &options)
        : path_(std::move(split.first)), selection_(std::move(split.second)), name_(InputName(path_)),
          options_(options), deadline_(options.deadline)
    {
    }
    ~FileSource() override
    {
        if (fd_ >= 0 && fd_ != STDIN_FILENO)
            ::close(fd_);
        if (sidecarFd_ >= 0)
            ::close(sidecarFd_);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    const std::string &Name() const override { return name_; }

    // This file and its sidecar's places, for reading, unless they are
    // open already, as standard input is.
    void AddToAllowance(SandboxAllowance &allowance) const override
    {
        if (path_ == "-" || opened_ || fd_ >= 0)
            return;
        allowance.readFiles.push_back(path_);
        if (selection_.empty())
            for (const std::string &candidate : SidecarPlaces(path_))
                allowance.readFiles.push_back(candidate);
    }

    bool OpenEarly() override
    {
        if (path_ == "-" || opened_ || fd_ >= 0)
            return true;
        // What the file is, Open asks on a worker thread: here its sidecar
        // is looked for whatever it is.
        fd_ = OpenWithoutWaiting(path_);
        if (fd_ < 0) {
            if (OutOfDescriptors(errno))
                return false;
            opened_ = Reason("cannot open", errno);
            return true;
        }
        openedEarly_ = true;
        if (OpenSidecar())
            return true;
        openedEarly_ = false;
        ::close(fd_);   // to be opened again once there is room, not without its sidecar
        fd_ = -1;
        return false;
    }

    std::optional<std::string> Open() override
    {
        if (!opened_)
            opened_ = OpenInput();
        return *opened_;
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
        // A regular file larger than any picture's bytes is looked at where
        // it lies first: a disk image is then read only where its
        // directory is, never copied in.
        if (std::optional<std::string> failure; MapsAsContainer(entry, take, failure))
            return failure;
        const int error = ReadBytes(fd_, status_, readBy_, entry.bytes);
        // Kept open for a container's rest, or a picture's, closed once read.
        readFd_ = fd_;
        fd_ = -1;
        struct Closer {
            int &fd;
            ~Closer()
            {
                if (fd >= 0 && fd != STDIN_FILENO)
                    ::close(fd);
                fd = -1;
            }
        } closer{readFd_};
        if (error == ETIMEDOUT && deadline_)
            return "cannot read: it did not end within " + std::to_string(deadline_->count()) +
                   " seconds, all a thumbnail's input may take";
        if (error != 0)
            return Reason("cannot read", error);
        if (S_ISREG(status_.st_mode)) {
            entry.size = static_cast<std::uint64_t>(status_.st_size);
            entry.modifiedTime = status_.st_mtim.tv_sec;
        } else if (entry.bytes.size() < kMostBytesRead) {
            entry.size = entry.bytes.size();   // all there was
        }
        if (IsContainer(entry.bytes))
            return ReadContainer(entry, take);
        if (!selection_.empty())
            return "no file " + selection_ + " in it: it is no disk image or archive";
        if (sidecarFd_ >= 0) {
            std::vector<unsigned char> sidecar;
            if (ReadRest(sidecarFd_, sidecar) == 0)
                ApplySidecar(entry, sidecar);
        }
        // The rest comes from the descriptor as it stands, while the entry
        // is taken; a read error is the reading's to tell.  Not for an input
        // with a deadline (a thumbnail's), which only MacPaint readings take.
        if (entry.bytes.size() == kMostBytesRead && !deadline_)
            entry.more = [this](unsigned char *buffer, std::size_t count) -> std::optional<std::size_t> {
                for (;;) {
                    const ssize_t n = ::read(readFd_, buffer, count);
                    if (n >= 0)
                        return static_cast<std::size_t>(n);
                    if (errno != EINTR)
                        return std::nullopt;
                }
            };
        take(entry);
        return std::nullopt;
    }

private:
    // Opens the input and its sidecar: Open's result.
    std::optional<std::string> OpenInput()
    {
        if (deadline_)
            readBy_ = Clock::now() + *deadline_;
        if (path_ == "-") {
            fd_ = STDIN_FILENO;
            if (::fstat(fd_, &status_) != 0)
                status_ = {};
            return std::nullopt;
        }
        if (!openedEarly_ && (fd_ = OpenWithoutWaiting(path_)) < 0)
            return Reason("cannot open", errno);
        if (::fstat(fd_, &status_) != 0)
            status_ = {};   // read as a file without a size
        if (!openedEarly_) {
            OpenSidecar();
        } else if (!S_ISREG(status_.st_mode) && sidecarFd_ >= 0) {
            ::close(sidecarFd_);   // only a plain file has one
            sidecarFd_ = -1;
        }
        if (!WaitForWriter(fd_, status_)) {
            ::close(fd_);
            fd_ = -1;
            return "cannot read: nothing came through the named pipe in " + std::to_string(kNamedPipeWaitSeconds) +
                   " seconds";
        }
        return std::nullopt;
    }

    // A regular file of more than kMostBytesRead bytes, named (standard
    // input is read from where it stands), mapped: where its
    // first bytes show a disk image or archive, its entries are handed to
    // take straight from the mapping (a listing touches only the pages of
    // its directory) and failure is the reading's; then true.  False, with
    // nothing read, where it is anything else: it is read as any file is.
    bool MapsAsContainer(Entry &entry, const std::function<void(Entry &)> &take, std::optional<std::string> &failure)
    {
        if (fd_ == STDIN_FILENO || !S_ISREG(status_.st_mode) || status_.st_size <= static_cast<off_t>(kMostBytesRead) ||
            static_cast<std::uint64_t>(status_.st_size) > kMostImageBytes)
            return false;
        const std::size_t size = static_cast<std::size_t>(status_.st_size);
        void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (mapped == MAP_FAILED)
            return false;
        struct Unmapper {
            void *at;
            std::size_t size;
            ~Unmapper() { ::munmap(at, size); }
        } unmapper{mapped, size};
        const std::span<const unsigned char> bytes(static_cast<const unsigned char *>(mapped), size);
        if (!IsContainer(bytes.first(kMostBytesRead)))
            return false;
        // The mapping is all that is read from now on.
        ::close(fd_);
        fd_ = -1;
        bool recognised = false;
        failure = ForEachContainerEntry(path_, name_, bytes, selection_, options_, take, recognised);
        if (recognised)
            return true;
        // No container after all: an entry of its first bytes, as a read
        // file that is none is.
        if (!selection_.empty()) {
            failure = "no file " + selection_ + " in it: it is no disk image or archive";
            return true;
        }
        const std::span<const unsigned char> head = bytes.first(kMostBytesRead);
        entry.bytes.assign(head.begin(), head.end());
        entry.size = size;
        entry.modifiedTime = status_.st_mtim.tv_sec;
        take(entry);
        failure.reset();
        return true;
    }

    // The whole of a disk image or archive that is not mapped (a small
    // one, a pipe, a device), through the descriptor that was opened for
    // its first bytes, read on to its end.  A file that is no container
    // after all is an entry as it is.
    std::optional<std::string> ReadContainer(Entry &head, const std::function<void(Entry &)> &take)
    {
        bool recognised = false;
        std::optional<std::string> failure;
        const std::size_t size = S_ISREG(status_.st_mode) ? static_cast<std::size_t>(status_.st_size) : 0;
        void *mapped = size > 0 && size <= kMostImageBytes ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, readFd_, 0)
                                                            : MAP_FAILED;
        if (mapped != MAP_FAILED) {
            failure = ForEachContainerEntry(path_, name_, {static_cast<const unsigned char *>(mapped), size},
                                            selection_, options_, take, recognised);
            ::munmap(mapped, size);
        } else {
            std::vector<unsigned char> bytes = head.bytes;
            const int error = ReadRest(readFd_, bytes);
            if (error == EFBIG)
                return "not read: a disk image or archive of more than " + std::to_string(kMostImageBytes >> 20) +
                       " MiB";
            if (error != 0)
                return Reason("cannot read", error);
            failure = ForEachContainerEntry(path_, name_, bytes, selection_, options_, take, recognised);
        }
        if (recognised)
            return failure;
        if (!selection_.empty())
            return "no file " + selection_ + " in it: it is no disk image or archive";
        take(head);
        return std::nullopt;
    }

    // The AppleDouble sidecar of a plain file, where there is one: opened
    // now, with the file, so that nothing is looked up once reading begins.
    // false where there were no descriptors left to look.
    bool OpenSidecar()
    {
        if ((!openedEarly_ && !S_ISREG(status_.st_mode)) || !selection_.empty())
            return true;
        for (const std::string &candidate : SidecarPlaces(path_)) {
            const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0 && OutOfDescriptors(errno))
                return false;
            if (fd < 0)
                continue;
            struct stat status;
            // A small regular file only: a sidecar holds a few fields and a resource fork.
            constexpr off_t kMostSidecarBytes = 16 << 20;
            if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMostSidecarBytes) {
                sidecarFd_ = fd;
                return true;
            }
            ::close(fd);
        }
        return true;
    }

    std::string path_, selection_, name_;
    SourceOptions options_;
    std::optional<std::chrono::seconds> deadline_;
    std::optional<Clock::time_point> readBy_;   // when the input must have come whole
    int fd_ = -1;
    int readFd_ = -1;   // fd_, kept open past the first bytes for a container
    int sidecarFd_ = -1;
    bool openedEarly_ = false;   // by OpenEarly, before status_ was known
    struct stat status_ {};
    std::optional<std::optional<std::string>> opened_;   // Open's result, once it has run
};

}   // namespace

std::pair<std::string, std::string> SplitImageSelection(const std::string &path)
{
    std::error_code error;
    if (path == "-" || std::filesystem::exists(path, error))
        return {path, {}};
    for (std::size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at + 1)) {
        const std::string image = path.substr(0, at);
        if (!image.empty() && std::filesystem::is_regular_file(image, error))
            return {image, path.substr(at + 2)};
    }
    return {path, {}};
}

std::string InputName(const std::string &path) { return path == "-" ? "standard input" : path; }

std::unique_ptr<Source> MakeSource(const std::string &path, const SourceOptions &options)
{
    return std::make_unique<FileSource>(SplitImageSelection(path), options);
}
