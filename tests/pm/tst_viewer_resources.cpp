// The viewer's icon as the layer's parser reads it and as its generator
// draws it, and the file dialog's library as the viewer loads it. (The menus
// and dialogs are checked as the user sees them, in the viewer's tests.)
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include "pm/pm.h"
#include "pm/resource.h"
#include "resources/pelorin.h"

namespace {

std::span<const BYTE> Resource(USHORT type, USHORT id)
{
    return pm::FindModuleResource(0, type, id);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ViewerResources : public QObject {
    Q_OBJECT

private slots:
    // The icon file is the bound resource, byte for byte, in the fixed layout.
    void iconLayout()
    {
        const QByteArray file = ReadFile(PELORIN_ICON_FILE);
        QCOMPARE(file.size(), 288);
        const std::span<const BYTE> bound = Resource(RT_POINTER, ID_RESOURCE);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bound.data()), qsizetype(bound.size())), file);
        const QByteArray header = QByteArray::fromHex(
            "4943" "20010000" "1000" "1000" "20000000"      // "IC", 288, hot spot (16, 16), bits at 32
            "0c000000" "2000" "4000" "0100" "0100"          // cbFix 12, 32 x 64, 1 plane, 1 bit
            "000000" "ffffff");                             // black, white
        QCOMPARE(file.left(32), header);
    }

    // Two colours, a real picture and a mask that makes sense: the corners
    // it does not paint show the screen, nothing inverts it, and the
    // picture covers most of the icon.
    void iconPicture()
    {
        const auto icon = pm::ParseIcon(Resource(RT_POINTER, ID_RESOURCE));
        QVERIFY(icon);
        QCOMPARE(icon->width, 32);
        QCOMPARE(icon->height, 32);
        QCOMPARE(icon->xHotspot, 16);
        QCOMPARE(icon->yHotspot, 16);
        int opaque = 0, white = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (icon->andMask[y][x]) {
                    QVERIFY2(!icon->xorMask[y][x], qPrintable(QString("pel (%1, %2) inverts").arg(x).arg(y)));
                } else {
                    ++opaque;
                    white += icon->xorMask[y][x];
                }
            }
        }
        QVERIFY(opaque > 32 * 32 / 2 && opaque < 32 * 32);
        QVERIFY(white > opaque / 5 && white < opaque * 4 / 5);
    }

    // The committed icon is what the generator draws.
    void iconGenerator()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath("pelorin.ico");
        QCOMPARE(QProcess::execute(PELORIN_MKICON, {out}), 0);
        QCOMPARE(ReadFile(out), ReadFile(PELORIN_ICON_FILE));
    }

    // The viewer is the module whose resources these are, and FILEDLG a
    // library of its own whose entry is found by its plain name.
    void modules()
    {
#ifdef PELORIN_VIEWER_NAME
        // The module is the viewer executable.
        QCOMPARE(QString(PELORIN_VIEWER_NAME).toUpper(), QString("PELORIN"));
#endif
#ifdef PELORIN_FILEDLG_FILE
        // FILEDLG is a library of its own whose entry is found by its plain name.
        QVERIFY(QString(PELORIN_FILEDLG_FILE).toUpper().contains("FILEDLG"));
        void *library = dlopen(PELORIN_FILEDLG_FILE, RTLD_LAZY | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        QVERIFY(dlsym(library, "FileOpenDlg"));
        dlclose(library);
#endif
    }
};

QTEST_APPLESS_MAIN(ViewerResources)
#include "tst_viewer_resources.moc"
