// Messages of the window manager as sequences: what creation, destruction,
// closing, sending, posting and nested loops deliver to which window, in
// which order, with which parameters; what WinGetMsg's filters let through;
// local bitmap ids; and stale or foreign handles answered with the failure
// value.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>

#include "layertest.h"
#include "pm/internal.h"

using namespace layertest;

extern const RESOURCE aresModule[] = {{0, 0, nullptr}};

namespace {

constexpr USHORT kMsgA = kUserMessage + 1;
constexpr USHORT kMsgB = kUserMessage + 2;
constexpr USHORT kMsgC = kUserMessage + 3;
constexpr USHORT kMsgD = kUserMessage + 4;

constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_VERTSCROLL | FCF_HORZSCROLL | FCF_SHELLPOSITION | FCF_TASKLIST;

HWND CreateFrame(HWND *client)
{
    ULONG flags = kFrameFlags;
    return WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kRecordingClass, "Messages", 0, 0, 1, client);
}

// What a failed creation leaves untouched in a handle it was given.
constexpr HWND kUntouched = 1234;
// Makes a window (or a frame and its client) for a row.
using Create = std::function<HWND(HWND *client)>;
// Makes a window with the given text: the window whose text is read.
using MakeWithText = std::function<HWND(const char *text)>;
// Makes a handle that is not a live window, next to the live window; what
// must be released afterwards goes into undo.
using Undo = std::vector<std::function<BOOL()>>;
using MakeBad = std::function<HWND(HWND live, Undo &undo)>;

// The windows of a standard frame, for rows written before they exist.
enum class Who { Frame, Client, Vert, Horz, Other, Thread };

using Expected = ExpectedMsg<Who>;
using Sequence = std::vector<Expected>;

Sequence operator+(Sequence a, const Sequence &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a row does to a standard frame (frame, client).
using FrameAction = std::function<void(HWND, HWND)>;

// A message posted for a filter row.
struct Posted {
    Who who;
    USHORT msg;
};
using PostedList = std::vector<Posted>;

// One step on local bitmap ids, and the answer it must get.
enum class IdCall { SetId, DeleteSetId, SelectPattern, DeleteBitmap };
struct IdStep {
    IdCall call;
    int bitmap;   // 0 or 1: which of the two bitmaps (SetId, DeleteBitmap)
    LONG lcid;    // SetId, DeleteSetId, SelectPattern
    bool answer;
};
using IdScript = std::vector<IdStep>;

}  // namespace

Q_DECLARE_METATYPE(Create)
Q_DECLARE_METATYPE(MakeWithText)
Q_DECLARE_METATYPE(MakeBad)
Q_DECLARE_METATYPE(FrameAction)
Q_DECLARE_METATYPE(Sequence)
Q_DECLARE_METATYPE(Who)
Q_DECLARE_METATYPE(Posted)
Q_DECLARE_METATYPE(PostedList)
Q_DECLARE_METATYPE(IdScript)

class Messages : public QObject {
    Q_OBJECT
    Session session;

    struct Windows {
        HWND frame = NULLHANDLE, client = NULLHANDLE, other = NULLHANDLE;
        HWND Of(Who who) const
        {
            switch (who) {
            case Who::Frame:
                return frame;
            case Who::Client:
                return client;
            case Who::Vert:
                return WinWindowFromID(frame, FID_VERTSCROLL);
            case Who::Horz:
                return WinWindowFromID(frame, FID_HORZSCROLL);
            case Who::Other:
                return other;
            case Who::Thread:
                return NULLHANDLE;
            }
            return NULLHANDLE;
        }
    };

private slots:
    void initTestCase() { QVERIFY(session.Start()); }
    void cleanupTestCase() { session.Stop(); }
    void init() { Record().Clear(); }
    void cleanup()
    {
        const QString left = EndTest(session);
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    // WM_CREATE reaches the client while the frame is being made: the frame
    // is its parent, both scroll bars exist, and nothing is shown yet.
    void creationAndDestruction()
    {
        HWND parentAtCreate = NULLHANDLE, vertAtCreate = NULLHANDLE, horzAtCreate = NULLHANDLE;
        BOOL frameVisibleAtCreate = TRUE;
        HWND parentAtDestroy = NULLHANDLE;
        BOOL aliveAtDestroy = FALSE;
        Record().handler = [&](HWND hwnd, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg == WM_CREATE) {
                parentAtCreate = WinQueryWindow(hwnd, QW_PARENT, FALSE);
                frameVisibleAtCreate = WinIsWindowVisible(parentAtCreate);
                vertAtCreate = WinWindowFromID(parentAtCreate, FID_VERTSCROLL);
                horzAtCreate = WinWindowFromID(parentAtCreate, FID_HORZSCROLL);
            } else if (msg == WM_DESTROY) {
                aliveAtDestroy = WinIsWindow(session.hab, hwnd);
                parentAtDestroy = WinQueryWindow(hwnd, QW_PARENT, FALSE);
            }
            return std::nullopt;
        };
        HWND client = NULLHANDLE;
        HWND frame = CreateFrame(&client);
        QVERIFY(frame && client && frame != client);
        QCOMPARE(Record().log.front(), (Msg{client, WM_CREATE, 0, 0}));
        QCOMPARE(Record().Only({WM_CREATE}).size(), 1u);
        QCOMPARE(parentAtCreate, frame);
        QVERIFY(!frameVisibleAtCreate);
        QVERIFY(vertAtCreate && horzAtCreate && vertAtCreate != horzAtCreate);
        QCOMPARE(WinWindowFromID(frame, FID_VERTSCROLL), vertAtCreate);
        QCOMPARE(WinWindowFromID(frame, FID_CLIENT), client);
        QCOMPARE(WinQueryWindow(frame, QW_PARENT, FALSE), HWND(HWND_DESKTOP));
        QVERIFY(WinIsWindowVisible(frame));

        // Sizing the frame reports the client's new size, which is what the
        // client's rectangle then says, origin at the lower left.
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 50, 60, 320, 240, SWP_MOVE | SWP_SIZE));
        RECTL rcl{};
        QTRY_VERIFY(Settled([&] {
            WinQueryWindowRect(client, &rcl);
            auto sizes = Record().Only({WM_SIZE}, client);
            return !sizes.empty() && sizes.back().mp2 == MPFROM2SHORT(rcl.xRight, rcl.yTop) && rcl.xRight > 0;
        }));
        QCOMPARE(rcl.xLeft, 0);
        QCOMPARE(rcl.yBottom, 0);
        QVERIFY(rcl.xRight < 320 && rcl.yTop < 240);   // the scroll bars and the title take their share

        Record().log.clear();
        QVERIFY(WinDestroyWindow(frame));
        QCOMPARE(Record().Only({WM_DESTROY}), (std::vector<Msg>{{client, WM_DESTROY, 0, 0}}));
        QVERIFY(aliveAtDestroy);
        QCOMPARE(parentAtDestroy, frame);
        QVERIFY(!WinIsWindow(session.hab, client));
        QVERIFY(!WinIsWindow(session.hab, frame));
        QVERIFY(!WinIsWindow(session.hab, vertAtCreate));
        QVERIFY(!WinDestroyWindow(frame));
        Record().log.clear();
        QCOMPARE(WinSendMsg(client, kMsgA, 1, 2), MRESULT(0));
        QVERIFY(Record().log.empty());
    }

    // What the frame delivers, to which of its windows, in which order: the
    // client is created last, once the bars exist; commands, scroll reports
    // and close requests pass through the frame to the client; a frame is
    // destroyed before its children, which go in the order they were made.
    void frameSequences_data()
    {
        QTest::addColumn<FrameAction>("action");
        QTest::addColumn<Sequence>("expected");
        // The spy watches from the frame's creation on: every row begins with it.
        const Sequence created{{Who::Client, WM_CREATE}};
        QTest::newRow("create") << FrameAction([](HWND, HWND) {}) << created;
        const MPARAM fromMenu = MPFROM2SHORT(CMDSRC_MENU, FALSE);
        QTest::newRow("command")
            << FrameAction([](HWND frame, HWND) { WinSendMsg(frame, WM_COMMAND, 7, MPFROM2SHORT(CMDSRC_MENU, FALSE)); })
            << created + Sequence{{Who::Frame, WM_COMMAND, 7, fromMenu}, {Who::Client, WM_COMMAND, 7, fromMenu}};
        const MPARAM report = MPFROM2SHORT(3, SB_PAGERIGHT);
        QTest::newRow("scroll report")
            << FrameAction([report](HWND frame, HWND) { WinSendMsg(frame, WM_HSCROLL, FID_HORZSCROLL, report); })
            << created + Sequence{{Who::Frame, WM_HSCROLL, FID_HORZSCROLL, report}, {Who::Client, WM_HSCROLL, FID_HORZSCROLL, report}};
        QTest::newRow("close from the title bar")
            << FrameAction([](HWND frame, HWND) {
                   pm::WidgetFromHwnd(frame)->close();
                   pm::DispatchPendingMessages();
               })
            << created + Sequence{{Who::Client, WM_CLOSE}};
        QTest::newRow("disable") << FrameAction([](HWND frame, HWND) { WinEnableWindow(frame, FALSE); })
                                 << created + Sequence{{Who::Frame, WM_ENABLE, FALSE, 0}};
        QTest::newRow("destroy")
            << FrameAction([](HWND frame, HWND) { WinDestroyWindow(frame); })
            << created + Sequence{{Who::Frame, WM_DESTROY}, {Who::Vert, WM_DESTROY}, {Who::Horz, WM_DESTROY}, {Who::Client, WM_DESTROY}};
    }

    void frameSequences()
    {
        QFETCH(FrameAction, action);
        QFETCH(Sequence, expected);
        MessageSpy spy;
        Windows w;
        w.frame = CreateFrame(&w.client);
        QVERIFY(w.frame && w.client);
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(w.frame)));
        pm::DispatchPendingMessages();
        const std::vector<Msg> resolved = Resolve(expected, [&w](Who who) { return w.Of(who); });   // before the windows go
        action(w.frame, w.client);
        // Paints and sizes come when the toolkit lays the window out.
        QCOMPARE(spy.Without({WM_PAINT, WM_SIZE}), resolved);
        WinDestroyWindow(w.frame);
    }

    // WinGetMsg takes the first message that passes both filters, the window
    // and the range of ids, and leaves the others queued in their order;
    // WM_QUIT passes every filter.
    void getMsgFilters_data()
    {
        QTest::addColumn<PostedList>("posted");
        QTest::addColumn<Who>("window");   // Who::Thread: no window filter
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<Posted>("taken");
        const PostedList mixed = {{Who::Client, kMsgA}, {Who::Other, kMsgB}, {Who::Client, kMsgC}, {Who::Other, kMsgD}};
        QTest::newRow("no filter") << mixed << Who::Thread << 0 << 0 << Posted{Who::Client, kMsgA};
        QTest::newRow("window") << mixed << Who::Other << 0 << 0 << Posted{Who::Other, kMsgB};
        QTest::newRow("range") << mixed << Who::Thread << int(kMsgC) << int(kMsgD) << Posted{Who::Client, kMsgC};
        QTest::newRow("range of one id") << mixed << Who::Thread << int(kMsgD) << int(kMsgD)
                                         << Posted{Who::Other, kMsgD};
        QTest::newRow("window and range") << mixed << Who::Other << int(kMsgC) << int(kMsgD)
                                          << Posted{Who::Other, kMsgD};
        QTest::newRow("WM_QUIT passes the filters")
            << PostedList{{Who::Client, kMsgA}, {Who::Thread, WM_QUIT}, {Who::Other, kMsgB}} << Who::Other
            << int(kMsgC) << int(kMsgD) << Posted{Who::Thread, WM_QUIT};
    }

    void getMsgFilters()
    {
        QFETCH(PostedList, posted);
        QFETCH(Who, window);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(Posted, taken);
        Windows w;
        w.client = CreateTopLevel(0, 0, 40, 40, 0);
        w.other = CreateTopLevel(50, 0, 40, 40, 0);
        QVERIFY(w.client && w.other);
        for (const Posted &p : posted)
            QVERIFY(WinPostMsg(w.Of(p.who), p.msg, 0, 0));
        QMSG qmsg{};
        const BOOL more = WinGetMsg(session.hab, &qmsg, w.Of(window), USHORT(first), USHORT(last));
        QCOMPARE(more, taken.msg == WM_QUIT ? FALSE : TRUE);
        QCOMPARE(qmsg.hwnd, w.Of(taken.who));
        QCOMPARE(qmsg.msg, taken.msg);
        // The rest, unfiltered, in the order posted.
        for (const Posted &p : posted) {
            if (p.who == taken.who && p.msg == taken.msg)
                continue;
            WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0);
            QCOMPARE(qmsg.hwnd, w.Of(p.who));
            QCOMPARE(qmsg.msg, p.msg);
        }
        QVERIFY(WinDestroyWindow(w.client));
        QVERIFY(WinDestroyWindow(w.other));
    }

    // Local ids name bitmaps in one presentation space: 1 to 254, each once
    // at a time; a removed id can be given again, removing it leaves the
    // bitmap, and deleting a bitmap frees every id that named it.
    void bitmapIds_data()
    {
        QTest::addColumn<IdScript>("script");
        using enum IdCall;
        QTest::newRow("the range is 1 to 254")
            << IdScript{{SetId, 0, 0, false}, {SetId, 0, 1, true}, {SetId, 0, 254, true}, {SetId, 0, 255, false},
                        {SetId, 0, -1, false}};
        QTest::newRow("an id in use is refused")
            << IdScript{{SetId, 0, 5, true}, {SetId, 1, 5, false}, {SetId, 0, 5, false}, {SetId, 1, 6, true}};
        QTest::newRow("a removed id can be given again")
            << IdScript{{SetId, 0, 5, true}, {DeleteSetId, 0, 5, true}, {DeleteSetId, 0, 5, false},
                        {SetId, 1, 5, true}, {SelectPattern, 0, 5, true}};
        QTest::newRow("removing an id leaves the bitmap")
            << IdScript{{SetId, 0, 5, true}, {DeleteSetId, 0, 5, true}, {SetId, 0, 6, true},
                        {SelectPattern, 0, 6, true}, {DeleteBitmap, 0, 0, true}};
        QTest::newRow("deleting the bitmap frees its ids")
            << IdScript{{SetId, 0, 5, true}, {SetId, 0, 6, true}, {DeleteBitmap, 0, 0, true},
                        {SelectPattern, 0, 5, false}, {DeleteSetId, 0, 6, false}, {SetId, 1, 5, true},
                        {DeleteBitmap, 0, 0, false}};
        QTest::newRow("an id never given names nothing")
            << IdScript{{DeleteSetId, 0, 7, false}, {SelectPattern, 0, 7, false}, {SelectPattern, 0, LCID_DEFAULT, true}};
    }

    void bitmapIds()
    {
        QFETCH(IdScript, script);
        HWND hwnd = CreateTopLevel(0, 0, 40, 40, 0);
        QVERIFY(hwnd);
        const HBITMAP bitmaps[2] = {MakeBitmap(hwnd, 8, 8, std::vector<BYTE>(32, 0x55)),
                                    MakeBitmap(hwnd, 8, 8, std::vector<BYTE>(32, 0xAA))};
        QVERIFY(bitmaps[0] && bitmaps[1]);
        HPS hps = WinGetPS(hwnd);
        QVERIFY(hps);
        for (size_t i = 0; i < script.size(); ++i) {
            const IdStep &step = script[i];
            BOOL answer = FALSE;
            switch (step.call) {
            case IdCall::SetId:
                answer = GpiSetBitmapId(hps, bitmaps[step.bitmap], step.lcid);
                break;
            case IdCall::DeleteSetId:
                answer = GpiDeleteSetId(hps, step.lcid);
                break;
            case IdCall::SelectPattern:
                answer = GpiSetPatternSet(hps, step.lcid);
                break;
            case IdCall::DeleteBitmap:
                answer = GpiDeleteBitmap(bitmaps[step.bitmap]);
                break;
            }
            QVERIFY2(bool(answer) == step.answer, qPrintable(QString("step %1").arg(i + 1)));
        }
        QVERIFY(WinReleasePS(hps));
        GpiDeleteBitmap(bitmaps[0]);
        GpiDeleteBitmap(bitmaps[1]);
        QVERIFY(WinDestroyWindow(hwnd));
    }

    // A non-zero answer to WM_CREATE refuses the window.
    void creationRefused()
    {
        Record().handler = [](HWND, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg == WM_CREATE)
                return 1;
            return std::nullopt;
        };
        HWND client = 1234;
        QCOMPARE(CreateFrame(&client), HWND(NULLHANDLE));
        QCOMPARE(client, HWND(NULLHANDLE));
        QCOMPARE(CreateTopLevel(0, 0, 50, 50), HWND(NULLHANDLE));
        QTRY_VERIFY(VisibleTopLevels().isEmpty());
    }

    // A window that destroys itself, or its frame, while it handles WM_CREATE
    // is not made; creation answers no handle and touches nothing destroyed.
    void destroyedDuringCreate_data()
    {
        QTest::addColumn<Create>("create");
        QTest::addColumn<bool>("destroysParent");
        QTest::addColumn<HWND>("clientAfter");   // what the creation left in its client handle
        const Create topLevel = [](HWND *) { return CreateTopLevel(0, 0, 50, 50); };
        QTest::newRow("top-level window destroys itself") << topLevel << false << HWND(kUntouched);
        QTest::newRow("client destroys itself") << Create(CreateFrame) << false << HWND(NULLHANDLE);
        QTest::newRow("client destroys its frame") << Create(CreateFrame) << true << HWND(NULLHANDLE);
    }

    void destroyedDuringCreate()
    {
        QFETCH(Create, create);
        QFETCH(bool, destroysParent);
        QFETCH(HWND, clientAfter);
        Record().handler = [destroysParent](HWND hwnd, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg == WM_CREATE) {
                WinDestroyWindow(destroysParent ? WinQueryWindow(hwnd, QW_PARENT, FALSE) : hwnd);
                return 0;
            }
            return std::nullopt;
        };
        HWND client = kUntouched;
        QCOMPARE(create(&client), HWND(NULLHANDLE));
        QCOMPARE(client, clientAfter);
        QCOMPARE(Record().Only({WM_CREATE}).size(), 1u);
        QVERIFY(!WinIsWindow(session.hab, Record().log.front().hwnd));
        QTRY_VERIFY(VisibleTopLevels().isEmpty());
    }

    // A window whose widget cannot be made leaves nothing behind: no live
    // handle, no child in its parent.
    void widgetNotMade_data()
    {
        QTest::addColumn<bool>("childOfWindow");   // else a top-level window
        QTest::newRow("top-level window") << false;
        QTest::newRow("child window") << true;
    }

    void widgetNotMade()
    {
        QFETCH(bool, childOfWindow);
        constexpr USHORT kId = 77;
        HWND parent = childOfWindow ? CreateTopLevel(0, 0, 50, 50) : HWND(HWND_DESKTOP);
        QVERIFY(parent);
        HWND reserved = NULLHANDLE;
        const HWND made = pm::CreateWindowOf({pm::WindowKind::Client, parent, parent, kId, RecordingProc, 0, 0},
                                             [&](pm::Window &w, QWidget *) -> QWidget * {
                                                 reserved = w.handle;
                                                 return nullptr;
                                             });
        QCOMPARE(made, HWND(NULLHANDLE));
        QVERIFY(reserved);
        QVERIFY(!WinIsWindow(session.hab, reserved));
        QCOMPARE(WinQueryWindow(reserved, QW_PARENT, FALSE), HWND(NULLHANDLE));
        if (childOfWindow)
            QCOMPARE(WinWindowFromID(parent, kId), HWND(NULLHANDLE));
        if (childOfWindow)
            QVERIFY(WinDestroyWindow(parent));
    }

    // Run-time window text is UTF-8 both ways, for windows and controls
    // alike; a buffer too small for the last character gets none of its bytes.
    void windowTextIsUtf8_data()
    {
        QTest::addColumn<MakeWithText>("make");
        QTest::addColumn<int>("cchBuffer");
        QTest::addColumn<QByteArray>("expected");
        const MakeWithText topLevel = [](const char *text) {
            return WinCreateWindow(HWND_DESKTOP, kRecordingClass, text, 0, 0, 0, 150, 50, NULLHANDLE, NULLHANDLE,
                                   1, nullptr, nullptr);
        };
        auto control = [](PCSZ cls, ULONG style) -> MakeWithText {
            return [cls, style](const char *text) {
                HWND top = CreateTopLevel(0, 0, 150, 50, 0);
                return WinCreateWindow(top, cls, text, style | WS_VISIBLE, 0, 0, 150, 20, top, NULLHANDLE, 2,
                                       nullptr, nullptr);
            };
        };
        const QByteArray all("Gr\xc3\xbc\xc3\x9f" "e \xe2\x84\xa2");
        QTest::newRow("room for all") << topLevel << 32 << all;
        QTest::newRow("trade mark cut") << topLevel << 10 << QByteArray("Gr\xc3\xbc\xc3\x9f" "e ");
        QTest::newRow("u umlaut cut") << topLevel << 4 << QByteArray("Gr");
        QTest::newRow("static text") << control(WC_STATIC, SS_TEXT) << 32 << all;
        QTest::newRow("push button") << control(WC_BUTTON, BS_PUSHBUTTON) << 32 << all;
    }

    void windowTextIsUtf8()
    {
        QFETCH(MakeWithText, make);
        QFETCH(int, cchBuffer);
        QFETCH(QByteArray, expected);
        HWND hwnd = make("Gr\xc3\xbc\xc3\x9f" "e \xe2\x84\xa2");
        QVERIFY(hwnd);
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        QCOMPARE(WinQueryWindowText(hwnd, SHORT(cchBuffer), buffer), SHORT(expected.size()));
        QCOMPARE(QByteArray(buffer), expected);
        // Set again, the text reads back whole, a mnemonic mark included.
        const QByteArray changed("~Neu \xe2\x84\xa2");
        QVERIFY(WinSetWindowText(hwnd, changed.constData()));
        QCOMPARE(WinQueryWindowText(hwnd, SHORT(sizeof buffer), buffer), SHORT(changed.size()));
        QCOMPARE(QByteArray(buffer), changed);
        QVERIFY(WinSetWindowText(hwnd, nullptr));
        QCOMPARE(WinQueryWindowText(hwnd, SHORT(sizeof buffer), buffer), SHORT(0));
        // The test's windows go in cleanup.
    }

    // A frame's text is its title, as the window system shows it.
    void frameTextIsTitle()
    {
        HWND client = NULLHANDLE;
        HWND frame = CreateFrame(&client);
        QVERIFY(frame);
        QVERIFY(WinSetWindowText(frame, "Gr\xc3\xbc\xc3\x9f" "e"));
        QCOMPARE(pm::WidgetFromHwnd(frame)->windowTitle(), QString::fromUtf8("Gr\u00fc\u00dfe"));
        QVERIFY(WinDestroyWindow(frame));
    }

    // Close from the frame reaches the client as WM_CLOSE; its default
    // processing posts WM_QUIT, which ends the loop. The frame stays.
    void closeLeadsToQuit()
    {
        HWND client = NULLHANDLE;
        HWND frame = CreateFrame(&client);
        QVERIFY(frame);
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(frame)));
        Record().log.clear();
        QTimer::singleShot(0, [frame] { pm::WidgetFromHwnd(frame)->close(); });
        const std::optional<QMSG> quit = RunLoop(session.hab);
        QVERIFY2(quit, "the loop did not end");
        QCOMPARE(quit->msg, USHORT(WM_QUIT));
        QCOMPARE(Record().Only({WM_CLOSE, WM_QUIT}), (std::vector<Msg>{{client, WM_CLOSE, 0, 0}}));
        QVERIFY(WinIsWindowVisible(frame));
        QVERIFY(WinDestroyWindow(frame));
    }

    // A sent message runs the procedure before the call returns, with its
    // answer; posted ones wait in the queue, first in first out, until
    // retrieved and dispatched.
    void sendVersusPost()
    {
        HWND hwnd = CreateTopLevel(0, 0, 60, 40, 0);
        QVERIFY(hwnd);
        Record().log.clear();
        Record().handler = [](HWND, USHORT msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
            if (msg == kMsgA)
                return mp1 + mp2;
            return std::nullopt;
        };
        QCOMPARE(WinSendMsg(hwnd, kMsgA, 40, 2), MRESULT(42));
        QCOMPARE(Record().log, (std::vector<Msg>{{hwnd, kMsgA, 40, 2}}));

        Record().log.clear();
        QVERIFY(WinPostMsg(hwnd, kMsgB, MPFROM2SHORT(-1, 7), 0xFFFFFFFF));
        QVERIFY(WinPostMsg(hwnd, kMsgC, 3, 4));
        QVERIFY(Record().log.empty());
        QMSG qmsg{};
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.hwnd, hwnd);
        QCOMPARE(qmsg.msg, kMsgB);
        QCOMPARE(SHORT(SHORT1FROMMP(qmsg.mp1)), SHORT(-1));
        QCOMPARE(SHORT2FROMMP(qmsg.mp1), USHORT(7));
        QCOMPARE(qmsg.mp2, MPARAM(0xFFFFFFFF));
        QVERIFY(Record().log.empty());
        WinDispatchMsg(session.hab, &qmsg);
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        WinDispatchMsg(session.hab, &qmsg);
        QCOMPARE(Record().log, (std::vector<Msg>{{hwnd, kMsgB, MPFROM2SHORT(-1, 7), 0xFFFFFFFF}, {hwnd, kMsgC, 3, 4}}));

        // A message posted while the loop waits inside Qt is seen at once.
        Record().log.clear();
        QTimer::singleShot(20, [hwnd] { WinPostMsg(hwnd, kMsgD, 5, 6); });
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.msg, kMsgD);
        QVERIFY(WinDestroyWindow(hwnd));
    }

    // A window may destroy itself from its own procedure, also inside a
    // paint; a message still queued for it goes nowhere.
    void destroyedWhileBusy()
    {
        HWND hwnd = CreateTopLevel(0, 0, 60, 40);
        QVERIFY(hwnd);
        QVERIFY(WaitPainted(hwnd));
        Record().log.clear();
        Record().handler = [](HWND w, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg == kMsgA || msg == WM_PAINT) {
                WinDestroyWindow(w);
                return 0;
            }
            return std::nullopt;
        };
        QVERIFY(WinPostMsg(hwnd, kMsgA, 0, 0));
        QVERIFY(WinPostMsg(hwnd, kMsgB, 0, 0));
        QMSG qmsg{};
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        WinDispatchMsg(session.hab, &qmsg);
        QVERIFY(!WinIsWindow(session.hab, hwnd));
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.msg, kMsgB);
        QCOMPARE(WinDispatchMsg(session.hab, &qmsg), MRESULT(0));
        QCOMPARE(Record().Ids(hwnd), (std::vector<USHORT>{kMsgA, WM_DESTROY}));

        // Now from inside a paint.
        HWND painted = CreateTopLevel(0, 0, 60, 40);
        QVERIFY(painted);
        QTRY_VERIFY(Settled([&] { return !WinIsWindow(session.hab, painted); }));
        QVERIFY(Record().Got(painted, WM_PAINT));
        QVERIFY(Record().Got(painted, WM_DESTROY));
        QTRY_VERIFY(VisibleTopLevels().isEmpty());
    }

    // Loops nested in message handlers dispatch every message of the thread
    // in the order posted; a WM_QUIT ends the inner loop and stays queued
    // for the outer one.
    void nestedLoopsKeepOrder()
    {
        HWND hwnd = CreateTopLevel(0, 0, 60, 40, 0);
        QVERIFY(hwnd);
        Record().log.clear();
        std::vector<bool> innerEndedByQuit;
        Record().handler = [&](HWND w, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            auto seen = [w](USHORT id) { return [w, id] { return Record().Got(w, id); }; };
            if (msg == kMsgA) {
                WinPostMsg(w, kMsgC, 0, 0);
                innerEndedByQuit.push_back(!pm::RunMessagesUntil(seen(kMsgD)));
                return 0;
            }
            if (msg == kMsgB) {
                WinPostMsg(w, kMsgD, 0, 0);
                innerEndedByQuit.push_back(!pm::RunMessagesUntil(seen(kMsgC)));
                WinPostMsg(w, WM_QUIT, 0, 0);
                return 0;
            }
            return std::nullopt;
        };
        WinPostMsg(hwnd, kMsgA, 0, 0);
        WinPostMsg(hwnd, kMsgB, 0, 0);
        const std::optional<QMSG> quit = RunLoop(session.hab);
        QVERIFY2(quit, "the loop did not end");
        QCOMPARE(Record().Ids(hwnd), (std::vector<USHORT>{kMsgA, kMsgB, kMsgC, kMsgD}));
        QCOMPARE(innerEndedByQuit, (std::vector<bool>{false, false}));

        // Now a quit inside an inner loop that waits for something that never comes.
        Record().log.clear();
        Record().handler = [&](HWND w, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg == kMsgA) {
                WinPostMsg(w, WM_QUIT, 0, 0);
                WinPostMsg(w, kMsgB, 0, 0);
                innerEndedByQuit.push_back(!pm::RunMessagesUntil([] { return false; }));
            }
            return std::nullopt;
        };
        innerEndedByQuit.clear();
        WinPostMsg(hwnd, kMsgA, 0, 0);
        QMSG qmsg{};
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        WinDispatchMsg(session.hab, &qmsg);
        QCOMPARE(innerEndedByQuit, (std::vector<bool>{true}));
        QVERIFY(!WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));   // the quit, still first
        QCOMPARE(qmsg.msg, USHORT(WM_QUIT));
        QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QCOMPARE(qmsg.msg, kMsgB);
        QVERIFY(WinDestroyWindow(hwnd));
    }

    // Waiting for a message sleeps in Qt's event dispatcher instead of
    // polling: while nothing happens for a while, the thread wakes only a
    // few times, in the program's loop and in a modal one alike.
    void waitingDoesNotPoll_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::newRow("WinGetMsg") << false;
        QTest::newRow("modal loop") << true;
    }

    void waitingDoesNotPoll()
    {
        QFETCH(bool, modal);
        // A polling loop wakes thousands of times in this time; a sleeping one
        // a few times, for the timer and whatever the platform does meanwhile.
        constexpr int kIdleMs = 300;
        constexpr int kMostWakeUps = 50;
        HWND hwnd = CreateTopLevel(0, 0, 40, 40, 0);
        QVERIFY(hwnd);
        int wakeUps = 0;
        const QMetaObject::Connection counter = QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
        QTimer::singleShot(kIdleMs, [hwnd] { WinPostMsg(hwnd, kMsgA, 0, 0); });
        QMSG qmsg{};
        if (modal)
            QVERIFY(pm::RunMessagesUntil([hwnd] { return Record().Got(hwnd, kMsgA); }));
        else
            QVERIFY(WinGetMsg(session.hab, &qmsg, NULLHANDLE, 0, 0));
        QObject::disconnect(counter);
        if (!modal)
            QCOMPARE(qmsg.msg, kMsgA);
        QVERIFY2(wakeUps <= kMostWakeUps, qPrintable(QString("%1 wake-ups").arg(wakeUps)));
        QVERIFY(WinDestroyWindow(hwnd));
    }

    // Every call taking a window answers its failure value for a handle that
    // is not a live window, and calls no procedure.
    void staleAndForeignWindows_data()
    {
        QTest::addColumn<MakeBad>("make");
        QTest::newRow("destroyed window") << MakeBad([](HWND, Undo &) {
            HWND gone = CreateTopLevel(0, 0, 40, 40, 0);
            WinDestroyWindow(gone);
            // A new window may take the freed slot; the old handle stays dead.
            CreateTopLevel(0, 0, 40, 40, 0);
            return gone;
        });
        QTest::newRow("bitmap handle") << MakeBad([](HWND live, Undo &undo) {
            HBITMAP hbm = MakeBitmap(live, 8, 8, std::vector<BYTE>(32, 0x55));
            undo.push_back([hbm] { return GpiDeleteBitmap(hbm); });
            return HWND(hbm);
        });
        QTest::newRow("presentation space handle") << MakeBad([](HWND live, Undo &undo) {
            HPS hps = WinGetPS(live);
            undo.push_back([hps] { return WinReleasePS(hps); });
            return HWND(hps);
        });
        QTest::newRow("made-up number") << MakeBad([](HWND, Undo &) { return HWND(0x10ABCDEF); });
    }

    void staleAndForeignWindows()
    {
        QFETCH(MakeBad, make);
        HWND live = CreateTopLevel(0, 0, 40, 40, 0);
        QVERIFY(live);
        Undo undo;
        const HWND bad = make(live, undo);
        QVERIFY(bad);
        Record().log.clear();
        RECTL rcl{1, 2, 3, 4};
        char text[8] = "x";
        QVERIFY(!WinIsWindow(session.hab, bad));
        QCOMPARE(WinSendMsg(bad, kMsgA, 1, 2), MRESULT(0));
        QVERIFY(!WinPostMsg(bad, kMsgA, 1, 2));
        QVERIFY(!WinQueryWindowRect(bad, &rcl));
        QCOMPARE(WinQueryWindow(bad, QW_PARENT, FALSE), HWND(NULLHANDLE));
        QCOMPARE(WinWindowFromID(bad, FID_CLIENT), HWND(NULLHANDLE));
        QVERIFY(!WinEnableWindow(bad, FALSE));
        QVERIFY(!WinIsWindowEnabled(bad));
        QVERIFY(!WinShowWindow(bad, TRUE));
        QVERIFY(!WinIsWindowVisible(bad));
        QVERIFY(!WinSetWindowPos(bad, NULLHANDLE, 0, 0, 10, 10, SWP_SIZE));
        QCOMPARE(WinQueryWindowText(bad, sizeof text, text), SHORT(0));
        QVERIFY(!WinSetWindowText(bad, "x"));
        QVERIFY(!WinInvalidateRect(bad, nullptr, FALSE));
        QVERIFY(!WinUpdateWindow(bad));
        QCOMPARE(WinBeginPaint(bad, NULLHANDLE, nullptr), HPS(NULLHANDLE));
        QCOMPARE(WinGetPS(bad), HPS(NULLHANDLE));
        QVERIFY(!WinDismissDlg(bad, 1));
        QCOMPARE(WinDefDlgProc(bad, WM_COMMAND, DID_OK, 0), MRESULT(0));
        QCOMPARE(WinSendMsg(bad, SBM_SETSCROLLBAR, 0, MPFROM2SHORT(0, 10)), MRESULT(0));
        QVERIFY(!WinDestroyWindow(bad));
        QVERIFY(Record().log.empty());
        QVERIFY(WinIsWindow(session.hab, live));   // the live window is untouched
        for (const auto &step : undo)
            QVERIFY(step());
        // The windows go in cleanup.
    }

    // Presentation spaces and bitmaps: a released or deleted handle, or a
    // handle of another kind, is refused.
    void staleAndForeignGraphics()
    {
        HWND hwnd = CreateTopLevel(0, 0, 40, 40, 0);
        QVERIFY(hwnd);
        HPS released = WinGetPS(hwnd);
        QVERIFY(released);
        QVERIFY(WinReleasePS(released));
        HBITMAP deleted = MakeBitmap(hwnd, 8, 8, std::vector<BYTE>(32, 0));
        QVERIFY(deleted);
        QVERIFY(GpiDeleteBitmap(deleted));
        HPS live = WinGetPS(hwnd);
        QVERIFY(live);
        POINTL ptl{4, 4};
        RECTL src{0, 0, 8, 8};

        for (HPS bad : {released, HPS(hwnd), HPS(deleted), HPS(0x10ABCDEF)}) {
            QVERIFY(!WinReleasePS(bad));
            QVERIFY(!WinEndPaint(bad));
            QVERIFY(!GpiErase(bad));
            QVERIFY(!GpiMove(bad, &ptl));
            QCOMPARE(GpiBox(bad, DRO_OUTLINEFILL, &ptl, 0, 0), GPI_ERROR);
            QVERIFY(!GpiSetPatternSet(bad, LCID_DEFAULT));
            QVERIFY(!GpiDeleteSetId(bad, 1));
            QVERIFY(!WinDrawBitmap(bad, deleted, &src, &ptl, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL));
        }
        for (HBITMAP bad : {deleted, HBITMAP(hwnd), HBITMAP(live), HBITMAP(0x30ABCDEF)}) {
            QVERIFY(!GpiDeleteBitmap(bad));
            QVERIFY(!GpiSetBitmapId(live, bad, 1));
            QVERIFY(!WinDrawBitmap(live, bad, &src, &ptl, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL));
        }
        QVERIFY(!WinReleasePS(released));   // not twice
        QVERIFY(WinReleasePS(live));
        QVERIFY(WinDestroyWindow(hwnd));
    }
};

QTEST_MAIN(Messages)
#include "tst_messages.moc"
