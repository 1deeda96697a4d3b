// Fuzz target for the strict picture reader: the header check and the
// decoder on any bytes, read through a stream over exactly those bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "check.h"
#include "macpaint.h"

namespace {

// A result the decoder can give: 72 for a whole line, 0 when the data ended,
// 73 to 200 when the last packet ran past the end of the line.
bool PlausibleResult(std::int16_t result) { return result == 0 || (result >= 72 && result <= 200); }

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // fmemopen wants a writable buffer, and a valid one even for no bytes.
    std::vector<unsigned char> copy(data, data + size);
    copy.push_back(0);
    std::FILE *fp = fmemopen(copy.data(), size, "rb");
    if (!fp)
        return 0;

    const std::int16_t valid = ValidateMacFile(fp);
    FUZZ_CHECK(valid == 0 || valid == 1);
    FUZZ_CHECK(valid == 0 || size >= kMacHeaderBytes);
    // The header record holds the bytes the check read, whatever its verdict.
    FUZZ_CHECK(std::memcmp(header, data, size < kMacHeaderBytes ? size : kMacHeaderBytes) == 0);
    if (valid == 1) {
        std::unique_ptr<unsigned char[]> picture(new unsigned char[kMacPictureBytes]);
        const std::int16_t result = UnpackMacFile(picture.get(), fp);
        FUZZ_CHECK(PlausibleResult(result));
        FUZZ_CHECK(std::ftell(fp) <= static_cast<long>(size));
    }

    // One line decoded from the very start of the input, into a row of its own.
    std::rewind(fp);
    std::unique_ptr<unsigned char[]> row(new unsigned char[kMacLineBytes]);
    FUZZ_CHECK(PlausibleResult(ReadMacLine(row.get(), fp)));

    std::fclose(fp);
    return 0;
}
