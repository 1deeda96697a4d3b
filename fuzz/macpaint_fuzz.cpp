// Fuzz target for the picture reader: the header check and the decoder on any
// bytes, with exact-size buffers so that a stray write is caught by the
// sanitizers.  Built with clang it is a libFuzzer target; otherwise main()
// below replays the files and folders named on the command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "macpaint.h"

namespace {

// A result the decoder can give: 72 for a whole line, 0 when the data ended,
// 73 to 200 when the last packet ran past the end of the line.
bool PlausibleResult(std::int16_t result) { return result == 0 || (result >= 72 && result <= 200); }

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "macpaint_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // fmemopen wants a writable buffer, and a valid one even for no bytes.
    std::vector<unsigned char> copy(data, data + size);
    copy.push_back(0);
    std::FILE *fp = fmemopen(copy.data(), size, "rb");
    if (!fp)
        return 0;

    const std::int16_t valid = ValidateMacFile(fp);
    Check(valid == 0 || valid == 1, "header check gave neither 0 nor 1");
    Check(valid == 0 || size >= kMacHeaderBytes, "short file accepted");
    if (valid == 1) {
        std::unique_ptr<unsigned char[]> picture(new unsigned char[kMacPictureBytes]);
        const std::int16_t result = UnpackMacFile(picture.get(), fp);
        Check(PlausibleResult(result), "picture result out of range");
        Check(std::ftell(fp) <= static_cast<long>(size), "stream beyond the data");
    }

    // One line decoded from the very start of the input, into a row of its own.
    std::rewind(fp);
    std::unique_ptr<unsigned char[]> row(new unsigned char[kMacLineBytes]);
    Check(PlausibleResult(ReadMacLine(row.get(), fp)), "line result out of range");

    std::fclose(fp);
    return 0;
}

#ifndef PELORIN_LIBFUZZER

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

// Replays every regular file named, or found in a folder named, on the
// command line; fails when there was nothing to replay.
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
            std::fprintf(stderr, "macpaint_fuzz: no such file or folder: %s\n", argv[k]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("macpaint_fuzz: replayed %zu files\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}

#endif
