// One way in for every format: the first bytes say which decoder reads the
// rest, and are handed to it again in front of the others.
#include <algorithm>
#include <cstring>

#include "imaging.h"

namespace imaging {

namespace {

constexpr std::size_t kSniffBytes = 8;

class ReplayInput final : public ByteInput {
public:
    ReplayInput(ByteInput &rest, const unsigned char *first, std::size_t count) : rest_(rest), count_(count)
    {
        std::memcpy(first_, first, count);
    }
    std::size_t Read(unsigned char *buffer, std::size_t count) override
    {
        if (position_ < count_) {
            const std::size_t taken = std::min(count, count_ - position_);
            std::memcpy(buffer, first_ + position_, taken);
            position_ += taken;
            return taken;
        }
        return rest_.Read(buffer, count);
    }
    bool Failed() const override { return rest_.Failed(); }

private:
    ByteInput &rest_;
    unsigned char first_[kSniffBytes];
    std::size_t count_, position_ = 0;
};

}   // namespace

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
    ReplayInput replay(input, first, got);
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
