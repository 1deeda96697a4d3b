#include "writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "pngwriter.h"

namespace {

// As many links as the kernel follows in one path lookup.
constexpr int kMaxSymlinkHops = 40;

bool WriteAll(int fd, const void *bytes, std::size_t size)
{
    const char *data = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteAll(int fd, const Bytes &data) { return WriteAll(fd, data.data(), data.size()); }

std::string Reason(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Constant, as every table here: a run that writes no file (--version,
// standard output) sets up nothing of this file's at start.
constexpr char kExistsAlready[] = "not written: it exists already";

// The process's umask.  Reading it sets it for a moment, which a thread
// creating a file meanwhile would see: OutputClaims reads it first, on the
// main thread before any worker starts.  (Reading /proc/self/status instead
// costs a file system round trip.)
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        mode_t old = ::umask(0);
        ::umask(old);
        return old;
    }();
    return mask;
}

// The temporary files being written, so that an interrupt or termination can
// remove them before the program dies; one slot for each file being written
// at once.  A slot being filled may name a file that already exists, so the
// handler waits for it: the thread filling it holds the signals meanwhile,
// and so is never the one running the handler.
enum SlotState : int { kFree, kFilling, kHeld };
struct PendingTemporary {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
constexpr int kPendingSlots = 64;
// Constant-initialised, so the slots lie in zeroed memory that no start-up
// code touches (filled at start, their 256 KiB would cost 64 page faults).
constinit PendingTemporary g_pending[kPendingSlots];

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemovePendingTemporariesAndDie(int signal)
{
    for (PendingTemporary &slot : g_pending) {
        int state;
        while ((state = slot.state.load()) == kFilling) {
        }
        if (state == kHeld)
            ::unlink(slot.path);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Makes the handler the one for the signals that end a conversion from
// outside, unless the caller ignores them (as nohup does).
void CatchTerminatingSignals()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signal : kTerminatingSignals) {
            struct sigaction action {};
            if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
                continue;
            action = {};
            action.sa_handler = RemovePendingTemporariesAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Holds the terminating signals back in this thread while it lives, so that
// none falls between making a file and noting its name, or between renaming
// it and forgetting the name.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t terminating;
        sigemptyset(&terminating);
        for (int signal : kTerminatingSignals)
            sigaddset(&terminating, signal);
        ::pthread_sigmask(SIG_BLOCK, &terminating, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t previous_;
};

// Makes a new file from a mkstemp template (its last six characters
// XXXXXX), as mkstemp does but opened for writing only: a confined run may
// make and write files in its output folders, never read them.  -1 with
// errno on failure.
int MakeTemporaryFile(char *pattern)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kRandom = 6;
    const std::size_t length = std::strlen(pattern);
    if (length < kRandom || std::strcmp(pattern + length - kRandom, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    char *letters = pattern + length - kRandom;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandom];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        for (std::size_t k = 0; k < kRandom; ++k)
            letters[k] = kLetters[random[k] % (sizeof kLetters - 1)];
        const int fd = ::open(pattern, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;   // EEXIST
}

// A temporary file made from a mkstemp template, noted in a pending slot
// for as long as it exists under its temporary name.  Only while the
// terminating signals are held.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &pattern) : path_(pattern)
    {
        if (pattern.size() < sizeof g_pending[0].path) {
            for (PendingTemporary &candidate : g_pending) {
                int expected = kFree;
                if (candidate.state.compare_exchange_strong(expected, kFilling)) {
                    slot_ = &candidate;
                    break;
                }
            }
        }
        if (!slot_) {
            // Still written, only not removed on an interrupt.
            fd_ = MakeTemporaryFile(path_.data());
            error_ = errno;
            return;
        }
        std::memcpy(slot_->path, pattern.c_str(), pattern.size() + 1);
        fd_ = MakeTemporaryFile(slot_->path);
        error_ = errno;
        path_ = slot_->path;
        slot_->state.store(fd_ >= 0 ? kHeld : kFree);
        if (fd_ < 0)
            slot_ = nullptr;
    }
    ~TemporaryFile() { Forget(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string &path() const { return path_; }

    // The file no longer has its temporary name (renamed or removed).
    void Forget()
    {
        if (slot_)
            slot_->state.store(kFree);
        slot_ = nullptr;
    }

private:
    PendingTemporary *slot_ = nullptr;
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

// The temporary file's name for the file name: hidden, so that a file
// manager does not show it while it grows, and within limit, the file
// system's limit on a name's length, shortening the name (at a character) if
// need be.
std::string TemporaryPattern(const std::filesystem::path &directory, const std::string &name, long limit)
{
    constexpr std::size_t kAdded = sizeof "." - 1 + sizeof ".XXXXXX" - 1;
    if (limit <= 0)
        limit = NAME_MAX;
    std::size_t room = static_cast<std::size_t>(limit) > kAdded ? static_cast<std::size_t>(limit) - kAdded : 0;
    std::size_t kept = std::min(name.size(), room);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return (directory / ("." + name.substr(0, kept) + ".XXXXXX")).string();
}

// Gives the new file fd the mode of the file it replaces, and its owner when
// the caller may; setuid and setgid bits stay only with their own owner.
// Without a file to replace, the mode a new file gets from the umask.
bool TakeAttributes(int fd, const struct stat *replaced)
{
    if (!replaced)
        return ::fchmod(fd, 0666 & ~ProcessUmask()) == 0;
    mode_t mode = replaced->st_mode & 07777;
    struct stat own;
    if (::fstat(fd, &own) != 0)
        return false;
    if (own.st_uid != replaced->st_uid || own.st_gid != replaced->st_gid) {
        if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
            // The group alone may still be ours to give; if not, so be it.
            [[maybe_unused]] const int groupGiven = ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
    }
    return ::fchmod(fd, mode) == 0;
}

// Renames from over to, or with noClobber only where to does not exist.
int PutInPlace(const std::string &from, const std::string &to, bool noClobber)
{
    if (!noClobber)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without the flag: a link fails just the same where to
    // exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Flushes a closed file's data to the disk: 0, or why not.
int FlushFile(const std::string &path)
{
    // For writing, as a confined run may open it (see MakeTemporaryFile).
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}


// Whether linkat may give a name to a file by its descriptor alone: from
// Linux 6.10 for a file the caller opened itself, before only with
// CAP_DAC_READ_SEARCH.  Otherwise it links the descriptor's name in /proc.
std::atomic<bool> g_linkByDescriptor{true};

// Gives the file open as fd, which has no name, the name path: 0, or why
// not (EEXIST where path exists).
int LinkUnnamedFile(int fd, const char *path)
{
    if (g_linkByDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return errno;
        g_linkByDescriptor.store(false, std::memory_order_relaxed);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, name, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Adds the name of every entry of folder to names: whether it could.
bool ListNames(const std::string &folder, std::unordered_set<std::string> &names)
{
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    errno = 0;
    while (const dirent *entry = ::readdir(listing))
        names.emplace(entry->d_name);
    const bool whole = errno == 0;
    ::closedir(listing);
    return whole;
}

// Listing a folder reads all its entries; not listing it costs a lookup of
// each output's name, which waits on the links the other threads are making
// there.  So a folder is listed only for several outputs, and only where it
// holds few entries beside them (a folder's size grows with its entries, by
// some 20 to 40 bytes each): one thumbnail written into a /tmp of thousands
// of files is looked up by its name alone.
bool WorthListing(const std::string &folder, std::size_t outputs)
{
    constexpr std::uintmax_t kFolderBytesPerOutput = 256;
    struct stat status;
    return outputs > 1 && ::stat(folder.c_str(), &status) == 0 &&
           static_cast<std::uintmax_t>(status.st_size) <= outputs * kFolderBytesPerOutput;
}

std::optional<std::string> WriteInPlace(const std::string &path, const Bytes &data, bool noClobber)
{
    // An existing file keeps its mode, its owner and its links; a new one
    // gets its mode from the umask, and goes again if it cannot be written.
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    bool created = false;
    int fd = noClobber ? -1 : ::open(path.c_str(), kFlags);
    if (fd < 0 && (noClobber || errno == ENOENT)) {
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST && !noClobber)
            fd = ::open(path.c_str(), kFlags);   // made meanwhile by another
    }
    if (fd < 0)
        return errno == EEXIST && noClobber ? kExistsAlready : Reason("cannot write", errno);
    struct stat status;
    bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    int error = 0;
    if ((regular && ::ftruncate(fd, 0) != 0) || !WriteAll(fd, data))
        error = errno;
    // Better an empty file than half a picture.
    if (error != 0 && regular) {
        [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);   // the first error is the one to report
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0 && created)
        ::unlink(path.c_str());
    if (error != 0)
        return Reason("cannot write", error);
    return std::nullopt;
}

std::string PbmHead(const BilevelImage &image)
{
    return "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
}

}   // namespace

Bytes EncodePbm(const BilevelImage &image)
{
    std::string head = PbmHead(image);
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), image.bits.begin(), image.bits.end());
    return out;
}

Bytes EncodePbm(BilevelImage &&image)
{
    std::string head = PbmHead(image);
    Bytes out = std::move(image.bits);
    out.insert(out.begin(), head.begin(), head.end());
    return out;
}

Bytes EncodePng(const BilevelImage &image)
{
    // Greyscale PNG has 0 for black; the bilevel images have 1.
    return EncodeGreyPng(image.width, image.height, 1, true, image.bits.data(), image.Stride());
}

Bytes EncodePng(BilevelImage &&image)
{
    return EncodeBilevelPng(image.width, image.height, std::move(image.bits));
}

Bytes EncodePng(const GreyImage &image)
{
    return EncodeGreyPng(image.width, image.height, 8, false, image.pels.data(),
                         static_cast<std::size_t>(image.width));
}

std::optional<std::string> WriteFileReplacing(const std::string &path, const Bytes &data, bool noClobber)
{
    std::filesystem::path target(path);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    struct stat existing;
    bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Beside the target, so that the rename stays within one file system;
    // named for the usual limit on a name's length, and asked for the file
    // system's own only where that is too long for it.
    const std::string name = target.filename().string();
    std::string pattern = TemporaryPattern(directory, name, NAME_MAX);

    CatchTerminatingSignals();
    std::optional<SignalsHeld> held(std::in_place);
    std::optional<TemporaryFile> made(std::in_place, pattern);
    if (made->fd() < 0 && made->error() == ENAMETOOLONG) {
        std::string shorter = TemporaryPattern(directory, name, ::pathconf(directory.c_str(), _PC_NAME_MAX));
        if (shorter != pattern)
            made.emplace(shorter);
    }
    TemporaryFile &temporary = *made;
    held.reset();
    if (temporary.fd() < 0)
        return Reason("cannot write", temporary.error());

    int error = 0;
    // A file that replaces another reaches the disk before the rename, so
    // that after a crash the name holds the old picture or the whole new
    // one, never an empty one.  A new output replaces nothing: a crash can
    // lose only it, so it is not flushed (the flush costs more than the
    // conversion).
    if (!TakeAttributes(temporary.fd(), replacing ? &existing : nullptr) || !WriteAll(temporary.fd(), data) ||
        (replacing && ::fsync(temporary.fd()) != 0))
        error = errno;
    if (::close(temporary.fd()) != 0 && error == 0)
        error = errno;
    held.emplace();
    if (error == 0 && (replacing || noClobber)) {
        error = PutInPlace(temporary.path(), path, noClobber);
    } else if (error == 0) {
        // Unflushed, it may take only an empty name.  A file made there
        // meanwhile, or a file system that cannot rename on that condition,
        // gets the flushed file renamed over whatever is there.
        if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if (error == EEXIST || error == EINVAL || error == ENOSYS || error == ENOTSUP) {
                error = FlushFile(temporary.path());
                if (error == 0)
                    error = PutInPlace(temporary.path(), path, false);
            }
        }
    }
    if (error != 0)
        ::unlink(temporary.path().c_str());
    temporary.Forget();
    held.reset();
    if (error == EEXIST && noClobber)
        return kExistsAlready;
    if (error != 0)
        return Reason("cannot write", error);
    return std::nullopt;
}

std::filesystem::path FollowLinks(const std::string &path, std::error_code &error)
{
    std::filesystem::path target(path);
    for (int hops = 0; std::filesystem::is_symlink(target, error); ++hops) {
        if (hops == kMaxSymlinkHops) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return target;
        }
        std::filesystem::path link = std::filesystem::read_symlink(target, error);
        if (error)
            return target;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    error.clear();
    return target;
}

std::optional<std::string> WriteOutputFile(const std::string &path, const Bytes &data, WriteOptions options)
{
    // Through a symbolic link, the file it names is written, as a shell's
    // redirection would; the link itself stays.
    std::error_code linkError;
    std::filesystem::path target = FollowLinks(path, linkError);
    if (linkError)
        return Reason("cannot write", linkError.value());
    if (options.inPlace)
        return WriteInPlace(target.string(), data, options.noClobber);

    struct stat status;
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode))
            return Reason("cannot write", EISDIR);
        if (options.noClobber)
            return kExistsAlready;
        // A device or a pipe (/dev/stdout, a FIFO) is written into: renaming
        // a file over it would replace the device itself.
        int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Reason("cannot write", errno);
        int error = WriteAll(fd, data) ? 0 : errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            return Reason("cannot write", error);
        return std::nullopt;
    }
    return WriteFileReplacing(target.string(), data, options.noClobber);
}

std::optional<std::string> WriteStandardOutput(const Bytes &data)
{
    return WriteStandardOutput(std::string_view(reinterpret_cast<const char *>(data.data()), data.size()));
}

std::optional<std::string> WriteStandardOutput(std::string_view text)
{
    if (!WriteAll(STDOUT_FILENO, text.data(), text.size()))
        return Reason("cannot write", errno);
    return std::nullopt;
}

// A folder that outputs of the run are written into.
struct OutputClaims::Directory {
    std::string path;                   // as the outputs' paths name it
    std::filesystem::path canonical;    // empty when it cannot be resolved; as given for a run's one output
    // The names in it when it was first met, where it could be listed.
    bool listed = false;
    std::unordered_set<std::string> names;
    // Its file system cannot make files without a name, as one learnt from
    // the first output that tried.
    std::atomic<bool> noUnnamedFiles{false};
};

struct OutputClaims::Output {
    std::string path;                   // as given
    std::string key;                    // the path written, with every link resolved
    long earlier = -1;                  // the last earlier output with this key
    Directory *directory = nullptr;     // for a name in a known folder with nothing at it when looked up
    bool isInput = false;
    bool exists = false;
    bool claimed = false;
};

OutputClaims::OutputClaims(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                           WriteOptions options)
    : inputPaths_(inputs), outputs_(outputs.size()), options_(options)
{
    ProcessUmask();   // now, while no other thread makes files
    for (std::size_t k = 0; k < outputs.size(); ++k)
        outputs_[k].path = outputs[k];
}

OutputClaims::~OutputClaims() = default;

void OutputClaims::ResolveUpTo(std::size_t k)
{
    for (; resolved_ <= k; ++resolved_) {
        Output &output = outputs_[resolved_];
        const std::filesystem::path path(output.path);
        const std::string name = path.filename().string();
        std::string parent = path.parent_path().string();
        if (parent.empty())
            parent = ".";
        auto folder = folders_.try_emplace(parent).first;
        if (!folder->second) {
            folder->second = std::make_unique<Directory>();
            folder->second->path = parent;
            std::error_code error;
            // The resolved path tells outputs apart; a run of one output
            // has none to tell it from, and spares the lookups (the working
            // folder, a link read for each of its components).
            folder->second->canonical =
                outputs_.size() == 1 ? std::filesystem::path(parent) : std::filesystem::canonical(parent, error);
            if (error || !std::filesystem::is_directory(folder->second->canonical, error))
                folder->second->canonical.clear();
            // Written into in place, an output is looked up just before, as
            // it may have become a link to an input since.
            else if (!options_.inPlace && WorthListing(parent, outputs_.size()))
                folder->second->listed = ListNames(parent, folder->second->names);
        }
        Directory &directory = *folder->second;

        // Most outputs share a folder or a few: each folder is resolved
        // once, and an output within it that is no link takes the folder's
        // resolved path and its own name as key, for one lstat at most.
        struct stat status;
        bool resolved = !directory.canonical.empty() && !name.empty() && name != "." && name != "..";
        if (resolved) {
            if (directory.listed && !directory.names.contains(name)) {
                // Not there when the folder was listed: nothing to look up.
            } else if (::lstat(output.path.c_str(), &status) == 0) {
                resolved = !S_ISLNK(status.st_mode);
                output.exists = true;
            } else {
                resolved = errno == ENOENT;
            }
        }
        if (resolved) {
            output.key = (directory.canonical / name).string();
            if (!output.exists)
                output.directory = &directory;
        } else {
            // A link, or a folder that cannot be resolved: the path the
            // writer will write, as the kernel would follow it, whether the
            // output exists yet or not.
            output.exists = ::stat(output.path.c_str(), &status) == 0;
            std::error_code error;
            std::filesystem::path key = FollowLinks(output.path, error);
            if (!error)
                key = std::filesystem::weakly_canonical(key, error);
            if (error)
                key = std::filesystem::absolute(output.path, error).lexically_normal();
            output.key = key.string();
        }
        if (output.exists) {
            // Only an output that exists can be an input: the inputs are
            // looked up once the first one does.
            if (!inputsKnown_) {
                for (const std::string &input : inputPaths_)
                    if (struct stat file; ::stat(input.c_str(), &file) == 0)
                        inputs_.emplace(file.st_dev, file.st_ino);
                inputsKnown_ = true;
            }
            output.isInput = inputs_.contains({status.st_dev, status.st_ino});
        }

        auto [last, first] = lastWithKey_.try_emplace(output.key, static_cast<long>(resolved_));
        if (!first) {
            output.earlier = last->second;
            last->second = static_cast<long>(resolved_);
        }
    }
}

bool OutputClaims::StandsAlone(std::size_t k)
{
    std::lock_guard lock(mutex_);
    ResolveUpTo(k);
    return outputs_[k].earlier < 0;
}

std::optional<std::string> OutputClaims::Claim(std::size_t k)
{
    std::lock_guard lock(mutex_);
    ResolveUpTo(k);
    Output &output = outputs_[k];
    if (output.isInput)
        return "not written: it is one of the input files";
    for (long earlier = output.earlier; earlier >= 0; earlier = outputs_[static_cast<std::size_t>(earlier)].earlier)
        if (outputs_[static_cast<std::size_t>(earlier)].claimed)
            return "not written again: it is the output of an earlier input";
    if (options_.noClobber && output.exists)
        return kExistsAlready;
    output.claimed = true;
    return std::nullopt;
}

bool OutputClaims::WriteNew(std::size_t k, const Bytes &data, std::optional<std::string> &failure)
{
    Directory *found;
    {
        std::lock_guard lock(mutex_);
        ResolveUpTo(k);
        found = outputs_[k].directory;
    }
    if (!found)
        return false;
    const Output &output = outputs_[k];   // fixed once resolved
    Directory &directory = *found;
    if (directory.noUnnamedFiles.load(std::memory_order_relaxed))
        return false;
    // Its mode comes from the umask (and the folder's default ACL), as for
    // any file made.
    int fd = ::open(directory.path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Kernels without such files take the flags for a directory's.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            directory.noUnnamedFiles.store(true, std::memory_order_relaxed);
        return false;
    }
    if (!WriteAll(fd, data)) {
        failure = Reason("cannot write", errno);
        ::close(fd);
        return true;
    }
    const int linkError = LinkUnnamedFile(fd, output.path.c_str());
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (linkError == EEXIST && options_.noClobber) {
        failure = kExistsAlready;
        return true;
    }
    if (linkError != 0)
        return false;   // a file made there meanwhile is replaced, flushed first
    if (closeError != 0) {
        ::unlink(output.path.c_str());
        failure = Reason("cannot write", closeError);
        return true;
    }
    failure.reset();
    return true;
}
