// Writes the converter's seccomp filter, as libseccomp builds it, as C++
// initialisers of a sock_filter array (the include sandbox.cpp loads).
//
// The filter is built here, once, when the converter is built: building it
// at run time with libseccomp costs some 0.8 ms, most of a whole conversion
// of one file, and loading a library for it more still.
//
//   pelorin-syscall-filter OUTPUT [--sanitizer]
//
// --sanitizer adds what AddressSanitizer's leak check and the sanitizers'
// reports need at exit (see SanitizerCalls).
#include <seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/filter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the converter does once confined: read its inputs, decode, encode,
// write and put its outputs in place, on worker threads, and end, cleanly or
// by a signal.
constexpr const char *kWorkCalls[] = {
    // Reading, writing and seeking; looking at files and folders.
    "read", "readv", "pread64", "write", "writev", "pwrite64", "lseek", "close", "fcntl",
    "fstat", "stat", "lstat", "newfstatat", "statx", "fstatfs", "statfs", "getdents64",
    "access", "faccessat", "faccessat2", "readlink", "readlinkat", "getcwd", "poll", "ppoll",
    // Opening, and the writing rules: files without a name linked in, named
    // temporaries renamed over the output, flushed, given the old file's
    // mode and owner, removed on failure.  Which paths these reach is
    // Landlock's to say.
    "open", "openat", "link", "linkat", "rename", "renameat", "renameat2", "unlink", "unlinkat",
    "fsync", "fdatasync", "fchmod", "fchown", "ftruncate",
    // Memory.
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
    // The worker threads (clone itself below, for threads only).
    "futex", "set_robust_list", "rseq", "sched_getaffinity", "sched_yield", "getrandom", "sysinfo",
    // Time, for the progress line.
    "clock_gettime", "clock_getres", "gettimeofday", "nanosleep", "clock_nanosleep",
    // Signals: the handler that removes temporaries on an interrupt, and
    // raising the signal again to die of it.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall", "getpid", "gettid",
    "tgkill",
    // The end.
    "exit", "exit_group",
};

// AddressSanitizer's leak check stops the world at exit: a helper made by
// clone (not a thread: CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED)
// attaches to every thread with ptrace, having been let by prctl, and waits
// for them; the sanitizers' reports look at /proc/self (Landlock's side of
// this is in sandbox.cpp).  Only in sanitizer builds.
constexpr const char *kSanitizerCalls[] = {
    "ptrace", "wait4", "waitid", "prctl", "getppid", "kill", "process_vm_readv", "getrlimit", "prlimit64",
    "dup", "dup2", "dup3", "pipe", "pipe2",
};
constexpr unsigned long kSanitizerCloneFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED;

bool Allow(scmp_filter_ctx filter, const char *name)
{
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR)
        return true;   // no such call on this architecture
    const int error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0);
    if (error != 0)
        std::fprintf(stderr, "pelorin-syscall-filter: %s: %s\n", name, std::strerror(-error));
    return error == 0;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--sanitizer") != 0)) {
        std::fputs("usage: pelorin-syscall-filter OUTPUT [--sanitizer]\n", stderr);
        return 2;
    }
    const bool sanitizer = argc == 3;

    // Anything else fails as a call the kernel refuses, so that a fault ends
    // in an ordinary error message rather than a killed process.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return 1;
    bool made = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) == 0;
    for (const char *name : kWorkCalls)
        made = Allow(filter, name) && made;
    // Threads, not processes: a clone without CLONE_THREAD would be a new
    // process.  clone3 passes its flags in memory, out of the filter's
    // sight: "not implemented" sends the C library back to clone.
    made = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0 && made;
    made = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && made;
    // isatty and the terminal's width, nothing else of ioctl.
    for (unsigned long request : {TCGETS, TIOCGWINSZ})
        made = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, request)) == 0 &&
               made;
    if (sanitizer) {
        for (const char *name : kSanitizerCalls)
            made = Allow(filter, name) && made;
        made = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, kSanitizerCloneFlags | CLONE_THREAD,
                                        kSanitizerCloneFlags)) == 0 &&
               made;
    }

    // The program as the kernel takes it, as initialisers.
    std::FILE *bpf = std::tmpfile();
    std::vector<sock_filter> program;
    if (made && bpf && seccomp_export_bpf(filter, fileno(bpf)) == 0) {
        std::rewind(bpf);
        sock_filter instruction;
        while (std::fread(&instruction, sizeof instruction, 1, bpf) == 1)
            program.push_back(instruction);
    }
    seccomp_release(filter);
    if (program.empty()) {
        std::fputs("pelorin-syscall-filter: cannot build the filter\n", stderr);
        return 1;
    }

    std::string text = "// Made by pelorin-syscall-filter";
    text += sanitizer ? " --sanitizer" : "";
    text += "; do not edit.\n";
    char line[64];
    for (const sock_filter &instruction : program) {
        std::snprintf(line, sizeof line, "{0x%04x, %u, %u, 0x%08x},\n", instruction.code, instruction.jt,
                      instruction.jf, instruction.k);
        text += line;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out || std::fputs(text.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
