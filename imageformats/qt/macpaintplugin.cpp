// Files are read with the picture library's lenient reading, as the
// gdk-pixbuf loader reads them: a picture that can be salvaged is shown.
// The size is known from the layout alone (every picture is 576 x 720), so
// size() and imageCount() look at the first bytes and decode nothing.
// A device may hand out fewer bytes than asked for a call (pipes, sockets,
// processes, decompressing devices): read() takes bytes until the device
// ends, the most any reading takes is in, or the picture is whole.
#include "macpaintplugin.h"

#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QSize>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <vector>

#include "containers.h"
#include "describe.h"
#include "lenient.h"

namespace {

// The bytes that decide the layout: the picture type at 65 wins over a bare version.
constexpr int kLayoutBytes = kMacFileTypeOffset + 4;

const char kFormatName[] = "macpaint";

// The bytes looked at for a BinHex banner or an AppleSingle header.
constexpr int kWrapperPeekBytes = 4096;

// How long a device that has no bytes yet but has not ended is waited for,
// in milliseconds: QProcess's own default wait.
constexpr int kWaitForBytesMs = 30000;

MacLayout PeekLayout(QIODevice *device)
{
    if (!device)
        return MacLayout::Unknown;
    const QByteArray head = device->peek(kLayoutBytes);
    return DetectMacLayout(reinterpret_cast<const unsigned char *>(head.constData()),
                           static_cast<std::size_t>(head.size()));
}

// Whether the device begins as BinHex or AppleSingle, in which a picture
// may come (a disk image is no picture).
bool PeekWrapper(QIODevice *device)
{
    if (!device)
        return false;
    const QByteArray head = device->peek(kWrapperPeekBytes);
    return containers::LooksLikeWrappedFile(
        {reinterpret_cast<const std::uint8_t *>(head.constData()), static_cast<std::size_t>(head.size())});
}

LenientReading ReadPicture(const QByteArray &data, unsigned char *fileHeader, unsigned char *rows)
{
    return ReadMacPictureLenient(reinterpret_cast<const unsigned char *>(data.constData()),
                                 static_cast<std::size_t>(data.size()), fileHeader, rows);
}

// The device's bytes, up to the most a reading takes.  Before waiting for
// more, the bytes in are decoded: a picture already whole ends the reading,
// so that a writer that keeps its end open is not waited for.  A stream
// that has ended answers -1 (a finished process, a closed socket).
QByteArray ReadDevice(QIODevice *in, unsigned char *fileHeader, unsigned char *rows)
{
    const int most = static_cast<int>(kMacMostFileBytes);
    QByteArray data(most, Qt::Uninitialized);
    int size = 0;
    while (size < most) {
        const qint64 got = in->read(data.data() + size, most - size);
        if (got < 0)
            break;
        size += static_cast<int>(got);
        if (got > 0)
            continue;
        const LenientReading reading = ReadPicture(data.left(size), fileHeader, rows);
        if ((reading.Decoded() && reading.firstMissingLine == 0) || !in->waitForReadyRead(kWaitForBytesMs))
            break;
    }
    data.truncate(size);
    return data;
}

}   // namespace

bool MacPaintHandler::HasSignature(QIODevice *device)
{
    if (!device)
        return false;
    const QByteArray head = device->peek(kLayoutBytes);
    return head.size() == kLayoutBytes && std::memcmp(head.constData() + kMacFileTypeOffset, kMacPictureType, kMacFileTypeBytes) == 0;
}

// Here, chosen by its format or name, the handler also takes a bare
// document, which has no signature strong enough to sniff by.
bool MacPaintHandler::canRead() const
{
    if (PeekLayout(device()) == MacLayout::Unknown && !PeekWrapper(device()))
        return false;
    setFormat(kFormatName);
    return true;
}

bool MacPaintHandler::read(QImage *image)
{
    error_.clear();
    QIODevice *in = device();
    if (!in) {
        error_ = QStringLiteral("cannot read: no device");
        return false;
    }
    std::vector<unsigned char> fileHeader(kMacHeaderBytes), rows(kMacPictureBytes);
    QByteArray data = ReadDevice(in, fileHeader.data(), rows.data());
    // A picture in BinHex or AppleSingle, as the MacBinary file it wraps.
    if (DetectMacLayout(reinterpret_cast<const unsigned char *>(data.constData()), static_cast<std::size_t>(data.size())) ==
        MacLayout::Unknown)
        if (const auto wrapped = containers::WrappedPicture(
                {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())}))
            data = QByteArray(reinterpret_cast<const char *>(wrapped->data()), static_cast<qsizetype>(wrapped->size()));
    const LenientReading reading = ReadPicture(data, fileHeader.data(), rows.data());
    if (!reading.Decoded()) {
        error_ = QString::fromStdString(DescribeLenientRefusal(reading, fileHeader.data()));
        return false;
    }

    QImage picture(kMacPictureWidth, kMacPictureHeight, QImage::Format_Mono);
    if (picture.isNull()) {
        error_ = QStringLiteral("Out of Memory");
        return false;
    }
    // A set bit is black; Format_Mono keeps the leftmost pel in the high bit.
    picture.setColorTable(QVector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < kMacPictureHeight; ++y)
        std::memcpy(picture.scanLine(y), rows.data() + y * kMacLineBytes, kMacLineBytes);
    *image = picture;
    return true;
}

int MacPaintHandler::imageCount() const { return canRead() ? 1 : 0; }

QVariant MacPaintHandler::option(ImageOption option) const
{
    switch (option) {
    case Size:
        return canRead() ? QSize(kMacPictureWidth, kMacPictureHeight) : QSize();
    case ImageFormat:
        return QImage::Format_Mono;
    case Description:
        // QImageReader words a failed read in its own terms; the reason is
        // kept here, as the reader's text "Error".
        return error_.isEmpty() ? QString() : QStringLiteral("Error: ") + error_;
    default:
        return QVariant();
    }
}

bool MacPaintHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Description;
}

QImageIOPlugin::Capabilities MacPaintPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "macpaint" || format == "mac" || format == "pntg")
        return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable())
        return {};
    return MacPaintHandler::HasSignature(device) ? CanRead : Capabilities();
}

QImageIOHandler *MacPaintPlugin::create(QIODevice *device, const QByteArray &format) const
{
    MacPaintHandler *handler = new MacPaintHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray(kFormatName) : format);
    return handler;
}
