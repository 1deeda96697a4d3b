// Dialogs from templates of this test's own, and message boxes, driven from
// inside their modal loops by the step runner: layout in dialog units, the
// first focus, Enter and Escape, the dismissal result, the owner disabled or
// not, and message text shown literally.
#include <QApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <optional>

#include "layertest.h"
#include "resources/reswriter.h"
#include "steps.h"

using namespace layertest;

namespace {

// The two templates carry the same items and differ just in the order of their buttons. The ids
// are the keys under which aresModule lists them and which the tests hand to WinDlgBox.
constexpr USHORT kDialogOkFirst = 100;
constexpr USHORT kDialogOtherFirst = 101;
// Used twice, and both must agree: the template's icon item refers to this number, and aresModule
// lists the icon's bytes under it.
constexpr USHORT kIconId = 9;
constexpr USHORT kOther = 5;
// Differs from DID_OK on purpose of the checks: a result of 7 can come from the procedure's own
// WinDismissDlg call, not from the button's id handed through.
constexpr USHORT kOkResult = 7;   // what the procedure dismisses with on DID_OK
constexpr USHORT kPing = kUserMessage + 1;
constexpr USHORT kNest = kUserMessage + 2;   // asks a dialog to open a modal window of its own

// No title bar style here, which is why layoutAndResult expects a frameless window.
constexpr ULONG kFrameStyle = FS_DLGBORDER | WS_SAVEBITS | WS_CLIPSIBLINGS;
constexpr ULONG kText = SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE;
// Both push buttons are tab stops, so the first focus depends on their order in the template
// alone.
constexpr ULONG kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE;

// A 16 x 16 icon: the top half black, the lower left white, the lower right
// transparent.
const std::vector<BYTE> &IconBytes()
{
    // Built once and kept for the life of the program, since Load hands out a pointer into the
    // vector.
    static const std::vector<BYTE> bytes = [] {
        reswriter::ByteWriter out;
        out.Raw("IC");
        // The total size: 32 bytes before the bits (14 for the fields up to the offset, 12 for the
        // bitmap header, 6 for two colours) and 32 lines of 4 bytes, so 160. The 32 written below
        // as an offset is the same count and must change with it.
        out.Long(32 + 4 * 32);
        out.Word(8);
        out.Word(8);
        out.Long(32);
        out.Long(12);
        out.Word(16);
        // Twice the icon's 16 lines, because the two masks lie one after the other in one bitmap:
        // 16 lines of XOR, then 16 of AND.
        out.Word(32);
        out.Word(1);
        out.Word(1);
        // The two colours, three bytes each: a 0 bit is black and a 1 bit is white.
        for (BYTE b : {0, 0, 0, 255, 255, 255})
            out.Byte(b);
        for (int line = 0; line < 16; ++line)   // XOR, bottom line first: white at the lower left
            for (BYTE b : {BYTE(line < 8 ? 0xFF : 0x00), BYTE(0), BYTE(0), BYTE(0)})
                out.Byte(b);
        // An AND bit of 1 with an XOR bit of 0 leaves the background as it is, so the second byte,
        // which covers the right 8 pels, makes the lower right quarter transparent.
        for (int line = 0; line < 16; ++line)   // AND: transparent at the lower right
            for (BYTE b : {BYTE(0), BYTE(line < 8 ? 0xFF : 0x00), BYTE(0), BYTE(0)})
                out.Byte(b);
        return out.Bytes();
    }();
    return bytes;
}

// Builds the template with Ok or Other as the first button. Positions and sizes are in dialog
// units, counted from the lower left; the tests' expected pels are twice these numbers, so a
// change here needs one in layoutAndResult too.
std::vector<BYTE> Dialog(bool okFirst)
{
    // Ok keeps BS_DEFAULT in both orders, so with Other first the default button and the first tab
    // stop are different items.
    reswriter::DialogRow ok{WC_BUTTON, "~Ok", DID_OK, 6, 4, 38, 12, kButton | BS_DEFAULT};
    reswriter::DialogRow other{WC_BUTTON, "Other", kOther, 50, 4, 38, 12, kButton};
    reswriter::DialogRow frame{WC_FRAME, "Test dialog", 1, 20, 30, 150, 60, kFrameStyle, 0, {
        {WC_STATIC, "Hello <b>there</b>", 0xFFFF, 0, 40, 150, 8, kText},
        {WC_STATIC, reswriter::IconRef(kIconId), 0xFFFF, 6, 30, 0, 0, SS_ICON | WS_VISIBLE},
    }};
    // The order in which the children are added is the order of the items in the template. The two
    // statics before them have no WS_TABSTOP and so do not compete for the first focus.
    frame.children.push_back(okFirst ? ok : other);
    frame.children.push_back(okFirst ? other : ok);
    return reswriter::DialogTemplate(frame);
}

// The static vector keeps the bytes at one address between calls, which Load relies on: it asks
// once for the size and once for the data.
const std::vector<BYTE> &OkFirst()
{
    static const std::vector<BYTE> bytes = Dialog(true);
    return bytes;
}
const std::vector<BYTE> &OtherFirst()
{
    static const std::vector<BYTE> bytes = Dialog(false);
    return bytes;
}

// Turns a function that returns a vector into the plain function pointer a resource row holds. The
// function is a template argument because such a pointer has no room for a capture. The bytes stay
// owned by the static vector behind Bytes, so whoever receives them must not free them.
template <const std::vector<BYTE> &(*Bytes)()>
const BYTE *Load(PULONG pcb)
{
    *pcb = ULONG(Bytes().size());
    return Bytes().data();
}

// The shown dialog window of the layer, if any.
QDialog *ShownDialog()
{
    QDialog *dialog = steps::findTopLevel<QDialog>();
    // QMessageBox derives from QDialog, so the search can come upon a message box; that one does
    // not count as a dialog from a template.
    return dialog && !qobject_cast<QMessageBox *>(dialog) ? dialog : nullptr;
}

// The frame a window manager (PELORIN_TEST_WINDOW_MANAGER, set by the X-server
// wrapper) put around a window, as it publishes it on the window: left, top,
// right and bottom in pels. Nothing without a window manager, or when none
// was published within a few seconds.
std::optional<QMargins> FrameExtents(QWidget *window)
{
    if (!qEnvironmentVariableIsSet("PELORIN_TEST_WINDOW_MANAGER"))
        return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(window->winId()), "-notype", "_NET_FRAME_EXTENTS"});
        xprop.waitForFinished();
        // "_NET_FRAME_EXTENTS = 1, 1, 20, 4": left, right, top, bottom
        const QString reply = QString::fromLatin1(xprop.readAllStandardOutput());
        const QStringList sides = reply.mid(reply.indexOf('=') + 1).split(',');
        if (reply.contains('=') && sides.size() == 4)
            return QMargins(sides[0].toInt(), sides[2].toInt(), sides[1].toInt(), sides[3].toInt());
        QThread::msleep(20);   // no event processing: the test's next step must not run meanwhile
    }
    return std::nullopt;
}

QPushButton *ButtonOf(HWND dialog, USHORT id)
{
    // The cast gives nullptr where the item's widget is not a push button. The tests use the
    // result directly, so the id must be that of a button in the running dialog.
    return qobject_cast<QPushButton *>(pm::WidgetFromHwnd(WinWindowFromID(dialog, id)));
}

// Dismisses with kOkResult on DID_OK; DID_CANCEL goes to the default
// processing unless ignoreCancel.
void InstallDialogHandler(bool ignoreCancel)
{
    // The handler outlives this call, hence the capture by value. An empty optional passes the
    // message on to the default processing, while a 0 means it has been answered: with
    // ignoreCancel, DID_CANCEL stops here and nothing dismisses the dialog. The command's id is
    // the low word of mp1.
    Record().handler = [ignoreCancel](HWND hwnd, USHORT msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
        if (msg != WM_COMMAND)
            return std::nullopt;
        if (SHORT1FROMMP(mp1) == DID_OK) {
            WinDismissDlg(hwnd, kOkResult);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL && ignoreCancel)
            return 0;
        return std::nullopt;
    };
}

// Where a row sends its key: a widget of the shown dialog (nullptr: none).
using KeyTarget = std::function<QWidget *(QWidget *dialog)>;
QWidget *TheDialog(QWidget *dialog) { return dialog; }
QWidget *ItsFocusItem(QWidget *dialog) { return dialog->focusWidget(); }

// A modal window that a table runs over an owner: how it is run, how it is
// found while shown (nullptr: not shown), whether it is gone after its run,
// and what its run answers when Return closes it and when WM_QUIT ends it.
struct ModalKind {
    std::function<USHORT(HWND owner)> run;
    std::function<QWidget *()> shown;
    std::function<bool()> gone;
    USHORT okResult = 0;
    USHORT quitResult = 0;
};

}  // namespace

Q_DECLARE_METATYPE(ModalKind)
Q_DECLARE_METATYPE(KeyTarget)

extern const RESOURCE aresModule[] = {
    {RT_DIALOG, kDialogOkFirst, Load<OkFirst>},
    {RT_DIALOG, kDialogOtherFirst, Load<OtherFirst>},
    {RT_POINTER, kIconId, Load<IconBytes>},
    {0, 0, nullptr},
};

class Dialogs : public QObject {
    Q_OBJECT
    Session session;
    HWND dialog = NULLHANDLE;   // the running dialog, from its WM_INITDLG

    void WatchInit()
    {
        dialog = NULLHANDLE;
        auto previous = Record().handler;
        Record().handler = [this, previous](HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
            if (msg == WM_INITDLG)
                dialog = hwnd;
            return previous ? previous(hwnd, msg, mp1, mp2) : std::nullopt;
        };
    }
    // A scenario whose time-out ends the dialog, so that a failing test does not hang.
    steps::Scenario Scenario()
    {
        steps::Scenario s;
        s.onTimeout([this] { WinDismissDlg(dialog, DID_ERROR); });
        return s;
    }
    bool DialogShown() { return dialog && ShownDialog() && ShownDialog() == pm::WidgetFromHwnd(dialog); }
    // The template dialog, the one from its latest WM_INITDLG.
    ModalKind DialogKind()
    {
        return ModalKind{
            [](HWND owner) { return WinDlgBox(HWND_DESKTOP, owner, RecordingDlgProc, 0, kDialogOkFirst, nullptr); },
            [this]() -> QWidget * {
                QWidget *w = dialog ? pm::WidgetFromHwnd(dialog) : nullptr;
                return w && w->isVisible() ? w : nullptr;
            },
            [this] { return dialog && !WinIsWindow(session.hab, dialog); },
            kOkResult, DID_ERROR};
    }
    // A window run over the whole program, as the file dialog is: it blocks
    // every other window, the ones an outer modal window blocks already too.
    static ModalKind ProgramModalKind()
    {
        return ModalKind{[](HWND owner) {
                             QMessageBox box(QMessageBox::NoIcon, "Program", "y", QMessageBox::Ok);
                             bool done = false;
                             QObject::connect(&box, &QMessageBox::finished, [&done] { done = true; });
                             const bool answered = pm::RunModal(&box, pm::WidgetFromHwnd(owner),
                                                                pm::ModalScope::Program, [&done] { return done; });
                             return USHORT(answered ? MBID_OK : MBID_ERROR);
                         },
                         [] { return static_cast<QWidget *>(steps::findTopLevel<QMessageBox>()); },
                         [] { return steps::findTopLevel<QMessageBox>() == nullptr; }, MBID_OK, MBID_ERROR};
    }
    static ModalKind MessageBoxKind()
    {
        return ModalKind{[](HWND owner) { return WinMessageBox(HWND_DESKTOP, owner, "x", "Box", 0, MB_OK); },
                         [] { return static_cast<QWidget *>(steps::findTopLevel<QMessageBox>()); },
                         [] { return steps::findTopLevel<QMessageBox>() == nullptr; }, MBID_OK, MBID_ERROR};
    }
    // A frame with a recording client, shown and active.
    static HWND MakeFrame(HWND *client)
    {
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kRecordingClass, "", 0, 0, 1, client);
        if (!frame || !WinSetWindowPos(frame, NULLHANDLE, 400, 300, 300, 200, SWP_MOVE | SWP_SIZE))
            return NULLHANDLE;
        QWidget *widget = pm::WidgetFromHwnd(frame);
        widget->activateWindow();
        if (!QTest::qWaitForWindowExposed(widget) ||
            !QTest::qWaitFor([widget] { return QApplication::activeWindow() == widget; }))
            return NULLHANDLE;
        return frame;
    }

private slots:
    void initTestCase() { QVERIFY(session.Start()); }
    void cleanupTestCase() { session.Stop(); }
    void init() { Record().Clear(); }
    void cleanup()
    {
        // Runs after each test function and data row, failed ones included. EndTest describes what
        // the test left behind; an empty text means nothing.
        const QString left = EndTest(session);
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    // Sizes and positions in dialog units of 2 pels, the frame placed from
    // the desktop's lower-left corner and the items from the dialog's; no
    // title bar; the icon at its own size; Ok ends it with the result the
    // procedure gives, and the dialog is destroyed.
    void layoutAndResult()
    {
        InstallDialogHandler(false);
        WatchInit();
        // Filled by the steps, since the dialog and its widgets are gone when WinDlgBox returns.
        QRect geometry, okGeometry, textGeometry;
        QString text;
        Qt::TextFormat textFormat = Qt::AutoText;
        Qt::Alignment textAlignment;
        Qt::WindowFlags flags;
        QImage pixels;
        int screenHeight = 0;
        steps::Scenario s = Scenario();
        s.waitFor("the dialog", [this] { return DialogShown(); }, [&] {
            QWidget *widget = pm::WidgetFromHwnd(dialog);
            geometry = widget->geometry();
            flags = widget->windowFlags();
            screenHeight = widget->screen()->geometry().height();
            okGeometry = ButtonOf(dialog, DID_OK)->geometry();
            if (auto *label = widget->findChild<QLabel *>()) {
                textGeometry = label->geometry();
                text = label->text();
                textFormat = label->textFormat();
                textAlignment = label->alignment();
            }
        });
        // The pixels are worth reading only once the window is exposed and the dialog has had its
        // WM_PAINT. The click comes after the grab because it ends the dialog.
        s.waitFor("the dialog painted", [this] {
            QWindow *window = ShownDialog() ? ShownDialog()->windowHandle() : nullptr;
            return window && window->isExposed() && Record().Got(dialog, WM_PAINT);
        }, [&] {
            pixels = GrabPixels(dialog);
            QTest::mouseClick(ButtonOf(dialog, DID_OK), Qt::LeftButton);
        });
        s.start();
        const USHORT result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, kDialogOkFirst, nullptr);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(result, kOkResult);

        QCOMPARE(geometry.size(), QSize(300, 120));
        QCOMPARE(geometry.x(), 40);
        // Qt counts y downwards from the top, the template upwards from the bottom: the frame's
        // lower edge is 30 units, so 60 pels, above the bottom of the screen.
        QCOMPARE(screenHeight - (geometry.y() + geometry.height()), 60);
        QVERIFY(flags & Qt::FramelessWindowHint);
        // From 6, 4, 38, 12 in the template: x is 12, the size 76 x 24, and the lower edge 8 pels
        // above the dialog's bottom, which puts the top at 120 - 8 - 24 = 88.
        QCOMPARE(okGeometry, QRect(12, 120 - 8 - 24, 76, 24));
        // The text's y of 40 and height of 8 units are 80 and 16 pels, so its top is at 120 - 80 -
        // 16 = 24.
        QCOMPARE(textGeometry, QRect(0, 120 - 80 - 16, 300, 16));
        QCOMPARE(text, QString("Hello <b>there</b>"));
        QCOMPARE(textFormat, Qt::PlainText);
        QVERIFY(textAlignment & Qt::AlignHCenter);

        // The icon's lower-left corner at (12, 60) pels, 16 x 16 pels.
        QVERIFY(!pixels.isNull());
        // A pel that no item covers: the text starts at height 80, the buttons end below 32, and
        // the icon ends at x 27. PelAt counts from the lower left, like the template.
        const QRgb background = PelAt(pixels, 150, 70);
        // The icon covers x 12 to 27 and y 60 to 75, and its halves meet between 67 and 68 and
        // between 19 and 20. Each quarter or half is probed at opposite corners, so a shift by one
        // pel or a flipped image shows. The mask takes off the alpha byte that qRgb sets.
        QCOMPARE(PelAt(pixels, 12, 75), qRgb(0, 0, 0) & 0xFFFFFF);        // top half
        QCOMPARE(PelAt(pixels, 27, 68), qRgb(0, 0, 0) & 0xFFFFFF);
        QCOMPARE(PelAt(pixels, 12, 60), qRgb(255, 255, 255) & 0xFFFFFF);  // lower left
        QCOMPARE(PelAt(pixels, 19, 67), qRgb(255, 255, 255) & 0xFFFFFF);
        QCOMPARE(PelAt(pixels, 20, 60), background);                     // lower right
        QCOMPARE(PelAt(pixels, 27, 67), background);
        QCOMPARE(PelAt(pixels, 12, 76), background);                     // above it
        QCOMPARE(PelAt(pixels, 11, 70), background);                     // left of it

        const std::vector<USHORT> ids = Record().Ids(dialog);
        QVERIFY(!ids.empty());
        QCOMPARE(ids.front(), USHORT(WM_INITDLG));
        QCOMPARE(ids.back(), USHORT(WM_DESTROY));
        // The whole list is compared, so a second WM_COMMAND from the same click would fail here
        // as well.
        QCOMPARE(Record().Only({WM_COMMAND}, dialog),
                 (std::vector<Msg>{{dialog, WM_COMMAND, DID_OK, MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE)}}));
        QVERIFY(!WinIsWindow(session.hab, dialog));
    }

    // Enter presses the default button, or the focused push button; Escape
    // becomes DID_CANCEL, which the default processing dismisses with.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<KeyTarget>("to");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("result");
        const KeyTarget toDialog = TheDialog, focusItem = ItsFocusItem;
        QTest::newRow("Enter") << int(Qt::Key_Return) << toDialog << int(DID_OK) << int(kOkResult);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << toDialog << int(DID_OK) << int(kOkResult);
        QTest::newRow("Enter on Ok") << int(Qt::Key_Return) << focusItem << int(DID_OK) << int(kOkResult);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << focusItem << int(DID_CANCEL) << int(DID_CANCEL);
        QTest::newRow("Escape on the dialog") << int(Qt::Key_Escape) << toDialog << int(DID_CANCEL) << int(DID_CANCEL);
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(KeyTarget, to);
        QFETCH(int, command);
        QFETCH(int, result);
        InstallDialogHandler(false);
        WatchInit();
        steps::Scenario s = Scenario();
        s.waitFor("the dialog and the key's target", [&] { return DialogShown() && to(pm::WidgetFromHwnd(dialog)); },
                  [&] { QTest::keyClick(to(pm::WidgetFromHwnd(dialog)), Qt::Key(key)); });
        s.start();
        // A key that dismisses nothing fails the row after a while, not by hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] { WinDismissDlg(dialog, DID_ERROR); });
        guard.start(steps::kDefaultTimeoutMs);
        QCOMPARE(int(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, kDialogOkFirst, nullptr)), result);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        const std::vector<Msg> commands = Record().Only({WM_COMMAND}, dialog);
        QCOMPARE(commands.size(), 1u);
        QCOMPARE(int(SHORT1FROMMP(commands[0].mp1)), command);
    }

    // A procedure that answers DID_CANCEL itself keeps the dialog open.
    void escapeAnsweredByProcedure()
    {
        InstallDialogHandler(true);
        WatchInit();
        bool openAfterEscape = false;
        steps::Scenario s = Scenario();
        s.waitFor("the dialog", [this] { return DialogShown(); },
                  [this] { QTest::keyClick(pm::WidgetFromHwnd(dialog), Qt::Key_Escape); });
        // Waiting for the recorded command shows that Escape did arrive; without it, an Escape
        // that got lost would look like one that was answered. The click on Ok then ends the
        // dialog, which the procedure has kept open.
        s.waitFor("DID_CANCEL", [this] { return !Record().Only({WM_COMMAND}, dialog).empty(); }, [&] {
            openAfterEscape = DialogShown() && WinIsWindow(session.hab, dialog);
            QTest::mouseClick(ButtonOf(dialog, DID_OK), Qt::LeftButton);
        });
        s.start();
        // Had Escape dismissed the dialog, the result would be DID_CANCEL.
        QCOMPARE(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, kDialogOkFirst, nullptr), kOkResult);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(openAfterEscape);
    }

    // The focus starts on the first item with WS_TABSTOP.
    void firstFocus_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("focusId");
        QTest::newRow("Ok first") << int(kDialogOkFirst) << int(DID_OK);
        // Ok is still the default button in this template, so the row tells the first tab stop
        // from the default button.
        QTest::newRow("Other first") << int(kDialogOtherFirst) << int(kOther);
    }

    void firstFocus()
    {
        QFETCH(int, templateId);
        QFETCH(int, focusId);
        InstallDialogHandler(false);
        WatchInit();
        QWidget *focused = nullptr, *expected = nullptr;
        steps::Scenario s = Scenario();
        s.waitFor("the dialog", [this] { return DialogShown(); }, [&] {
            focused = pm::WidgetFromHwnd(dialog)->focusWidget();
            expected = ButtonOf(dialog, USHORT(focusId));
            // Ends the dialog through the default processing without a click, which could move the
            // focus. Being posted, it is handled after the step has read both widgets.
            WinPostMsg(dialog, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
        });
        s.start();
        QCOMPARE(int(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, USHORT(templateId), nullptr)),
                 int(DID_CANCEL));
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        // Two null pointers would compare equal below, so a missing button has to fail here.
        QVERIFY(expected);
        QCOMPARE(focused, expected);
    }

    // A window that owns the dialog takes no input while it runs and is
    // enabled again afterwards; with the desktop as owner the program's
    // windows go on taking input. Either way the loop runs all the
    // thread's messages.
    void owner_data()
    {
        QTest::addColumn<bool>("ownedByWindow");
        QTest::addColumn<bool>("inputDuring");   // the owner's client enabled and reached by keys
        QTest::newRow("owned by the client") << true << false;
        QTest::newRow("owned by the desktop") << false << true;
    }

    void owner()
    {
        QFETCH(bool, ownedByWindow);
        QFETCH(bool, inputDuring);
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kRecordingClass, "", 0, 0, 1, &client);
        QVERIFY(frame);
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 400, 300, 300, 200, SWP_MOVE | SWP_SIZE));
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(frame)));
        InstallDialogHandler(false);
        WatchInit();
        BOOL enabledDuring = -1;
        bool pingSeen = false, keyReached = false;
        steps::Scenario s = Scenario();
        s.waitFor("the dialog", [this] { return DialogShown(); }, [&] {
            enabledDuring = WinIsWindowEnabled(client);
            WinPostMsg(client, kPing, 0, 0);
            QTest::keyClick(pm::WidgetFromHwnd(frame)->windowHandle(), Qt::Key_Down);
        });
        s.waitFor("the posted message", [&] { return Record().Got(client, kPing); }, [&] {
            pingSeen = true;
            keyReached = Record().Got(client, WM_CHAR);
            QTest::mouseClick(ButtonOf(dialog, DID_OK), Qt::LeftButton);
        });
        s.start();
        const USHORT result = WinDlgBox(HWND_DESKTOP, ownedByWindow ? client : HWND(HWND_DESKTOP), RecordingDlgProc,
                                        0, kDialogOkFirst, nullptr);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(result, kOkResult);
        QVERIFY(pingSeen);
        QCOMPARE(bool(enabledDuring), inputDuring);
        QCOMPARE(keyReached, inputDuring);
        QVERIFY(WinIsWindowEnabled(client));
        QVERIFY(WinDestroyWindow(frame));
    }

    // When a dialog or message box ends, the owner's frame (with the desktop
    // as owner, the window that was active before) is active again with the
    // keyboard focus: without a window manager nothing else gives it back.
    void activeAgain_data()
    {
        QTest::addColumn<ModalKind>("modal");
        QTest::addColumn<bool>("ownedByWindow");
        QTest::newRow("dialog owned by the client") << DialogKind() << true;
        QTest::newRow("dialog owned by the desktop") << DialogKind() << false;
        QTest::newRow("message box owned by the client") << MessageBoxKind() << true;
        QTest::newRow("message box owned by the desktop") << MessageBoxKind() << false;
    }

    void activeAgain()
    {
        QFETCH(ModalKind, modal);
        QFETCH(bool, ownedByWindow);
        HWND client = NULLHANDLE;
        HWND frame = MakeFrame(&client);
        QVERIFY(frame);
        QWidget *frameWidget = pm::WidgetFromHwnd(frame);
        InstallDialogHandler(false);
        WatchInit();
        steps::Scenario s = Scenario();
        s.waitFor("the modal window, active", [&] {
            QWidget *shown = modal.shown();
            return shown && QApplication::activeWindow() == shown;
        }, [] { QTest::keyClick(QApplication::activeWindow()->windowHandle(), Qt::Key_Return); });
        s.start();
        const USHORT result = modal.run(ownedByWindow ? client : HWND(HWND_DESKTOP));
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(result, modal.okResult);
        QTRY_COMPARE(QApplication::activeWindow(), frameWidget);
        QTRY_VERIFY(QGuiApplication::focusWindow() == frameWidget->windowHandle());
        QVERIFY(WinDestroyWindow(frame));
    }

    // A modal window over a modal window: the inner one blocks the outer
    // (unless it is owned by the outer one's owner), the outer still blocks
    // its owner; the inner one's end makes the outer active again (not the
    // owner, still disabled, that the inner one may share with it) and
    // leaves the owner disabled, the outer one's end enables the owner and
    // makes its frame active.
    void nested_data()
    {
        QTest::addColumn<ModalKind>("innerKind");
        QTest::addColumn<bool>("innerOwnedByClient");   // else by the outer dialog
        QTest::addColumn<bool>("outerEnabledDuring");
        QTest::newRow("message box in a dialog") << MessageBoxKind() << false << false;
        QTest::newRow("dialog in a dialog") << DialogKind() << false << false;
        QTest::newRow("message box owned by the dialog's owner") << MessageBoxKind() << true << true;
        QTest::newRow("program-modal window in a dialog") << ProgramModalKind() << false << false;
    }

    void nested()
    {
        QFETCH(ModalKind, innerKind);
        QFETCH(bool, innerOwnedByClient);
        QFETCH(bool, outerEnabledDuring);
        HWND client = NULLHANDLE;
        HWND frame = MakeFrame(&client);
        QVERIFY(frame);
        HWND outer = NULLHANDLE, inner = NULLHANDLE;
        USHORT innerResult = 0xEEEE;
        Record().handler = [&](HWND hwnd, USHORT msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
            if (msg == WM_INITDLG) {
                (outer ? inner : outer) = hwnd;
                dialog = hwnd;   // the inner kind finds the latest dialog
            }
            if (msg == kNest) {
                innerResult = innerKind.run(innerOwnedByClient ? client : hwnd);
                return 0;
            }
            if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
                WinDismissDlg(hwnd, kOkResult);
                return 0;
            }
            return std::nullopt;
        };
        // Until the inner window runs, the latest dialog is the outer one.
        const auto innerWidget = [&]() -> QWidget * {
            QWidget *w = innerKind.shown();
            return w && w != pm::WidgetFromHwnd(outer) ? w : nullptr;
        };
        BOOL clientDuring = -1, outerDuring = -1, clientBetween = -1, outerBetween = -1;
        steps::Scenario s;
        s.onTimeout([&] {
            WinDismissDlg(inner, DID_ERROR);
            WinDismissDlg(outer, DID_ERROR);
            if (QMessageBox *box = steps::findTopLevel<QMessageBox>())
                box->button(QMessageBox::Ok)->click();
        });
        s.waitFor("the outer dialog, active", [&] {
            return outer && QApplication::activeWindow() == pm::WidgetFromHwnd(outer);
        }, [&] { WinPostMsg(outer, kNest, 0, 0); });
        s.waitFor("the inner window, active", [&] {
            return innerWidget() && QApplication::activeWindow() == innerWidget();
        }, [&] {
            clientDuring = WinIsWindowEnabled(client);
            outerDuring = WinIsWindowEnabled(outer);
            QTest::keyClick(innerWidget()->windowHandle(), Qt::Key_Return);
        });
        s.waitFor("the inner window gone, the outer active", [&] {
            return !innerWidget() && QApplication::activeWindow() == pm::WidgetFromHwnd(outer);
        }, [&] {
            clientBetween = WinIsWindowEnabled(client);
            outerBetween = WinIsWindowEnabled(outer);
            QTest::keyClick(pm::WidgetFromHwnd(outer)->windowHandle(), Qt::Key_Return);
        });
        s.start();
        const USHORT result = WinDlgBox(HWND_DESKTOP, client, RecordingDlgProc, 0, kDialogOkFirst, nullptr);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(result, kOkResult);
        QCOMPARE(innerResult, innerKind.okResult);
        QCOMPARE(clientDuring, FALSE);
        QCOMPARE(bool(outerDuring), outerEnabledDuring);
        QCOMPARE(clientBetween, FALSE);
        QCOMPARE(outerBetween, TRUE);
        QVERIFY(WinIsWindowEnabled(client));
        QTRY_COMPARE(QApplication::activeWindow(), pm::WidgetFromHwnd(frame));
        QVERIFY(WinDestroyWindow(frame));
    }

    // The program's name as its user reads it, where a window has no title.
    void programName() { QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Pelorin")); }

    // A WM_QUIT ends a modal loop whose procedure never dismisses it: the
    // call answers its error value, the window is gone, its owner enabled
    // again, and the quit still reaches the program's own loop.
    void quitEndsModalLoop_data()
    {
        QTest::addColumn<ModalKind>("modal");
        QTest::newRow("dialog") << DialogKind();
        QTest::newRow("message box") << MessageBoxKind();
    }

    void quitEndsModalLoop()
    {
        QFETCH(ModalKind, modal);
        HWND owner = CreateTopLevel(500, 400, 100, 80);
        QVERIFY(owner);
        Record().handler = [](HWND, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg == WM_COMMAND)
                return 0;   // dismisses nothing
            return std::nullopt;
        };
        WatchInit();
        steps::Scenario s;
        s.onTimeout([] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
        s.waitFor("the modal window", [&] { return modal.shown() != nullptr; },
                  [] {
                      WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
                      WinPostMsg(NULLHANDLE, kPing, 0, 0);
                  });
        s.start();
        const USHORT result = modal.run(owner);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(result, modal.quitResult);
        QVERIFY(modal.gone());
        QVERIFY(WinIsWindowEnabled(owner));
        QMSG qmsg{};
        QVERIFY(!WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.msg, USHORT(WM_QUIT));
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.msg, kPing);
        QVERIFY(WinDestroyWindow(owner));
    }

    void missingTemplate()
    {
        // No row of aresModule has the id 55. The second call uses an id that exists, but with
        // module 1 instead of 0. Both return before any modal loop starts, so no steps are needed,
        // and the empty log shows that the procedure was not called, not even with WM_INITDLG.
        QCOMPARE(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, 55, nullptr), USHORT(DID_ERROR));
        QCOMPARE(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 1, kDialogOkFirst, nullptr),
                 USHORT(DID_ERROR));
        QVERIFY(Record().log.empty());
    }

    // The text is shown as it stands, never as markup, with the icon and
    // an OK button; the owner is disabled meanwhile.
    // A box given no caption is titled "Error".
    // The box is wide enough for its whole title to show in a window
    // manager's title bar, centred between the window's icon and its buttons
    // (openbox's default: three), each about as wide as the bar is high: on a
    // real window manager the bar is measured, elsewhere it is at least the
    // title font's height.
    void messageBox_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("caption");   // null: none given
        QTest::addColumn<QString>("title");
        QTest::newRow("markup") << QByteArray("<b>not bold</b> & <i>x</i>") << QString("<b>not bold</b> & <i>x</i>")
                                << QByteArray() << QString("Error");
        QTest::newRow("entity") << QByteArray("Fish &amp; chips") << QString("Fish &amp; chips")
                                << QByteArray("Caption") << QString("Caption");
        QTest::newRow("two lines") << QByteArray("line one\nline two") << QString("line one\nline two")
                                   << QByteArray("") << QString();
        QTest::newRow("a caption longer than the text") << QByteArray("Harbour Town") << QString("Harbour Town")
                                                        << QByteArray("Original Mac Filename")
                                                        << QString("Original Mac Filename");
        QTest::newRow("UTF-8, also beyond code page 850")
            << QByteArray("Gr\xc3\xbc\xc3\x9f" "e \xe2\x84\xa2") << QString::fromUtf8("Grüße ™")
            << QByteArray("\xe2\x84\xa2") << QString::fromUtf8("™");
    }

    void messageBox()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        QFETCH(QByteArray, caption);
        QFETCH(QString, title);
        HWND owner = CreateTopLevel(500, 400, 100, 80);
        QVERIFY(owner);
        QString boxText, labelText, boxTitle = "not seen";
        Qt::TextFormat boxFormat = Qt::AutoText, labelFormat = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        BOOL ownerEnabled = -1;
        int width = 0;
        std::optional<QMargins> frame;
        steps::Scenario s;
        s.onTimeout([] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
        s.waitFor("the message box", [] {
            QMessageBox *box = steps::findTopLevel<QMessageBox>();
            return box && box->isVisible();
        }, [&] {
            QMessageBox *box = steps::findTopLevel<QMessageBox>();
            width = box->width();
            frame = FrameExtents(box);
            boxText = box->text();
            boxTitle = box->windowTitle();
            boxFormat = box->textFormat();
            icon = box->icon();
            if (auto *label = box->findChild<QLabel *>("qt_msgbox_label")) {
                labelText = label->text();
                labelFormat = label->textFormat();
            }
            ownerEnabled = WinIsWindowEnabled(owner);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        s.start();
        const USHORT result =
            WinMessageBox(HWND_DESKTOP, owner, text.constData(), caption.isNull() ? nullptr : caption.constData(), 0,
                          MB_OK | MB_ICONEXCLAMATION);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(result, USHORT(MBID_OK));
        QCOMPARE(boxText, shown);
        QCOMPARE(boxTitle, title);
        QCOMPARE(boxFormat, Qt::PlainText);
        QCOMPARE(labelText, shown);
        QCOMPARE(labelFormat, Qt::PlainText);
        QCOMPARE(icon, QMessageBox::Warning);
        QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        titleFont.setBold(true);
        const QFontMetrics titleMetrics(titleFont);
        if (qEnvironmentVariableIsSet("PELORIN_TEST_WINDOW_MANAGER"))
            QVERIFY2(frame, "the window manager gave the box no frame");
        const int framed = width + (frame ? frame->left() + frame->right() : 0);
        const int bar = frame ? frame->top() - frame->bottom() : titleMetrics.height();
        const int needed = titleMetrics.horizontalAdvance(boxTitle) + (boxTitle.isEmpty() ? 0 : 2 * 3 * bar);
        QVERIFY2(framed >= needed, qPrintable(QString("%1 pels wide, %2 needed (title bar %3 high)")
                                                   .arg(framed).arg(needed).arg(bar)));
        QVERIFY(!ownerEnabled);
        QVERIFY(WinIsWindowEnabled(owner));
        QVERIFY(WinDestroyWindow(owner));
    }
};

// The class with Q_OBJECT is declared in this source file, so the code moc generates for it has to
// be included here, after the class.
QTEST_MAIN(Dialogs)
#include "tst_dialogs.moc"
