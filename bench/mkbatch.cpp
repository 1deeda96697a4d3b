// Writes a batch of realistic picture files for the benchmarks:
//
//   pelorin-mkbatch SAMPLES_DIR OUT_DIR COUNT
//
// OUT_DIR/p0000.mac ... from the samples, moved and packed again
// (bench/realistic.h); the same files on every run.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "realistic.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SAMPLES_DIR OUT_DIR COUNT\n", argv[0]);
        return 2;
    }
    try {
        std::vector<realistic::Bytes> pictures = realistic::SamplePictures(argv[1]);
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            realistic::Bytes file = realistic::BatchFile(pictures, i);
            char name[32];
            std::snprintf(name, sizeof name, "/p%04d.mac", i);
            std::ofstream out(std::string(argv[2]) + name, std::ios::binary);
            out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
            if (!out)
                throw std::runtime_error(std::string("cannot write ") + argv[2] + name);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
