// The confinement's set-up alone, as a converter's run of one file does it:
// each sample a new process (forked, so that no earlier confinement stands)
// with the input open already, timed from just before no_new_privs to just
// after the seccomp filter is in force.
//   confine_timing SAMPLES INPUT OUTPUT_FOLDER
// Prints each sample's microseconds, one a line.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sandbox/sandbox.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: confine_timing SAMPLES INPUT OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const int samples = std::atoi(argv[1]);
    // A single input is opened before the confinement, which then has only
    // the output's folder to allow.
    const int input = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return 1;
    SandboxAllowance allowance;
    allowance.outputFolders.push_back(argv[3]);
    for (int k = 0; k < samples; ++k) {
        int ends[2];
        if (::pipe(ends) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            const auto start = std::chrono::steady_clock::now();
            const SandboxState state = ConfineProcess(allowance);
            const double micros =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            const bool whole = state.landlockAbi > 0 && state.seccomp;
            const std::string line = (whole ? std::to_string(micros) : "not confined: " + state.Describe()) + "\n";
            ::_exit(::write(ends[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1);
        }
        ::close(ends[1]);
        char text[256];
        const ssize_t got = child > 0 ? ::read(ends[0], text, sizeof text - 1) : -1;
        ::close(ends[0]);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0 || got <= 0)
            return 1;
        text[got] = '\0';
        std::fputs(text, stdout);
    }
    return 0;
}
