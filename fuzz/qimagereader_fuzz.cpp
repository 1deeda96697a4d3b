// Fuzz target for the Qt plugin's reader: any bytes through the handler as
// QImageReader drives it (canRead, size, imageCount, read), from a device
// that holds exactly those bytes.  Built with clang it is a libFuzzer
// target; otherwise main() below replays the files and folders named on
// the command line.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "macpaintplugin.h"

namespace {

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "qimagereader_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer device(&bytes);
    if (!device.open(QIODevice::ReadOnly))
        return 0;

    MacPaintPlugin plugin;
    const bool sniffed = plugin.capabilities(&device, QByteArray()) & QImageIOPlugin::CanRead;
    Check(device.pos() == 0, "sniffing took bytes from the device");

    MacPaintHandler handler;
    handler.setDevice(&device);
    const bool readable = handler.canRead();
    Check(!sniffed || readable, "sniffed by signature but not readable");
    const QSize pictureSize = handler.option(QImageIOHandler::Size).toSize();
    Check(pictureSize == (readable ? QSize(576, 720) : QSize()), "size disagrees with canRead");
    Check(handler.imageCount() == (readable ? 1 : 0), "image count disagrees with canRead");
    Check(device.pos() == 0, "size or count took bytes from the device");

    QImage image;
    const bool read = handler.read(&image);
    Check(!read || readable, "read what canRead refused");
    if (read)
        Check(image.size() == QSize(576, 720) && image.format() == QImage::Format_Mono, "picture is not 576 x 720 Mono");
    else
        Check(handler.option(QImageIOHandler::Description).toString().startsWith("Error: "), "refusal without a reason");
    return 0;
}

#ifndef PELORIN_LIBFUZZER
#include "replay.h"

int main(int argc, char **argv) { return ReplayInputs("qimagereader_fuzz", argc, argv); }
#endif
