// The converter's PNG writer timed in process: every picture named is
// decoded first, then written as a PNG again and again; the total of the
// PNGs' bytes and the fastest round's time are printed.  Compression is
// measured alone, without the process, the files or the decoding around it;
// the first round's time is printed too, the tables' first use in a new
// process.
//
//   build/bench/png_batch [-r ROUNDS] FILE.mac...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "macpaint.h"
#include "pngwriter.h"

int main(int argc, char **argv)
{
    int rounds = 5, firstFile = 1;
    if (argc > 2 && std::strcmp(argv[1], "-r") == 0) {
        rounds = std::atoi(argv[2]);
        firstFile = 3;
    }
    std::vector<std::vector<unsigned char>> pictures;
    for (int k = firstFile; k < argc; ++k) {
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> fp(std::fopen(argv[k], "rb"), std::fclose);
        std::vector<unsigned char> bottomUp(kMacPictureBytes), bits(kMacPictureBytes);
        if (!fp || ValidateMacFile(fp.get()) != 1 || UnpackMacFile(bottomUp.data(), fp.get()) != kMacLineBytes) {
            std::fprintf(stderr, "%s: not a whole MacPaint picture\n", argv[k]);
            return 1;
        }
        for (int y = 0; y < kMacPictureHeight; ++y)
            std::memcpy(&bits[y * kMacLineBytes], &bottomUp[(kMacPictureHeight - 1 - y) * kMacLineBytes],
                        kMacLineBytes);
        pictures.push_back(std::move(bits));
    }
    double best = 1e30, first = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto &bits : pictures)
            bytes += EncodeGreyPng(kMacPictureWidth, kMacPictureHeight, 1, true, bits.data(), kMacLineBytes).size();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        if (round == 0)
            first = took.count();
    }
    std::printf("%zu files, %zu PNG bytes, %.2f ms (fastest of %d rounds), %.1f us a file; the first round %.2f ms\n",
                pictures.size(), bytes, best * 1e3, rounds, best * 1e6 / static_cast<double>(pictures.size()),
                first * 1e3);
    return 0;
}
