// The Qt plugin as Qt programs meet it: found by Qt's plugin loader on
// QT_PLUGIN_PATH, chosen by QImageReader from a file's name or its first
// bytes, and read pixel for pixel.  One source for the Qt 6 and the Qt 5
// test program.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWidth = 576, kHeight = 720, kLineBytes = 72;

// Fixtures the lenient reading refuses, and why; every other bad fixture is salvaged.
const struct {
    const char *name;
    const char *message;
} kRefused[] = {
    {"empty.mac", "Invalid File: only 0 bytes, shorter than the 640-byte header"},
    {"short-639.mac", "Invalid File: only 639 bytes, shorter than the 640-byte header"},
    {"exact-640.mac", "Invalid File: no picture data after the 640-byte header"},
    {"wrong-type.mac",
     "Invalid File: file type \"TEXT\" is not \"PNTG\"; not a bare MacPaint document either"},
    {"type-lowercase.mac",
     "Invalid File: file type \"pntg\" is not \"PNTG\"; not a bare MacPaint document either"},
    {"type-zero-byte.mac",
     "Invalid File: file type \"PNT\\x00\" is not \"PNTG\"; not a bare MacPaint document either"},
};

// The whole rows of a P4 PBM of 576 x 720, as many as it holds.
QList<QByteArray> PbmRows(const QByteArray &pbm)
{
    const QByteArray head = "P4\n576 720\n";
    QList<QByteArray> rows;
    if (!pbm.startsWith(head))
        return rows;
    for (int at = head.size(); at + kLineBytes <= pbm.size(); at += kLineBytes)
        rows.append(pbm.mid(at, kLineBytes));
    return rows;
}

QByteArray Run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// Row y of a Mono image as 72 bytes, one bit a pel, a set bit black,
// whatever the image's colour table says.
QByteArray ImageRow(const QImage &image, int y)
{
    QByteArray row(kLineBytes, '\0');
    for (int x = 0; x < kWidth; ++x)
        if (qGray(image.pixel(x, y)) < 128)
            row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    return row;
}

// A stream that hands out at most a few bytes a call, as pipes, sockets
// and decompressing devices do.
class TricklingDevice : public QIODevice {
public:
    TricklingDevice(const QByteArray &bytes, qint64 bytesPerRead) : bytes_(bytes), bytesPerRead_(bytesPerRead) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (at_ == bytes_.size())
            return -1;
        const qint64 n = qMin(qMin(maxSize, bytesPerRead_), qint64(bytes_.size() - at_));
        memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 bytesPerRead_;
    qint64 at_ = 0;
};

}   // namespace

class QImageReaderTest : public QObject {
    Q_OBJECT

private slots:
    void pluginIsFound();
    void samples_data();
    void samples();
    void bareDocument();
    void binHexDocument();
    void devices_data();
    void devices();
    void sniffing_data();
    void sniffing();
    void sizeWithoutDecoding();
    void badFixtures_data();
    void badFixtures();
    void garbage();
};

void QImageReaderTest::pluginIsFound()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("macpaint"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/x-macpaint"));
}

void QImageReaderTest::samples_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(SAMPLES_DIR);
    for (const QString &name : dir.entryList({"*.mac"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    QVERIFY(dir.entryList({"*.mac"}).size() > 0);
}

// By name and, with no name, by the signature alone: the converter's picture.
void QImageReaderTest::samples()
{
    QFETCH(QString, path);
    const QList<QByteArray> expected =
        PbmRows(Run(PELORIN_CONVERT, {"--format", "pbm", path, "-o", "-"}));
    QCOMPARE(expected.size(), kHeight);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QBuffer unnamed;
    unnamed.setData(file.readAll());
    QVERIFY(unnamed.open(QIODevice::ReadOnly));

    QImageReader byName(path);
    QImageReader bySignature(&unnamed);
    QCOMPARE(bySignature.format(), QByteArray("macpaint"));
    for (QImageReader *reader : {&byName, &bySignature}) {
        QVERIFY(reader->canRead());
        QCOMPARE(reader->size(), QSize(kWidth, kHeight));
        QCOMPARE(reader->imageCount(), 1);
        const QImage image = reader->read();
        QVERIFY2(!image.isNull(), qPrintable(reader->errorString()));
        QCOMPARE(image.format(), QImage::Format_Mono);
        QCOMPARE(image.size(), QSize(kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y)
            QVERIFY2(ImageRow(image, y) == expected[y], qPrintable(QString("row %1 differs").arg(y + 1)));
    }
}

void QImageReaderTest::devices_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bytesPerRead");   // 0: a process writes it
    QTest::addColumn<QString>("script");     // the process, with $0 the picture
    const QDir dir(SAMPLES_DIR);
    for (const QString &name : dir.entryList({"*.mac"}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        QTest::newRow(qPrintable(name + " 4 KiB a read")) << path << 4096 << QString();
        QTest::newRow(qPrintable(name + " 1 byte a read")) << path << 1 << QString();
        QTest::newRow(qPrintable(name + " through a pipe")) << path << 0 << QString("exec cat \"$0\"");
        // Silence in the middle of the picture is waited for; a writer that
        // keeps its end open after a whole picture is not.
        QTest::newRow(qPrintable(name + " with a pause"))
            << path << 0 << QString("head -c 5000 \"$0\"; sleep 0.3; tail -c +5001 \"$0\"");
        QTest::newRow(qPrintable(name + " left open"))
            << path << 0 << QString("cat \"$0\"; exec sleep 60");
    }
}

// Every byte the picture needs, however few the device hands out a call.
void QImageReaderTest::devices()
{
    QFETCH(QString, path);
    QFETCH(int, bytesPerRead);
    QFETCH(QString, script);
    const QList<QByteArray> expected = PbmRows(Run(PELORIN_CONVERT, {"--format", "pbm", path, "-o", "-"}));
    QCOMPARE(expected.size(), kHeight);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TricklingDevice trickling(file.readAll(), bytesPerRead);
    QProcess process;
    QIODevice *device = &trickling;
    if (bytesPerRead == 0) {
        process.setReadChannel(QProcess::StandardOutput);
        process.start("sh", {"-c", script, path});
        QVERIFY(process.waitForStarted());
        device = &process;
    } else {
        QVERIFY(trickling.open(QIODevice::ReadOnly));
    }

    QElapsedTimer timer;
    timer.start();
    QImageReader reader(device, "macpaint");
    const QImage image = reader.read();
    QVERIFY2(timer.elapsed() < 10000, "waited for a writer that keeps its end open");
    process.kill();
    process.waitForFinished();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    for (int y = 0; y < kHeight; ++y)
        QVERIFY2(ImageRow(image, y) == expected[y], qPrintable(QString("row %1 differs").arg(y + 1)));
}

void QImageReaderTest::sniffing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("claimed");
    const QDir bad(BAD_FIXTURES_DIR);
    // Pictures are sniffed in samples(); this one, cut after its header, is
    // claimed and then refused.
    QTest::newRow("exact-640.mac") << bad.filePath("exact-640.mac") << true;
    for (const char *name : {"wrong-type.mac", "type-lowercase.mac", "type-zero-byte.mac"})
        QTest::newRow(name) << bad.filePath(name) << false;
}

// Chosen by the signature alone, "PNTG" whole: a file typed otherwise, even
// only in the last byte, is left to other formats, not claimed and refused.
void QImageReaderTest::sniffing()
{
    QFETCH(QString, path);
    QFETCH(bool, claimed);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QBuffer unnamed;
    unnamed.setData(file.readAll());
    QVERIFY(unnamed.open(QIODevice::ReadOnly));
    QImageReader reader(&unnamed);
    QCOMPARE(reader.format() == "macpaint", claimed);
    QVERIFY(reader.read().isNull());
    QCOMPARE(reader.error(), claimed ? QImageReader::InvalidDataError : QImageReader::UnsupportedFormatError);
}

// The data fork alone, chosen by its .mac name.
void QImageReaderTest::bareDocument()
{
    const QString sample = QDir(SAMPLES_DIR).filePath("shapes.mac");
    QFile in(sample);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QTemporaryDir scratch;
    QFile out(scratch.filePath("bare.mac"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(in.readAll().mid(128));
    out.close();

    QImageReader reader(out.fileName());
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QList<QByteArray> expected = PbmRows(Run(PELORIN_CONVERT, {"--format", "pbm", sample, "-o", "-"}));
    QCOMPARE(expected.size(), kHeight);
    for (int y = 0; y < kHeight; ++y)
        QVERIFY2(ImageRow(image, y) == expected[y], qPrintable(QString("row %1 differs").arg(y + 1)));
}

// A picture in BinHex, made by macutils' binhex and named as MacPaint files
// are, reads as the file it wraps; a disk image so named does not.
void QImageReaderTest::binHexDocument()
{
    const QString sample = QDir(SAMPLES_DIR).filePath("shapes.mac");
    QTemporaryDir scratch;
    QFile out(scratch.filePath("binhex.mac"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    int status = -1;
    out.write(Run("binhex", {sample}, &status));
    out.close();
    QCOMPARE(status, 0);

    QImageReader reader(out.fileName());
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QList<QByteArray> expected = PbmRows(Run(PELORIN_CONVERT, {"--format", "pbm", sample, "-o", "-"}));
    QCOMPARE(expected.size(), kHeight);
    for (int y = 0; y < kHeight; ++y)
        QVERIFY2(ImageRow(image, y) == expected[y], qPrintable(QString("row %1 differs").arg(y + 1)));

    QFile volume(scratch.filePath("volume.mac"));
    QVERIFY(volume.open(QIODevice::WriteOnly));
    QByteArray blank(819200, '\0');
    blank[1024] = 'B';
    blank[1025] = 'D';
    volume.write(blank);
    volume.close();
    QImageReader disk(volume.fileName());
    QVERIFY(disk.read().isNull());
}

// A whole header and not one byte of picture: size and count are answered,
// only reading fails.
void QImageReaderTest::sizeWithoutDecoding()
{
    QImageReader reader(QDir(BAD_FIXTURES_DIR).filePath("exact-640.mac"));
    QCOMPARE(reader.size(), QSize(kWidth, kHeight));
    QCOMPARE(reader.imageCount(), 1);
    QVERIFY(reader.read().isNull());
    QCOMPARE(reader.error(), QImageReader::InvalidDataError);
}

void QImageReaderTest::badFixtures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");   // empty: salvaged
    const QDir dir(BAD_FIXTURES_DIR);
    const QStringList names = dir.entryList({"*.mac"}, QDir::Files, QDir::Name);
    for (const auto &refused : kRefused)
        QVERIFY2(names.contains(refused.name), refused.name);
    for (const QString &name : names) {
        QString message;
        for (const auto &refused : kRefused)
            if (name == refused.name)
                message = refused.message;
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << message;
    }
}

// Refused with InvalidDataError and the reason; salvaged as netpbm's decoder
// reads it, white after the cut where it stops at the end of the data.
void QImageReaderTest::badFixtures()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QImageReader reader(path, "macpaint");
    const QImage image = reader.read();
    if (!message.isEmpty()) {
        QVERIFY(image.isNull());
        QCOMPARE(reader.error(), QImageReader::InvalidDataError);
        // QImageReader words the failure itself; the plugin's reason is its text "Error".
        QCOMPARE(reader.errorString(), QString("Unable to read image data"));
        QCOMPARE(reader.text("Error"), message);
        return;
    }
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.format(), QImage::Format_Mono);
    if (QString(MACPTOPBM).isEmpty())
        QSKIP("macptopbm not found");
    int status = -1;
    const QList<QByteArray> reference = PbmRows(Run(MACPTOPBM, {"-extraskip", "128", path}, &status));
    QVERIFY(!reference.isEmpty());
    for (int y = 0; y < reference.size(); ++y)
        QVERIFY2(ImageRow(image, y) == reference[y], qPrintable(QString("row %1 differs").arg(y + 1)));
    if (status == 0)
        QCOMPARE(reference.size(), kHeight);
    for (int y = reference.size() + 1; status != 0 && y < kHeight; ++y)
        QVERIFY2(ImageRow(image, y) == QByteArray(kLineBytes, '\0'), qPrintable(QString("row %1").arg(y + 1)));
}

// Bytes that are no picture: no plugin claims them, and asked for by
// format they are refused, never read outside the bytes.
void QImageReaderTest::garbage()
{
    QByteArray bytes(60000, '\0');
    quint32 state = 12;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    QBuffer unnamed(&bytes);
    QVERIFY(unnamed.open(QIODevice::ReadOnly));
    QImageReader sniffed(&unnamed);
    QVERIFY(sniffed.format() != "macpaint");

    QBuffer named(&bytes);
    QVERIFY(named.open(QIODevice::ReadOnly));
    QImageReader reader(&named, "macpaint");
    QCOMPARE(reader.imageCount(), 0);
    QVERIFY(!reader.size().isValid());
    QVERIFY(reader.read().isNull());
    QCOMPARE(reader.error(), QImageReader::InvalidDataError);
    QVERIFY(reader.text("Error").startsWith("Invalid File: "));
}

QTEST_GUILESS_MAIN(QImageReaderTest)
#include "qimagereader_test.moc"
