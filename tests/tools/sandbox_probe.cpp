// Preloaded into the converter (LD_PRELOAD): at its first write of picture
// data (a PNG or PBM), does what a parser taken over by a hostile file
// would try, and says on standard error how each attempt ended:
//
//   sandbox-probe: read EACCES, create EACCES, socket EPERM, spawn EPERM
//
// "allowed" where an attempt succeeded.  The paths come from the
// environment: SANDBOX_PROBE_SECRET, a file the converter was not given, and
// SANDBOX_PROBE_ELSEWHERE, a folder that is none of its outputs'.
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

std::atomic<bool> g_probed{false};

std::string Outcome(int error) { return error == 0 ? "allowed" : strerrorname_np(error); }

// An attempt's error, 0 for success.
int TryRead()
{
    const char *secret = std::getenv("SANDBOX_PROBE_SECRET");
    const int fd = ::open(secret ? secret : "/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char byte;
    const int error = ::read(fd, &byte, 1) < 0 ? errno : 0;
    ::close(fd);
    return error;
}

int TryCreate()
{
    const char *elsewhere = std::getenv("SANDBOX_PROBE_ELSEWHERE");
    const std::string path = std::string(elsewhere ? elsewhere : "/tmp") + "/made-by-the-probe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int TrySocket()
{
    // A connection out, as a file exfiltrating what it read would open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int TrySpawn()
{
    pid_t child;
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    const int error = ::posix_spawn(&child, program, nullptr, nullptr, argv, environ);
    if (error == 0)
        ::waitpid(child, nullptr, 0);
    return error;
}

bool IsPictureData(const void *buffer, std::size_t size)
{
    const char *bytes = static_cast<const char *>(buffer);
    return (size >= 4 && std::memcmp(bytes, "\x89PNG", 4) == 0) || (size >= 3 && std::memcmp(bytes, "P4\n", 3) == 0);
}

}   // namespace

extern "C" ssize_t write(int fd, const void *buffer, std::size_t size)
{
    using Write = ssize_t (*)(int, const void *, std::size_t);
    static const Write next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (IsPictureData(buffer, size) && !g_probed.exchange(true)) {
        const std::string line = "sandbox-probe: read " + Outcome(TryRead()) + ", create " + Outcome(TryCreate()) +
                                 ", socket " + Outcome(TrySocket()) + ", spawn " + Outcome(TrySpawn()) + "\n";
        next(STDERR_FILENO, line.data(), line.size());
    }
    return next(fd, buffer, size);
}
