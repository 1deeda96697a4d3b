// Writes the converter's seccomp filter as C++ initialisers of a
// sock_filter array (the include sandbox.cpp loads).
//
// The filter is made here, once, when the converter is built: building it
// at run time with libseccomp costs some 0.8 ms, most of a whole conversion
// of one file.  And the kernel's cost of loading it grows with its length
// (about half a microsecond an instruction, on top of some 35), so the
// program is not libseccomp's (90 instructions or more, a comparison for
// each call) but a compact one of runs of call numbers, written below.
// libseccomp still names the calls, and builds the same policy its own way:
// the two programs are run side by side, on every call number and the
// arguments that matter, and the build fails if they ever disagree.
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
#include <linux/seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the converter does once confined: read its inputs, decode, encode,
// write and put its outputs in place, on worker threads, and end, cleanly or
// by a signal.
constexpr const char *kWorkCalls[] = {
    // Reading, writing and seeking; looking at files and folders (the C
    // library's own calls, and the older ones numbered among them, which
    // cost the filter nothing).
    "read", "readv", "pread64", "write", "writev", "pwrite64", "lseek", "close", "fcntl",
    "fstat", "stat", "lstat", "newfstatat", "fstatfs", "statfs", "getdents64",
    "access", "faccessat", "faccessat2", "readlink", "getcwd", "poll",
    // Opening, and the writing rules: files without a name linked in, named
    // temporaries renamed over the output, flushed, given the old file's
    // mode and owner, removed on failure.  Which paths these reach is
    // Landlock's to say.
    "open", "openat", "link", "linkat", "rename", "renameat", "renameat2", "unlink", "unlinkat",
    "fsync", "fchmod", "fchown", "ftruncate",
    // The folders of a disk image's pictures.
    "mkdir", "mkdirat",
    // Memory.
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
    // The worker threads (clone itself below, for threads only), and the
    // temporary files' names.
    "futex", "set_robust_list", "rseq", "sched_getaffinity", "getrandom",
    // Time, for the progress line, where the vDSO cannot tell it.
    "clock_gettime", "clock_getres", "clock_nanosleep",
    // Signals: the handler that removes temporaries on an interrupt, and
    // raising the signal again to die of it.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall", "getpid", "gettid",
    "tgkill",
    // The end.
    "exit", "exit_group",
};

// AddressSanitizer's leak check stops the world at exit: a helper made by
// clone (not a thread: CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED),
// let by prctl, attaches to every thread with ptrace, lists them in
// /proc/PID/task (getdents) and waits for them; UndefinedBehaviorSanitizer
// tells readable memory from unreadable by writing it into a pipe.  Only in
// sanitizer builds (Landlock's side of this is in sandbox.cpp).
constexpr const char *kSanitizerCalls[] = {
    "ptrace", "wait4", "prctl", "getppid", "getdents", "pipe", "pipe2",
};
constexpr unsigned long kSanitizerCloneFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED;


// What the policy says of one call number, beyond "allowed" or not.
struct Policy {
    std::vector<int> allowed;          // plain calls, numbers sorted
    int clone = -1, clone3 = -1, ioctl = -1;
    bool sanitizer = false;
};

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kNotImplemented = SECCOMP_RET_ERRNO | ENOSYS;
// The low and high halves of argument n, on a little-endian machine.
constexpr std::uint32_t ArgLow(int n) { return offsetof(seccomp_data, args) + 8 * n; }
constexpr std::uint32_t ArgHigh(int n) { return ArgLow(n) + 4; }

// The program, built from the end back, so that every jump (forward only,
// by at most 255) knows how far its target is.
class Program {
public:
    // The shared endings come last.
    Program()
    {
        Put(BPF_STMT(BPF_RET | BPF_K, kDeny));
        deny_ = Here();
        Put(BPF_STMT(BPF_RET | BPF_K, kAllow));
        allow_ = Here();
    }
    // The position of the instruction put last, counted from the end.
    std::size_t Here() const { return reversed_.size(); }
    void Put(sock_filter instruction) { reversed_.push_back(instruction); }
    // A jump if A (compared with k) to target, else to otherwise: positions
    // from Here().
    void Jump(std::uint16_t condition, std::uint32_t k, std::size_t target, std::size_t otherwise)
    {
        const std::size_t next = Here();
        Put(BPF_JUMP(BPF_JMP | condition | BPF_K, k, Offset(next, target), Offset(next, otherwise)));
    }
    void Load(std::uint32_t offset) { Put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void Return(std::uint32_t action) { Put(BPF_STMT(BPF_RET | BPF_K, action)); }
    std::size_t allow() const { return allow_; }
    std::size_t deny() const { return deny_; }
    bool fits = true;

    std::vector<sock_filter> Instructions() const { return {reversed_.rbegin(), reversed_.rend()}; }

private:
    std::uint8_t Offset(std::size_t next, std::size_t target)
    {
        // Both count from the end: the instruction after the jump is next.
        const std::size_t distance = next - target;
        fits = fits && distance <= 255;
        return static_cast<std::uint8_t>(distance);
    }
    std::vector<sock_filter> reversed_;
    std::size_t allow_ = 0, deny_ = 0;
};

std::vector<sock_filter> CompactProgram(const Policy &policy, std::uint32_t arch, bool &fits)
{
    Program program;
    // Runs of consecutive allowed numbers, tried in rising order: a number
    // below a run's start is in none of the later ones.
    std::vector<std::pair<int, int>> runs;
    for (int number : policy.allowed) {
        if (!runs.empty() && runs.back().second + 1 == number)
            runs.back().second = number;
        else
            runs.emplace_back(number, number);
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        // Past the last run, nothing is allowed.
        const std::size_t nextRun = run == runs.rbegin() ? program.deny() : program.Here();
        program.Jump(BPF_JGE, static_cast<std::uint32_t>(run->first), program.allow(), program.deny());
        program.Jump(BPF_JGT, static_cast<std::uint32_t>(run->second), nextRun, program.Here());
    }
    // The calls whose arguments count, each tried before the runs.
    auto special = [&](int number, auto block) {
        if (number < 0)
            return;
        const std::size_t rest = program.Here();
        block();
        program.Jump(BPF_JEQ, static_cast<std::uint32_t>(number), program.Here(), rest);
    };
    special(policy.ioctl, [&] {
        // The request, all 64 bits of it.
        program.Jump(BPF_JEQ, 0, program.allow(), program.deny());
        program.Load(ArgHigh(1));
        const std::size_t high = program.Here();
        program.Jump(BPF_JEQ, TIOCGWINSZ, high, program.deny());
        program.Jump(BPF_JEQ, TCGETS, high, program.Here());
        program.Load(ArgLow(1));
    });
    special(policy.clone, [&] {
        program.Jump(BPF_JEQ, CLONE_THREAD, program.allow(), program.deny());
        program.Put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, CLONE_THREAD));
        if (policy.sanitizer) {
            program.Load(ArgLow(0));
            program.Jump(BPF_JEQ, kSanitizerCloneFlags, program.allow(), program.Here());
            program.Put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kSanitizerCloneFlags | CLONE_THREAD));
        }
        program.Load(ArgLow(0));
    });
    special(policy.clone3, [&] { program.Return(kNotImplemented); });
    // x32's calls, numbered from bit 30, are another architecture's.
    program.Jump(BPF_JGE, 0x40000000, program.deny(), program.Here());
    program.Load(offsetof(seccomp_data, nr));
    const std::size_t native = program.Here();
    program.Return(kDeny);   // another architecture's call
    program.Jump(BPF_JEQ, arch, native, program.Here());
    program.Load(offsetof(seccomp_data, arch));
    // Loading a filter, the kernel runs it on every call number of every
    // architecture, to cache the calls it always allows.  Its trial stops
    // at the first instruction that reads more than the number and the
    // architecture: this one, whose value the next overwrites.  That spares
    // a trial that costs more than the whole conversion of a file; every call
    // runs the filter instead, a few dozen instructions of machine code.
    program.Load(offsetof(seccomp_data, instruction_pointer));
    fits = program.fits;
    return program.Instructions();
}

// Runs a classic BPF program of the kinds both programs use; false for an
// instruction outside them.
bool Run(const std::vector<sock_filter> &program, const seccomp_data &data, std::uint32_t &action)
{
    std::uint32_t a = 0;
    for (std::size_t pc = 0; pc < program.size(); ++pc) {
        const sock_filter &in = program[pc];
        switch (in.code) {
        case BPF_LD | BPF_W | BPF_ABS:
            if (in.k > sizeof data - 4 || in.k % 4 != 0)
                return false;
            std::memcpy(&a, reinterpret_cast<const char *>(&data) + in.k, 4);
            break;
        case BPF_ALU | BPF_AND | BPF_K:
            a &= in.k;
            break;
        case BPF_JMP | BPF_JA:
            pc += in.k;
            break;
        case BPF_JMP | BPF_JEQ | BPF_K:
            pc += a == in.k ? in.jt : in.jf;
            break;
        case BPF_JMP | BPF_JGT | BPF_K:
            pc += a > in.k ? in.jt : in.jf;
            break;
        case BPF_JMP | BPF_JGE | BPF_K:
            pc += a >= in.k ? in.jt : in.jf;
            break;
        case BPF_JMP | BPF_JSET | BPF_K:
            pc += (a & in.k) != 0 ? in.jt : in.jf;
            break;
        case BPF_RET | BPF_K:
            action = in.k;
            return true;
        default:
            return false;
        }
    }
    return false;
}

// Whether the two programs agree on every call number, native and not, and
// on the arguments the policy looks at.  Says where they do not.
bool Agree(const std::vector<sock_filter> &ours, const std::vector<sock_filter> &reference, std::uint32_t arch)
{
    const std::uint64_t values[] = {0,
                                    CLONE_THREAD,
                                    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM |
                                        CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID,
                                    CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID | SIGCHLD,
                                    CLONE_VM | CLONE_VFORK | SIGCHLD,
                                    kSanitizerCloneFlags,
                                    kSanitizerCloneFlags | SIGCHLD,
                                    TCGETS,
                                    TIOCGWINSZ,
                                    TCSETS,
                                    FIONREAD,
                                    TCGETS | (1ULL << 32),
                                    0xffffffffffffffffULL};
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t number = 0; number < 1024; ++number) {
        numbers.push_back(number);
        numbers.push_back(number | 0x40000000);
    }
    numbers.push_back(0xffffffff);
    for (std::uint32_t architecture : {arch, static_cast<std::uint32_t>(SCMP_ARCH_X86), 0u})
        for (std::uint32_t number : numbers)
            for (std::uint64_t value : values)
                for (int argument = 0; argument < 2; ++argument) {
                    seccomp_data data{};
                    data.nr = static_cast<int>(number);
                    data.arch = architecture;
                    data.instruction_pointer = 0x7f0000001000ULL;
                    data.args[argument] = value;
                    std::uint32_t got = 0, expected = 0;
                    if (!Run(ours, data, got) || !Run(reference, data, expected) || got != expected) {
                        std::fprintf(stderr,
                                     "pelorin-syscall-filter: the programs disagree: arch 0x%x, call %u, argument "
                                     "%d = 0x%llx: 0x%x against libseccomp's 0x%x\n",
                                     architecture, number, argument, static_cast<unsigned long long>(value), got,
                                     expected);
                        return false;
                    }
                }
    return true;
}

bool Resolve(const char *name, std::vector<int> &numbers)
{
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR)
        return true;   // no such call on this architecture
    if (number < 0) {
        std::fprintf(stderr, "pelorin-syscall-filter: %s: a pseudo-call here\n", name);
        return false;
    }
    numbers.push_back(number);
    return true;
}

// The policy as libseccomp builds it.
std::vector<sock_filter> ReferenceProgram(const Policy &policy)
{
    std::vector<sock_filter> program;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return program;
    bool made = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) == 0;
    for (int number : policy.allowed)
        made = made && seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0) == 0;
    made = made && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                    SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
    if (policy.sanitizer)
        made = made && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                        SCMP_A0(SCMP_CMP_MASKED_EQ, kSanitizerCloneFlags | CLONE_THREAD,
                                                kSanitizerCloneFlags)) == 0;
    made = made && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    for (unsigned long request : {TCGETS, TIOCGWINSZ})
        made = made && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                                        SCMP_A1(SCMP_CMP_EQ, request)) == 0;
    std::FILE *bpf = std::tmpfile();
    if (made && bpf && seccomp_export_bpf(filter, fileno(bpf)) == 0) {
        std::rewind(bpf);
        sock_filter instruction;
        while (std::fread(&instruction, sizeof instruction, 1, bpf) == 1)
            program.push_back(instruction);
    }
    if (bpf)
        std::fclose(bpf);
    seccomp_release(filter);
    return program;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--sanitizer") != 0)) {
        std::fputs("usage: pelorin-syscall-filter OUTPUT [--sanitizer]\n", stderr);
        return 2;
    }
    Policy policy;
    policy.sanitizer = argc == 3;
    bool resolved = true;
    for (const char *name : kWorkCalls)
        resolved = Resolve(name, policy.allowed) && resolved;
    if (policy.sanitizer)
        for (const char *name : kSanitizerCalls)
            resolved = Resolve(name, policy.allowed) && resolved;
    std::sort(policy.allowed.begin(), policy.allowed.end());
    policy.allowed.erase(std::unique(policy.allowed.begin(), policy.allowed.end()), policy.allowed.end());
    // Threads, not processes: a clone without CLONE_THREAD would be a new
    // process.  clone3 passes its flags in memory, out of the filter's
    // sight: "not implemented" sends the C library back to clone.  Of
    // ioctl, isatty's request and the terminal's width.
    policy.clone = SCMP_SYS(clone);
    policy.clone3 = SCMP_SYS(clone3);
    policy.ioctl = SCMP_SYS(ioctl);

    const std::uint32_t arch = seccomp_arch_native();
    bool fits = false;
    const std::vector<sock_filter> program = CompactProgram(policy, arch, fits);
    const std::vector<sock_filter> reference = ReferenceProgram(policy);
    if (!resolved || !fits || reference.empty() || !Agree(program, reference, arch)) {
        std::fputs("pelorin-syscall-filter: cannot build the filter\n", stderr);
        return 1;
    }

    std::string text = "// Made by pelorin-syscall-filter";
    text += policy.sanitizer ? " --sanitizer" : "";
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
