// Allocations that fail: the path buffer, the picture buffer and the bitmap
// information of a load (and the file's bytes, in the lenient mode), and
// pattern bitmaps of the Patterns dialog.
//
// This program supplies its own malloc, which hands every request on to the C
// library's allocator except the ones a test has marked: those of a given
// size that the program's own code (not Qt, not the C++ library) makes,
// counted from the moment they are armed. It is built without the
// sanitizers, whose allocator it would bypass.
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <set>

#include "harness.h"
#include "picture/lenient.h"
#include "picture/macpaint.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

extern "C" void *__libc_malloc(size_t size);

namespace {

std::atomic<bool> fArmed{false};
size_t cbFailing = 0;
std::set<int> failing;   // which of the marked requests fail, counted from 0
int cSeen = 0;
void *pvOwnBase = nullptr;   // where the test program itself is loaded
thread_local bool fInHook = false;

// Fails the requests of cb bytes made by the program's own code whose
// numbers are in which.
void FailAllocations(size_t cb, std::set<int> which)
{
    cbFailing = cb;
    failing = std::move(which);
    cSeen = 0;
    fArmed = true;
}

void Disarm() { fArmed = false; }

bool FromOwnCode(void *pvCaller)
{
    Dl_info info;
    return dladdr(pvCaller, &info) && info.dli_fbase == pvOwnBase;
}

}  // namespace

extern "C" void *malloc(size_t size) noexcept
{
    if (fArmed && size == cbFailing && !fInHook) {
        fInHook = true;
        bool fOwn = FromOwnCode(__builtin_return_address(0));
        fInHook = false;
        if (fOwn && failing.count(cSeen++))
            return nullptr;
    }
    return __libc_malloc(size);
}

using namespace harness;

class OutOfMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Dl_info info;
        QVERIFY(dladdr(reinterpret_cast<void *>(&FailAllocations), &info));
        pvOwnBase = info.dli_fbase;
    }

    void cleanup()
    {
        Disarm();
        ReleaseLoadedPicture();
        QVERIFY(steps::visibleTopLevels().isEmpty());
    }

    void loading_data()
    {
        USHORT usPathLen = 0;
        DosQSysInfo(QSV_MAX_PATH_LENGTH, reinterpret_cast<PBYTE>(&usPathLen), sizeof usPathLen);
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("beforeTheDialog");
        QTest::addColumn<bool>("lenient");
        for (bool lenient : {false, true}) {
            const QString mode = lenient ? "lenient: " : "";
            QTest::newRow(qPrintable(mode + "path buffer")) << int(usPathLen) << true << lenient;
            QTest::newRow(qPrintable(mode + "picture buffer")) << kMacPictureBytes << false << lenient;
            QTest::newRow(qPrintable(mode + "bitmap information"))
                << int(sizeof(BITMAPINFO) + sizeof(RGB)) << false << lenient;
        }
        QTest::newRow("lenient: the file's bytes") << int(kMacMostFileBytes) << false << true;
    }

    // "Out of Memory", no picture, Show disabled; the next Open works.
    void loading()
    {
        QFETCH(int, size);
        QFETCH(bool, beforeTheDialog);
        QFETCH(bool, lenient);
        MessageSeen seen;
        bool dialogShown = false, pictureAfter = true, showAfter = true;
        steps::Scenario s;
        StartUp(s);
        s.then("arm", [size] { FailAllocations(size_t(size), {0}); });
        if (beforeTheDialog) {
            ChooseMenu(s, "&File", "&Open...\t");
            s.waitFor("a message box or the file dialog", [] {
                return steps::findTopLevel<QMessageBox>() || steps::findTopLevel<QFileDialog>();
            }, [&] { dialogShown = steps::findTopLevel<QFileDialog>() != nullptr; });
        } else {
            OpenFile(s, Sample("shapes.mac"));
        }
        ReadMessageBox(s, &seen);
        s.then("after the message", [&] {
            Disarm();
            pictureAfter = fPicture != 0;
            showAfter = ShowEnabled();
        });
        OpenFile(s, Sample("shapes.mac"));
        s.waitFor("a good picture afterwards", [] { return fPicture == 1 && ShowEnabled(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(lenient ? std::vector<std::string>{"--lenient"} : std::vector<std::string>{}), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(seen.text, QString("Out of Memory"));
        QVERIFY(seen.exclamation);
        QVERIFY(!dialogShown);
        QVERIFY(!pictureAfter);
        QVERIFY(!showAfter);
    }

    // A pattern whose bitmap cannot be made shows as an empty outline, and
    // the others as usual; nothing is reported.
    void patternBitmaps()
    {
        const Picture pic = Decode(Sample("patterns.mac"));
        QString diff = "not compared";
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, Sample("patterns.mac"));
        s.waitFor("the picture", [] { return fPicture == 1 && ShowEnabled(); });
        // Each pattern takes one bitmap-information block in turn.
        s.then("arm", [] { FailAllocations(sizeof(BITMAPINFO) + sizeof(RGB), {3, 10, 37}); });
        ChooseMenu(s, "&Show", "&Patterns\t");
        s.waitFor("the Patterns dialog", [] { return OnlyDialog(kPatternsSize); }, [&] {
            Disarm();
            diff = ComparePatterns(OnlyDialog(kPatternsSize)->grab().toImage(), pic.head.data(), {3, 10, 37});
        });
        s.then("nothing reported", [] { QVERIFY(!steps::findTopLevel<QMessageBox>()); });
        s.then("Ok", [] { QTest::mouseClick(OkButton(OnlyDialog(kPatternsSize)), Qt::LeftButton); });
        s.waitFor("the dialog gone", [] { return Dialogs(kPatternsSize).isEmpty(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
};

QTEST_MAIN(OutOfMemoryTest)
#include "oom_test.moc"
