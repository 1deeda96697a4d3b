// Qt image-format plugin for MacPaint pictures, built for Qt 6 and for
// Qt 5 from this one source, so that Qt programs of either read them.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QString>

class MacPaintHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    int imageCount() const override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;

    // "PNTG" at byte 65, without taking a byte from the device: what picks
    // this plugin for a file whose name says nothing.
    static bool HasSignature(QIODevice *device);

private:
    QString error_;   // why the last read was refused
};

class MacPaintPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "macpaint.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
