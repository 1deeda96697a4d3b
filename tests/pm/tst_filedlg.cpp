// FILEDLG's file-open dialog, answered from inside its modal loop: the files
// it offers for a filter (case does not matter), the path it returns, the
// result on cancel, a name that does not exist, the program's windows
// taking no input meanwhile, and when Qt's dialog writes its state.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QContextMenuEvent>
#include <QTimer>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <cstring>

#include <dlfcn.h>

#include "filedlg/filedlg.h"
#include "layertest.h"
#include "steps.h"

using namespace layertest;

extern const RESOURCE aresModule[] = {{0, 0, nullptr}};

namespace {
// The maximum path length a test plays (0: the layer's own). No path of the
// file system's own length can be chosen, since no such file can be looked
// at; a shorter system limit shows what the dialog does at its buffer's end.
USHORT playedMaxPath = 0;
}  // namespace

// The system's maximum path length as FILEDLG asks for it: this program's
// definition (exported) takes the place of the layer's, which it calls
// unless a test plays a limit of its own.
USHORT DosQSysInfo(USHORT index, PBYTE pbSysInfo, USHORT cbSysInfo)
{
    if (playedMaxPath != 0 && index == QSV_MAX_PATH_LENGTH && pbSysInfo && cbSysInfo >= sizeof playedMaxPath) {
        std::memcpy(pbSysInfo, &playedMaxPath, sizeof playedMaxPath);
        return 0;
    }
    using Call = USHORT (*)(USHORT, PBYTE, USHORT);
    static const auto layers = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "_Z11DosQSysInfotPht"));
    return layers ? layers(index, pbSysInfo, cbSysInfo) : USHORT(87);
}

namespace {

QFileDialog *FileDialog() { return steps::findTopLevel<QFileDialog>(); }

// What the dialog's Open button does (QFileDialog's own accept() is protected).
void Accept(QFileDialog *dialog) { static_cast<QDialog *>(dialog)->accept(); }

// The names the dialog's list shows as choosable.
QStringList Offered(QFileDialog *dialog)
{
    QStringList names;
    auto *list = dialog ? dialog->findChild<QListView *>("listView") : nullptr;
    if (!list || !list->model())
        return names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex index = list->model()->index(row, 0, root);
        if (index.flags() & Qt::ItemIsEnabled)
            names << index.data().toString();
    }
    names.sort();
    return names;
}

bool Touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("PNTG") == 4;
}

struct Call {
    USHORT result = 0xEEEE;
    QByteArray path;
    USHORT hf = 0xEEEE, action = 0xEEEE;
};

// Bytes after the caller's buffer, which the dialog must leave alone.
constexpr qsizetype kGuardBytes = 8;

Call Open(HWND owner = HWND_DESKTOP, bool *guardKept = nullptr)
{
    USHORT cb = 0;
    DosQSysInfo(QSV_MAX_PATH_LENGTH, reinterpret_cast<PBYTE>(&cb), sizeof cb);
    QByteArray buffer(cb + kGuardBytes, 'x');
    Call call;
    call.result = FileOpenDlg(owner, 0, 0, "*.mac", 0, 0, 0, buffer.data(), &call.hf, 0, &call.action, 0, 1, 0x20, 0);
    call.path = QByteArray(buffer.constData(), qsizetype(qstrnlen(buffer.constData(), cb)));
    if (guardKept)
        *guardKept = buffer.mid(cb) == QByteArray(kGuardBytes, 'x');
    return call;
}

// What a row does to a window shown to it: closing the message box,
// ending the file dialog.
using BoxAction = std::function<void(QMessageBox *)>;
using DialogAction = std::function<void(QFileDialog *)>;

// Through the window, as the window system delivers them: a blocked box
// would not take them.
void PressOnBox(QMessageBox *box, Qt::Key key) { QTest::keyClick(box->windowHandle(), key); }
void ClickOk(QMessageBox *box)
{
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, ok->mapTo(box, ok->rect().center()));
}

void ChooseA(QFileDialog *dialog)
{
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("A.mac");
    Accept(dialog);
}
void Cancel(QFileDialog *dialog) { dialog->reject(); }

}  // namespace

Q_DECLARE_METATYPE(BoxAction)
Q_DECLARE_METATYPE(DialogAction)

class FileDlg : public QObject {
    Q_OBJECT
    Session session;
    QTemporaryDir dir;
    QTemporaryDir config;   // Qt's settings file, not the user's
    QString previousDir;
    HWND frame = NULLHANDLE, client = NULLHANDLE;

    static steps::Scenario Scenario()
    {
        steps::Scenario s;
        s.onTimeout([] {
            if (QMessageBox *box = steps::findTopLevel<QMessageBox>())
                box->button(QMessageBox::Ok)->click();
            if (QFileDialog *d = FileDialog())
                d->reject();
        });
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QVERIFY(session.Start());
        QVERIFY(dir.isValid());
        for (const char *name : {"A.mac", "B.MAC", "c.txt", "d.macx"})
            QVERIFY(Touch(dir.filePath(name)));
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(previousDir);
        session.Stop();
    }
    void init()
    {
        Record().Clear();
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kRecordingClass, "", 0, 0, 1, &client);
        QVERIFY(frame);
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 0, 0, 300, 200, SWP_MOVE | SWP_SIZE));
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(frame)));
    }
    void cleanup()
    {
        WinDestroyWindow(frame);
        const QString left = EndTest(session);
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    // Titled "Open", in the current directory, offering the matching files
    // whatever their case and no way to change files; the chosen file's full
    // path comes back with 0.
    // The viewer's window takes no keys meanwhile, though the dialog is
    // owned by the desktop, and the thread's messages keep flowing.
    void choosesFile()
    {
        QString title, shownDir;
        QStringList offered;
        bool keyReached = true, pingSeen = false, canMakeFolders = true;
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog", [] { return FileDialog(); }, [&] {
            title = FileDialog()->windowTitle();
            auto *newFolder = FileDialog()->findChild<QToolButton *>("newFolderButton");
            canMakeFolders = newFolder && newFolder->isEnabled() && newFolder->isVisible();
            shownDir = FileDialog()->directory().absolutePath();
            // Posted first: the key click processes events, and with them the next step.
            WinPostMsg(client, kUserMessage, 0, 0);
            QTest::keyClick(pm::WidgetFromHwnd(frame)->windowHandle(), Qt::Key_Down);
        });
        s.waitFor("the files listed", [this] {
            return Offered(FileDialog()).contains("B.MAC") && Record().Got(client, kUserMessage);
        }, [&] {
            offered = Offered(FileDialog());
            keyReached = Settled([&] { return Record().Got(client, WM_CHAR); });
            pingSeen = Record().Got(client, kUserMessage);
            FileDialog()->findChild<QLineEdit *>("fileNameEdit")->setText("B.MAC");
            Accept(FileDialog());
        });
        s.start();
        const Call call = Open();
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(call.result, USHORT(0));
        QCOMPARE(QFileInfo(QFile::decodeName(call.path)).canonicalFilePath(),
                 QFileInfo(dir.filePath("B.MAC")).canonicalFilePath());
        QVERIFY(QFileInfo(QFile::decodeName(call.path)).isAbsolute());
        QCOMPARE(call.hf, USHORT(0));
        QCOMPARE(call.action, USHORT(0));
        QCOMPARE(title, QString("Open"));
        QCOMPARE(QFileInfo(shownDir).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
        QCOMPARE(offered, QStringList({"A.mac", "B.MAC", "sub"}));
        QVERIFY(!keyReached);
        QVERIFY(pingSeen);
        QVERIFY(!canMakeFolders);   // the viewer changes no files
        QVERIFY(!FileDialog());
    }

    // A name beyond ASCII comes back as the bytes that fopen opens.
    void nameBeyondAscii()
    {
        const QString name = QString::fromUtf8("Grüße ™.MAC");
        QVERIFY(Touch(dir.filePath(name)));
        steps::Scenario s = Scenario();
        s.waitFor("the file listed", [&] { return Offered(FileDialog()).contains(name); }, [&] {
            FileDialog()->findChild<QLineEdit *>("fileNameEdit")->setText(name);
            Accept(FileDialog());
        });
        s.start();
        const Call call = Open();
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(call.result, USHORT(0));
        std::FILE *file = std::fopen(call.path.constData(), "rb");
        QVERIFY2(file, call.path.constData());
        char magic[4] = {};
        QCOMPARE(std::fread(magic, 1, 4, file), size_t(4));
        std::fclose(file);
        QCOMPARE(QByteArray(magic, 4), QByteArray("PNTG"));
        QVERIFY(QFile::remove(dir.filePath(name)));
    }

    // The file list opens no menu of Qt's: its exec() would stop the
    // program's queue while it is open.
    void noContextMenuOnTheFiles()
    {
        bool menuShown = false;
        QTimer closer;   // closes a menu, should one run
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        steps::Scenario s = Scenario();
        s.waitFor("the files listed", [] { return Offered(FileDialog()).contains("A.mac"); }, [&] {
            closer.start(20);
            for (QAbstractItemView *view : FileDialog()->findChildren<QAbstractItemView *>()) {
                QWidget *viewport = view->viewport();
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(viewport, &event);
            }
            closer.stop();
            FileDialog()->reject();
        });
        s.start();
        const Call call = Open();
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(call.result != 0);
        QVERIFY(!menuShown);
    }

    // A name being typed is completed in the name box itself, with no list
    // popping up over the dialog to take the keyboard meanwhile.
    void completesInline()
    {
        QString completed, selected;
        bool popupShown = true;
        steps::Scenario s = Scenario();
        s.waitFor("the files listed", [] { return Offered(FileDialog()).contains("A.mac"); }, [] {
            QTest::keyClicks(FileDialog()->findChild<QLineEdit *>("fileNameEdit"), "A");
        });
        s.waitFor("the name completed", [] {
            return FileDialog()->findChild<QLineEdit *>("fileNameEdit")->text() == "A.mac";
        }, [&] {
            auto *name = FileDialog()->findChild<QLineEdit *>("fileNameEdit");
            completed = name->text();
            selected = name->selectedText();
            popupShown = QApplication::activePopupWidget() != nullptr;
            FileDialog()->reject();
        });
        s.start();
        QVERIFY(Open().result != 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(completed, QString("A.mac"));
        QCOMPARE(selected, QString(".mac"));   // what was not typed, replaced by typing on
        QVERIFY(!popupShown);
    }

    void cancel()
    {
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog", [] { return FileDialog(); }, [] { FileDialog()->reject(); });
        s.start();
        const Call call = Open();
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(call.result != 0);
        QVERIFY(call.path.isEmpty());
        QVERIFY(!FileDialog());
    }

    // A name that does not exist is reported in a message box of the layer's
    // (not by a Qt exec()), modal to the file dialog: on top of it, active,
    // the dialog taking no input meanwhile; Return, Escape or a click on its
    // button closes it, and the dialog stays open, active again, with the
    // typed name selected for another try.
    void nameThatDoesNotExist_data()
    {
        QTest::addColumn<BoxAction>("close");
        QTest::newRow("Return") << BoxAction([](QMessageBox *box) { PressOnBox(box, Qt::Key_Return); });
        QTest::newRow("Escape") << BoxAction([](QMessageBox *box) { PressOnBox(box, Qt::Key_Escape); });
        QTest::newRow("click") << BoxAction(ClickOk);
    }

    void nameThatDoesNotExist()
    {
        QFETCH(BoxAction, close);
        QString message, selected;
        bool dialogStayed = false, dialogEnabledDuring = true, nameFocused = false;
        QWindow *boxAbove = nullptr, *dialogWindow = nullptr;
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog", [] { return FileDialog(); }, [] {
            FileDialog()->findChild<QLineEdit *>("fileNameEdit")->setText("nothere.mac");
            Accept(FileDialog());
        });
        s.waitFor("the message, active", [] {
            QMessageBox *box = steps::findTopLevel<QMessageBox>();
            return box && QApplication::activeWindow() == box;
        }, [&] {
            QMessageBox *box = steps::findTopLevel<QMessageBox>();
            message = box->text();
            boxAbove = box->windowHandle()->transientParent();
            dialogWindow = FileDialog()->windowHandle();
            dialogEnabledDuring = FileDialog()->isEnabled();
            close(box);
        });
        s.waitFor("the message gone, the dialog active", [] {
            return !steps::findTopLevel<QMessageBox>() && FileDialog() && QApplication::activeWindow() == FileDialog();
        }, [&] {
            dialogStayed = FileDialog()->isEnabled();
            auto *name = FileDialog()->findChild<QLineEdit *>("fileNameEdit");
            nameFocused = QApplication::focusWidget() == name;
            selected = name->selectedText();
            ChooseA(FileDialog());
        });
        s.start();
        const Call call = Open(client);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(message.contains("nothere.mac"));
        QVERIFY(dialogWindow);
        QCOMPARE(boxAbove, dialogWindow);
        QVERIFY(!dialogEnabledDuring);
        QVERIFY(dialogStayed);
        QVERIFY(nameFocused);
        QCOMPARE(selected, QString("nothere.mac"));
        QCOMPARE(call.result, USHORT(0));
        QCOMPARE(QFileInfo(QFile::decodeName(call.path)).fileName(), QString("A.mac"));
    }

    // A chosen path comes back when it fits the caller's buffer with its
    // terminating zero; one of exactly the buffer's length is refused, with a
    // message, and nothing is written past the buffer.
    void pathLength_data()
    {
        QTest::addColumn<int>("room");   // the buffer's length less the path's
        QTest::addColumn<bool>("fits");
        QTest::newRow("one byte left for the zero") << 1 << true;
        QTest::newRow("exactly the buffer's length") << 0 << false;
        QTest::newRow("a byte over") << -1 << false;
    }

    void pathLength()
    {
        QFETCH(int, room);
        QFETCH(bool, fits);
        const QString name = QString(20, u'p') + ".mac";
        QVERIFY(Touch(dir.filePath(name)));
        const qsizetype pathLength = QFile::encodeName(QDir::current().absoluteFilePath(name)).size();
        playedMaxPath = USHORT(pathLength + room);
        QString message;
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog", [] { return FileDialog(); }, [&] {
            FileDialog()->findChild<QLineEdit *>("fileNameEdit")->setText(name);
            Accept(FileDialog());
        });
        if (!fits)
            s.waitFor("the message", [] { return steps::findTopLevel<QMessageBox>(); }, [&] {
                message = steps::findTopLevel<QMessageBox>()->text();
                PressOnBox(steps::findTopLevel<QMessageBox>(), Qt::Key_Return);
            });
        s.start();
        bool guardKept = false;
        const Call call = Open(client, &guardKept);
        playedMaxPath = 0;
        QVERIFY(QFile::remove(dir.filePath(name)));
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(guardKept);
        QCOMPARE(call.result == 0, fits);
        QCOMPARE(call.path, fits ? QFile::encodeName(QDir::current().absoluteFilePath(name)) : QByteArray());
        QCOMPARE(message.contains("too long"), !fits);
    }

    // When the dialog ends, chosen or cancelled, the window that was active
    // before is active again with the keyboard focus, also when the dialog
    // is owned by the desktop (as the viewer's is): nothing else gives it
    // back without a window manager.
    void activeAgainAfterwards_data()
    {
        QTest::addColumn<DialogAction>("end");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("ownedByDesktop");
        QTest::newRow("chosen, owned by the desktop") << DialogAction(ChooseA) << true << true;
        QTest::newRow("cancelled, owned by the desktop") << DialogAction(Cancel) << false << true;
        QTest::newRow("cancelled, owned by the client") << DialogAction(Cancel) << false << false;
    }

    void activeAgainAfterwards()
    {
        QFETCH(DialogAction, end);
        QFETCH(bool, chosen);
        QFETCH(bool, ownedByDesktop);
        QWidget *frameWidget = pm::WidgetFromHwnd(frame);
        frameWidget->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), frameWidget);
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog, active", [] { return FileDialog() && QApplication::activeWindow() == FileDialog(); },
                  [&] { end(FileDialog()); });
        s.start();
        const Call call = Open(ownedByDesktop ? HWND(HWND_DESKTOP) : client);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(call.result == 0, chosen);
        QTRY_COMPARE(QApplication::activeWindow(), frameWidget);
        QTRY_VERIFY(QGuiApplication::focusWindow() == frameWidget->windowHandle());
    }

    // Nothing of the last Open shows in the next.
    void reusedClean()
    {
        QPointer<QFileDialog> first;
        QString nameShown = "not seen";
        for (int round = 0; round < 2; ++round) {
            steps::Scenario s = Scenario();
            s.waitFor("the file dialog", [] { return FileDialog(); }, [&, round] {
                if (round == 0) {
                    first = FileDialog();
                    FileDialog()->findChild<QLineEdit *>("fileNameEdit")->setText("A.mac");
                    Accept(FileDialog());
                } else {
                    nameShown = FileDialog()->findChild<QLineEdit *>("fileNameEdit")->text();
                    FileDialog()->reject();
                }
            });
            s.start();
            const Call call = Open();
            QVERIFY2(s.finished(), qPrintable(s.failure()));
            QCOMPARE(call.result == 0, round == 0);
        }
        QVERIFY(!first);   // each Open's dialog goes when it ends
        QCOMPARE(nameShown, QString());
    }

    // Qt's dialog writes its state to Qt's settings file as it is destroyed,
    // under a lock file and syncing to the disk: not before the program has
    // repainted with the file chosen. The next Open still starts from that
    // state (here the list view that the last Open switched to).
    void stateWrittenAfterTheRepaint()
    {
        const QString settings = QSettings(QSettings::UserScope, "QtProject").fileName();
        QVERIFY2(settings.startsWith(config.path()), qPrintable(settings));
        QFile::remove(settings);
        QFileDialog::ViewMode shownFirst = QFileDialog::List, shownNext = QFileDialog::Detail;
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog", [] { return FileDialog(); }, [&] {
            shownFirst = FileDialog()->viewMode();
            QTest::mouseClick(FileDialog()->findChild<QToolButton *>("listModeButton"), Qt::LeftButton);
            ChooseA(FileDialog());
        });
        s.start();
        const Call call = Open();
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(call.result, USHORT(0));
        const bool writtenOnReturn = QFile::exists(settings);

        std::optional<bool> writtenAtPaint;
        Record().handler = [&](HWND hwnd, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (hwnd == client && msg == WM_PAINT && !writtenAtPaint)
                writtenAtPaint = QFile::exists(settings);
            return std::nullopt;
        };
        WinInvalidateRect(client, nullptr, FALSE);   // as the viewer does with the picture loaded
        QTRY_VERIFY(writtenAtPaint.has_value());
        QTRY_VERIFY(QFile::exists(settings));
        Record().handler = nullptr;

        steps::Scenario next = Scenario();
        next.waitFor("the file dialog again", [] { return FileDialog(); }, [&] {
            shownNext = FileDialog()->viewMode();
            FileDialog()->reject();
        });
        next.start();
        QVERIFY(Open().result != 0);
        QVERIFY2(next.finished(), qPrintable(next.failure()));
        QCOMPARE(shownFirst, QFileDialog::Detail);   // Qt's first view
        QVERIFY(!writtenOnReturn);
        QVERIFY(!*writtenAtPaint);
        QCOMPARE(shownNext, QFileDialog::List);
    }

    // A quit posted while the dialog is open ends it with nothing chosen and
    // stays queued for the program's loop.
    void quitWhileOpen()
    {
        steps::Scenario s = Scenario();
        s.waitFor("the file dialog", [] { return FileDialog(); }, [] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
        s.start();
        const Call call = Open();
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(call.result != 0);
        QTRY_VERIFY(!FileDialog());
        QMSG qmsg{};
        QVERIFY(!WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.msg, USHORT(WM_QUIT));
    }
};

QTEST_MAIN(FileDlg)
#include "tst_filedlg.moc"
