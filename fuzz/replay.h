// The plain program a fuzz target becomes without libFuzzer: replays every
// regular file named, or found in a folder named, on the command line, and
// fails when there was nothing to replay.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

inline int ReplayInputs(const char *name, int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int k = 1; k < argc; ++k) {
        if (fs::is_directory(argv[k])) {
            for (const auto &entry : fs::recursive_directory_iterator(argv[k]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (fs::is_regular_file(argv[k])) {
            inputs.push_back(argv[k]);
        } else {
            std::fprintf(stderr, "%s: no such file or folder: %s\n", name, argv[k]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%s: replayed %zu files\n", name, inputs.size());
    return inputs.empty() ? 1 : 0;
}
