// The frame's scroll bars: what they report to the owner for mouse actions,
// the wheel and keys, the chain of messages a key runs through, that only
// the owner moves them, ranges kept as given, and where a resize puts them.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "layertest.h"
#include "widgets.h"

using namespace layertest;

extern const RESOURCE aresModule[] = {{0, 0, nullptr}};

namespace {

struct Report {
    USHORT msg;
    USHORT id;
    SHORT value;
    USHORT command;
    bool operator==(const Report &) const = default;
};

std::vector<Report> Reports()
{
    std::vector<Report> out;
    for (const Msg &m : Record().Only({WM_VSCROLL, WM_HSCROLL}))
        out.push_back({m.msg, SHORT1FROMMP(m.mp1), SHORT(SHORT1FROMMP(m.mp2)), SHORT2FROMMP(m.mp2)});
    return out;
}

void Mouse(QScrollBar *bar, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
}

MPARAM KeyMp1(bool release) { return MPFROMSH2CH(KC_VIRTUALKEY | (release ? KC_KEYUP | KC_PREVDOWN : 0), 1, 0); }

// The windows of the test's frame, for rows written before they exist.
enum class Who { Frame, Client, Vert, Horz };

using Expected = ExpectedMsg<Who>;
using Sequence = std::vector<Expected>;

// A report of a bar to its owner (the frame) and the frame passing it to the client.
Sequence Reported(bool vertical, USHORT command, SHORT value = 50)
{
    const USHORT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
    const MPARAM mp1 = MPFROMSHORT(vertical ? FID_VERTSCROLL : FID_HORZSCROLL);
    const MPARAM mp2 = MPFROM2SHORT(value, command);
    return {{Who::Frame, msg, mp1, mp2}, {Who::Client, msg, mp1, mp2}};
}

Sequence operator+(Sequence a, const Sequence &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Sequence Times(int n, const Sequence &one)
{
    Sequence all;
    for (int i = 0; i < n; ++i)
        all = all + one;
    return all;
}

// The WM_CHAR of a key as the client gets it and passes it on to a bar.
Sequence Char(Who bar, USHORT flags, BYTE scan, USHORT vkey)
{
    const MPARAM mp1 = MPFROMSH2CH(flags, 1, scan), mp2 = MPFROM2SHORT(0, vkey);
    return {{Who::Client, WM_CHAR, mp1, mp2}, {bar, WM_CHAR, mp1, mp2}};
}

constexpr USHORT kPressed = KC_SCANCODE | KC_VIRTUALKEY;
constexpr USHORT kReleased = KC_SCANCODE | KC_VIRTUALKEY | KC_KEYUP | KC_PREVDOWN;

// Wheel notches turn three lines each (Qt's desktop setting, here its default).
constexpr int kLinesPerNotch = 3;

}  // namespace

Q_DECLARE_METATYPE(QStyle::SubControl)
Q_DECLARE_METATYPE(Who)
Q_DECLARE_METATYPE(QEvent::Type)
Q_DECLARE_METATYPE(Sequence)

class ScrollBars : public QObject {
    Q_OBJECT
    Session session;
    HWND frame = NULLHANDLE, client = NULLHANDLE, vert = NULLHANDLE, horz = NULLHANDLE;

    QScrollBar *Bar(bool vertical) { return qobject_cast<QScrollBar *>(pm::WidgetFromHwnd(vertical ? vert : horz)); }
    HWND Hwnd(Who who) const
    {
        switch (who) {
        case Who::Frame:
            return frame;
        case Who::Client:
            return client;
        case Who::Vert:
            return vert;
        case Who::Horz:
            return horz;
        }
        return NULLHANDLE;
    }

private slots:
    void initTestCase() { QVERIFY(session.Start()); }
    void cleanupTestCase() { session.Stop(); }

    void init()
    {
        Record().Clear();
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_VERTSCROLL | FCF_HORZSCROLL;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kRecordingClass, "", 0, 0, 1, &client);
        QVERIFY(frame);
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 20, 20, 400, 300, SWP_MOVE | SWP_SIZE));
        vert = WinWindowFromID(frame, FID_VERTSCROLL);
        horz = WinWindowFromID(frame, FID_HORZSCROLL);
        QVERIFY(Bar(true) && Bar(false));
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(frame)));
        for (HWND bar : {vert, horz})
            QVERIFY(WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(50), MPFROM2SHORT(0, 100)));
        QTRY_VERIFY(Bar(true)->height() > 100 && Bar(false)->width() > 100);
        Record().log.clear();
    }

    void cleanup()
    {
        WinDestroyWindow(frame);
        const QString left = EndTest(session);
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    // A click on an arrow or the page area reports the command and then the
    // end of the scroll; the slider stays where the owner put it.
    void clicks_data()
    {
        QTest::addColumn<Who>("who");
        QTest::addColumn<int>("msg");
        QTest::addColumn<int>("id");
        QTest::addColumn<QStyle::SubControl>("part");
        QTest::addColumn<int>("command");
        const auto vertical = [](const char *name) -> QTestData & {
            return QTest::newRow(name) << Who::Vert << int(WM_VSCROLL) << int(FID_VERTSCROLL);
        };
        const auto horizontal = [](const char *name) -> QTestData & {
            return QTest::newRow(name) << Who::Horz << int(WM_HSCROLL) << int(FID_HORZSCROLL);
        };
        vertical("down arrow") << QStyle::SC_ScrollBarAddLine << int(SB_LINEDOWN);
        vertical("up arrow") << QStyle::SC_ScrollBarSubLine << int(SB_LINEUP);
        vertical("below the thumb") << QStyle::SC_ScrollBarAddPage << int(SB_PAGEDOWN);
        vertical("above the thumb") << QStyle::SC_ScrollBarSubPage << int(SB_PAGEUP);
        horizontal("right arrow") << QStyle::SC_ScrollBarAddLine << int(SB_LINERIGHT);
        horizontal("left arrow") << QStyle::SC_ScrollBarSubLine << int(SB_LINELEFT);
        horizontal("right of the thumb") << QStyle::SC_ScrollBarAddPage << int(SB_PAGERIGHT);
        horizontal("left of the thumb") << QStyle::SC_ScrollBarSubPage << int(SB_PAGELEFT);
    }

    void clicks()
    {
        QFETCH(Who, who);
        QFETCH(int, msg);
        QFETCH(int, id);
        QFETCH(QStyle::SubControl, part);
        QFETCH(int, command);
        QScrollBar *bar = qobject_cast<QScrollBar *>(pm::WidgetFromHwnd(Hwnd(who)));
        QVERIFY(bar);
        const QPoint at = steps::CentreOf(bar, part);
        Mouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
        const int heldAt = bar->sliderPosition();
        Mouse(bar, QEvent::MouseButtonRelease, at, Qt::NoButton);
        QCOMPARE(heldAt, 50);   // not moved by the press either
        QCOMPARE(Reports(), (std::vector<Report>{{USHORT(msg), USHORT(id), 50, USHORT(command)},
                                                 {USHORT(msg), USHORT(id), 50, SB_ENDSCROLL}}));
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(Hwnd(who), SBM_QUERYPOS, 0, 0))), SHORT(50));
        QCOMPARE(bar->sliderPosition(), 50);
        // Every report reached the client through the frame.
        QCOMPARE(Record().Only({WM_VSCROLL, WM_HSCROLL}, client).size(), 2u);
    }

    // Dragging the thumb reports its values as it moves, then the value it
    // was let go at, then the end; it snaps back unless the owner sets it.
    void dragThumb()
    {
        QScrollBar *bar = Bar(true);
        const QPoint start = steps::CentreOf(bar, QStyle::SC_ScrollBarSlider);
        Mouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int dy = 10; dy <= 40; dy += 10)
            Mouse(bar, QEvent::MouseMove, start + QPoint(0, dy), Qt::LeftButton);
        Mouse(bar, QEvent::MouseButtonRelease, start + QPoint(0, 40), Qt::NoButton);

        const std::vector<Report> reports = Reports();
        QVERIFY(reports.size() >= 3);
        const Report end = reports.back(), position = reports[reports.size() - 2];
        QCOMPARE(end.command, USHORT(SB_ENDSCROLL));
        QCOMPARE(position.command, USHORT(SB_SLIDERPOSITION));
        QVERIFY(position.value > 50 && position.value <= 100);
        SHORT last = 50;
        for (size_t i = 0; i + 2 < reports.size(); ++i) {
            QCOMPARE(reports[i].command, USHORT(SB_SLIDERTRACK));
            QCOMPARE(reports[i].msg, USHORT(WM_VSCROLL));
            QVERIFY(reports[i].value > last);
            last = reports[i].value;
        }
        QCOMPARE(position.value, last);
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(vert, SBM_QUERYPOS, 0, 0))), SHORT(50));
        QCOMPARE(bar->sliderPosition(), 50);
    }

    // An owner that sets the position at the report moves the slider.
    void ownerMovesSlider()
    {
        Record().handler = [this](HWND, USHORT msg, MPARAM, MPARAM mp2) -> std::optional<MRESULT> {
            if (msg == WM_VSCROLL && SHORT2FROMMP(mp2) == SB_LINEDOWN)
                WinSendMsg(vert, SBM_SETPOS, MPFROMSHORT(61), 0);
            return std::nullopt;
        };
        QScrollBar *bar = Bar(true);
        const QPoint at = steps::CentreOf(bar, QStyle::SC_ScrollBarAddLine);
        Mouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(bar, QEvent::MouseButtonRelease, at, Qt::NoButton);
        QCOMPARE(bar->sliderPosition(), 61);
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(vert, SBM_QUERYPOS, 0, 0))), SHORT(61));
    }

    // Keys sent to a bar report one command each; the release ends the
    // scroll and never scrolls again.
    void keys_data()
    {
        QTest::addColumn<Who>("who");
        QTest::addColumn<int>("msg");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("vkey");
        QTest::addColumn<int>("command");
        const auto vertical = [](const char *name) -> QTestData & {
            return QTest::newRow(name) << Who::Vert << int(WM_VSCROLL) << int(FID_VERTSCROLL);
        };
        const auto horizontal = [](const char *name) -> QTestData & {
            return QTest::newRow(name) << Who::Horz << int(WM_HSCROLL) << int(FID_HORZSCROLL);
        };
        vertical("up") << int(VK_UP) << int(SB_LINEUP);
        vertical("down") << int(VK_DOWN) << int(SB_LINEDOWN);
        vertical("page up") << int(VK_PAGEUP) << int(SB_PAGEUP);
        vertical("page down") << int(VK_PAGEDOWN) << int(SB_PAGEDOWN);
        horizontal("left") << int(VK_LEFT) << int(SB_LINELEFT);
        horizontal("right") << int(VK_RIGHT) << int(SB_LINERIGHT);
    }

    void keys()
    {
        QFETCH(Who, who);
        QFETCH(int, msg);
        QFETCH(int, id);
        QFETCH(int, vkey);
        QFETCH(int, command);
        const HWND bar = Hwnd(who);
        QVERIFY(WinSendMsg(bar, WM_CHAR, KeyMp1(false), MPFROM2SHORT(0, vkey)));
        QCOMPARE(Reports(), (std::vector<Report>{{USHORT(msg), USHORT(id), 50, USHORT(command)}}));
        Record().log.clear();
        WinSendMsg(bar, WM_CHAR, KeyMp1(true), MPFROM2SHORT(0, vkey));
        for (const Report &r : Reports())
            QCOMPARE(r.command, USHORT(SB_ENDSCROLL));
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(bar, SBM_QUERYPOS, 0, 0))), SHORT(50));
    }

    // Keys a bar does not scroll by go unanswered and report nothing.
    void otherKeys()
    {
        QCOMPARE(WinSendMsg(vert, WM_CHAR, KeyMp1(false), MPFROM2SHORT(0, VK_LEFT)), MRESULT(FALSE));
        QCOMPARE(WinSendMsg(horz, WM_CHAR, KeyMp1(false), MPFROM2SHORT(0, VK_DOWN)), MRESULT(FALSE));
        QCOMPARE(WinSendMsg(vert, WM_CHAR, KeyMp1(false), MPFROM2SHORT(0, VK_HOME)), MRESULT(FALSE));
        QVERIFY(Reports().empty());
    }

    // A range whose last value lies below its first (a window larger than
    // what it shows) is kept as given, and the bar still works.
    void reversedRange()
    {
        QVERIFY(WinSendMsg(vert, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, -124)));
        const MRESULT range = WinSendMsg(vert, SBM_QUERYRANGE, 0, 0);
        QCOMPARE(SHORT(SHORT1FROMMR(range)), SHORT(0));
        QCOMPARE(SHORT(SHORT2FROMMR(range)), SHORT(-124));
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(vert, SBM_QUERYPOS, 0, 0))), SHORT(0));
        QVERIFY(WinSendMsg(vert, WM_CHAR, KeyMp1(false), MPFROM2SHORT(0, VK_DOWN)));
        QCOMPARE(Reports(), (std::vector<Report>{{WM_VSCROLL, FID_VERTSCROLL, 0, SB_LINEDOWN}}));
        QVERIFY(WinSendMsg(vert, SBM_SETSCROLLBAR, MPFROMSHORT(3), MPFROM2SHORT(10, 5)));
        const MRESULT second = WinSendMsg(vert, SBM_QUERYRANGE, 0, 0);
        QCOMPARE(SHORT(SHORT1FROMMR(second)), SHORT(10));
        QCOMPARE(SHORT(SHORT2FROMMR(second)), SHORT(5));
    }

    // A bar has no menu of its own: a context-menu request opens nothing
    // (no loop of Qt's to stop the queue, no "scroll here" behind the owner's back).
    void noContextMenu()
    {
        QScrollBar *bar = Bar(true);
        bool popupShown = false;
        QTimer closer;   // closes a popup, should one have been opened
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                popupShown = true;
                popup->close();
            }
        });
        closer.start(20);
        const QPoint at = steps::CentreOf(bar, QStyle::SC_ScrollBarAddPage);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
        // A menu run by Qt's exec() would hold this call until the closer ends it.
        QApplication::sendEvent(bar, &event);
        QVERIFY(!popupShown);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(Reports().empty());
        QCOMPARE(bar->sliderPosition(), 50);
    }

    // A key runs from the client, which passes the scrolling keys on to a
    // bar, to the bar, which reports to the frame, which passes the report
    // back to the client. The release ends the scroll; a key a bar does not
    // scroll by reports nothing, and a character never reaches a bar.
    void keyChain_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QEvent::Type>("type");
        QTest::addColumn<QString>("text");   // the text Qt gives the key
        QTest::addColumn<Sequence>("expected");
        QTest::newRow("down") << int(Qt::Key_Down) << QEvent::KeyPress << QString()
                              << Char(Who::Vert, kPressed, 0x50, VK_DOWN) + Reported(true, SB_LINEDOWN);
        QTest::newRow("down let go") << int(Qt::Key_Down) << QEvent::KeyRelease << QString()
                                     << Char(Who::Vert, kReleased, 0x50, VK_DOWN) + Reported(true, SB_ENDSCROLL);
        QTest::newRow("page up") << int(Qt::Key_PageUp) << QEvent::KeyPress << QString()
                                 << Char(Who::Vert, kPressed, 0x49, VK_PAGEUP) + Reported(true, SB_PAGEUP);
        QTest::newRow("right") << int(Qt::Key_Right) << QEvent::KeyPress << QString()
                               << Char(Who::Horz, kPressed, 0x4D, VK_RIGHT) + Reported(false, SB_LINERIGHT);
        QTest::newRow("left let go") << int(Qt::Key_Left) << QEvent::KeyRelease << QString()
                                     << Char(Who::Horz, kReleased, 0x4B, VK_LEFT) + Reported(false, SB_ENDSCROLL);
        QTest::newRow("home: the bar does not scroll") << int(Qt::Key_Home) << QEvent::KeyPress << QString()
                                                       << Char(Who::Vert, kPressed, 0x47, VK_HOME);
        QTest::newRow("a character stays with the client")
            << int(Qt::Key_X) << QEvent::KeyPress << QString("x")
            << Sequence{{Who::Client, WM_CHAR, MPFROMSH2CH(KC_SCANCODE | KC_CHAR, 1, 0x2D), MPFROM2SHORT('x', 0)}};
    }

    void keyChain()
    {
        QFETCH(int, key);
        QFETCH(QEvent::Type, type);
        QFETCH(QString, text);
        QFETCH(Sequence, expected);
        // The client passes the keys a scroll bar takes to that bar, as a viewer's client does.
        Record().handler = [this](HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
            if (hwnd != client || msg != WM_CHAR || !(SHORT1FROMMP(mp1) & KC_VIRTUALKEY))
                return std::nullopt;
            const USHORT vkey = SHORT2FROMMP(mp2);
            const bool horizontal = vkey == VK_LEFT || vkey == VK_RIGHT;
            return WinSendMsg(horizontal ? horz : vert, WM_CHAR, mp1, mp2);
        };
        QKeyEvent event(type, key, Qt::NoModifier, text);
        MessageSpy spy;
        QApplication::sendEvent(pm::WidgetFromHwnd(client), &event);
        QCOMPARE(spy.Without({WM_PAINT}), Resolve(expected, [this](Who who) { return Hwnd(who); }));
    }

    // The wheel over the client turns the vertical bar, or the horizontal
    // one with Shift held or for a sideways wheel; over a bar it turns that
    // bar. Each notch is three lines, then the end of the scroll; part of a
    // notch turns nothing yet.
    void wheel_data()
    {
        QTest::addColumn<Who>("over");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<Sequence>("expected");
        const Sequence down = Times(kLinesPerNotch, Reported(true, SB_LINEDOWN)) + Reported(true, SB_ENDSCROLL);
        const Sequence right = Times(kLinesPerNotch, Reported(false, SB_LINERIGHT)) + Reported(false, SB_ENDSCROLL);
        QTest::newRow("client, a notch down") << Who::Client << QPoint(0, -120) << false << down;
        QTest::newRow("client, a notch up")
            << Who::Client << QPoint(0, 120) << false
            << Times(kLinesPerNotch, Reported(true, SB_LINEUP)) + Reported(true, SB_ENDSCROLL);
        QTest::newRow("client, two notches down")
            << Who::Client << QPoint(0, -240) << false
            << Times(2 * kLinesPerNotch, Reported(true, SB_LINEDOWN)) + Reported(true, SB_ENDSCROLL);
        QTest::newRow("client, half a notch") << Who::Client << QPoint(0, -60) << false << Sequence{};
        QTest::newRow("client, with Shift") << Who::Client << QPoint(0, -120) << true << right;
        QTest::newRow("client, sideways") << Who::Client << QPoint(-120, 0) << false << right;
        QTest::newRow("vertical bar") << Who::Vert << QPoint(0, -120) << false << down;
        QTest::newRow("horizontal bar") << Who::Horz << QPoint(0, -120) << false << right;
        QTest::newRow("horizontal bar, sideways") << Who::Horz << QPoint(-120, 0) << false << right;
    }

    void wheel()
    {
        QFETCH(Who, over);
        QFETCH(QPoint, delta);
        QFETCH(bool, shift);
        QFETCH(Sequence, expected);
        QWidget *widget = pm::WidgetFromHwnd(Hwnd(over));
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                          shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        MessageSpy spy;
        QApplication::sendEvent(widget, &event);
        QCOMPARE(spy.Without({WM_PAINT}), Resolve(expected, [this](Who who) { return Hwnd(who); }));
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(vert, SBM_QUERYPOS, 0, 0))), SHORT(50));
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(horz, SBM_QUERYPOS, 0, 0))), SHORT(50));
    }

    // After a resize the vertical bar runs down the right edge from the top
    // to the horizontal bar, which runs along the bottom from the left edge;
    // the client fills the rest and the corner square stays between them.
    void placedAfterResize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smaller") << QSize(250, 180);
        QTest::newRow("larger") << QSize(600, 420);
        QTest::newRow("narrow and tall") << QSize(160, 500);
    }

    void placedAfterResize()
    {
        QFETCH(QSize, size);
        QWidget *top = pm::WidgetFromHwnd(frame);
        QWidget *area = pm::WidgetFromHwnd(client);
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 0, 0, size.width(), size.height(), SWP_SIZE));
        QTRY_COMPARE(top->size(), size);
        QScrollBar *v = Bar(true), *h = Bar(false);
        const int barWidth = v->sizeHint().width(), barHeight = h->sizeHint().height();
        QTRY_COMPARE(area->geometry(), QRect(0, 0, size.width() - barWidth, size.height() - barHeight));
        QCOMPARE(v->geometry(), QRect(size.width() - barWidth, 0, barWidth, size.height() - barHeight));
        QCOMPARE(h->geometry(), QRect(0, size.height() - barHeight, size.width() - barWidth, barHeight));
        // What the client's procedure was told is what it got.
        RECTL rcl{};
        QVERIFY(WinQueryWindowRect(client, &rcl));
        QTRY_VERIFY(Settled([&] {
            const std::vector<Msg> sizes = Record().Only({WM_SIZE}, client);
            return !sizes.empty() && sizes.back().mp2 == MPFROM2SHORT(rcl.xRight, rcl.yTop);
        }));
    }

    // A disabled bar takes no mouse action.
    void disabled()
    {
        QVERIFY(WinEnableWindow(vert, FALSE));
        QVERIFY(!WinIsWindowEnabled(vert));
        QScrollBar *bar = Bar(true);
        QVERIFY(!bar->isEnabled());
        const QPoint at = steps::CentreOf(bar, QStyle::SC_ScrollBarAddLine);
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
        QVERIFY(Reports().empty());
        QVERIFY(WinEnableWindow(vert, TRUE));
        QVERIFY(bar->isEnabled());
    }
};

QTEST_MAIN(ScrollBars)
#include "tst_scrollbar.moc"
