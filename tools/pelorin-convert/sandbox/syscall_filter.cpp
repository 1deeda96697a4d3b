// Writes the converter's seccomp filter as C++ initialisers of a
// sock_filter array (the include sandbox.cpp loads).
//
// The filter is made here, once, when the converter is built: building it
// at run time with libseccomp costs some 0.8 ms, most of a whole conversion
// of one file.  And the kernel's cost of loading it grows with its length
// (about a third of a microsecond an instruction, on top of some 30), so
// the program is not libseccomp's (90 instructions or more, a comparison
// for each call) but a compact one of bitmaps of call numbers, written
// below (48 instructions).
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
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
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

// A classic BPF program written forwards, its jumps to labels placed later
// (a jump goes forward only, by at most 255 for a conditional one).
class Assembler {
public:
    using Label = std::size_t;
    Label NewLabel()
    {
        labels_.push_back(kUnplaced);
        return labels_.size() - 1;
    }
    void Place(Label label) { labels_[label] = code_.size(); }
    void Put(sock_filter instruction) { code_.push_back({instruction, kNoLabel, kNoLabel}); }
    void Load(std::uint32_t offset) { Put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    void Return(std::uint32_t action) { Put(BPF_STMT(BPF_RET | BPF_K, action)); }
    // To yes if A (compared with k) holds, else to no.
    void Jump(std::uint16_t condition, std::uint32_t k, Label yes, Label no)
    {
        code_.push_back({BPF_JUMP(BPF_JMP | condition | BPF_K, k, 0, 0), yes, no});
    }
    void JumpAlways(Label to) { code_.push_back({BPF_STMT(BPF_JMP | BPF_JA, 0), to, kNoLabel}); }

    // The instructions; fits is false where a jump cannot reach its label.
    std::vector<sock_filter> Instructions(bool &fits) const
    {
        fits = true;
        std::vector<sock_filter> program;
        for (std::size_t at = 0; at < code_.size(); ++at) {
            sock_filter instruction = code_[at].instruction;
            auto offset = [&](Label label) -> std::size_t {
                const std::size_t target = labels_[label];
                fits = fits && target != kUnplaced && target > at;
                return fits ? target - at - 1 : 0;
            };
            if (BPF_OP(instruction.code) == BPF_JA && BPF_CLASS(instruction.code) == BPF_JMP) {
                instruction.k = static_cast<std::uint32_t>(offset(code_[at].yes));
            } else if (code_[at].yes != kNoLabel) {
                const std::size_t yes = offset(code_[at].yes), no = offset(code_[at].no);
                fits = fits && yes <= 255 && no <= 255;
                instruction.jt = static_cast<std::uint8_t>(yes);
                instruction.jf = static_cast<std::uint8_t>(no);
            }
            program.push_back(instruction);
        }
        return program;
    }

private:
    static constexpr std::size_t kUnplaced = SIZE_MAX, kNoLabel = SIZE_MAX;
    struct Coded {
        sock_filter instruction;
        Label yes, no;
    };
    std::vector<Coded> code_;
    std::vector<std::size_t> labels_;
};

// The compact program.  The kernel's cost of loading a filter grows with
// its length, so the allowed calls are tested by a bitmap of each 32 call
// numbers (a number's bit found by shifting the group's word by the low
// five bits of the number), but for a group of one or two calls, each of
// which is one comparison.
std::vector<sock_filter> CompactProgram(const Policy &policy, std::uint32_t arch, bool &fits)
{
    using Label = Assembler::Label;
    Assembler program;
    const Label allow = program.NewLabel(), deny = program.NewLabel();
    // Loading a filter, the kernel runs it on every call number of every
    // architecture, to cache the calls it always allows.  Its trial stops
    // at the first instruction that reads more than the number and the
    // architecture: this one, whose value the next overwrites.  That spares
    // a trial that costs more than the whole conversion of a file; every call
    // runs the filter instead, a few dozen instructions of machine code.
    program.Load(offsetof(seccomp_data, instruction_pointer));
    program.Load(offsetof(seccomp_data, arch));
    Label native = program.NewLabel();
    program.Jump(BPF_JEQ, arch, native, deny);   // another architecture's call
    program.Place(native);
    program.Load(offsetof(seccomp_data, nr));

    // The calls whose arguments count, each to a block of its own below.
    struct Special {
        int number;
        Label block;
    };
    std::vector<Special> specials;
    for (int number : {policy.ioctl, policy.clone, policy.clone3})
        if (number >= 0) {
            specials.push_back({number, program.NewLabel()});
            const Label next = program.NewLabel();
            program.Jump(BPF_JEQ, static_cast<std::uint32_t>(number), specials.back().block, next);
            program.Place(next);
        }

    // The allowed numbers by their group of 32.  Numbers of x32 (from bit
    // 30) and beyond fall in no group and are denied.
    std::map<std::uint32_t, std::uint32_t> groups;   // group -> its bitmap
    for (int number : policy.allowed)
        groups[static_cast<std::uint32_t>(number) >> 5] |= 1u << (number & 31);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bitmaps;
    for (const auto &[group, bits] : groups) {
        if (std::popcount(bits) > 2) {
            bitmaps.emplace_back(group, bits);
            continue;
        }
        for (std::uint32_t bit = 0; bit < 32; ++bit)
            if (bits & (1u << bit)) {
                const Label next = program.NewLabel();
                program.Jump(BPF_JEQ, group << 5 | bit, allow, next);
                program.Place(next);
            }
    }
    if (bitmaps.empty()) {
        program.JumpAlways(deny);
    } else {
        // X = the number's place in its group, A = the group.
        program.Put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 31));
        program.Put(BPF_STMT(BPF_MISC | BPF_TAX, 0));
        program.Load(offsetof(seccomp_data, nr));
        program.Put(BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 5));
        std::vector<Label> words;
        for (std::size_t k = 0; k < bitmaps.size(); ++k) {
            words.push_back(program.NewLabel());
            const Label next = k + 1 == bitmaps.size() ? deny : program.NewLabel();
            program.Jump(BPF_JEQ, bitmaps[k].first, words.back(), next);
            if (next != deny)
                program.Place(next);
        }
        const Label test = program.NewLabel();
        for (std::size_t k = 0; k < bitmaps.size(); ++k) {
            program.Place(words[k]);
            program.Put(BPF_STMT(BPF_LD | BPF_IMM, bitmaps[k].second));
            if (k + 1 < bitmaps.size())
                program.JumpAlways(test);
        }
        program.Place(test);
        program.Put(BPF_STMT(BPF_ALU | BPF_RSH | BPF_X, 0));
        program.Jump(BPF_JSET, 1, allow, deny);
    }

    for (const Special &special : specials) {
        program.Place(special.block);
        if (special.number == policy.ioctl) {
            // The request, all 64 bits of it.
            const Label high = program.NewLabel(), other = program.NewLabel();
            program.Load(ArgLow(1));
            program.Jump(BPF_JEQ, TCGETS, high, other);
            program.Place(other);
            program.Jump(BPF_JEQ, TIOCGWINSZ, high, deny);
            program.Place(high);
            program.Load(ArgHigh(1));
            program.Jump(BPF_JEQ, 0, allow, deny);
        } else if (special.number == policy.clone) {
            program.Load(ArgLow(0));
            if (policy.sanitizer) {
                const Label thread = program.NewLabel();
                program.Put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kSanitizerCloneFlags | CLONE_THREAD));
                program.Jump(BPF_JEQ, kSanitizerCloneFlags, allow, thread);
                program.Place(thread);
                program.Load(ArgLow(0));
            }
            program.Put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, CLONE_THREAD));
            program.Jump(BPF_JEQ, CLONE_THREAD, allow, deny);
        } else {
            program.Return(kNotImplemented);   // clone3
        }
    }
    program.Place(allow);
    program.Return(kAllow);
    program.Place(deny);
    program.Return(kDeny);
    return program.Instructions(fits);
}

// Runs a classic BPF program of the kinds both programs use; false for an
// instruction outside them.
bool Run(const std::vector<sock_filter> &program, const seccomp_data &data, std::uint32_t &action)
{
    std::uint32_t a = 0, x = 0;
    for (std::size_t pc = 0; pc < program.size(); ++pc) {
        const sock_filter &in = program[pc];
        switch (in.code) {
        case BPF_LD | BPF_IMM:
            a = in.k;
            break;
        case BPF_MISC | BPF_TAX:
            x = a;
            break;
        case BPF_ALU | BPF_RSH | BPF_K:
            if (in.k > 31)
                return false;
            a >>= in.k;
            break;
        case BPF_ALU | BPF_RSH | BPF_X:
            if (x > 31)
                return false;   // the kernel leaves a shift this far undefined
            a >>= x;
            break;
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
