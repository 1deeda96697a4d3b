// Realistic pictures for the benchmarks: the sample drawings, each moved to
// many positions and packed again line by line, so that a batch of a
// thousand files has a thousand different pictures with the statistics of
// real drawings (text, outlines, fill patterns, white space).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "macpaint.h"
#include "packer.h"

namespace realistic {

using Bytes = std::vector<unsigned char>;

inline Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const std::vector<std::string> &SampleNames()
{
    static const std::vector<std::string> names{"cafe.mac", "harbour.mac", "patterns.mac", "shapes.mac"};
    return names;
}

// The picture of a file, top line first, 72 bytes a line.
inline Bytes Decode(const Bytes &file)
{
    packer::MemoryStream stream(file);
    Bytes bottomUp(kMacPictureBytes);
    if (ValidateMacFile(stream.get()) != 1 || UnpackMacFile(bottomUp.data(), stream.get()) != kMacLineBytes)
        throw std::runtime_error("a sample does not decode");
    Bytes topFirst(kMacPictureBytes);
    for (int y = 0; y < kMacPictureHeight; ++y)
        std::copy_n(&bottomUp[(kMacPictureHeight - 1 - y) * kMacLineBytes], kMacLineBytes,
                    &topFirst[y * kMacLineBytes]);
    return topFirst;
}

// Variant k of a picture: rolled down by 37k lines and right by 13k pels
// (both wrapping round), mirrored left to right for odd k.  k = 0 is the
// picture itself.
inline Bytes Variant(const Bytes &topFirst, int k)
{
    auto black = [&](int x, int y) { return topFirst[y * kMacLineBytes + x / 8] & (0x80 >> (x % 8)); };
    Bytes out(kMacPictureBytes, 0);
    for (int y = 0; y < kMacPictureHeight; ++y) {
        const int fromY = ((y - 37 * k) % kMacPictureHeight + kMacPictureHeight) % kMacPictureHeight;
        for (int x = 0; x < kMacPictureWidth; ++x) {
            int fromX = ((x - 13 * k) % kMacPictureWidth + kMacPictureWidth) % kMacPictureWidth;
            if (k % 2)
                fromX = kMacPictureWidth - 1 - fromX;
            if (black(fromX, fromY))
                out[y * kMacLineBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return out;
}

// Packs one line as the Macintosh packer does: runs of three or more equal
// bytes (and a pair when no literal is open) as run packets, the rest as
// literals.
inline void PackLine(const unsigned char *line, Bytes &out)
{
    std::size_t literalStart = 0, literalLength = 0;
    auto flush = [&] {
        if (literalLength == 0)
            return;
        out.push_back(static_cast<unsigned char>(literalLength - 1));
        out.insert(out.end(), line + literalStart, line + literalStart + literalLength);
        literalLength = 0;
    };
    for (std::size_t pos = 0; pos < kMacLineBytes;) {
        std::size_t run = 1;
        while (pos + run < kMacLineBytes && line[pos + run] == line[pos])
            ++run;
        if (run >= 3 || (run == 2 && literalLength == 0)) {
            flush();
            out.push_back(static_cast<unsigned char>(257 - run));
            out.push_back(line[pos]);
        } else {
            if (literalLength == 0)
                literalStart = pos;
            literalLength += run;
        }
        pos += run;
    }
    flush();
}

// A whole picture file: the 640-byte header, then each line packed by itself.
inline Bytes PackFile(const Bytes &topFirst)
{
    Bytes file = packer::Header();
    for (int y = 0; y < kMacPictureHeight; ++y)
        PackLine(&topFirst[y * kMacLineBytes], file);
    return file;
}

// The slowest picture to decode: every line 72 literal packets of one byte.
inline Bytes WorstCaseFile()
{
    Bytes file = packer::Header();
    for (int y = 0; y < kMacPictureHeight; ++y)
        for (int x = 0; x < kMacLineBytes; ++x) {
            file.push_back(0);
            file.push_back(static_cast<unsigned char>(y * 7 + x * 13));
        }
    return file;
}

// File number i of a batch: the samples taken in turn, each a new variant.
inline Bytes BatchFile(const std::vector<Bytes> &samplePictures, int i)
{
    const int count = static_cast<int>(samplePictures.size());
    return PackFile(Variant(samplePictures[i % count], i / count));
}

inline std::vector<Bytes> SamplePictures(const std::string &samplesDir)
{
    std::vector<Bytes> pictures;
    for (const std::string &name : SampleNames())
        pictures.push_back(Decode(ReadFile(samplesDir + "/" + name)));
    return pictures;
}

// --- Dense pictures: what drawings are not, the most a picture can hold. ---

// A grey "photograph" of 576 x 720 pels, 0 black to 1 white: a sky that
// darkens upwards, hills, a sun, a house with windows, foliage and film
// grain — smooth areas, edges and fine texture, as a scanned photograph has.
inline std::vector<float> Photograph(unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&] { return static_cast<float>(random()) / 4294967296.0f; };
    const float sunX = 100 + 380 * uniform(), sunY = 80 + 120 * uniform(), phase = 6.28f * uniform();
    std::vector<float> grey(static_cast<std::size_t>(kMacPictureWidth) * kMacPictureHeight);
    for (int y = 0; y < kMacPictureHeight; ++y)
        for (int x = 0; x < kMacPictureWidth; ++x) {
            const float horizon = 330 + 40 * std::sin(x / 70.0f + phase) + 18 * std::sin(x / 23.0f);
            float v;
            if (y < horizon) {
                v = 0.55f + 0.4f * y / horizon;   // the sky, lighter towards the horizon
                const float d = std::hypot(x - sunX, y - sunY);
                if (d < 45)
                    v = 0.98f;
                else if (d < 90)
                    v += 0.3f * (90 - d) / 45;
            } else {
                // Fields and foliage: texture that changes slowly.
                v = 0.25f + 0.2f * std::sin(x / 9.0f + y / 13.0f) * std::sin(y / 5.0f) +
                    0.15f * std::sin((x + 2 * y) / 31.0f) + 0.25f * (y - horizon) / (kMacPictureHeight - horizon);
            }
            if (x > 300 && x < 470 && y > 380 && y < 560) {   // a house, its windows lit
                v = 0.35f + 0.002f * (x - 300);
                if ((x - 315) % 50 < 25 && (y - 400) % 60 < 30)
                    v = 0.9f;
            }
            v += 0.12f * (uniform() - 0.5f);   // grain
            grey[static_cast<std::size_t>(y) * kMacPictureWidth + x] = std::clamp(v, 0.0f, 1.0f);
        }
    return grey;
}

// The grey image as one bit a pel (1 black), by Floyd and Steinberg's error
// diffusion: the densest way to print a photograph, with no two lines alike.
inline Bytes ErrorDiffused(std::vector<float> grey)
{
    Bytes bits(kMacPictureBytes, 0);
    const int w = kMacPictureWidth;
    for (int y = 0; y < kMacPictureHeight; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            const float old = grey[at], set = old < 0.5f ? 0.0f : 1.0f, error = old - set;
            if (set == 0.0f)
                bits[y * kMacLineBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            if (x + 1 < w)
                grey[at + 1] += error * 7 / 16;
            if (y + 1 < kMacPictureHeight) {
                if (x > 0)
                    grey[at + w - 1] += error * 3 / 16;
                grey[at + w] += error * 5 / 16;
                if (x + 1 < w)
                    grey[at + w + 1] += error * 1 / 16;
            }
        }
    return bits;
}

// The grey image by an 8 x 8 ordered (Bayer) dither, as the Macintosh's own
// scanning software printed photographs: dense, but periodic.
inline Bytes OrderedDither(const std::vector<float> &grey)
{
    static const int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                     {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                     {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                     {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    Bytes bits(kMacPictureBytes, 0);
    for (int y = 0; y < kMacPictureHeight; ++y)
        for (int x = 0; x < kMacPictureWidth; ++x)
            if (grey[static_cast<std::size_t>(y) * kMacPictureWidth + x] * 64 <= kBayer[y % 8][x % 8])
                bits[y * kMacLineBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return bits;
}

// Every pel black or white at random: nothing for any compressor to find.
inline Bytes Noise(unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bits(kMacPictureBytes);
    for (unsigned char &byte : bits)
        byte = static_cast<unsigned char>(random() >> 24);
    return bits;
}

// The dense pictures of the benchmark, by name.
inline std::vector<std::pair<std::string, Bytes>> DensePictures()
{
    return {{"dense-photo-diffused.mac", PackFile(ErrorDiffused(Photograph(1)))},
            {"dense-photo-diffused-2.mac", PackFile(ErrorDiffused(Photograph(2)))},
            {"dense-photo-ordered.mac", PackFile(OrderedDither(Photograph(3)))},
            {"dense-noise.mac", PackFile(Noise(4))}};
}

}  // namespace realistic
