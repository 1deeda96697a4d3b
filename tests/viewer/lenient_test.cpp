// The lenient mode (--lenient), through the program's own start-up and loop:
// bare documents and damaged files shown pel for pel as netpbm reads them,
// the repairs in the title bar, the Filename and Patterns of a bare
// document, and refusals; without the mode the same files are refused.
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <vector>

#include "harness.h"
#include "picture/macpaint.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

using namespace harness;

namespace {

using Bytes = std::vector<unsigned char>;

const QString kBare = "no MacBinary header; read as a bare MacPaint document";
const QString kDash = QString::fromUtf8(" \u2014 ");

// Runs a netpbm program on input; its standard output, or empty on failure
// to start. Its exit status is left alone: macptopbm gives the rows it read
// and then fails on data that ends early.
QByteArray RunNetpbm(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished();
    return process.readAllStandardOutput();
}

// netpbm's reading of a picture file, as the view must show it: the rows
// macptopbm gives, white below them where the data ended early. The header
// is the one the viewer keeps (zeros for the wrapper a bare document lacks).
Picture NetpbmReading(const QString &path, bool bare)
{
    Picture pic;
    const QByteArray pbm = RunNetpbm("macptopbm", {path});
    const QByteArray magic = "P4\n576 720\n";
    if (!pbm.startsWith(magic))
        return pic;
    pic.bits.assign(kMacPictureBytes, 0);
    const int rows = int(pbm.size() - magic.size()) / kMacLineBytes;
    for (int y = 0; y < rows && y < kMacPictureHeight; ++y)
        std::memcpy(pic.bits.data() + (kMacPictureHeight - 1 - y) * kMacLineBytes,
                    pbm.constData() + magic.size() + y * kMacLineBytes, kMacLineBytes);
    const Bytes file = ReadFileBytes(path);
    pic.head.fill(0);
    const size_t skip = bare ? 128 : 0;
    std::memcpy(pic.head.data() + skip, file.data(), std::min(file.size(), pic.head.size() - skip));
    return pic;
}

Bytes Without(const Bytes &bytes, size_t from, size_t count = std::string::npos)
{
    return Bytes(bytes.begin() + std::min(from, bytes.size()),
                 count == std::string::npos ? bytes.end() : bytes.begin() + std::min(from + count, bytes.size()));
}

// A bare document of version 0 as netpbm's own writer makes one.
QString NetpbmBareDocument()
{
    const QByteArray pbm = RunNetpbm("macptopbm", {Sample("cafe.mac")});
    const QByteArray bare = RunNetpbm("pbmtomacp", {}, pbm);
    return WriteTempFile("from-pbmtomacp.pntg", Bytes(bare.begin(), bare.end()));
}

// An item of the Show menu as the menu holds it and as the user sees it;
// the test fails when the two disagree.
bool ShowItemEnabled(USHORT id, const QString &text)
{
    HWND hwndMenu = WinWindowFromID(FrameHwnd(), FID_MENU);
    MRESULT attr = WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED));
    bool seen = false;
    for (QAction *a : BarItem("&Show")->menu()->actions())
        if (a->text() == text)
            seen = a->isEnabled();
    if (seen != ((SHORT1FROMMR(attr) & MIA_DISABLED) == 0))
        QTest::qFail("a Show item and its MIA_DISABLED attribute disagree", __FILE__, __LINE__);
    return seen;
}

std::vector<std::string> Args(const QStringList &args)
{
    std::vector<std::string> argv;
    for (const QString &arg : args)
        argv.push_back(QFile::encodeName(arg).toStdString());
    return argv;
}

}  // namespace

class LenientTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        ReleaseLoadedPicture();
        QVERIFY(steps::visibleTopLevels().isEmpty());
    }

    void shownAsRepaired_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bare");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("patterns");
        const Bytes harbour = ReadFileBytes(Sample("harbour.mac"));
        const Bytes across = ReadFileBytes(BadFixture("packed-across-lines.mac"));
        const QString none = "None: a bare MacPaint document carries no Mac filename";
        const QString crossed = "packed runs cross line ends on 718 lines; read as one stream";
        QTest::newRow("whole: read strictly") << Sample("harbour.mac") << false << "harbour.mac" << "Harbour Town" << true;
        QTest::newRow("bare, version 2") << WriteTempFile("harbour.pntg", Without(harbour, 128)) << true
                                         << "harbour.pntg" + kDash + kBare << none << true;
        QTest::newRow("bare, version 0, from pbmtomacp")
            << NetpbmBareDocument() << true << "from-pbmtomacp.pntg" + kDash + kBare << none << false;
        QTest::newRow("runs across line ends") << BadFixture("packed-across-lines.mac") << false
                                               << "packed-across-lines.mac" + kDash + crossed << "Fixture" << true;
        QTest::newRow("data that ends early")
            << BadFixture("data-cut-short.mac") << false
            << "data-cut-short.mac" + kDash + "the data ends early, in line 361; the picture is white from there on"
            << "Fixture" << true;
        QTest::newRow("control characters in the name")
            << WriteTempFile("tab\there\x1b[7m.mac", harbour) << false << "tab\\x09here\\x1B[7m.mac" << "Harbour Town"
            << true;
        // Cut where a packet ends at a line's end: netpbm, which drops a
        // line it could not finish, then reads as many lines.
        QTest::newRow("bare, across, cut")
            << WriteTempFile("all three.pntg", Without(across, 128, 4026)) << true
            << "all three.pntg" + kDash + kBare + kDash +
                   "packed runs cross line ends on 350 lines; read as one stream" + kDash +
                   "the data ends early, in line 352; the picture is white from there on"
            << none << true;
    }

    // Opened from the command line and from File > Open alike: the picture
    // as netpbm reads it, at the top and scrolled to the bottom; the title;
    // the Filename box; the Patterns item and, where it is enabled, the
    // document's own patterns. New takes the title away with the picture.
    void shownAsRepaired()
    {
        QFETCH(QString, path);
        QFETCH(bool, bare);
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        QFETCH(bool, patterns);
        const Picture expected = NetpbmReading(path, bare);
        QVERIFY2(!expected.bits.empty(), "netpbm did not read the file");
        for (bool fromCommandLine : {true, false}) {
            QString diff = "not compared", titleSeen, titleAfterNew = "not seen", patternsDiff;
            bool patternsEnabled = !patterns;
            MessageSeen seen;
            steps::Scenario s;
            StartUp(s, 576, 360);
            if (!fromCommandLine)
                OpenFile(s, path);
            s.waitFor("the top half", [&] {
                QColor background = Client()->palette().color(QPalette::Active, QPalette::Base);
                diff = CompareView(ScreenPixels(Client()), expected, 0, 0, background);
                return fPicture == 1 && diff.isEmpty();
            }, [&] {
                titleSeen = Frame()->windowTitle();
                patternsEnabled = ShowItemEnabled(IDM_PATTERNS, "&Patterns\t");
            });
            Activate(s);
            s.waitFor("scrolled to the bottom", [] {
                if (ScrollPos(FID_VERTSCROLL) == 360)
                    return true;
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_PageDown);
                return false;
            });
            s.waitFor("the bottom half", [&] {
                QColor background = Client()->palette().color(QPalette::Active, QPalette::Base);
                diff = CompareView(ScreenPixels(Client()), expected, 0, 360, background);
                return diff.isEmpty();
            });
            ChooseMenu(s, "&Show", "&Filename\t");
            ReadMessageBox(s, &seen);
            if (patterns) {
                ChooseMenu(s, "&Show", "&Patterns\t");
                s.waitFor("the Patterns dialog", [] { return OnlyDialog(kPatternsSize); }, [&] {
                    QDialog *d = OnlyDialog(kPatternsSize);
                    patternsDiff = ComparePatterns(d->grab().toImage(), expected.head.data());
                    QTest::mouseClick(OkButton(d), Qt::LeftButton);
                });
                s.waitFor("the dialog gone", [] { return Dialogs(kPatternsSize).isEmpty(); });
            }
            ChooseMenu(s, "&File", "&New\t");
            s.waitFor("no picture", [] { return fPicture == 0; },
                      [&] { titleAfterNew = Frame()->windowTitle(); });
            PressF3(s);
            s.start();
            QStringList args{"--lenient"};
            if (fromCommandLine)
                args << path;
            QCOMPARE(RunPelorin(Args(args)), 0);
            QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
            QCOMPARE(titleSeen, title);
            QCOMPARE(seen.text, fileName);
            QCOMPARE(patternsEnabled, patterns);
            QVERIFY2(patternsDiff.isEmpty(), qPrintable(patternsDiff));
            QCOMPARE(titleAfterNew, QString());
        }
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString invalid = "Invalid File";
        const Bytes harbour = ReadFileBytes(Sample("harbour.mac"));
        const QString bare = WriteTempFile("bare.pntg", Without(harbour, 128));
        const QString across = BadFixture("packed-across-lines.mac");
        const QString cut = BadFixture("data-cut-short.mac");
        const QString pbmtomacp = NetpbmBareDocument();
        const QStringList lenient{"--lenient"};
        // Without the mode nothing changes, on the command line or in Open.
        for (const QString &path : {bare, pbmtomacp, across, cut}) {
            const QString name = QFileInfo(path).fileName();
            QTest::newRow(qPrintable("strict, command line: " + name)) << QStringList{path} << QString() << invalid;
            QTest::newRow(qPrintable("strict, Open: " + name)) << QStringList() << path << invalid;
        }
        // In the mode, a file no reading takes: the reason on the command
        // line, the strict box in Open.
        const struct {
            const char *fixture;
            const char *reason;
        } refusals[] = {
            {"wrong-type.mac",
             "Invalid File: file type \"TEXT\" is not \"PNTG\"; not a bare MacPaint document either"},
            {"empty.mac", "Invalid File: only 0 bytes, shorter than the 640-byte header"},
            {"exact-640.mac", "Invalid File: no picture data after the 640-byte header"},
        };
        for (const auto &r : refusals) {
            QTest::newRow(qPrintable(QString("lenient, command line: ") + r.fixture))
                << lenient + QStringList{BadFixture(r.fixture)} << QString() << QString(r.reason);
            QTest::newRow(qPrintable(QString("lenient, Open: ") + r.fixture))
                << lenient << BadFixture(r.fixture) << invalid;
        }
        // A file that opens but cannot be read: not a picture that ends early.
        QTest::newRow("lenient, a read error") << lenient + QStringList{"/proc/self/mem"} << QString()
                                               << "Cannot read file: Input/output error";
        QTest::newRow("lenient, bare document cut in its header")
            << lenient + QStringList{WriteTempFile("cut.pntg", Without(harbour, 128, 300))} << QString()
            << "Invalid File: only 300 bytes, shorter than a bare document's 512-byte header";
    }

    // A refused file leaves no picture, no title and the Show menu disabled.
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, path);
        QFETCH(QString, message);
        MessageSeen seen;
        QString titleAfter = "not seen";
        bool pictureAfter = true, showAfter = true;
        steps::Scenario s;
        StartUp(s);
        if (!path.isEmpty())
            OpenFile(s, path);
        ReadMessageBox(s, &seen);
        s.then("the state left", [&] {
            titleAfter = Frame()->windowTitle();
            pictureAfter = fPicture != 0;
            showAfter = ShowEnabled();
        });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(Args(args)), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(seen.text, message);
        QVERIFY(seen.exclamation);
        QCOMPARE(titleAfter, QString());
        QVERIFY(!pictureAfter);
        QVERIFY(!showAfter);
    }

    // Without the mode the title is never set, even for a good picture.
    void strictSetsNoTitle()
    {
        QString title = "not seen";
        steps::Scenario s;
        StartUp(s);
        s.waitFor("the picture", [] { return fPicture == 1; }, [&] { title = Frame()->windowTitle(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(Args({Sample("harbour.mac")})), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(title, QString());
    }
};

QTEST_MAIN(LenientTest)
#include "lenient_test.moc"
