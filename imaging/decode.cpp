// One way in for every format: the first bytes say which decoder reads the
// rest, and are handed to it again in front of the others.
#include "imaging.h"

namespace imaging {

constexpr std::size_t kSniffBytes = 8;

std::string DecodeImage(ByteInput &input, RowSink &sink)
{
    unsigned char first[kSniffBytes];
    std::size_t got = 0;
    while (got < kSniffBytes) {
        const std::size_t more = input.Read(first + got, kSniffBytes - got);
        if (more == 0)
            break;
        got += more;
    }
    if (input.Failed())
        return "the data could not be read";
    if (got == 0)
        return "the file is empty";
    PrefixedInput replay(first, got, input);
    switch (SniffImageFormat(first, got)) {
    case ImageFormat::Png: return DecodePng(replay, sink);
    case ImageFormat::Jpeg: return DecodeJpeg(replay, sink);
    case ImageFormat::Pnm: return DecodePnm(replay, sink);
    case ImageFormat::Unknown: break;
    }
    return "not a picture this program reads (PNG, JPEG, PBM, PGM, PPM, PAM or MacPaint)";
}

PageResult ImageToPage(ByteInput &input, Placement placement, Dither method)
{
    PageResult result;
    PageBuilder builder(placement);
    result.error = DecodeImage(input, builder);
    if (result.error.empty())
        result.bits = DitherPage(builder.Page(), method);
    return result;
}

}   // namespace imaging
