// The frame's scroll bars: what they report to the owner for mouse actions
// and for keys, that only the owner moves them, and ranges kept as given.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>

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

}  // namespace

Q_DECLARE_METATYPE(QStyle::SubControl)

class ScrollBars : public QObject {
    Q_OBJECT
    Session session;
    HWND frame = NULLHANDLE, client = NULLHANDLE, vert = NULLHANDLE, horz = NULLHANDLE;

    QScrollBar *Bar(bool vertical) { return qobject_cast<QScrollBar *>(pm::WidgetFromHwnd(vertical ? vert : horz)); }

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
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QStyle::SubControl>("part");
        QTest::addColumn<int>("command");
        QTest::newRow("down arrow") << true << QStyle::SC_ScrollBarAddLine << int(SB_LINEDOWN);
        QTest::newRow("up arrow") << true << QStyle::SC_ScrollBarSubLine << int(SB_LINEUP);
        QTest::newRow("below the thumb") << true << QStyle::SC_ScrollBarAddPage << int(SB_PAGEDOWN);
        QTest::newRow("above the thumb") << true << QStyle::SC_ScrollBarSubPage << int(SB_PAGEUP);
        QTest::newRow("right arrow") << false << QStyle::SC_ScrollBarAddLine << int(SB_LINERIGHT);
        QTest::newRow("left arrow") << false << QStyle::SC_ScrollBarSubLine << int(SB_LINELEFT);
        QTest::newRow("right of the thumb") << false << QStyle::SC_ScrollBarAddPage << int(SB_PAGERIGHT);
        QTest::newRow("left of the thumb") << false << QStyle::SC_ScrollBarSubPage << int(SB_PAGELEFT);
    }

    void clicks()
    {
        QFETCH(bool, vertical);
        QFETCH(QStyle::SubControl, part);
        QFETCH(int, command);
        QScrollBar *bar = Bar(vertical);
        const QPoint at = steps::CentreOf(bar, part);
        Mouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
        const int heldAt = bar->sliderPosition();
        Mouse(bar, QEvent::MouseButtonRelease, at, Qt::NoButton);
        QCOMPARE(heldAt, 50);   // not moved by the press either
        const USHORT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
        const USHORT id = vertical ? FID_VERTSCROLL : FID_HORZSCROLL;
        QCOMPARE(Reports(), (std::vector<Report>{{msg, id, 50, USHORT(command)}, {msg, id, 50, SB_ENDSCROLL}}));
        QCOMPARE(SHORT(SHORT1FROMMR(WinSendMsg(vertical ? vert : horz, SBM_QUERYPOS, 0, 0))), SHORT(50));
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
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("vkey");
        QTest::addColumn<int>("command");
        QTest::newRow("up") << true << int(VK_UP) << int(SB_LINEUP);
        QTest::newRow("down") << true << int(VK_DOWN) << int(SB_LINEDOWN);
        QTest::newRow("page up") << true << int(VK_PAGEUP) << int(SB_PAGEUP);
        QTest::newRow("page down") << true << int(VK_PAGEDOWN) << int(SB_PAGEDOWN);
        QTest::newRow("left") << false << int(VK_LEFT) << int(SB_LINELEFT);
        QTest::newRow("right") << false << int(VK_RIGHT) << int(SB_LINERIGHT);
    }

    void keys()
    {
        QFETCH(bool, vertical);
        QFETCH(int, vkey);
        QFETCH(int, command);
        HWND bar = vertical ? vert : horz;
        const USHORT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
        const USHORT id = vertical ? FID_VERTSCROLL : FID_HORZSCROLL;
        QVERIFY(WinSendMsg(bar, WM_CHAR, KeyMp1(false), MPFROM2SHORT(0, vkey)));
        QCOMPARE(Reports(), (std::vector<Report>{{msg, id, 50, USHORT(command)}}));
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
