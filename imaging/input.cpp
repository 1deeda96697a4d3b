// Where decoders' bytes come from, and which decoder takes them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging.h"

namespace imaging {

std::size_t MemoryInput::Read(unsigned char *buffer, std::size_t count)
{
    const std::size_t taken = std::min(count, size_ - position_);
    if (taken > 0)
        std::memcpy(buffer, data_ + position_, taken);
    position_ += taken;
    return taken;
}

std::size_t DescriptorInput::Read(unsigned char *buffer, std::size_t count)
{
    while (error_ == 0) {
        const ssize_t got = ::read(fd_, buffer, count);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            error_ = errno;
    }
    return 0;
}

ImageFormat SniffImageFormat(const unsigned char *data, std::size_t size)
{
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0)
        return ImageFormat::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageFormat::Jpeg;
    // "P1" to "P7" and the white space that must follow.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
        (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '#'))
        return ImageFormat::Pnm;
    return ImageFormat::Unknown;
}

}   // namespace imaging
