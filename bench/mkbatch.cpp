// Writes a batch of realistic picture files for the benchmarks:
//
//   pelorin-mkbatch SAMPLES_DIR OUT_DIR COUNT
//   pelorin-mkbatch --dense OUT_DIR
//
// OUT_DIR/p0000.mac ... from the samples, moved and packed again
// (bench/realistic.h); with --dense, the dense pictures instead (dithered
// photographs, noise).  The same files on every run.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "realistic.h"

namespace {

void Write(const std::string &path, const realistic::Bytes &file)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}   // namespace

int main(int argc, char **argv)
{
    const bool dense = argc == 3 && std::string(argv[1]) == "--dense";
    if (argc != 4 && !dense) {
        std::fprintf(stderr, "usage: %s SAMPLES_DIR OUT_DIR COUNT\n       %s --dense OUT_DIR\n", argv[0], argv[0]);
        return 2;
    }
    try {
        if (dense) {
            for (const auto &[name, file] : realistic::DensePictures())
                Write(std::string(argv[2]) + "/" + name, file);
            return 0;
        }
        std::vector<realistic::Bytes> pictures = realistic::SamplePictures(argv[1]);
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            realistic::Bytes file = realistic::BatchFile(pictures, i);
            char name[32];
            std::snprintf(name, sizeof name, "/p%04d.mac", i);
            Write(argv[2] + std::string(name), file);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
