// The program used for a long while through its real windows: 500 Opens
// through the Open dialog, cycling over every sample (each shown) and every
// bad fixture (each refused with its message), with the Patterns and About
// dialogs 100 times each in between; resident memory must stay flat.
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

#include "harness.h"
#include "pm/pmmodal.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

using namespace harness;

namespace {

constexpr int kRounds = 25;
constexpr int kOpensPerRound = 20;   // 500 in all
constexpr int kDialogsPerRound = 4;  // 100 Patterns and 100 About
// How far resident memory may move between the first round and the last.
constexpr long kFlatKiB = 2 * 1024;

// Resident memory of the process, in KiB (0 when it cannot be read), once
// the allocator has given back the free pages it holds: what stays is the
// live heap and what it cannot give back, not what it merely keeps at hand.
long ResidentKiB()
{
    malloc_trim(0);
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// Whether the sanitizers' allocator runs, whose quarantine and shadow
// memory make resident memory say nothing about the program's own.
bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// How many times the application is connected to a window's focus-object
// signal, as the window's own dump of its connections lists them. Qt connects
// it to the active window's; a menu that opened 100 times must not have
// gathered 100 of them.
QStringList dumped;
int FocusConnections(QWindow *window)
{
    dumped.clear();
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &line) { dumped << line; });
    window->dumpObjectInfo();
    qInstallMessageHandler(previous);
    int count = 0;
    for (const QString &text : dumped)
        count += int(text.count("_q_updateFocusObject"));
    return count;
}

QStringList FilesIn(const QString &dir)
{
    QStringList paths;
    for (const QString &name : QDir(dir).entryList({"*.mac"}, QDir::Files, QDir::Name))
        paths << QDir(dir).filePath(name);
    return paths;
}

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        ReleaseLoadedPicture();
        QVERIFY(steps::visibleTopLevels().isEmpty());
    }

    void openPatternsAboutForAWhile()
    {
        const QStringList good = FilesIn(PELORIN_SOURCE_DIR "/samples");
        const QStringList bad = FilesIn(PELORIN_SOURCE_DIR "/tests/fixtures/bad");
        QVERIFY(good.size() >= 2);
        QVERIFY(bad.size() >= 10);
        std::vector<Picture> pictures;
        for (const QString &path : good) {
            pictures.push_back(Decode(path));
            QVERIFY2(!pictures.back().bits.empty(), qPrintable(path));
        }

        QColor background;
        QStringList failures;
        int shown = 0, refused = 0, patterns = 0, abouts = 0, compared = 0;
        long afterFirstRound = 0, afterLastRound = 0;
        int mostFocusConnections = -1;
        std::vector<MessageSeen> seen(size_t(kRounds) * kOpensPerRound);

        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        int open = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kOpensPerRound; ++i, ++open) {
                // Bad and good files alternate as far as they last.
                const int slot = (round * kOpensPerRound + i);
                const bool isBad = i % 2 == 0 && i / 2 < bad.size();
                const int goodIndex = slot % int(good.size());
                const QString path = isBad ? bad[(i / 2 + round) % bad.size()] : good[goodIndex];
                OpenFile(s, path);
                if (isBad) {
                    MessageSeen *message = &seen[size_t(open)];
                    ReadMessageBox(s, message);
                    s.then("refused", [&, message, path] {
                        if (message->text == "Invalid File" && fPicture == 0 && !ShowEnabled())
                            ++refused;
                        else
                            failures << path + ": " + message->text;
                    });
                } else {
                    // Every shown picture is checked pel for pel in the first
                    // and the last round, one a round in between.
                    const bool compare = round == 0 || round == kRounds - 1 || i == 1;
                    s.waitFor("the picture of " + path, [&, goodIndex, compare] {
                        if (fPicture != 1 || !ShowEnabled())
                            return false;
                        return !compare ||
                               CompareView(ScreenPixels(Client()), pictures[size_t(goodIndex)], 0, 0, background)
                                   .isEmpty();
                    }, [&, compare] {
                        ++shown;
                        compared += compare ? 1 : 0;
                    });
                }
            }
            // The last file of a round is good: Patterns can be chosen.
            for (int d = 0; d < kDialogsPerRound; ++d) {
                ChooseMenu(s, "&Show", "&Patterns\t");
                s.waitFor("the Patterns dialog", [] { return OnlyDialog(kPatternsSize); },
                          [] { QTest::mouseClick(OkButton(OnlyDialog(kPatternsSize)), Qt::LeftButton); });
                s.waitFor("the Patterns dialog gone", [] { return Dialogs(kPatternsSize).isEmpty(); },
                          [&] { ++patterns; });
                ChooseMenu(s, "&File", "&About\t^A");
                s.waitFor("the About dialog", [] { return OnlyDialog(kAboutSize); }, [] {
                    QTest::keyClick(OnlyDialog(kAboutSize)->windowHandle(), Qt::Key_Return);
                });
                s.waitFor("the About dialog gone", [] { return Dialogs(kAboutSize).isEmpty(); },
                          [&] { ++abouts; });
            }
            s.then("memory", [&, round] {
                pm::DispatchPendingMessages();
                if (round == 0)
                    afterFirstRound = ResidentKiB();
                afterLastRound = ResidentKiB();
                // PELORIN_SOAK_TRACE=1 shows the memory of every round.
                if (qEnvironmentVariableIsSet("PELORIN_SOAK_TRACE"))
                    std::fprintf(stderr, "round %d: %ld KiB\n", round + 1, afterLastRound);
            });
        }
        s.then("the menus' focus connections", [&] {
            for (QAction *bar : MenuBar()->actions())
                if (bar->menu() && bar->menu()->windowHandle())
                    mostFocusConnections = std::max(mostFocusConnections, FocusConnections(bar->menu()->windowHandle()));
        });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(shown + refused, kRounds * kOpensPerRound);
        QVERIFY(refused >= kRounds * 5);
        QVERIFY(compared >= 2 * int(good.size()));
        QCOMPARE(patterns, kRounds * kDialogsPerRound);
        QCOMPARE(abouts, kRounds * kDialogsPerRound);
        QVERIFY(mostFocusConnections >= 0);
        QVERIFY2(mostFocusConnections <= 1, qPrintable(QString::number(mostFocusConnections)));

        std::fprintf(stderr, "resident memory: %ld KiB after the first round, %ld KiB after the last (%+ld KiB)\n",
                     afterFirstRound, afterLastRound, afterLastRound - afterFirstRound);
        QVERIFY(afterFirstRound > 0);
        if (UnderSanitizer())
            QSKIP("resident memory is not the program's own under the sanitizers; everything else was checked");
        QVERIFY2(afterLastRound - afterFirstRound <= kFlatKiB,
                 qPrintable(QString("grew by %1 KiB").arg(afterLastRound - afterFirstRound)));
    }
};

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
