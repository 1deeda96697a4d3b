// Fuzz target for the Qt image plugin's reader: the handler on a buffer of
// the bytes, as QImageReader drives it.  What it says before reading (can
// read, size, the plugin's capabilities by signature) must agree with the
// layout, and what it reads with the lenient reading: the same pixels, or
// the same reason for the refusal.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "check.h"
#include "containers.h"
#include "describe.h"
#include "lenient.h"
#include "macpaintplugin.h"

namespace {

// One bit a pel, the leftmost in the high bit, 1 black and 0 white: then
// each scan line holds exactly the bytes of the picture's row.
FUZZ_NO_COVERAGE bool SamePixels(const QImage &image, const unsigned char *bits)
{
    if (image.width() != kMacPictureWidth || image.height() != kMacPictureHeight ||
        image.format() != QImage::Format_Mono || image.colorTable() != QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)})
        return false;
    for (int y = 0; y < kMacPictureHeight; ++y)
        if (std::memcmp(image.constScanLine(y), bits + y * kMacLineBytes, kMacLineBytes) != 0)
            return false;
    return true;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);

    const MacLayout layout = DetectMacLayout(data, size);
    const bool signature = size >= kMacFileTypeOffset + 4 && std::memcmp(data + kMacFileTypeOffset, kMacPictureType, kMacFileTypeBytes) == 0;
    MacPaintPlugin plugin;
    FUZZ_CHECK(plugin.capabilities(&buffer, QByteArray()) ==
               (signature ? QImageIOPlugin::CanRead : QImageIOPlugin::Capabilities()));
    FUZZ_CHECK(plugin.capabilities(&buffer, "macpaint") == QImageIOPlugin::CanRead);

    // The handler also claims what begins as BinHex or AppleSingle, as far
    // as its first 4 KiB tell, since a picture may travel in one.
    const bool wrapper = containers::LooksLikeWrappedFile({data, std::min<std::size_t>(size, 4096)});
    const bool claimed = layout != MacLayout::Unknown || wrapper;
    std::unique_ptr<QImageIOHandler> handler(plugin.create(&buffer, QByteArray()));
    FUZZ_CHECK(handler->canRead() == claimed);
    FUZZ_CHECK(handler->imageCount() == (claimed ? 1 : 0));
    FUZZ_CHECK(handler->option(QImageIOHandler::Size).toSize() ==
               (claimed ? QSize(kMacPictureWidth, kMacPictureHeight) : QSize()));
    // Nothing asked so far has taken a byte from the device.
    FUZZ_CHECK(buffer.pos() == 0);

    const std::size_t taken = std::min(size, kMacMostFileBytes);
    std::unique_ptr<unsigned char[]> fileHeader(new unsigned char[kMacHeaderBytes]);
    std::unique_ptr<unsigned char[]> bits(new unsigned char[kMacPictureBytes]);
    // A wrapped picture is read as the MacBinary file it holds.
    std::optional<std::vector<std::uint8_t>> wrapped;
    if (DetectMacLayout(data, taken) == MacLayout::Unknown)
        wrapped = containers::WrappedPicture({data, taken});
    const LenientReading reading = wrapped ? ReadMacPictureLenient(wrapped->data(), wrapped->size(), fileHeader.get(), bits.get())
                                           : ReadMacPictureLenient(data, taken, fileHeader.get(), bits.get());

    QImage image;
    const bool read = handler->read(&image);
    FUZZ_CHECK(read == reading.Decoded());
    if (read) {
        FUZZ_CHECK(SamePixels(image, bits.get()));
        FUZZ_CHECK(handler->option(QImageIOHandler::Description).toString().isEmpty());
    } else {
        FUZZ_CHECK(image.isNull());
        FUZZ_CHECK(handler->option(QImageIOHandler::Description).toString() ==
                   "Error: " + QString::fromStdString(DescribeLenientRefusal(reading, fileHeader.get())));
    }
    return 0;
}
