// Fuzz target for the lenient picture reader, checked against the strict
// one: a file that the strict reading takes whole must come out of the
// lenient reading whole, as a wrapped file, with the same header and bits,
// and no other file may (the converter's strict reading relies on both).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "check.h"
#include "lenient.h"
#include "macpaint.h"

namespace {

// The strict reading of the same bytes: true when it decodes the picture.
bool StrictReading(const std::uint8_t *data, std::size_t size, unsigned char *bits)
{
    std::vector<unsigned char> copy(data, data + size);
    copy.push_back(0);   // fmemopen wants a valid buffer even for no bytes
    std::FILE *fp = fmemopen(copy.data(), size, "rb");
    if (!fp)
        return false;
    const bool whole = ValidateMacFile(fp) == 1 && UnpackMacFile(bits, fp) == kMacLineBytes;
    std::fclose(fp);
    return whole;
}

// What the reading says must hold of the bytes, and of the strict reading.
FUZZ_NO_COVERAGE void CheckReading(const std::uint8_t *data, std::size_t size, const LenientReading &reading,
                                   const unsigned char *headerOut, const unsigned char *bits)
{
    FUZZ_CHECK(reading.layout == DetectMacLayout(data, size));
    FUZZ_CHECK(reading.bytesUsed <= size);
    FUZZ_CHECK(reading.firstMissingLine >= 0 && reading.firstMissingLine <= kMacPictureHeight);
    FUZZ_CHECK(reading.linesCrossed >= 0 && reading.linesCrossed < kMacPictureHeight);
    FUZZ_CHECK(!(reading.tooShort && reading.noData));
    FUZZ_CHECK(reading.Whole() == (reading.Decoded() && reading.linesCrossed == 0 && reading.firstMissingLine == 0 &&
                                   !reading.runsPastPicture));

    // The header lands where a wrapped file's would be, and only the bytes
    // that the file has are taken; the rest is zero.
    const std::size_t skip = reading.layout == MacLayout::Bare ? kMacBinaryHeaderBytes : 0;
    for (std::size_t k = 0; k < kMacHeaderBytes; ++k) {
        const std::size_t from = k - skip;
        const unsigned char expected = k >= skip && from < size ? data[from] : 0;
        FUZZ_CHECK(headerOut[k] == expected);
    }
    if (reading.Decoded())
        FUZZ_CHECK(reading.bytesUsed > kMacHeaderBytes - skip);
    else
        FUZZ_CHECK(reading.layout == MacLayout::Unknown || reading.bytesUsed == size);

    // Lines the data did not reach are white.
    if (reading.firstMissingLine > 0) {
        for (int line = reading.firstMissingLine; line < kMacPictureHeight; ++line) {
            const unsigned char *row = bits + line * kMacLineBytes;
            for (int k = 0; k < kMacLineBytes; ++k)
                FUZZ_CHECK(row[k] == 0);
        }
    }

    std::unique_ptr<unsigned char[]> strictBits(new unsigned char[kMacPictureBytes]);
    const bool strictWhole = StrictReading(data, size, strictBits.get());
    FUZZ_CHECK(strictWhole == (reading.layout == MacLayout::Wrapped && reading.Whole()));
    if (strictWhole) {
        for (int line = 0; line < kMacPictureHeight; ++line)   // top row first, the decoder's bottom row first
            FUZZ_CHECK(std::memcmp(bits + line * kMacLineBytes,
                                   strictBits.get() + (kMacPictureHeight - 1 - line) * kMacLineBytes,
                                   kMacLineBytes) == 0);
        FUZZ_CHECK(std::memcmp(headerOut, header, kMacHeaderBytes) == 0);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Exact-size outputs, so that a stray write is caught by the sanitizers.
    std::unique_ptr<unsigned char[]> headerOut(new unsigned char[kMacHeaderBytes]);
    std::unique_ptr<unsigned char[]> bits(new unsigned char[kMacPictureBytes]);
    // Callers holding the file in a vector pass a null pointer for no bytes.
    const LenientReading reading = ReadMacPictureLenient(size > 0 ? data : nullptr, size, headerOut.get(), bits.get());

    CheckReading(data, size, reading, headerOut.get(), bits.get());
    return 0;
}
