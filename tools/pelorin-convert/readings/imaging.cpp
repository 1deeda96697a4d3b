// The readings of other formats: the imaging module's decoders fed from the
// entry, its bytes and then the rest of the input.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "reading.h"

namespace {

// The entry's bytes, then what its source still has to give.
struct EntryInput {
    const Entry &entry;
    std::size_t position = 0;
    bool failed = false;

    static std::size_t Read(void *user, unsigned char *buffer, std::size_t count)
    {
        auto &in = *static_cast<EntryInput *>(user);
        if (in.position < in.entry.bytes.size()) {
            const std::size_t taken = std::min(count, in.entry.bytes.size() - in.position);
            std::memcpy(buffer, in.entry.bytes.data() + in.position, taken);
            in.position += taken;
            return taken;
        }
        if (!in.entry.more || in.failed)
            return 0;
        const std::optional<std::size_t> got = in.entry.more(buffer, count);
        in.failed = !got;
        return got.value_or(0);
    }
    static int Failed(void *user) { return static_cast<EntryInput *>(user)->failed ? 1 : 0; }
};

const char *FormatName(imaging::ImageFormat format)
{
    switch (format) {
    case imaging::ImageFormat::Png: return "PNG";
    case imaging::ImageFormat::Jpeg: return "JPEG";
    case imaging::ImageFormat::Pnm: return "netpbm";
    case imaging::ImageFormat::Unknown: break;
    }
    return "other";
}

}   // namespace

namespace {

// Where the module is: in the project's private folder beside the installed
// program, or where the build made it beside the built one.  By path, not by
// the run path: a sanitizer's run time that wraps dlopen is the caller the
// run path would be looked up for.
std::string ModulePath()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return PELORIN_IMAGING_MODULE;
    const std::string program(self, static_cast<std::size_t>(length));
    const std::string folder = program.substr(0, program.rfind('/'));
    if (folder == PELORIN_CONVERT_BUILD_DIR)
        return PELORIN_IMAGING_MODULE_BUILT;
    return folder + "/" PELORIN_IMAGING_MODULE_INSTALLED;
}

}   // namespace

void ImageReading::LoadModule()
{
    // The module stays for the run.
    void *module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module)
        imageToPage_ = reinterpret_cast<PelorinImageToPageFunction>(dlsym(module, PELORIN_IMAGE_TO_PAGE));
    if (!imageToPage_) {
        const char *error = dlerror();
        moduleError_ = error ? error : "no entry " PELORIN_IMAGE_TO_PAGE;
    }
}

Picture ImageReading::Read(const Entry &entry) const
{
    const imaging::ImageFormat format = imaging::SniffImageFormat(entry.bytes.data(), entry.bytes.size());
    if (format == imaging::ImageFormat::Unknown)
        return macPaint_.Read(entry);
    Picture picture;
    if (!imageToPage_) {
        picture.refusal = std::string("cannot read ") + FormatName(format) + " pictures: " + moduleError_;
        picture.viewerRefusal = picture.refusal;
        return picture;
    }
    EntryInput state{entry};
    const PelorinImagingInput input{&state, EntryInput::Read, EntryInput::Failed};
    std::vector<unsigned char> bits;
    bits.reserve(kMacPictureBytes + kBitsHeadRoom);
    bits.resize(kMacPictureBytes);
    char message[512];
    if (!imageToPage_(&input, static_cast<int>(placement_), static_cast<int>(dither_), bits.data(), message,
                      sizeof message)) {
        picture.refusal = message;
        picture.viewerRefusal = message;
        return picture;
    }
    picture.image = BilevelImage{kMacPictureWidth, kMacPictureHeight, std::move(bits)};
    return picture;
}
