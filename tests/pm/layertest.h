// Shared by the layer's tests: a window class whose procedure records every
// message it gets, the session (anchor block and queue) of a test program,
// running the message loop with a time limit, and reading the real pixels of
// a window with PM's y axis.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "pm/pm.h"
#include "pm/pmmodal.h"
#include "pm/pmqt.h"
#include "pm/pmspy.h"

class QWidget;

namespace layertest {

// First message id free for the tests' own messages.
constexpr USHORT kUserMessage = 0x1000;

struct Msg {
    HWND hwnd;
    USHORT msg;
    MPARAM mp1;
    MPARAM mp2;
    bool operator==(const Msg &) const = default;
};
char *toString(const Msg &m);   // for QCOMPARE

// A message a test expects, its window named by a role of the test's own
// (Frame, Client, ...) so that rows can be written before the windows exist.
template <class Role>
struct ExpectedMsg {
    Role who;
    USHORT msg;
    MPARAM mp1 = 0;
    MPARAM mp2 = 0;
};

// The expected messages with each role's window, given by windowOf(role).
template <class Role, class WindowOf>
std::vector<Msg> Resolve(const std::vector<ExpectedMsg<Role>> &expected, WindowOf windowOf)
{
    std::vector<Msg> out;
    for (const ExpectedMsg<Role> &e : expected)
        out.push_back({windowOf(e.who), e.msg, e.mp1, e.mp2});
    return out;
}

// The recording window class. Its procedure logs each message, then asks the
// test's handler (if any) for an answer, else defers to WinDefWindowProc.
constexpr const char *kRecordingClass = "LayerTestRecorder";
using Handler = std::function<std::optional<MRESULT>(HWND, USHORT, MPARAM, MPARAM)>;

struct Recorder {
    std::vector<Msg> log;
    Handler handler;

    void Clear()
    {
        log.clear();
        handler = nullptr;
    }
    // The logged messages of the given ids, in order (all windows when hwnd is 0).
    std::vector<Msg> Only(std::initializer_list<USHORT> ids, HWND hwnd = NULLHANDLE) const;
    // The ids of the messages that window got, in order.
    std::vector<USHORT> Ids(HWND hwnd) const;
    bool Got(HWND hwnd, USHORT msg) const;
};
Recorder &Record();
MRESULT RecordingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// A recording dialog procedure: logs, then asks the handler, else WinDefDlgProc.
MRESULT RecordingDlgProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Every message that reaches a window procedure while the spy lives, in
// order, whatever the window: the layer's own frames, scroll bars and menus
// as well as the tests' windows.
class MessageSpy {
public:
    MessageSpy();
    ~MessageSpy();
    MessageSpy(const MessageSpy &) = delete;
    MessageSpy &operator=(const MessageSpy &) = delete;

    std::vector<Msg> log;
    // The log without the messages of these ids (paints and sizes that the
    // toolkit schedules at its own pace, say).
    std::vector<Msg> Without(std::initializer_list<USHORT> ids) const;

private:
    pm::MessageSpy previous_;
};

// The anchor block and queue of the test program, with the recording class registered.
struct Session {
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    bool Start();
    void Stop();
};

// Throws away whatever is queued (a stray WM_QUIT included), without waiting.
void DrainQueue(HAB hab);

// Runs WinGetMsg/WinDispatchMsg until WM_QUIT; the quit message, or nothing
// when the loop had to be ended after timeoutMs.
std::optional<QMSG> RunLoop(HAB hab, int timeoutMs = 5000);

// Dispatches what is queued and processes Qt's pending events, then says
// whether cond holds: for QTRY_VERIFY(Settled([&] { ... })).
bool Settled(const std::function<bool()> &cond);

// A top-level window of the recording class, pels, y upward from the screen's lower left.
HWND CreateTopLevel(LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE);

// Waits until the window's top level is shown and painted.
bool WaitPainted(HWND hwnd);

// The pixels of the window as they are on the screen (QScreen::grabWindow,
// not a fresh rendering), in an image whose row 0 is the top.
QImage GrabPixels(HWND hwnd);
// The window rendered afresh through its paint (QWidget::grab), one pixel
// per pel. On a scaled screen each pel covers ratio x ratio device pixels,
// which must all be alike (never smoothed); a pel whose pixels differ comes
// out as kBlurredPel. (Qt's offscreen platform cannot grab the screen of a
// scaled window, so this is how scaling is checked.)
QImage RenderedPels(HWND hwnd);
constexpr QRgb kBlurredPel = 0xFFFE01FD;
// The pel at PM coordinates (x, y upward from the lower left) of a grabbed image.
inline QRgb PelAt(const QImage &image, int x, int y) { return image.pixel(x, image.height() - 1 - y) & 0xFFFFFF; }

// A one-bit bitmap for hwnd's device from bottom-up scan lines of rowBytes each.
HBITMAP MakeBitmap(HWND hwnd, int cx, int cy, const std::vector<BYTE> &bits);

// The visible top-level widgets, for checking that a test left none behind.
QString VisibleTopLevels();
// The same, after which the layer's top-level windows still there are
// destroyed, so that one failing test does not fail the ones after it.
QString LeftOpen();
// Ends one test: forgets the recorded messages, throws away what is queued,
// and answers what LeftOpen answers.
QString EndTest(const Session &session);

}  // namespace layertest
