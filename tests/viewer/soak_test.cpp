// The program used for a long while through its real windows: 500 Opens
// through the Open dialog, cycling over every sample (each shown) and every
// bad fixture (each refused with its message), with the Patterns and About
// dialogs 100 times each in between; resident memory must stay flat. On a
// real X server each name is typed into the dialog as a user types it, with
// real key events through the server, and the messages are dismissed with
// the Return key the same way.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>

#include "harness.h"
#include "pm/pmmodal.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

using namespace harness;

namespace {

constexpr int kRounds = 50;
constexpr int kOpensPerRound = 10;   // 500 in all
constexpr int kDialogsPerRound = 2;  // 100 Patterns and 100 About
// Resident memory is first taken once this many rounds are over (Open 50),
// when what is made once (fonts, icons, Qt's caches) has been made.
constexpr int kSettlingRounds = 5;
// How far resident memory may move between then and the last round.
constexpr long kFlatKiB = 2 * 1024;

// Whether the program runs on a real X server, where keys are typed through it.
bool OnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Real key events through the X server (XTEST), as a user's keyboard gives
// them: xdotool's commands, run while the program's loop goes on (and not
// under a heap profiler preloaded into the test). What it says goes to the
// test's output.
void PressKeys(const QStringList &commands)
{
    auto *xdotool = new QProcess;
    xdotool->setProgram("xdotool");
    xdotool->setArguments(commands);
    xdotool->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LD_PRELOAD");
    xdotool->setProcessEnvironment(environment);
    QObject::connect(xdotool, &QProcess::finished, xdotool, [xdotool](int status, QProcess::ExitStatus) {
        if (status != 0)
            std::fprintf(stderr, "xdotool %s: exit status %d\n", qPrintable(xdotool->arguments().join(' ')), status);
        xdotool->deleteLater();
    });
    QObject::connect(xdotool, &QProcess::errorOccurred, xdotool, [xdotool](QProcess::ProcessError error) {
        std::fprintf(stderr, "xdotool: %s\n", qPrintable(xdotool->errorString()));
        if (error == QProcess::FailedToStart)
            xdotool->deleteLater();
    });
    xdotool->start();
}

// Keys to a window of the program: the X focus is put on it first (and
// waited for), so that none is lost while a window manager is still
// handing the focus over.
QStringList FocusThen(QWidget *window, QStringList commands)
{
    return QStringList{"windowfocus", "--sync", QString::number(window->winId())} + commands;
}

// The file dialog, once it has the focus in its file name box.
QFileDialog *DialogReadyForTyping()
{
    auto *dialog = steps::findTopLevel<QFileDialog>();
    if (!dialog || QApplication::activeWindow() != dialog)
        return nullptr;
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    return edit && QApplication::focusWidget() == edit ? dialog : nullptr;
}

// Keys that an X server under heavy load (or a slow, instrumented test)
// sometimes loses before the window takes them are pressed again, up to a
// few times, when after this long none has reached the window (ms); a slow
// run may take this long for a step with keys (ms).
constexpr int kKeysAgainMs = 3000;
constexpr int kKeysAgainTimes = 3;
constexpr int kKeysStepMs = 30000;

// Presses keys on a window until done() holds: the condition of a step.
// window() gives the window while it is there and none of the keys has
// reached it.
steps::Scenario::Condition KeysUntil(std::function<QWidget *()> window, std::function<void(QWidget *)> press,
                                     std::function<bool()> done)
{
    auto since = std::make_shared<QElapsedTimer>();
    auto times = std::make_shared<int>(0);
    return [=] {
        if (done())
            return true;
        QWidget *target = window();
        if (target && (!since->isValid() || (since->elapsed() > kKeysAgainMs && *times < kKeysAgainTimes))) {
            if (since->isValid())
                std::fprintf(stderr, "keys lost before %s took them: pressed again\n", qPrintable(target->windowTitle()));
            press(target);
            since->start();
            ++*times;
        }
        return false;
    };
}

// File > Open, the name typed and Return pressed; name is relative to the
// folder the dialog starts in.
void TypeIntoOpen(steps::Scenario &s, const QString &name)
{
    ChooseMenu(s, "&File", "&Open...\t");
    s.waitFor("the file dialog, ready for typing", [] { return DialogReadyForTyping() != nullptr; });
    s.waitFor("the name typed, the file dialog gone",
              KeysUntil([]() -> QWidget * {
                            QFileDialog *dialog = DialogReadyForTyping();
                            return dialog && dialog->findChild<QLineEdit *>("fileNameEdit")->text().isEmpty()
                                       ? dialog
                                       : nullptr;
                        },
                        [name](QWidget *dialog) {
                            PressKeys(FocusThen(dialog, {"type", "--delay", "1", "--args", "1", name, "key", "Return"}));
                        },
                        [] { return steps::findTopLevel<QFileDialog>() == nullptr; }),
              [] {}, kKeysStepMs);
}

// Reads the message box, then presses Return on it once it has the focus.
void ReadAndDismiss(steps::Scenario &s, MessageSeen *seen)
{
    const auto activeBox = []() -> QWidget * {
        QMessageBox *box = steps::findTopLevel<QMessageBox>();
        return box && QApplication::activeWindow() == box ? box : nullptr;
    };
    s.waitFor("a message box, active", [=] { return activeBox() != nullptr; }, [seen] {
        QMessageBox *box = steps::findTopLevel<QMessageBox>();
        seen->caption = box->windowTitle();
        seen->text = box->text();
    });
    s.waitFor("Return pressed, the message box gone",
              KeysUntil(activeBox, [](QWidget *box) { PressKeys(FocusThen(box, {"key", "Return"})); },
                        [] { return steps::findTopLevel<QMessageBox>() == nullptr; }),
              [] {}, kKeysStepMs);
}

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
        const bool typed = OnXServer();
        // The leg on an X server is there for the memory, which says nothing
        // under the sanitizers (the flows run under them offscreen).
        if (typed && UnderSanitizer())
            QSKIP("resident memory is not the program's own under the sanitizers");
        if (typed && QStandardPaths::findExecutable("xdotool").isEmpty())
            QFAIL("xdotool is not installed (see scripts/deps.sh)");
        // The dialog starts in the current folder, from which the typed names lead.
        const QString previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(PELORIN_SOURCE_DIR));
        const QStringList good = FilesIn("samples");
        const QStringList bad = FilesIn("tests/fixtures/bad");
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
        long afterSettling = 0, afterLastRound = 0;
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
                if (typed)
                    TypeIntoOpen(s, path);
                else
                    OpenFile(s, path);
                if (isBad) {
                    MessageSeen *message = &seen[size_t(open)];
                    if (typed)
                        ReadAndDismiss(s, message);
                    else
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
                if (round == kSettlingRounds - 1)
                    afterSettling = ResidentKiB();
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
        const int status = RunPelorin();
        QDir::setCurrent(previousDir);
        QCOMPARE(status, 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(shown + refused, kRounds * kOpensPerRound);
        QVERIFY(refused >= kRounds * 5);
        QVERIFY(compared >= 2 * int(good.size()));
        QCOMPARE(patterns, kRounds * kDialogsPerRound);
        QCOMPARE(abouts, kRounds * kDialogsPerRound);
        QVERIFY(mostFocusConnections >= 0);
        QVERIFY2(mostFocusConnections <= 1, qPrintable(QString::number(mostFocusConnections)));

        std::fprintf(stderr, "resident memory: %ld KiB after Open %d, %ld KiB after Open %d (%+ld KiB)\n",
                     afterSettling, kSettlingRounds * kOpensPerRound, afterLastRound, kRounds * kOpensPerRound,
                     afterLastRound - afterSettling);
        QVERIFY(afterSettling > 0);
        if (UnderSanitizer())
            QSKIP("resident memory is not the program's own under the sanitizers; everything else was checked");
        QVERIFY2(afterLastRound - afterSettling <= kFlatKiB,
                 qPrintable(QString("grew by %1 KiB").arg(afterLastRound - afterSettling)));
    }
};

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
