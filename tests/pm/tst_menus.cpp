// The frame's menu bar and accelerator table, built from resources of this
// test's own; menu texts, attributes found in submenus, choosing items with
// the mouse, accelerators, the messages each of these delivers, and keys
// (held ones too) reaching the client as WM_CHAR.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "layertest.h"
#include "resources/reswriter.h"

using namespace layertest;

namespace {

constexpr USHORT kResourceId = 5;
constexpr USHORT kCmdOpen = 10, kCmdLiteral = 11, kCmdDeep = 120, kCmdItem = 20, kCmdExit = 30, kCmdCtrlA = 40,
                 kCmdCtrlUmlaut = 41;
constexpr USHORT kScanF3 = 0x3D;

const std::vector<BYTE> &MenuBytes()
{
    static const std::vector<BYTE> bytes = reswriter::MenuTemplate({
        {1, "~File", MIS_TEXT | MIS_SUBMENU, 0, {
            {kCmdOpen, "~Open...\tCtrl+O", MIS_TEXT, 0},
            {0xFFFF, {}, MIS_SEPARATOR, MIA_DISABLED},
            {kCmdLiteral, "Fish & ~Chips\t", MIS_TEXT, 0},
            {12, "~Nested", MIS_TEXT | MIS_SUBMENU, 0, {
                {kCmdDeep, "~Deep", MIS_TEXT, MIA_DISABLED},
            }},
        }},
        {2, "~Show", MIS_SUBMENU, MIA_DISABLED, {
            {kCmdItem, "~Item", 0, 0},
        }},
        {3, "E~xit", MIS_TEXT | MIS_SUBMENU, 0, {
            {kCmdExit, "E~xit\tF3", MIS_TEXT, 0},
            {31, "Gr\x81\xe1" "e", MIS_TEXT, 0},   // code page 850
        }},
    });
    return bytes;
}

const std::vector<BYTE> &AccelBytes()
{
    static const std::vector<BYTE> bytes = reswriter::AccelTable({
        {AF_SCANCODE, kScanF3, kCmdExit},
        {AF_CHAR | AF_CONTROL, 'a', kCmdCtrlA},
        {AF_CHAR | AF_CONTROL, 0x81, kCmdCtrlUmlaut},   // code page 850: u umlaut
    });
    return bytes;
}

template <const std::vector<BYTE> &(*Bytes)()>
const BYTE *Load(PULONG pcb)
{
    *pcb = ULONG(Bytes().size());
    return Bytes().data();
}

std::vector<USHORT> Commands(HWND client)
{
    std::vector<USHORT> ids;
    for (const Msg &m : Record().Only({WM_COMMAND}, client))
        ids.push_back(SHORT1FROMMP(m.mp1));
    return ids;
}

QAction *ActionNamed(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

enum class Who { Frame, Client, Menu };

using Expected = ExpectedMsg<Who>;
using Sequence = std::vector<Expected>;

}  // namespace

class Menus;
// What a row does with the test's frame and menu.
using MenuAction = void (Menus::*)();

Q_DECLARE_METATYPE(MenuAction)
Q_DECLARE_METATYPE(Sequence)

extern const RESOURCE aresModule[] = {
    {RT_MENU, kResourceId, Load<MenuBytes>},
    {RT_ACCELTABLE, kResourceId, Load<AccelBytes>},
    {0, 0, nullptr},
};

class Menus : public QObject {
    Q_OBJECT
    Session session;
    HWND frame = NULLHANDLE, client = NULLHANDLE, menu = NULLHANDLE;
    QMenuBar *bar = nullptr;

    QAction *BarItem(const QString &text) { return ActionNamed(bar->actions(), text); }
    QAction *Item(const QString &barText, const QString &text)
    {
        QAction *top = BarItem(barText);
        return top && top->menu() ? ActionNamed(top->menu()->actions(), text) : nullptr;
    }
    USHORT Attribute(USHORT id, bool searchSubmenus)
    {
        return SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, searchSubmenus), MIA_DISABLED));
    }
    HWND Of(Who who) const { return who == Who::Frame ? frame : who == Who::Client ? client : menu; }
    bool Activate()
    {
        QWidget *top = pm::WidgetFromHwnd(frame);
        top->activateWindow();
        return QTest::qWaitFor([top] { return QApplication::activeWindow() == top; });
    }

public:
    // The actions of menuSequences.
    void ChooseOpen()
    {
        QAction *file = BarItem("&File");
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
        QMenu *popup = file->menu();
        QVERIFY(QTest::qWaitFor([popup] { return popup->isVisible(); }));
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(Item("&File", "&Open...\tCtrl+O")).center());
        QVERIFY(QTest::qWaitFor([&] { return Settled([&] { return !Commands(client).empty() && !popup->isVisible(); }); }));
    }
    void ClickShow() { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(BarItem("&Show")).center()); }
    void PressF3() { QTest::keyClick(pm::WidgetFromHwnd(frame), Qt::Key_F3); }
    void EnableDeep() { WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdDeep, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)); }
    void QueryDeep() { Attribute(kCmdDeep, true); }
    void DestroyFrame() { WinDestroyWindow(frame); }

private slots:
    void initTestCase() { QVERIFY(session.Start()); }
    void cleanupTestCase() { session.Stop(); }

    void init()
    {
        Record().Clear();
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_ACCELTABLE | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kRecordingClass, "", 0, 0, kResourceId,
                                   &client);
        QVERIFY(frame);
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 10, 10, 400, 300, SWP_MOVE | SWP_SIZE));
        menu = WinWindowFromID(frame, FID_MENU);
        QVERIFY(menu);
        bar = qobject_cast<QMenuBar *>(pm::WidgetFromHwnd(menu));
        QVERIFY(bar);
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(frame)));
        Record().log.clear();
    }

    void cleanup()
    {
        WinDestroyWindow(frame);
        const QString left = EndTest(session);
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    // "~" marks the mnemonic, a literal "&" stays literal, the text after a
    // tab goes to the key column, and code page 850 comes out as Unicode.
    void texts()
    {
        QStringList barTexts;
        for (QAction *a : bar->actions())
            barTexts << a->text();
        QCOMPARE(barTexts, QStringList({"&File", "&Show", "E&xit"}));
        QStringList fileTexts;
        for (QAction *a : BarItem("&File")->menu()->actions())
            fileTexts << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(fileTexts, QStringList({"&Open...\tCtrl+O", "-", "Fish && &Chips\t", "&Nested"}));
        QVERIFY(Item("E&xit", "E&xit\tF3"));
        QVERIFY(Item("E&xit", QString::fromUtf8("Grüße")));
        // The key column names a key without binding it.
        QVERIFY(Item("&File", "&Open...\tCtrl+O")->shortcut().isEmpty());
    }

    // The template's attributes, and MM_SETITEMATTR finding an item in a
    // submenu only when asked to search them.
    void attributesInSubmenus()
    {
        QVERIFY(!BarItem("&Show")->isEnabled());
        QVERIFY(BarItem("&File")->isEnabled());
        QAction *nested = Item("&File", "&Nested");
        QVERIFY(nested && nested->menu());
        QAction *deep = ActionNamed(nested->menu()->actions(), "&Deep");
        QVERIFY(deep && !deep->isEnabled());
        QCOMPARE(Attribute(2, false), USHORT(MIA_DISABLED));
        QCOMPARE(Attribute(kCmdDeep, true), USHORT(MIA_DISABLED));

        // Without the search a nested item is not found and stays as it is.
        QCOMPARE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdDeep, FALSE), MPFROM2SHORT(MIA_DISABLED, 0)),
                 MRESULT(FALSE));
        QVERIFY(!deep->isEnabled());
        // With it, two levels down.
        QCOMPARE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdDeep, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)),
                 MRESULT(TRUE));
        QVERIFY(deep->isEnabled());
        QCOMPARE(Attribute(kCmdDeep, true), USHORT(0));

        QVERIFY(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(2, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)));
        QVERIFY(BarItem("&Show")->isEnabled());
        QVERIFY(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(2, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED)));
        QVERIFY(!BarItem("&Show")->isEnabled());
        QCOMPARE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(999, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)),
                 MRESULT(FALSE));
    }

    // Clicking a menu-bar item opens its submenu and sends nothing; clicking
    // an item there sends its command to the client, marked as from a menu.
    void chooseWithMouse()
    {
        QAction *file = BarItem("&File");
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
        QMenu *popup = file->menu();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(Settled([&] { return Commands(client).empty(); }));
        QAction *open = Item("&File", "&Open...\tCtrl+O");
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(open).center());
        QTRY_VERIFY(Settled([&] { return !Commands(client).empty(); }));
        QCOMPARE(Record().Only({WM_COMMAND}, client),
                 (std::vector<Msg>{{client, WM_COMMAND, kCmdOpen, MPFROM2SHORT(CMDSRC_MENU, FALSE)}}));
        QTRY_VERIFY(!popup->isVisible());
    }

    // A disabled submenu cannot be opened (a click opens a popup at once), so
    // nothing in it can be chosen.
    void disabledSubmenu()
    {
        QAction *show = BarItem("&Show");
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(show).center());
        QVERIFY(Settled([&] { return !show->menu()->isVisible() && Commands(client).empty(); }));
    }

    // Accelerators by scan code and by character (code page 850) with Ctrl
    // send their commands while the frame is active; the plain key does not.
    void accelerators()
    {
        QVERIFY(Activate());
        QWidget *top = pm::WidgetFromHwnd(frame);
        QTest::keyClick(top, Qt::Key_F3);
        QTest::keyClick(top, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(top, Qt::Key_Udiaeresis, Qt::ControlModifier);
        QTRY_VERIFY(Settled([&] { return Commands(client).size() == 3; }));
        QCOMPARE(Record().Only({WM_COMMAND}, client),
                 (std::vector<Msg>{{client, WM_COMMAND, kCmdExit, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)},
                                   {client, WM_COMMAND, kCmdCtrlA, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)},
                                   {client, WM_COMMAND, kCmdCtrlUmlaut, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)}}));
        Record().log.clear();
        QTest::keyClick(pm::WidgetFromHwnd(client), Qt::Key_A);
        QVERIFY(Settled([&] { return Commands(client).empty() && Record().Got(client, WM_CHAR); }));

        // While another window is active the frame's keys do nothing.
        HWND other = CreateTopLevel(500, 10, 80, 60);
        QVERIFY(other);
        QWidget *otherWidget = pm::WidgetFromHwnd(other);
        otherWidget->activateWindow();
        QVERIFY(QTest::qWaitFor([otherWidget] { return QApplication::activeWindow() == otherWidget; }));
        Record().log.clear();
        QTest::keyClick(top, Qt::Key_F3);
        QTest::keyClick(pm::WidgetFromHwnd(client), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(Settled([&] { return Commands(client).empty(); }));
        QVERIFY(WinDestroyWindow(other));
    }

    // What each use of the menu delivers, to which window: a chosen item or
    // an accelerator reaches only the client, as a command; the menu's own
    // messages stay with the menu; the frame goes before its children.
    void menuSequences_data()
    {
        QTest::addColumn<MenuAction>("action");
        QTest::addColumn<Sequence>("expected");
        QTest::newRow("choose an item") << &Menus::ChooseOpen
                                        << Sequence{{Who::Client, WM_COMMAND, kCmdOpen, MPFROM2SHORT(CMDSRC_MENU, FALSE)}};
        QTest::newRow("a disabled submenu") << &Menus::ClickShow << Sequence{};
        QTest::newRow("accelerator")
            << &Menus::PressF3
            << Sequence{{Who::Client, WM_COMMAND, kCmdExit, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)}};
        QTest::newRow("set an attribute")
            << &Menus::EnableDeep
            << Sequence{{Who::Menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdDeep, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)}};
        QTest::newRow("query an attribute")
            << &Menus::QueryDeep << Sequence{{Who::Menu, MM_QUERYITEMATTR, MPFROM2SHORT(kCmdDeep, TRUE), MIA_DISABLED}};
        QTest::newRow("destroy the frame")
            << &Menus::DestroyFrame
            << Sequence{{Who::Frame, WM_DESTROY}, {Who::Menu, WM_DESTROY}, {Who::Client, WM_DESTROY}};
    }

    void menuSequences()
    {
        QFETCH(MenuAction, action);
        QFETCH(Sequence, expected);
        const std::vector<Msg> resolved = Resolve(expected, [this](Who who) { return Of(who); });
        QVERIFY(Activate());
        MessageSpy spy;
        (this->*action)();
        pm::DispatchPendingMessages();
        QCOMPARE(spy.Without({WM_PAINT, WM_SIZE}), resolved);
    }

    // A held key repeats as presses marked KC_PREVDOWN, with the count of
    // repeats the toolkit folded into one event; the toolkit's releases
    // between repeats are not reported; the key's one release is.
    void heldKeys_data()
    {
        QTest::addColumn<bool>("release");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("flags");    // -1: no WM_CHAR
        QTest::addColumn<int>("repeat");
        constexpr int kDown = KC_SCANCODE | KC_VIRTUALKEY;
        QTest::newRow("first press") << false << false << 1 << kDown << 1;
        QTest::newRow("repeated press") << false << true << 1 << (kDown | KC_PREVDOWN) << 1;
        QTest::newRow("three repeats at once") << false << true << 3 << (kDown | KC_PREVDOWN) << 3;
        QTest::newRow("release between repeats") << true << true << 1 << -1 << 0;
        QTest::newRow("the key let go") << true << false << 1 << (kDown | KC_KEYUP | KC_PREVDOWN) << 1;
    }

    void heldKeys()
    {
        QFETCH(bool, release);
        QFETCH(bool, autoRepeat);
        QFETCH(int, count);
        QFETCH(int, flags);
        QFETCH(int, repeat);
        QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(),
                        autoRepeat, ushort(count));
        MessageSpy spy;
        QApplication::sendEvent(pm::WidgetFromHwnd(client), &event);
        const std::vector<Msg> expected =
            flags < 0 ? std::vector<Msg>{}
                      : std::vector<Msg>{{client, WM_CHAR, MPFROMSH2CH(flags, repeat, 0x50), MPFROM2SHORT(0, VK_DOWN)}};
        QCOMPARE(spy.log, expected);
    }

    // Keys reach the client as WM_CHAR, press and release, with the
    // virtual key and the character.
    void keysToClient()
    {
        QVERIFY(Activate());
        QWidget *widget = pm::WidgetFromHwnd(client);
        QTest::keyPress(widget, Qt::Key_Down);
        QTest::keyRelease(widget, Qt::Key_Down);
        QTest::keyClick(widget, Qt::Key_X);
        QVERIFY(Settled([] { return true; }));
        const std::vector<Msg> chars = Record().Only({WM_CHAR}, client);
        QCOMPARE(chars.size(), 4u);
        auto flags = [](const Msg &m) { return SHORT1FROMMP(m.mp1); };
        auto vkey = [](const Msg &m) { return SHORT2FROMMP(m.mp2); };
        QVERIFY(flags(chars[0]) & KC_VIRTUALKEY);
        QVERIFY(!(flags(chars[0]) & KC_KEYUP));
        QCOMPARE(vkey(chars[0]), USHORT(VK_DOWN));
        QVERIFY(flags(chars[1]) & KC_KEYUP);
        QCOMPARE(vkey(chars[1]), USHORT(VK_DOWN));
        QVERIFY(flags(chars[2]) & KC_CHAR);
        QCOMPARE(SHORT1FROMMP(chars[2].mp2), USHORT('x'));
        QVERIFY(flags(chars[3]) & KC_KEYUP);
    }
};

QTEST_MAIN(Menus)
#include "tst_menus.moc"
