// The viewer's frame, menu bar, ways out, keys, painting and scrolling,
// through the program's own start-up and message loop.
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <cstdlib>
#include <functional>

#include "harness.h"
#include "widgets.h"
#include "pm/pmmodal.h"
#include "resources/pelorin.h"
#include "pm/pmqt.h"
#include "viewer/viewer.h"

using namespace harness;

namespace {

// Turns a menu into a list of strings, so that one comparison covers the texts, their order and
// the place of each separator, which stands as "-".
QStringList Texts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// A scroll bar of the frame, or nullptr: a step that uses one waits for it first.
QScrollBar *Bar(USHORT id) { return qobject_cast<QScrollBar *>(pm::WidgetFromHwnd(WinWindowFromID(FrameHwnd(), id))); }
// For the condition of a wait: Bar gives nullptr while a bar cannot be found, so a step that
// dereferences both has to be held back until this is true.
bool BothBars() { return Bar(FID_HORZSCROLL) && Bar(FID_VERTSCROLL); }

// A menu-bar item's submenu, or nullptr.
QMenu *SubmenuOf(const QString &text)
{
    // A missing item gives nullptr here instead of a crash, so a wait can poll this while the menu
    // bar is not there yet.
    QAction *item = BarItem(text);
    return item ? item->menu() : nullptr;
}

// Steps of a scenario, for rows of a table.
using Steps = std::function<void(steps::Scenario &)>;

// The row of a table that needs no preparation. waysOut calls its steps without a test, and
// calling an empty std::function would throw.
void Nothing(steps::Scenario &) {}

// Only queues the steps; the loading happens once the scenario runs inside RunPelorin. The wait on
// fPicture keeps the steps queued after it from starting without a picture.
void LoadShapes(steps::Scenario &s)
{
    OpenFile(s, Sample("shapes.mac"));
    s.waitFor("the picture", [] { return fPicture == 1; });
}

// Goes through the menus by their full texts, so the item's text includes the tab and the key
// name, just as menuBarAtStart reads it.
void ChooseExit(steps::Scenario &s) { ChooseMenu(s, "E&xit", "E&xit Pelorin\tF3"); }

// The second function runs once the condition holds. At the time of queueing there may be no frame
// yet, so it is looked up when the step runs and not before.
void CloseFrame(steps::Scenario &s)
{
    s.waitFor("the frame", [] { return Frame() != nullptr; }, [] { Frame()->close(); });
}

struct Position {
    SHORT h, v;
};

}  // namespace

// Columns of a test table are stored by meta type, so both types must be declared. The macro
// specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(Steps)

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each row of a table, failed ones included. A
    // loaded picture outlives RunPelorin, so it is released here and not carried into the next
    // run.
    void cleanup()
    {
        ReleaseLoadedPicture();
        // A window left open is reported against the test that left it, before the next one
        // starts.
        QVERIFY(steps::visibleTopLevels().isEmpty());
    }

    // Collects everything in one step while the windows exist and compares after RunPelorin has
    // returned. A QCOMPARE inside a step would only leave the lambda and let the test go on.
    void menuBarAtStart()
    {
        QStringList bar, file, show, exit;
        // These three start with the opposite of what is expected, so a step that did not run
        // cannot pass for a good result.
        bool showEnabled = true;
        bool patternsItemEnabled = false;
        QString erased = "not looked at";
        steps::Scenario s;
        StartUp(s);
        s.waitFor("the three menus", [] { return SubmenuOf("&File") && SubmenuOf("&Show") && SubmenuOf("E&xit"); },
                  [&] {
            for (QAction *a : MenuBar()->actions())
                bar << a->text();
            file = Texts(BarItem("&File")->menu());
            show = Texts(BarItem("&Show")->menu());
            exit = Texts(BarItem("E&xit")->menu());
            showEnabled = ShowEnabled();
            patternsItemEnabled = BarItem("&Show")->menu()->actions().at(0)->isEnabled();
            QImage empty = Client()->grab().toImage();
            // The reference is the client's own corner pixel: the check is that the client has one
            // colour throughout, whichever colour that is.
            erased = CompareUniform(empty, empty.pixelColor(0, 0));
        });
        PressF3(s);
        // The scenario has to be started first, because RunPelorin runs the message loop and comes
        // back only when a step has made the program leave it. Without a way out queued last, the
        // call would have no reason to return.
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));

        QCOMPARE(bar, QStringList({"&File", "&Show", "E&xit"}));
        QCOMPARE(file, QStringList({"&Open...\t", "&New\t", "-", "&About\t^A"}));
        QCOMPARE(show, QStringList({"&Patterns\t", "&Filename\t"}));
        QCOMPARE(exit, QStringList({"E&xit Pelorin\tF3", "&Resume Pelorin"}));
        QVERIFY(!showEnabled);
        // Our resources enable Patterns together with Show.
        QVERIFY(patternsItemEnabled);
        QVERIFY2(erased.isEmpty(), qPrintable(erased));
    }

    void waysOut_data()
    {
        // The steps themselves are the data: what to do first, then how to leave. The last column
        // differs only by whether a picture was loaded, not by the way out.
        QTest::addColumn<Steps>("before");
        QTest::addColumn<Steps>("way");
        QTest::addColumn<int>("picture");   // fPicture at the end
        // The casts are needed: a row's value must have exactly the type of its column, and a bare
        // function name would arrive as a function pointer.
        QTest::newRow("F3") << Steps(Nothing) << Steps(PressF3) << 0;
        QTest::newRow("Exit menu") << Steps(Nothing) << Steps(ChooseExit) << 0;
        QTest::newRow("Close from the frame") << Steps(Nothing) << Steps(CloseFrame) << 0;
        QTest::newRow("F3 with a picture") << Steps(LoadShapes) << Steps(PressF3) << 1;
        QTest::newRow("Close with a picture") << Steps(LoadShapes) << Steps(CloseFrame) << 1;
    }

    void waysOut()
    {
        QFETCH(Steps, before);
        QFETCH(Steps, way);
        QFETCH(int, picture);
        // A QPointer becomes null by itself when its widget is destroyed, so it can be looked at
        // after the program has ended, where a plain pointer would dangle.
        QPointer<QWidget> frame;
        steps::Scenario s;
        StartUp(s);
        // Local variables may be captured by reference in the steps, since they run during
        // RunPelorin, while this function is still active.
        s.then("remember the frame", [&] { frame = Frame(); });
        // Both calls append to the same scenario, so the order of the calls is the order in which
        // the steps run.
        before(s);
        way(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QVERIFY(frame.isNull());   // destroyed with the rest on the way out
        // A loaded picture is not released on the way out: it ends with the process.
        QCOMPARE(fPicture, USHORT(picture));
    }

    // A line key moves by 1 pel and a page key by 8, and a position stops at 0. Two pages down and
    // one line up give 8 + 8 - 1 = 15. No picture is loaded, so these rows also show that the
    // empty view scrolls.
    void keysMoveTheView_data()
    {
        QTest::addColumn<std::vector<int>>("keys");
        QTest::addColumn<int>("hPos");
        QTest::addColumn<int>("vPos");
        QTest::newRow("down") << std::vector<int>{Qt::Key_Down} << 0 << 1;
        QTest::newRow("down three times") << std::vector<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 0 << 3;
        QTest::newRow("page down") << std::vector<int>{Qt::Key_PageDown} << 0 << 8;
        QTest::newRow("page down twice, up") << std::vector<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Up}
                                            << 0 << 15;
        QTest::newRow("page down, page up") << std::vector<int>{Qt::Key_PageDown, Qt::Key_PageUp} << 0 << 0;
        QTest::newRow("up at the top") << std::vector<int>{Qt::Key_Up} << 0 << 0;
        QTest::newRow("page up at the top") << std::vector<int>{Qt::Key_PageUp} << 0 << 0;
        QTest::newRow("right") << std::vector<int>{Qt::Key_Right} << 1 << 0;
        QTest::newRow("right twice, left") << std::vector<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left} << 1 << 0;
        QTest::newRow("left at the edge") << std::vector<int>{Qt::Key_Left} << 0 << 0;
        // Both positions are first brought to 1, so a jump to the start as well as one to the end
        // of a range would show.
        QTest::newRow("home and end do not scroll")
            << std::vector<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Home, Qt::Key_End} << 1 << 1;
    }

    void keysMoveTheView()
    {
        QFETCH(std::vector<int>, keys);
        QFETCH(int, hPos);
        QFETCH(int, vPos);
        // No row expects -1, so positions that were not read fail the comparison.
        Position seen{-1, -1};
        steps::Scenario s;
        StartUp(s);
        // The key is captured by value, because the loop variable is gone when the step runs.
        for (int key : keys)
            s.then("press a key", [key] { QTest::keyClick(Frame()->windowHandle(), Qt::Key(key)); });
        // Let every report of the bars arrive, then read the positions.
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        s.then("read the positions", [&] { seen = {ScrollPos(FID_HORZSCROLL), ScrollPos(FID_VERTSCROLL)}; });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(seen.h, SHORT(hPos));
        QCOMPARE(seen.v, SHORT(vPos));
    }

    // A loaded picture, pel for pel, at the first view and after scrolling
    // down and right and back; both what a paint draws (a re-render) and
    // what scrolling left on the screen.
    void pictureDrawnAndScrolled()
    {
        // The reference for every comparison below, decoded from the same file the program is told
        // to open.
        const Picture pic = Decode(Sample("shapes.mac"));
        QVERIFY(!pic.bits.empty());
        QColor background;
        QString rendered = "not compared", onScreen = "not compared";
        QStringList failures;
        steps::Scenario s;
        StartUp(s);
        // Taken before the picture is opened, while the corner pixel still shows the erased
        // window.
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("shapes.mac"));
        s.waitFor("the picture", [] { return fPicture == 1 && ShowEnabled(); });

        // Queues three steps for one view: the positions arrive, the screen matches, a fresh
        // render matches. The arguments are captured by value, since this call has returned long
        // before the steps run; the variables of the test itself are captured by reference.
        auto checkView = [&](const char *what, int h, int v) {
            s.waitFor(QString("positions %1, %2").arg(h).arg(v),
                      [h, v] { return ScrollPos(FID_HORZSCROLL) == h && ScrollPos(FID_VERTSCROLL) == v; });
            s.waitFor(QString("%1 on the screen").arg(what),
                      [&, h, v] {
                          // Each attempt overwrites the last difference, so after a timeout the
                          // message at the end tells what was still wrong on the screen.
                          onScreen = CompareView(ScreenPixels(Client()), pic, h, v, background);
                          return onScreen.isEmpty();
                      },
                      [] {}, 3000);
            s.then(QString("%1 rendered").arg(what), [&, what, h, v] {
                QString diff = CompareView(Client()->grab().toImage(), pic, h, v, background);
                // A wrong render is noted and the scenario goes on, so the later views are still
                // looked at and the program still reaches its exit.
                if (!diff.isEmpty())
                    failures << QString("%1: %2").arg(what, diff);
            });
        };
        checkView("first view", 0, 0);
        s.then("page down three times, right five times", [] {
            // Three pages of 8 pels give the vertical 24, five lines of 1 the horizontal 5.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_PageDown);
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_Right);
        });
        checkView("scrolled down and right", 5, 24);
        s.then("up twice, left three times", [] {
            // From 5, 24 this leads to 5 - 3 = 2 and 24 - 2 = 22.
            for (int i = 0; i < 2; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_Up);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_Left);
        });
        checkView("scrolled back up and left", 2, 22);

        // A scroll moves the pixels and paints only the strip it uncovered.
        PaintRecorder *recorder = nullptr;   // owned by the client widget
        QRegion paintedDown, paintedRight;
        // (Captured before anything re-renders the client for comparing.)
        s.then("one line down", [&] {
            // Created only now, so that it records nothing of the scrolling before this key.
            recorder = new PaintRecorder(Client());
            QTest::keyClick(Frame()->windowHandle(), Qt::Key_Down);
        });
        // The position is enough to wait for here, because the vertical handler paints its strip
        // before it returns.
        s.waitFor("position 23", [] { return ScrollPos(FID_VERTSCROLL) == 23; },
                  [&] { paintedDown = recorder->painted; });
        s.then("one line right", [&] {
            // Without the reset the strip of the vertical scroll would still be in the region, and
            // the wait that follows would end at once with the wrong strip.
            recorder->painted = QRegion();
            QTest::keyClick(Frame()->windowHandle(), Qt::Key_Right);
        });
        // Waits for the paint and not for the position: the horizontal strip is left to a later
        // paint, so the position can be right while nothing has been painted.
        s.waitFor("the strip painted", [&] { return !recorder->painted.isEmpty(); },
                  [&] { paintedRight = recorder->painted; });
        checkView("one line down and right", 3, 23);
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + onScreen));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
        // In a client of 400 x 300, a line down uncovers the bottom row, y = 299, and a line right
        // the last column, x = 399.
        QCOMPARE(paintedDown, QRegion(0, 299, 400, 1));
        QCOMPARE(paintedRight, QRegion(399, 0, 1, 300));
    }

    // The vertical handler paints the strip it uncovered before it returns;
    // the horizontal one leaves its strip to the next ordinary paint.
    void scrollHandlersPaintWhen()
    {
        PaintRecorder *recorder = nullptr;   // owned by the client widget
        QRegion paintedByVScroll, paintedByHScroll, paintedLater;
        steps::Scenario s;
        StartUp(s);
        s.then("scroll one line each way", [&] {
            recorder = new PaintRecorder(Client());
            // The message is sent straight to the client and WinSendMsg returns after its handler,
            // so what the recorder holds on the next line was painted inside the handler. Going
            // through the keys would let the message loop paint in between. The second parameter
            // carries the slider position first, then the command.
            WinSendMsg(hWndClient, WM_VSCROLL, MPFROMSHORT(FID_VERTSCROLL), MPFROM2SHORT(0, SB_LINEDOWN));
            paintedByVScroll = recorder->painted;
            recorder->painted = QRegion();
            WinSendMsg(hWndClient, WM_HSCROLL, MPFROMSHORT(FID_HORZSCROLL), MPFROM2SHORT(0, SB_LINERIGHT));
            paintedByHScroll = recorder->painted;
        });
        // The step has to end before this can come true, since the outstanding strip is painted by
        // the message loop.
        s.waitFor("the horizontal strip painted later", [&] { return !recorder->painted.isEmpty(); },
                  [&] { paintedLater = recorder->painted; });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure()));
        QCOMPARE(paintedByVScroll, QRegion(0, 299, 400, 1));
        QVERIFY(paintedByHScroll.isEmpty());
        QCOMPARE(paintedLater, QRegion(399, 0, 1, 300));
    }

    // A client taller and wider than the picture: both bars disabled with
    // ranges that end below 0, the top row of the picture at the top edge and
    // background below and to the right of it.
    void clientLargerThanPicture()
    {
        const Picture pic = Decode(Sample("harbour.mac"));
        QColor background;
        QString diff = "not compared";
        MRESULT hRange = 0, vRange = 0;
        bool hEnabled = true, vEnabled = true;
        steps::Scenario s;
        // Larger than the picture of 576 x 720 both ways, so the ranges end at 576 - 600 = -24 and
        // 720 - 800 = -80.
        StartUp(s, 600, 800);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("harbour.mac"));
        s.waitFor("the picture on the screen", [&] {
            diff = CompareView(ScreenPixels(Client()), pic, 0, 0, background);
            // BothBars belongs to the condition because the step that follows dereferences both
            // bars.
            return fPicture == 1 && diff.isEmpty() && BothBars();
        }, [&] {
            // The answer packs both ends of the range into one value, the first in the low half
            // and the last in the high half.
            hRange = WinSendMsg(WinWindowFromID(FrameHwnd(), FID_HORZSCROLL), SBM_QUERYRANGE, 0, 0);
            vRange = WinSendMsg(WinWindowFromID(FrameHwnd(), FID_VERTSCROLL), SBM_QUERYRANGE, 0, 0);
            hEnabled = Bar(FID_HORZSCROLL)->isEnabled();
            vEnabled = Bar(FID_VERTSCROLL)->isEnabled();
        });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        QCOMPARE(SHORT(SHORT1FROMMR(hRange)), SHORT(0));
        // The cast restores the sign: taken as an unsigned half, -24 would read 65512.
        QCOMPARE(SHORT(SHORT2FROMMR(hRange)), SHORT(-24));
        QCOMPARE(SHORT(SHORT1FROMMR(vRange)), SHORT(0));
        QCOMPARE(SHORT(SHORT2FROMMR(vRange)), SHORT(-80));
        QVERIFY(!hEnabled);
        QVERIFY(!vEnabled);
    }

    // Only a value of exactly 1 means a loaded picture; any other value
    // paints an erased window, and 1 again brings the picture back.
    void paintDrawsOnlyWhenLoaded()
    {
        const Picture pic = Decode(Sample("shapes.mac"));
        QColor background;
        QString diff = "not compared";
        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("shapes.mac"));
        s.waitFor("the picture", [] { return fPicture == 1; });
        s.then("a flag of 2", [] {
            // Set behind the program's back, without releasing the picture. That is why setting it
            // to 1 again is enough to bring the picture back, with no second opening.
            fPicture = 2;
            // Changing the flag paints nothing by itself; without this the old pixels would stay.
            // NULL stands for the whole window.
            WinInvalidateRect(hWndClient, NULL, FALSE);
        });
        s.waitFor("an erased window", [&] {
            // Compared with the colour from before the loading, so a client filled evenly with
            // some other colour does not count as erased.
            diff = CompareUniform(ScreenPixels(Client()), background);
            return diff.isEmpty();
        });
        s.then("a flag of 1 again", [] {
            fPicture = 1;
            WinInvalidateRect(hWndClient, NULL, FALSE);
        });
        s.waitFor("the picture again", [&] {
            diff = CompareView(ScreenPixels(Client()), pic, 0, 0, background);
            return diff.isEmpty();
        });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
    }

    // Dragging a thumb: the vertical view follows the drag, the horizontal
    // one waits for the release and then jumps there.
    void slidersDragged()
    {
        const Picture pic = Decode(Sample("cafe.mac"));
        QColor background;
        QString diff = "not compared";
        SHORT vDuring = -1, vAfter = -1, hDuring = -1, hAfter = -1;
        int vThumb = -1, hThumb = -1;
        QPoint grip;
        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("cafe.mac"));
        s.waitFor("the picture", [] { return fPicture == 1; });
        // The button stays down when this step ends, so the next one can look at the view in the
        // middle of the drag.
        s.waitFor("drag the vertical thumb down", BothBars, [&] {
            grip = steps::CentreOf(Bar(FID_VERTSCROLL), QStyle::SC_ScrollBarSlider);
            QTest::mousePress(Bar(FID_VERTSCROLL), Qt::LeftButton, {}, grip);
            QTest::mouseMove(Bar(FID_VERTSCROLL), grip + QPoint(0, 20));
            QTest::mouseMove(Bar(FID_VERTSCROLL), grip + QPoint(0, 40));
        });
        s.waitFor("the view following the drag", [&] {
            // Position, thumb and pixels are read in the same attempt, so they belong together
            // when the wait ends.
            vDuring = ScrollPos(FID_VERTSCROLL);
            vThumb = Bar(FID_VERTSCROLL)->sliderPosition();
            diff = CompareView(ScreenPixels(Client()), pic, 0, vDuring, background);
            // The view at 0 would match as well, so a position above 0 is required before the
            // thumb is let go.
            return vDuring > 0 && diff.isEmpty();
        }, [&] { QTest::mouseRelease(Bar(FID_VERTSCROLL), Qt::LeftButton, {}, grip + QPoint(0, 40)); });
        // Lets a late report from the release arrive, so that a movement caused by it would show
        // in vAfter.
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        s.then("after the release", [&] { vAfter = ScrollPos(FID_VERTSCROLL); });
        s.then("drag the horizontal thumb right", [&] {
            grip = steps::CentreOf(Bar(FID_HORZSCROLL), QStyle::SC_ScrollBarSlider);
            QTest::mousePress(Bar(FID_HORZSCROLL), Qt::LeftButton, {}, grip);
            QTest::mouseMove(Bar(FID_HORZSCROLL), grip + QPoint(20, 0));
            QTest::mouseMove(Bar(FID_HORZSCROLL), grip + QPoint(40, 0));
        });
        // Here the expected result is that the view does not move, which cannot be waited for. The
        // pending messages are handled instead, and the position is read afterwards.
        s.then("settle", [] { pm::DispatchPendingMessages(); });
        s.then("release it", [&] {
            // Must be read before the release, which is what moves the view.
            hDuring = ScrollPos(FID_HORZSCROLL);
            hThumb = Bar(FID_HORZSCROLL)->sliderPosition();
            QTest::mouseRelease(Bar(FID_HORZSCROLL), Qt::LeftButton, {}, grip + QPoint(40, 0));
        });
        s.waitFor("the view at the release", [&] {
            hAfter = ScrollPos(FID_HORZSCROLL);
            // The vertical position from the first drag still applies, so both enter the
            // comparison.
            diff = CompareView(ScreenPixels(Client()), pic, hAfter, vAfter, background);
            return hAfter > 0 && diff.isEmpty();
        });
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        // How far 40 pixels of dragging lead depends on the bar's geometry, so the expected
        // position is the thumb's own and not a fixed number.
        QCOMPARE(int(vDuring), vThumb);   // the view is where the thumb is
        QCOMPARE(vAfter, vDuring);        // and the release adds nothing
        QCOMPARE(int(hDuring), 0);        // no horizontal movement during the drag
        // Shows that the drag did move the thumb, so the 0 above means a view that waited and not
        // a drag that missed.
        QVERIFY(hThumb > 0);
        QCOMPARE(int(hAfter), hThumb);    // then a jump to where the thumb was let go
    }

    // Growing the window repaints all of the client, and a position left
    // beyond the new range stays (the view still starts at column 150) until
    // the next scroll brings it back to the end of the range.
    void resizeRepaintsWholeClient()
    {
        const Picture pic = Decode(Sample("harbour.mac"));
        QVERIFY(!pic.bits.empty());
        QColor background;
        QString diff = "not compared";
        PaintRecorder *recorder = nullptr;   // owned by the client widget
        QRegion paintedOnGrow;
        steps::Scenario s;
        StartUp(s);
        s.then("the erased background", [&] { background = Client()->grab().toImage().pixelColor(0, 0); });
        OpenFile(s, Sample("harbour.mac"));
        s.waitFor("the picture", [] { return fPicture == 1; });
        Activate(s);
        s.then("scroll right to 150", [] {
            // At a width of 400 the range ends at 576 - 400 = 176, so 150 is allowed. At 500 it
            // ends at 76, which leaves this position beyond it.
            for (int i = 0; i < 150; ++i)
                QTest::keyClick(Frame()->windowHandle(), Qt::Key_Right);
        });
        s.waitFor("position 150", [] { return ScrollPos(FID_HORZSCROLL) == 150; });
        s.then("grow the client to 500 x 350", [&] {
            recorder = new PaintRecorder(Client());
            // Only the frame is resized, so what it is larger than its client is added to reach
            // the wanted client size.
            QSize extra = Frame()->size() - Client()->size();
            Frame()->resize(QSize(500, 350) + extra);
        });
        s.waitFor("the client at 500 x 350", [] { return Client()->size() == QSize(500, 350); });
        s.waitFor("the grown view on the screen", [&] {
            // Columns 150 to 575 of the picture fill the first 426 columns of the client, and
            // background the remaining 74.
            diff = CompareView(ScreenPixels(Client()), pic, 150, 0, background);
            return diff.isEmpty();
        }, [&] { paintedOnGrow = recorder->painted; }, 3000);
        s.then("one line right", [] { QTest::keyClick(Frame()->windowHandle(), Qt::Key_Right); });
        // The key asks for 151, but the limit turns the step into 76 - 150 = -74, so a line right
        // moves the view to the left.
        s.waitFor("position 76", [] { return ScrollPos(FID_HORZSCROLL) == 76; });
        s.waitFor("the view at 76 on the screen", [&] {
            diff = CompareView(ScreenPixels(Client()), pic, 76, 0, background);
            return diff.isEmpty();
        }, [] {}, 3000);
        s.then("shrink the client to 300 x 200", [] {
            QSize extra = Frame()->size() - Client()->size();
            Frame()->resize(QSize(300, 200) + extra);
        });
        s.waitFor("the shrunk view on the screen", [&] {
            // At a width of 300 the range ends at 576 - 300 = 276, so 76 lies within it and must
            // not change.
            diff = CompareView(ScreenPixels(Client()), pic, 76, 0, background);
            return Client()->size() == QSize(300, 200) && diff.isEmpty();
        }, [] {}, 3000);
        PressF3(s);
        s.start();
        QCOMPARE(RunPelorin(), 0);
        QVERIFY2(s.finished(), qPrintable(s.failure() + ": " + diff));
        // All of it, not only the part the window gained.
        QCOMPARE(paintedOnGrow.intersected(QRect(0, 0, 500, 350)), QRegion(0, 0, 500, 350));
    }
};

// Supplies a main with a QApplication that runs the private slots as tests. The class is declared
// in a source file, so the generated meta-object code has to be included after it.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
