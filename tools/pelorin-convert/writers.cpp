#include "writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "pngwriter.h"

namespace {

// As many links as the kernel follows in one path lookup.
constexpr int kMaxSymlinkHops = 40;

bool WriteAll(int fd, const Bytes &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

mode_t CreationMode()
{
    // umask can only be read by setting it; put it straight back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file being written, so that an interrupt or termination can
// remove it before the program dies.  Only a signal handler reads it.
char g_pendingTemporary[4096];
volatile std::sig_atomic_t g_havePendingTemporary = 0;

extern "C" void RemovePendingTemporaryAndDie(int signal)
{
    if (g_havePendingTemporary)
        ::unlink(g_pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Makes the handler the one for the signals that end a conversion from
// outside, unless the caller ignores them (as nohup does).
void CatchTerminatingSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = RemovePendingTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void SetPendingTemporary(const std::string &path)
{
    if (path.size() >= sizeof g_pendingTemporary)
        return;
    g_havePendingTemporary = 0;
    std::memcpy(g_pendingTemporary, path.c_str(), path.size() + 1);
    g_havePendingTemporary = 1;
}

void ClearPendingTemporary() { g_havePendingTemporary = 0; }

std::string Reason(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

}   // namespace

Bytes EncodePbm(const BilevelImage &image)
{
    std::string head = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), image.bits.begin(), image.bits.end());
    return out;
}

Bytes EncodePng(const BilevelImage &image)
{
    // Greyscale PNG has 0 for black; the bilevel images have 1.
    return EncodeGreyPng(image.width, image.height, 1, true, image.bits.data(), image.Stride());
}

Bytes EncodePng(const GreyImage &image)
{
    return EncodeGreyPng(image.width, image.height, 8, false, image.pels.data(),
                         static_cast<std::size_t>(image.width));
}

std::optional<std::string> WriteFileReplacing(const std::string &path, const Bytes &data)
{
    std::filesystem::path target(path);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    // A hidden name beside the target: the rename stays within one file
    // system, and a file manager does not show the file while it grows.
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    CatchTerminatingSignals();
    // Signals wait while the file is made and its name noted, so that no
    // interrupt falls between the two.
    sigset_t terminating, previous;
    sigemptyset(&terminating);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&terminating, signal);
    ::sigprocmask(SIG_BLOCK, &terminating, &previous);
    int fd = ::mkstemp(temporary.data());
    int openError = errno;
    if (fd >= 0)
        SetPendingTemporary(temporary);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        return Reason("cannot write", openError);

    int error = 0;
    if (::fchmod(fd, CreationMode()) != 0 || !WriteAll(fd, data))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::sigprocmask(SIG_BLOCK, &terminating, &previous);
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    ClearPendingTemporary();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0)
        return Reason("cannot write", error);
    return std::nullopt;
}

std::optional<std::string> WriteOutputFile(const std::string &path, const Bytes &data)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode))
            return Reason("cannot write", EISDIR);
        // A device or a pipe (/dev/stdout, a FIFO) is written into: renaming
        // a file over it would replace the device itself.
        int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0)
            return Reason("cannot write", errno);
        int error = WriteAll(fd, data) ? 0 : errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            return Reason("cannot write", error);
        return std::nullopt;
    }
    // Through a symbolic link, the file it names is written, as a shell's
    // redirection would; the link itself stays.
    std::filesystem::path target(path);
    std::error_code error;
    for (int hops = 0; std::filesystem::is_symlink(target, error); ++hops) {
        if (hops == kMaxSymlinkHops)
            return Reason("cannot write", ELOOP);
        std::filesystem::path link = std::filesystem::read_symlink(target, error);
        if (error)
            return Reason("cannot write", error.value());
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return WriteFileReplacing(target.string(), data);
}

std::optional<std::string> WriteStandardOutput(const Bytes &data)
{
    if (!WriteAll(STDOUT_FILENO, data))
        return Reason("cannot write", errno);
    return std::nullopt;
}
