// netpbm's macptopbm as an independent decoder for the tests: its rows of a
// picture, top row first, or nothing when it fails.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "macpaint.h"

extern char **environ;

namespace reference {

using Bytes = std::vector<unsigned char>;

inline Bytes ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Available() { return !std::string(MACPTOPBM).empty(); }

// Runs macptopbm on the file at path; skipWrapper passes -extraskip 128 so
// that it takes the first 128 bytes as a wrapper whatever they hold, as our
// readers do for a file typed "PNTG".  Empty on any failure.
inline Bytes Decode(const std::filesystem::path &path, bool skipWrapper)
{
    char outName[] = "/tmp/pelorin-macptopbm-XXXXXX";
    const int out = mkstemp(outName);
    if (out < 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = MACPTOPBM, option = "-extraskip", skip = "128", file = path.string();
    std::vector<char *> argv{program.data()};
    if (skipWrapper) {
        argv.push_back(option.data());
        argv.push_back(skip.data());
    }
    argv.push_back(file.data());
    argv.push_back(nullptr);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    Bytes pbm = ReadAll(outName);
    unlink(outName);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};

    // "P4", width, height, then one whitespace byte before the bits.
    const std::string header = "P4\n576 720\n";
    if (pbm.size() != header.size() + kMacPictureBytes || !std::equal(header.begin(), header.end(), pbm.begin()))
        return {};
    return Bytes(pbm.begin() + static_cast<long>(header.size()), pbm.end());
}

// Runs macptopbm on bytes held in memory.
inline Bytes Decode(const Bytes &file, bool skipWrapper)
{
    char name[] = "/tmp/pelorin-input-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return {};
    const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    close(fd);
    Bytes rows = written ? Decode(std::filesystem::path(name), skipWrapper) : Bytes{};
    unlink(name);
    return rows;
}

// Our bottom-row-first picture as rows top row first, to compare with a PBM.
inline Bytes TopRowFirst(const unsigned char *bits)
{
    Bytes rows(kMacPictureBytes);
    for (int k = 0; k < kMacPictureHeight; ++k)
        std::copy_n(bits + (kMacPictureHeight - 1 - k) * kMacLineBytes, kMacLineBytes,
                    rows.begin() + k * kMacLineBytes);
    return rows;
}

}  // namespace reference
