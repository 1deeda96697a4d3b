// The menu commands and opening pictures, through the program's own start-up
// and loop: the file dialog answered by typing a path, message boxes read
// and closed.
#include <QCursor>
#include <QFile>
#include <QMessageBox>
#include <QGuiApplication>
#include <QWindow>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "harness.h"
#include "picture/macpaint.h"
#include "pm/pmmodal.h"
#include "resources/pelorin.h"
#include "viewer/viewer.h"

using namespace harness;

namespace {

bool WaitPointerShown()
{
    QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// A copy of a sample whose Macintosh name field is replaced: the length byte
// and the bytes from offset 2 on.
QString WithName(const char *file, int length, const std::vector<unsigned char> &name)
{
    std::vector<unsigned char> bytes = ReadFileBytes(Sample("shapes.mac"));
    bytes[kMacNameLengthOffset] = static_cast<unsigned char>(length);
    std::copy(name.begin(), name.end(), bytes.begin() + kMacNameOffset);
    return WriteTempFile(file, bytes);
}

// A path that exists but that no process can open for reading: a socket.
class SocketFile {
public:
    explicit SocketFile(const QString &path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path - 1);
        ::unlink(addr.sun_path);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~SocketFile()
    {
        ::close(fd_);
        ::unlink(QFile::encodeName(path_).constData());
    }
    bool bound() const { return bound_; }

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
};

// A FIFO that no process writes to. Opening it for reading must not wait for
// a writer; should a load wait all the same, a writer comes after a while to
// let it go on, and that it had to is noted.
class FifoFile {
public:
    explicit FifoFile(const QString &path) : path_(QFile::encodeName(path))
    {
        ::unlink(path_.constData());
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (stop_.wait_for(lock, std::chrono::seconds(10), [this] { return stopped_; }))
                return;
            // Opening the writing end without waiting succeeds only while a
            // reader is held up in its open.
            while (!stop_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; })) {
                int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    readerWaited_ = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoFile()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stop_.notify_one();
        watchdog_.join();
        ::unlink(path_.constData());
    }
    bool made() const { return made_; }
    bool readerWaited() const { return readerWaited_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> readerWaited_{false};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false;
    std::thread watchdog_;
};

// A bad path for a row, made when the row runs: how the program is given it,
// what must live while it loads, and what must hold of it afterwards.
struct BadPath {
    explicit BadPath(QString where) : path(std::move(where)) {}
    QString path;
    QString failure;   // the path could not be made
    QString skip;      // the row cannot run on this machine
    void (*load)(steps::Scenario &, const QString &) = OpenFile;
    std::shared_ptr<void> keep;
    std::function<QString()> afterwards = [] { return QString(); };   // empty when all is well
};
using MakeBadPath = std::function<BadPath()>;

MakeBadPath Fixture(const char *name)
{
    return [name] { return BadPath{BadFixture(name)}; };
}

BadPath Socket()
{
    BadPath bad{WriteTempFile("socket.mac", {})};
    auto socketFile = std::make_shared<SocketFile>(bad.path);
    if (!socketFile->bound())
        bad.failure = "no socket bound";
    bad.keep = socketFile;
    return bad;
}

BadPath Fifo()
{
    BadPath bad{WriteTempFile("fifo.mac", {})};
    auto fifoFile = std::make_shared<FifoFile>(bad.path);
    if (!fifoFile->made())
        bad.failure = "no FIFO made";
    bad.keep = fifoFile;
    bad.afterwards = [fifoFile] { return fifoFile->readerWaited() ? QString("the load waited for a writer") : QString(); };
    return bad;
}

BadPath Unreadable()
{
    BadPath bad{WriteTempFile("unreadable.mac", ReadFileBytes(Sample("shapes.mac")))};
    if (::chmod(QFile::encodeName(bad.path).constData(), 0) != 0)
        bad.failure = "chmod failed";
    if (geteuid() == 0) {
        // The superuser reads a file of any mode, but not a kernel setting
        // that can only be written.
        const char *pszWriteOnly = "/proc/sys/vm/drop_caches";
        QFile::remove(bad.path);
        int fd = ::open(pszWriteOnly, O_RDONLY);
        const bool refused = fd < 0 && errno == EACCES;
        if (fd >= 0)
            ::close(fd);
        if (!refused || !QFile::link(pszWriteOnly, bad.path))
            bad.skip = "no file here that the superuser cannot read";
    }
    return bad;
}

// The file dialog itself steps into a directory rather than choose it, so a
// directory is handed to the loading directly.
BadPath Directory()
{
    BadPath bad{QString(PELORIN_SOURCE_DIR "/samples")};
    bad.load = [](steps::Scenario &s, const QString &path) {
        s.then("load the directory", [path] { LoadMacFile(QFile::encodeName(path).constData(), FALSE); });
    };
    return bad;
}

// How a command is given to the program.
using GiveCommand = std::function<void(steps::Scenario &)>;

GiveCommand Menu(const char *bar, const char *item)
{
    return [bar, item](steps::Scenario &s) { ChooseMenu(s, bar, item); };
}

GiveCommand Posted(USHORT id)
{
    return [id](steps::Scenario &s) {
        s.then("post the command",
               [id] { WinPostMsg(hWndClient, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(0, FALSE)); });
    };
}

// What the client must show once a start-up has settled, against its background.
using ViewCheck = std::function<QString(const QImage &shown, QColor background)>;

ViewCheck ShowsPicture(const QString &path)
{
    auto pic = std::make_shared<const Picture>(Decode(path));
    return [pic](const QImage &shown, QColor background) {
        return pic->bits.empty() ? QString("the sample does not decode") : CompareView(shown, *pic, 0, 0, background);
    };
}
QString ShowsNothing(const QImage &shown, QColor background) { return CompareUniform(shown, background); }

// The steps a start-up adds for its message box, noting what is true while
// the box is shown.
using MessageSteps = std::function<void(steps::Scenario &, MessageSeen *seen, QStringList *noted)>;

void NoMessage(steps::Scenario &, MessageSeen *, QStringList *) {}
void ReadTheMessage(steps::Scenario &s, MessageSeen *seen, QStringList *noted)
{
    s.waitFor("a message box", [] { return steps::findTopLevel<QMessageBox>() != nullptr; }, [noted] {
        QMessageBox *box = steps::findTopLevel<QMessageBox>();
        if (WaitPointerShown())
            *noted << "the wait pointer";
        if (!Frame()->isEnabled())
            *noted << "the frame blocked";
        if (box->windowHandle() && box->windowHandle()->transientParent() == Frame()->windowHandle())
            *noted << "over the frame";
    });
    ReadMessageBox(s, seen);
}

}  // namespace

Q_DECLARE_METATYPE(MakeBadPath)
Q_DECLARE_METATYPE(GiveCommand)
Q_DECLARE_METATYPE(ViewCheck)
Q_DECLARE_METATYPE(MessageSteps)

class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        ReleaseLoadedPicture();
        QVERIFY(steps::visibleTopLevels().isEmpty());
    }

    // Open a good file, Open again and cancel, load another at the scroll
    // positions left, then New twice.
    void openCancelAndNew()
    {
        const Picture shapes = Decode(Sample("shapes.mac"));
        const Picture harbour = Decode(Sample("harbour.mac"));
        QColor background;
        QString diff = "not compared";
        HBITMAP hbmFirst = NULLHANDLE;
        HPS hpsFirst = NULLHANDLE;
        bool firstGone = false, showAfterCancel = true, showAfterNew = true, showAfterSecondNew = true;
        bool pictureAfterCancel = true, pictureWhileDialog = true, showWhileDialog = true;
        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("shapes.mac"));
        s.waitFor("the first picture on the screen", [&] {
            diff = CompareView(ScreenPixels(Client()), shapes, 0, 0, background);
            return fPicture == 1 && ShowEnabled() && diff.isEmpty();
        }, [&] {
            hbmFirst = hbmPicture;
            hpsFirst = hpsPicture;
        });
        // The old picture is gone before the file dialog opens.
        OpenAndCancel(s, [&] {
            pictureWhileDialog = fPicture != 0;
            showWhileDialog = ShowEnabled();
            // Released by the Open: neither handle is live any more.
            firstGone = !GpiDeleteBitmap(hbmFirst) && !WinReleasePS(hpsFirst);
        });
        s.waitFor("an empty window", [&] {
            diff = CompareUniform(ScreenPixels(Client()), background);
            return diff.isEmpty();
        }, [&] {
            pictureAfterCancel = fPicture != 0;
            showAfterCancel = ShowEnabled();
        });
        Activate(s);
        s.then("scroll to 5, 24", [] {
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_PageDown);
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_Right);
        });
        s.waitFor("positions 5, 24",
                  [] { return ScrollPos(FID_HORZSCROLL) == 5 && ScrollPos(FID_VERTSCROLL) == 24; });
        OpenFile(s, Sample("harbour.mac"));
        s.waitFor("the second picture at the positions left", [&] {
            diff = CompareView(ScreenPixels(Client()), harbour, 5, 24, background);
            return fPicture == 1 && diff.isEmpty();
        });
        ChooseMenu(s, "&File", "&New\t");
        s.waitFor("an empty window after New", [&] {
            diff = CompareUniform(ScreenPixels(Client()), background);
            return fPicture == 0 && diff.isEmpty();
        }, [&] { showAfterNew = ShowEnabled(); });
        ChooseMenu(s, "&File", "&New\t");
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        s.waitFor("still empty after a second New", [&] {
            diff = CompareUniform(ScreenPixels(Client()), background);
            return fPicture == 0 && diff.isEmpty();
        }, [&] { showAfterSecondNew = ShowEnabled(); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        QVERIFY(!pictureWhileDialog);
        QVERIFY(!showWhileDialog);
        QVERIFY(!pictureAfterCancel);
        QVERIFY(!showAfterCancel);
        QVERIFY(firstGone);
        QVERIFY(!showAfterNew);
        QVERIFY(!showAfterSecondNew);
    }

    void badFiles_data()
    {
        QTest::addColumn<MakeBadPath>("make");
        QTest::addColumn<QString>("message");
        const QString invalid = "Invalid File";
        QTest::newRow("empty") << Fixture("empty.mac") << invalid;
        QTest::newRow("shorter than 640 bytes") << Fixture("short-639.mac") << invalid;
        QTest::newRow("header only") << Fixture("exact-640.mac") << invalid;
        QTest::newRow("wrong type") << Fixture("wrong-type.mac") << invalid;
        QTest::newRow("type in lower case") << Fixture("type-lowercase.mac") << invalid;
        QTest::newRow("data cut short") << Fixture("data-cut-short.mac") << invalid;
        QTest::newRow("a line that overruns") << Fixture("line-overrun.mac") << invalid;
        QTest::newRow("literal cut by EOF in the last line") << Fixture("literal-cut-in-last-line.mac") << invalid;
        QTest::newRow("cannot be opened: a socket")
            << MakeBadPath(Socket) << "Cannot open file: No such device or address";
        QTest::newRow("a FIFO with no writer") << MakeBadPath(Fifo) << invalid;
        QTest::newRow("cannot be opened: no permission")
            << MakeBadPath(Unreadable) << "Cannot open file: Permission denied";
        QTest::newRow("cannot be opened: a directory") << MakeBadPath(Directory) << "Cannot open file: Is a directory";
    }

    // Each bad file gives its message under the wait pointer and leaves no
    // picture; the next Open of a good file works.
    void badFiles()
    {
        QFETCH(MakeBadPath, make);
        QFETCH(QString, message);
        const BadPath bad = make();
        QVERIFY2(bad.failure.isEmpty(), qPrintable(bad.failure));
        if (!bad.skip.isEmpty())
            QSKIP(qPrintable(bad.skip));
        const QString path = bad.path;
        const Picture good = Decode(Sample("cafe.mac"));
        QColor background;
        QString diff = "not compared";
        MessageSeen seen;
        bool waitDuringMessage = false, waitAfter = true, pictureAfter = true, showAfter = true;
        bool leftOpen = true, goodLeftOpen = true;
        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        bad.load(s, path);
        s.waitFor("a message box", [] { return steps::findTopLevel<QMessageBox>() != nullptr; },
                  [&] { waitDuringMessage = WaitPointerShown(); });
        ReadMessageBox(s, &seen);
        s.waitFor("an empty window", [&] {
            diff = CompareUniform(ScreenPixels(Client()), background);
            return diff.isEmpty();
        }, [&] {
            waitAfter = WaitPointerShown();
            leftOpen = OpenInProcess(path);
            pictureAfter = fPicture != 0;
            showAfter = ShowEnabled();
        });
        OpenFile(s, Sample("cafe.mac"));
        s.waitFor("a good picture afterwards", [&] {
            diff = CompareView(ScreenPixels(Client()), good, 0, 0, background);
            return fPicture == 1 && ShowEnabled() && diff.isEmpty();
        }, [&] { goodLeftOpen = OpenInProcess(Sample("cafe.mac")); });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        // The stream is closed after every load, good or bad.
        QVERIFY(!leftOpen);
        QVERIFY(!goodLeftOpen);
        QCOMPARE(seen.text, message);
        QCOMPARE(seen.caption, QString("Error"));   // the box has no caption of its own
        QVERIFY(seen.exclamation);
        QVERIFY(waitDuringMessage);
        QVERIFY(!waitAfter);
        QVERIFY(!pictureAfter);
        QVERIFY(!showAfter);
        const QString afterwards = bad.afterwards();
        QVERIFY2(afterwards.isEmpty(), qPrintable(afterwards));
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain name") << Sample("shapes.mac") << "Shapes";
        QTest::newRow("Mac Roman name") << Sample("cafe.mac") << QString::fromUtf8("Caf\u00e9");
        // Letters of every kind, code page 850's and others (the trade mark
        // sign, a curly quote, pi).
        QTest::newRow("Mac Roman letters")
            << WithName("letters.mac", 8, {0x80, 0x8E, 0xA7, 0xBF, '-', 0xAA, 0xD2, 0xB9})
            << QString::fromUtf8("\u00c4\u00e9\u00df\u00f8-\u2122\u201c\u03c0");
        QTest::newRow("control characters shown as they decode")
            << WithName("control.mac", 5, {'A', 0x01, 'B', 0x09, 'C'}) << QString::fromUtf8("A\x01" "B\tC");
        QTest::newRow("markup is plain text")
            << WithName("markup.mac", 11, {'<', 'b', '>', 'b', 'o', 'l', 'd', '<', '/', 'b', '>'}) << "<b>bold</b>";
        QTest::newRow("length 0") << WithName("empty-name.mac", 0, {}) << "";
        QTest::newRow("cut at a zero byte") << WithName("zero.mac", 40, {'S', 'h', 'o', 'r', 't', 0, 'X'}) << "Short";
        QString longest;
        QString path = WriteLongestName(&longest);
        QTest::newRow("length 255") << path << longest;
    }

    // The caption and the text of the box, and the header copy left as the
    // file has it.
    void fileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const std::vector<unsigned char> file = ReadFileBytes(path);
        QVERIFY(file.size() > 640);
        MessageSeen seen;
        bool headerIntact = false;
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, path);
        s.waitFor("the picture", [] { return fPicture == 1 && ShowEnabled(); });
        ChooseMenu(s, "&Show", "&Filename\t");
        ReadMessageBox(s, &seen);
        s.then("the header copy",
               [&] { headerIntact = std::memcmp(header, file.data(), kMacHeaderBytes) == 0; });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(seen.caption, QString("Original Mac Filename"));
        QCOMPARE(seen.text, expected);
        QVERIFY(seen.plainText);
        QVERIFY(!seen.exclamation);
        QVERIFY(headerIntact);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<ViewCheck>("view");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<MessageSteps>("messageSteps");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("exclamation");
        QTest::addColumn<QStringList>("noted");   // while the message is shown
        const QStringList blocked{"the wait pointer", "the frame blocked", "over the frame"};
        const auto refused = [&blocked](const char *name, const QString &path, const char *message) {
            QTest::newRow(name) << QStringList{path} << ViewCheck(ShowsNothing) << false
                                << MessageSteps(ReadTheMessage) << QString(message) << QString("Error") << true
                                << blocked;
        };
        QTest::newRow("no file") << QStringList() << ViewCheck(ShowsNothing) << false << MessageSteps(NoMessage)
                                 << QString() << QString() << false << QStringList();
        QTest::newRow("a good picture") << QStringList{Sample("harbour.mac")} << ShowsPicture(Sample("harbour.mac"))
                                        << true << MessageSteps(NoMessage) << QString() << QString() << false
                                        << QStringList();
        refused("a refused file", BadFixture("wrong-type.mac"), "Invalid File");
        refused("a picture cut short", BadFixture("data-cut-short.mac"), "Invalid File");
        refused("a file that is not there", PELORIN_SOURCE_DIR "/samples/none.mac",
                "Cannot open file: No such file or directory");
    }

    // A file named on the command line is loaded as one chosen in the Open
    // dialog: the same picture state, the same boxes under the wait pointer,
    // over the program's window, which is blocked meanwhile.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(ViewCheck, view);
        QFETCH(bool, loaded);
        QFETCH(MessageSteps, messageSteps);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(bool, exclamation);
        QFETCH(QStringList, noted);
        QString diff = "not compared";
        MessageSeen seen;
        QStringList notedDuring;
        bool waitAfter = true;
        bool pictureAfter = !loaded, showAfter = !loaded;
        steps::Scenario s;
        s.onTimeout(Unwind);
        s.waitFor("the frame", [] { return Frame() && Frame()->isVisible() && Client(); });
        messageSteps(s, &seen, &notedDuring);
        s.then("the client at 400 x 300", [] {
            Frame()->resize(QSize(400, 300) + Frame()->size() - Client()->size());
        });
        s.waitFor("the window as the load left it", [&] {
            QColor background = Client()->palette().color(QPalette::Active, QPalette::Base);
            diff = view(ScreenPixels(Client()), background);
            return Client()->size() == QSize(400, 300) && diff.isEmpty();
        }, [&] {
            waitAfter = WaitPointerShown();
            pictureAfter = fPicture != 0;
            showAfter = ShowEnabled();
        });
        Activate(s);
        PressF3(s);
        s.start();
        std::vector<std::string> argv;
        for (const QString &arg : args)
            argv.push_back(QFile::encodeName(arg).toStdString());
        QCOMPARE(RunPelorin(argv), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        QCOMPARE(seen.text, message);
        QCOMPARE(seen.caption, caption);
        QCOMPARE(seen.exclamation, exclamation);
        QCOMPARE(notedDuring, noted);
        QCOMPARE(pictureAfter, loaded);
        QCOMPARE(showAfter, loaded);
        QVERIFY(!waitAfter);
    }

    void commandsThatEnd_data()
    {
        QTest::addColumn<GiveCommand>("give");
        QTest::newRow("Exit") << Menu("E&xit", "E&xit Pelorin\tF3");
        QTest::newRow("F3") << GiveCommand(PressF3);
    }

    // With a picture loaded, Exit and F3 end the program.
    void commandsThatEnd()
    {
        QFETCH(GiveCommand, give);
        steps::Scenario s;
        StartUp(s);
        OpenFile(s, Sample("patterns.mac"));
        s.waitFor("the picture", [] { return fPicture == 1; });
        give(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
    }

    void commandsThatChangeNothing_data()
    {
        QTest::addColumn<GiveCommand>("give");
        QTest::newRow("Resume") << Menu("E&xit", "&Resume Pelorin");
        QTest::newRow("an id not in the table") << Posted(99);
        QTest::newRow("the highest id") << Posted(65535);
    }

    // With a picture loaded, Resume and an unknown id change nothing.
    void commandsThatChangeNothing()
    {
        QFETCH(GiveCommand, give);
        const Picture pic = Decode(Sample("patterns.mac"));
        QColor background;
        QString diff = "not compared";
        bool unchanged = false;
        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("patterns.mac"));
        s.waitFor("the picture", [] { return fPicture == 1; });
        give(s);
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        s.waitFor("the same picture, nothing else", [&] {
            diff = CompareView(ScreenPixels(Client()), pic, 0, 0, background);
            return diff.isEmpty();
        }, [&] {
            unchanged = fPicture == 1 && ShowEnabled() && steps::visibleTopLevels() == QList<QWidget *>{Frame()};
        });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        QVERIFY(unchanged);
    }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
