// Fuzz target for the PNG reader's own path (imaging/pngwhole.cpp) against
// libpng: whatever the bytes, DecodePng and libpng alone give the same
// message, begin the sink as often and hand it the same rows.  Each input is
// read twice: as it is, and with every chunk's CRC made right, so that
// mutations reach past the checksums into what the chunks say.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "imaging.h"

namespace {

struct Recorded final : imaging::RowSink {
    int begins = 0;
    std::size_t rowBytes = 0;
    imaging::PixelLayout layout = imaging::PixelLayout::Grey;
    std::vector<unsigned char> rows;
    std::string Begin(int width, int height, imaging::PixelLayout pels, int) override
    {
        ++begins;
        layout = pels;
        rowBytes = std::size_t(width) * imaging::SamplesPerPel(pels);
        rows.clear();
        // Large pictures are refused, as a page builder keeps only what it needs.
        if (std::size_t(height) * rowBytes > (std::size_t{32} << 20))
            return "too large for the fuzz target";
        return {};
    }
    void Row(const unsigned char *samples) override { rows.insert(rows.end(), samples, samples + rowBytes); }
};

// The chunks' CRCs made right, as far as the chunks go.
FUZZ_NO_COVERAGE std::vector<unsigned char> WithGoodCrcs(std::vector<unsigned char> file)
{
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (length > file.size() - at - 12)
            break;
        const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4)));
        for (int k = 0; k < 4; ++k)
            file[at + 8 + length + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
        at += 12 + length;
    }
    return file;
}

FUZZ_NO_COVERAGE void Compare(const std::vector<unsigned char> &file)
{
    Recorded fast, slow;
    imaging::MemoryInput fastInput(file.data(), file.size()), slowInput(file.data(), file.size());
    const std::string fastError = imaging::DecodePng(fastInput, fast);
    const std::string slowError = imaging::DecodePngByLibpng(slowInput, slow);
    if (fastError != slowError)
        std::fprintf(stderr, "DecodePng: \"%s\"; libpng: \"%s\"\n", fastError.c_str(), slowError.c_str());
    FUZZ_CHECK(fastError == slowError);
    FUZZ_CHECK(fast.begins == slow.begins);
    FUZZ_CHECK(fast.layout == slow.layout);
    FUZZ_CHECK(fast.rows == slow.rows);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<unsigned char> file(data, data + size);
    Compare(file);
    const std::vector<unsigned char> mended = WithGoodCrcs(file);
    if (mended != file)
        Compare(mended);
    return 0;
}
