// Realistic pictures for the benchmarks: the sample drawings, each moved to
// many positions and packed again line by line, so that a batch of a
// thousand files has a thousand different pictures with the statistics of
// real drawings (text, outlines, fill patterns, white space).
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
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

}  // namespace realistic
