// Runs a program as on a kernel without Landlock or seccomp filters (or in
// a container that forbids them): their calls fail as such a kernel fails
// them.
//   kernel-without-confinement PROGRAM [ARG]...
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: kernel-without-confinement PROGRAM [ARG]...\n", stderr);
        return 2;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    bool made = filter != nullptr;
    for (int call : {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule), SCMP_SYS(landlock_restrict_self),
                     SCMP_SYS(seccomp)})
        made = made && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0) == 0;
    // The older way in, which such a kernel does not know either.
    made = made && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                    SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) == 0;
    if (!made || seccomp_load(filter) != 0) {
        std::fputs("kernel-without-confinement: cannot load the filter\n", stderr);
        return 127;
    }
    seccomp_release(filter);
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
