// Runs a program as on a kernel without Landlock or seccomp filters (or in
// a container that forbids them): their calls fail as such a kernel fails
// them.  With --landlock-abi-3, as on a kernel whose Landlock is of ABI 3
// (Linux 6.2 to 6.6), which refuses a ruleset's attributes beyond its
// handled file system rights (E2BIG); seccomp stays.
//   kernel-without-confinement [--landlock-abi-3] PROGRAM [ARG]...
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

int main(int argc, char **argv)
{
    const bool abi3 = argc > 1 && std::strcmp(argv[1], "--landlock-abi-3") == 0;
    char **command = argv + 1 + abi3;
    if (!*command) {
        std::fputs("usage: kernel-without-confinement [--landlock-abi-3] PROGRAM [ARG]...\n", stderr);
        return 2;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    bool made = filter != nullptr;
    if (abi3) {
        // The attributes' size is the call's second argument.
        made = made && seccomp_rule_add(filter, SCMP_ACT_ERRNO(E2BIG), SCMP_SYS(landlock_create_ruleset), 1,
                                        SCMP_A1(SCMP_CMP_GT, 8)) == 0;
    } else {
        for (int call : {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule),
                         SCMP_SYS(landlock_restrict_self), SCMP_SYS(seccomp)})
            made = made && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0) == 0;
        // The older way in, which such a kernel does not know either.
        made = made && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                        SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) == 0;
    }
    if (!made || seccomp_load(filter) != 0) {
        std::fputs("kernel-without-confinement: cannot load the filter\n", stderr);
        return 127;
    }
    seccomp_release(filter);
    ::execvp(command[0], command);
    std::perror(command[0]);
    return 127;
}
