// The main() of a fuzz target built without libFuzzer: replays every regular
// file named, or found in a folder named, on the command line, once each and
// in name order, from a buffer of exactly the file's size so that the
// sanitizers see a read past its end.  Fails when there was nothing to replay.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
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
            std::fprintf(stderr, "%s: no such file or folder: %s\n", argv[0], argv[k]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        // Named, so that the input that aborts is the last one printed.
        std::fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::printf("%s: replayed %zu files\n", argv[0], inputs.size());
    return inputs.empty() ? 1 : 0;
}
