// Fuzz target for the converter's deflate compressor: whatever the bytes and
// the row length, zlib must inflate the stream to exactly those bytes.
//
// Input: the row length - 1 (one byte), then the data.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t rowBytes = std::size_t{data[0]} + 1;
    const unsigned char *bytes = data + 1;
    const std::size_t length = size - 1;

    std::vector<unsigned char> stream = {0xEE};   // what was there before stays
    DeflateRows(bytes, length, rowBytes, stream);
    FUZZ_CHECK(stream.size() >= 1 + 2 + 4 + 1 && stream[0] == 0xEE);
    // Never larger than the bytes stored as they are, with their headers:
    // a stored block's five bytes for each 65,535, and where coded and
    // stored blocks take turns, one more for each block (16,384 symbols).
    FUZZ_CHECK(stream.size() - 1 <= length + 5 * (length / 65535 + 1) + 5 * (length / 16384 + 1) + 6);

    std::vector<unsigned char> back(length + 1);
    uLongf backLength = back.size();
    FUZZ_CHECK(uncompress(back.data(), &backLength, stream.data() + 1, stream.size() - 1) == Z_OK);
    FUZZ_CHECK(backLength == length);
    FUZZ_CHECK(length == 0 || std::memcmp(back.data(), bytes, length) == 0);
    return 0;
}
