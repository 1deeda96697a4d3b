// The readings of other formats: the picture library's decoders fed from the
// entry, its bytes and then the rest of the input.
#include <algorithm>
#include <cstring>
#include <utility>

#include "reading.h"

namespace {

// The entry's bytes, then what its source still has to give.
class EntryInput final : public imaging::ByteInput {
public:
    explicit EntryInput(const Entry &entry) : entry_(entry) {}
    std::size_t Read(unsigned char *buffer, std::size_t count) override
    {
        if (position_ < entry_.bytes.size()) {
            const std::size_t taken = std::min(count, entry_.bytes.size() - position_);
            std::memcpy(buffer, entry_.bytes.data() + position_, taken);
            position_ += taken;
            return taken;
        }
        if (!entry_.more || failed_)
            return 0;
        const std::optional<std::size_t> got = entry_.more(buffer, count);
        failed_ = !got;
        return got.value_or(0);
    }
    bool Failed() const override { return failed_; }

private:
    const Entry &entry_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

}   // namespace

Picture ImageReading::Read(const Entry &entry) const
{
    if (imaging::SniffImageFormat(entry.bytes.data(), entry.bytes.size()) == imaging::ImageFormat::Unknown)
        return macPaint_.Read(entry);
    Picture picture;
    EntryInput input(entry);
    imaging::PageResult page = imaging::ImageToPage(input, placement_, dither_);
    if (!page.error.empty()) {
        picture.refusal = page.error;
        picture.viewerRefusal = page.error;
        return picture;
    }
    page.bits.reserve(kMacPictureBytes + kBitsHeadRoom);
    picture.image = BilevelImage{kMacPictureWidth, kMacPictureHeight, std::move(page.bits)};
    return picture;
}
