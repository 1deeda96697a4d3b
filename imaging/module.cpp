// The module's entry: the imaging library behind a C interface.
#include "module.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging.h"

namespace {

// Lets the decoder read through the caller's C callbacks, then returns either the finished page's
// bits or a reason in the caller's buffer, a failed allocation being reported the same way.
class ModuleInput final : public imaging::ByteInput {
public:
    explicit ModuleInput(const PelorinImagingInput &input) : input_(input) {}
    std::size_t Read(unsigned char *buffer, std::size_t count) override { return input_.read(input_.user, buffer, count); }
    bool Failed() const override { return input_.failed(input_.user) != 0; }

private:
    // Held by reference, so the caller's struct must outlive this object.
    const PelorinImagingInput &input_;
};

void Say(const char *text, char *message, std::size_t messageBytes)
{
    // With no room, messageBytes - 1 would wrap to the largest size_t and the terminator would
    // land outside message.
    if (messageBytes == 0)
        return;
    // Room for 8 bytes cuts "Out of Memory" to its first 7 characters and a zero.
    const std::size_t length = std::min(std::strlen(text), messageBytes - 1);
    std::memcpy(message, text, length);
    message[length] = '\0';
}

}   // namespace

extern "C" __attribute__((visibility("default"))) int PelorinImageToPage(const PelorinImagingInput *input,
                                                                         int placement, int method,
                                                                         unsigned char *bits, char *message,
                                                                         std::size_t messageBytes)
{
    try {
        ModuleInput in(*input);
        const imaging::PageResult page =
            imaging::ImageToPage(in, static_cast<imaging::Placement>(placement), static_cast<imaging::Dither>(method));
        if (!page.error.empty()) {
            Say(page.error.c_str(), message, messageBytes);
            return 0;
        }
        // Reached only on success, so a failure leaves bits untouched.
        std::memcpy(bits, page.bits.data(), page.bits.size());
        return 1;
    } catch (const std::bad_alloc &) {
        Say("Out of Memory", message, messageBytes);
        return 0;
    }
}
