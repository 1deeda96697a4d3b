// Decoding speed of the picture reader: a whole sample picture read from an
// in-memory stream, header check included, into one picture buffer.  The
// rates count bytes of decoded picture (51,840 a run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "macpaint.h"

namespace {

std::vector<unsigned char> ReadSample(const std::string &name)
{
    std::ifstream in(std::string(PELORIN_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DecodeSample(benchmark::State &state, const std::string &name)
{
    std::vector<unsigned char> file = ReadSample(name);
    if (file.empty()) {
        state.SkipWithError(("cannot read sample " + name).c_str());
        return;
    }
    std::vector<unsigned char> picture(kMacPictureBytes);
    for (auto _ : state) {
        std::FILE *fp = fmemopen(file.data(), file.size(), "rb");
        if (!fp || ValidateMacFile(fp) != 1 || UnpackMacFile(picture.data(), fp) != kMacLineBytes) {
            if (fp)
                std::fclose(fp);
            state.SkipWithError(("sample does not decode: " + name).c_str());
            break;
        }
        std::fclose(fp);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMacPictureBytes);
}

// The decoder alone, on a stream that starts at the packed picture.
void UnpackSample(benchmark::State &state, const std::string &name)
{
    std::vector<unsigned char> file = ReadSample(name);
    if (file.size() <= kMacHeaderBytes) {
        state.SkipWithError(("cannot read sample " + name).c_str());
        return;
    }
    std::vector<unsigned char> picture(kMacPictureBytes);
    for (auto _ : state) {
        std::FILE *fp = fmemopen(file.data() + kMacHeaderBytes, file.size() - kMacHeaderBytes, "rb");
        const bool whole = fp && UnpackMacFile(picture.data(), fp) == kMacLineBytes;
        if (fp)
            std::fclose(fp);
        if (!whole) {
            state.SkipWithError(("sample does not decode: " + name).c_str());
            break;
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMacPictureBytes);
}

// The busiest picture (most packets) and the one with the longest literals.
BENCHMARK_CAPTURE(DecodeSample, shapes, std::string("shapes.mac"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeSample, cafe, std::string("cafe.mac"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UnpackSample, shapes, std::string("shapes.mac"))->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
