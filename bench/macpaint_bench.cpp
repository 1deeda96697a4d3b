// Decoding speed of the picture reader: a whole picture read from an
// in-memory stream, header check included, into one picture buffer.  The
// rates count bytes of decoded picture (51,840 a run).
//
//   Realistic     the average over 50 realistic pictures (bench/realistic.h)
//   WorstCase     every line 72 one-byte literals, the most bytes to read
//   MemoryFloor   the same 50 pictures unpacked by a plain loop over memory,
//                 no stream and no checks: how fast it could possibly go
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "macpaint.h"
#include "realistic.h"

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

// Header check and decoding of one file, as the viewer and the converter do.
bool DecodeFile(std::vector<unsigned char> &file, unsigned char *picture)
{
    std::FILE *fp = fmemopen(file.data(), file.size(), "rb");
    if (!fp)
        return false;
    const bool whole = ValidateMacFile(fp) == 1 && UnpackMacFile(picture, fp) == kMacLineBytes;
    std::fclose(fp);
    return whole;
}

const std::vector<std::vector<unsigned char>> &RealisticFiles()
{
    static const std::vector<std::vector<unsigned char>> files = [] {
        std::vector<realistic::Bytes> pictures = realistic::SamplePictures(PELORIN_SAMPLES_DIR);
        std::vector<std::vector<unsigned char>> made;
        for (int i = 0; i < 50; ++i)
            made.push_back(realistic::BatchFile(pictures, i));
        return made;
    }();
    return files;
}

// One picture a run, the 50 in turn: the time a run is the average.
void Realistic(benchmark::State &state)
{
    std::vector<std::vector<unsigned char>> files = RealisticFiles();
    std::vector<unsigned char> picture(kMacPictureBytes);
    std::size_t next = 0;
    for (auto _ : state) {
        if (!DecodeFile(files[next], picture.data())) {
            state.SkipWithError("a realistic picture does not decode");
            break;
        }
        next = (next + 1) % files.size();
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMacPictureBytes);
}

void WorstCase(benchmark::State &state)
{
    std::vector<unsigned char> file = realistic::WorstCaseFile();
    std::vector<unsigned char> picture(kMacPictureBytes);
    for (auto _ : state) {
        if (!DecodeFile(file, picture.data())) {
            state.SkipWithError("the worst case does not decode");
            break;
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMacPictureBytes);
}

// Unpacks well-formed data from memory with nothing checked.
void UnpackFromMemory(const unsigned char *in, unsigned char *picture)
{
    for (int line = kMacPictureHeight - 1; line >= 0; --line) {
        unsigned char *row = picture + line * kMacLineBytes;
        for (int n = 0; n < kMacLineBytes;) {
            unsigned c = *in++;
            if (c & 0x80) {
                int length = static_cast<int>((~c & 0xFF) + 2);
                std::memset(row + n, *in++, static_cast<std::size_t>(length));
                n += length;
            } else {
                std::memcpy(row + n, in, c + 1);
                in += c + 1;
                n += static_cast<int>(c + 1);
            }
        }
    }
}

void MemoryFloor(benchmark::State &state)
{
    const std::vector<std::vector<unsigned char>> &files = RealisticFiles();
    // Room for a packet that would run past a row of the last line.
    std::vector<unsigned char> picture(kMacPictureBytes + 256);
    std::size_t next = 0;
    for (auto _ : state) {
        UnpackFromMemory(files[next].data() + kMacHeaderBytes, picture.data());
        next = (next + 1) % files.size();
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMacPictureBytes);
}

BENCHMARK(Realistic)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemoryFloor)->Unit(benchmark::kMicrosecond);

// The busiest picture (most packets) and the one with the longest literals.
BENCHMARK_CAPTURE(DecodeSample, shapes, std::string("shapes.mac"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeSample, cafe, std::string("cafe.mac"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UnpackSample, shapes, std::string("shapes.mac"))->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
