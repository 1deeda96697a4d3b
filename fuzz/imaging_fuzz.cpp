// Fuzz target for the picture decoders (PNG, JPEG, the netpbm formats) and
// the page they are placed on: whatever the bytes, a picture is either
// refused with a message or placed on a whole page, and the page dithered
// (by a method the input's last byte picks) and written as MacPaint reads
// back as it was.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "check.h"
#include "imaging.h"
#include "macpaint.h"
#include "macwriter.h"

namespace {

FUZZ_NO_COVERAGE void CheckWritten(const imaging::BitPage &bits)
{
    FUZZ_CHECK(bits.size() == static_cast<std::size_t>(kMacPictureBytes));
    MacFileInfo info;
    info.name = "Fuzz";
    std::vector<unsigned char> file = MacPaintFile(bits.data(), nullptr, info, MacWrapper::MacBinaryII);
    std::FILE *fp = fmemopen(file.data(), file.size(), "rb");
    FUZZ_CHECK(fp != nullptr);
    std::vector<unsigned char> bottomUp(kMacPictureBytes);
    FUZZ_CHECK(ValidateMacFile(fp) == 1);
    FUZZ_CHECK(UnpackMacFile(bottomUp.data(), fp) == kMacLineBytes);
    std::fclose(fp);
    for (int line = 0; line < kMacPictureHeight; ++line)
        for (int k = 0; k < kMacLineBytes; ++k)
            FUZZ_CHECK(bottomUp[(kMacPictureHeight - 1 - line) * kMacLineBytes + k] == bits[line * kMacLineBytes + k]);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The placement and the method from the last byte, so that every way is
    // fuzzed without paying for all of them on each input.
    const unsigned last = size > 0 ? data[size - 1] : 0;
    const auto placement = static_cast<imaging::Placement>(last % 3);
    const auto method = static_cast<imaging::Dither>(last / 3 % 4);
    imaging::MemoryInput input(data, size);
    imaging::PageBuilder builder(placement);
    const std::string error = imaging::DecodeImage(input, builder);
    if (!error.empty())
        return 0;
    const imaging::GreyPage page = builder.Page();
    FUZZ_CHECK(page.size() == std::size_t(imaging::kPageWidth) * imaging::kPageHeight);
    CheckWritten(imaging::DitherPage(page, method));
    return 0;
}
