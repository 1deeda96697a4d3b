// Where decoders' bytes come from.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging.h"

namespace imaging {

// Copies out bytes from memory, a descriptor, or a held prefix followed by another input; a call
// may give fewer than asked, so a caller needing an exact count must loop.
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
        // An interrupted call is retried; any other error is kept, so later reads return 0 without
        // touching the descriptor.
        if (errno != EINTR)
            error_ = errno;
    }
    return 0;
}

std::size_t PrefixedInput::Read(unsigned char *buffer, std::size_t count)
{
    // One call never joins the two sources: with 8 bytes held, a request for 65536 gets 8, and the
    // next call reads rest_.
    if (position_ < count_) {
        const std::size_t taken = std::min(count, count_ - position_);
        std::memcpy(buffer, first_ + position_, taken);
        position_ += taken;
        return taken;
    }
    return rest_.Read(buffer, count);
}

}   // namespace imaging
