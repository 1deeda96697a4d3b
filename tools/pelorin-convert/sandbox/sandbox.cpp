#include "sandbox.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// Rights of later ABIs than the system's header may know.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
constexpr std::uint64_t kNetBindTcp = 1ULL << 0, kNetConnectTcp = 1ULL << 1;
constexpr int kNewestKnownAbi = 6;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0, kScopeSignal = 1ULL << 1;

// struct landlock_ruleset_attr as it grew: handled_access_net from ABI 4,
// scoped from ABI 6.  The kernel is given the part its ABI knows.
struct RulesetAttributes {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadDir = LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kWriteFile = LANDLOCK_ACCESS_FS_WRITE_FILE;
constexpr std::uint64_t kTruncate = LANDLOCK_ACCESS_FS_TRUNCATE;
// A new output is a regular file made in its folder (by name, or without
// one and then linked), renamed over the file it replaces, or removed when
// it fails; the folder is listed to know which outputs exist.  Nothing in
// it is read: the writer opens its files for writing only.
constexpr std::uint64_t kOutputFolder =
    LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE | kWriteFile | kReadDir | kTruncate;

// Every right the ABI knows, so that none is left unhandled (and so allowed).
std::uint64_t FsRights(int abi)
{
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;   // ABI 1: execute to making links
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

long CreateRuleset(const RulesetAttributes *attributes, std::size_t size, std::uint32_t flags)
{
    return ::syscall(SYS_landlock_create_ruleset, attributes, size, flags);
}

// Allows fileRights on path if it is a file (or device), folderRights
// beneath it if it is a folder, following its links.  A path that is not
// there needs no rule: opening it fails anyway.  Nor does a pipe or socket
// (the kernel refuses rules for them; Landlock does not guard them).
void AllowPath(int ruleset, const std::string &path, std::uint64_t fileRights, std::uint64_t folderRights,
               std::uint64_t handled)
{
    // Rights for a folder only: a path that is no folder is refused by the
    // opening, with no need to ask what it is.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | (fileRights == 0 ? O_DIRECTORY : 0));
    if (fd < 0)
        return;
    struct stat status;
    if (fileRights == 0 || ::fstat(fd, &status) == 0) {
        landlock_path_beneath_attr rule{};
        rule.allowed_access = (fileRights == 0 || S_ISDIR(status.st_mode) ? folderRights : fileRights) & handled;
        rule.parent_fd = fd;
        if (rule.allowed_access != 0)
            ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    ::close(fd);
}

// Applies Landlock with allowance's rules: the ABI applied, or 0 and why not.
int RestrictFileSystem(const SandboxAllowance &allowance, std::string &missing)
{
    // The newest ABI known here first, then each older one, until the kernel
    // takes one: a right or a field it does not know it refuses (EINVAL,
    // E2BIG).  Asking it for its ABI first would cost one more call for
    // every run on the kernels of today.  A later ABI's kernel takes the
    // rules of the newest known one.
    RulesetAttributes attributes{};
    long ruleset = -1;
    int applied = kNewestKnownAbi;
    for (; applied > 0; --applied) {
        attributes = {FsRights(applied), 0, 0};
        std::size_t size = sizeof attributes.handledAccessFs;
        if (applied >= 4) {
            // No TCP at all: there is no rule to allow any port.
            attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
            size += sizeof attributes.handledAccessNet;
        }
        if (applied >= 6) {
            // Nor signals or abstract sockets beyond the process's own domain.
            attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
            size += sizeof attributes.scoped;
        }
        ruleset = CreateRuleset(&attributes, size, 0);
        if (ruleset >= 0 || (errno != EINVAL && errno != E2BIG))
            break;
    }
    if (ruleset < 0) {
        missing = errno == ENOSYS ? "not in this kernel" : errno == EOPNOTSUPP ? "disabled" : std::strerror(errno);
        return 0;
    }
    const int fd = static_cast<int>(ruleset);
    const std::uint64_t handled = attributes.handledAccessFs;
    // A folder among the inputs is opened, to be refused as one: its files
    // stay out of reach.
    for (const std::string &path : allowance.readFiles)
        AllowPath(fd, path, kReadFile, kReadDir, handled);
    for (const std::string &path : allowance.writeFiles)
        AllowPath(fd, path, kWriteFile | kTruncate, 0, handled);
    for (const std::string &path : allowance.outputFolders)
        AllowPath(fd, path, 0, kOutputFolder, handled);
    for (const std::string &path : allowance.outputTrees)
        AllowPath(fd, path, 0, kOutputFolder | LANDLOCK_ACCESS_FS_MAKE_DIR, handled);
#ifdef PELORIN_SANITIZER_ALLOWANCES
    // Sanitizer builds only: the leak check lists /proc/self/task and the
    // reports read /proc/self/maps.
    AllowPath(fd, "/proc", 0, kReadFile | kReadDir, handled);
#endif
    const bool restricted = ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    if (!restricted)
        missing = std::strerror(errno);
    ::close(fd);
    return restricted ? applied : 0;
}

// The filter pelorin-syscall-filter made with libseccomp when the program
// was built.
const sock_filter kSyscallFilter[] = {
#include "syscall_filter.inc"
};

bool FilterSyscalls(std::string &missing)
{
    sock_fprog program{static_cast<unsigned short>(std::size(kSyscallFilter)),
                       const_cast<sock_filter *>(kSyscallFilter)};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0)
        return true;
    if (errno == ENOSYS && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
        return true;   // kernels before the seccomp call
    missing = errno == EINVAL || errno == ENOSYS ? "not in this kernel" : std::strerror(errno);
    return false;
}

}   // namespace

std::string SandboxState::Describe() const
{
    if (!requested)
        return "not confined (--no-sandbox)";
    std::string inForce, missing;
    if (landlockAbi > 0)
        inForce = "Landlock (ABI " + std::to_string(landlockAbi) + ")";
    else
        missing = "Landlock: " + landlockMissing;
    if (seccomp)
        inForce += std::string(inForce.empty() ? "" : ", ") + "seccomp filter";
    else
        missing += std::string(missing.empty() ? "" : "; ") + "seccomp: " + seccompMissing;
    if (inForce.empty())
        return "not confined (" + missing + ")";
    return "confined: " + inForce + (missing.empty() ? "" : " (" + missing + ")");
}

SandboxState ConfineProcess(const SandboxAllowance &allowance)
{
    SandboxState state;
    // First, as both the others need it without privileges: nothing this
    // process runs can gain any (no set-id bits, no file capabilities).
    state.noNewPrivileges = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    if (!state.noNewPrivileges) {
        state.landlockMissing = state.seccompMissing = std::string("no_new_privs: ") + std::strerror(errno);
        return state;
    }
    state.landlockAbi = RestrictFileSystem(allowance, state.landlockMissing);
    state.seccomp = FilterSyscalls(state.seccompMissing);
    return state;
}
