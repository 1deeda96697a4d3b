/*
 * Drives the PM layer from a test and reads back what its windows did, as logged messages and as
 * pixels. The recording window and dialog procedures feed one process-wide log and consult one
 * optional handler, and the paint wait searches that same log. A session must start before windows
 * are created, since that registers their class, and each test ends by dropping the handler and
 * emptying the queue.
 */
#include "layertest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace layertest {

namespace {

// Thread messages the helpers post to themselves.
constexpr USHORT kDrainMark = 0x7F01;
// Carried in mp1 of the quit that RunLoop's timer posts, so a test must not quit with this value
// itself.
constexpr MPARAM kTimeoutMark = 0x7F0E7F0E;

}  // namespace

char *toString(const Msg &m)
{
    return qstrdup(QStringLiteral("{hwnd %1, msg 0x%2, mp1 0x%3, mp2 0x%4}")
                       .arg(m.hwnd, 0, 16)
                       .arg(m.msg, 0, 16)
                       .arg(m.mp1, 0, 16)
                       .arg(m.mp2, 0, 16)
                       .toLatin1()
                       .constData());
}

std::vector<Msg> Recorder::Only(std::initializer_list<USHORT> ids, HWND hwnd) const
{
    std::vector<Msg> out;
    for (const Msg &m : log)
        if ((!hwnd || m.hwnd == hwnd) && std::find(ids.begin(), ids.end(), m.msg) != ids.end())
            out.push_back(m);
    return out;
}

std::vector<USHORT> Recorder::Ids(HWND hwnd) const
{
    std::vector<USHORT> out;
    for (const Msg &m : log)
        if (m.hwnd == hwnd)
            out.push_back(m.msg);
    return out;
}

bool Recorder::Got(HWND hwnd, USHORT msg) const
{
    for (const Msg &m : log)
        if (m.hwnd == hwnd && m.msg == msg)
            return true;
    return false;
}

Recorder &Record()
{
    static Recorder recorder;
    return recorder;
}

MRESULT RecordingProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    // Logged before the handler runs, so a message it answers is still on record, ahead of those
    // it sends in turn.
    Record().log.push_back({hwnd, msg, mp1, mp2});
    if (Record().handler)
        if (std::optional<MRESULT> answer = Record().handler(hwnd, msg, mp1, mp2))
            return *answer;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT RecordingDlgProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    Record().log.push_back({hwnd, msg, mp1, mp2});
    if (Record().handler)
        if (std::optional<MRESULT> answer = Record().handler(hwnd, msg, mp1, mp2))
            return *answer;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The spy captures this, so the object must stay where it is. log is declared before previous_ and
// therefore exists by the time the first message can arrive.
MessageSpy::MessageSpy()
    : previous_(pm::SetMessageSpy([this](HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
          log.push_back({hwnd, msg, mp1, mp2});
      }))
{
}

// Puts back what the constructor replaced, so nested spies must end in reverse order of creation.
MessageSpy::~MessageSpy() { pm::SetMessageSpy(std::move(previous_)); }

std::vector<Msg> MessageSpy::Without(std::initializer_list<USHORT> ids) const
{
    std::vector<Msg> out;
    for (const Msg &m : log)
        if (std::find(ids.begin(), ids.end(), m.msg) == ids.end())
            out.push_back(m);
    return out;
}

bool Session::Start()
{
    hab = WinInitialize(0);
    // Each step needs the one before: without a queue the class is not registered and the result
    // is false.
    hmq = hab ? WinCreateMsgQueue(hab, 0) : NULLHANDLE;
    return hmq && WinRegisterClass(hab, kRecordingClass, RecordingProc, CS_SIZEREDRAW, 0);
}

void Session::Stop()
{
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

void DrainQueue(HAB hab)
{
    pm::DispatchPendingMessages();
    // WinGetMsg waits on an empty queue, so the mark guarantees an end. Its result is ignored so
    // that a WM_QUIT is swallowed like the rest.
    WinPostMsg(NULLHANDLE, kDrainMark, 0, 0);
    QMSG qmsg;
    do {
        WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0);
    } while (qmsg.msg != kDrainMark);
}

std::optional<QMSG> RunLoop(HAB hab, int timeoutMs)
{
    // The timer only posts; a quit that it posted marks the time-out.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] { WinPostMsg(NULLHANDLE, WM_QUIT, kTimeoutMark, 0); });
    timer.start(timeoutMs);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    if (qmsg.mp1 == kTimeoutMark && qmsg.hwnd == NULLHANDLE)
        return std::nullopt;
    return qmsg;
}

bool Settled(const std::function<bool()> &cond)
{
    pm::DispatchPendingMessages();
    return cond();
}

HWND CreateTopLevel(LONG x, LONG y, LONG cx, LONG cy, ULONG style)
{
    return WinCreateWindow(HWND_DESKTOP, kRecordingClass, "", style, x, y, cx, cy, NULLHANDLE, NULLHANDLE, 1,
                           nullptr, nullptr);
}

bool WaitPainted(HWND hwnd)
{
    QWidget *widget = pm::WidgetFromHwnd(hwnd);
    if (!widget || !QTest::qWaitForWindowExposed(widget->window()))
        return false;
    QElapsedTimer clock;
    clock.start();
    // Got searches the whole log, so a WM_PAINT from before this call counts too; empty the log
    // first to wait for a new one.
    while (!Record().Got(hwnd, WM_PAINT) && clock.elapsed() < 5000) {
        pm::DispatchPendingMessages();
        QTest::qWait(5);
    }
    pm::DispatchPendingMessages();
    return Record().Got(hwnd, WM_PAINT);
}

QImage GrabPixels(HWND hwnd)
{
    QWidget *widget = pm::WidgetFromHwnd(hwnd);
    if (!widget)
        return {};
    QWidget *top = widget->window();
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return top->screen()
        ->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage RenderedPels(HWND hwnd)
{
    QWidget *widget = pm::WidgetFromHwnd(hwnd);
    if (!widget)
        return {};
    const QImage rendered = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int ratio = std::max(1, qRound(rendered.devicePixelRatio()));
    QImage pels(widget->width(), widget->height(), QImage::Format_RGB32);
    for (int y = 0; y < pels.height(); ++y) {
        for (int x = 0; x < pels.width(); ++x) {
            const QRgb first = rendered.pixel(x * ratio, y * ratio);
            bool alike = true;
            // At ratio 2, pel (3, 1) covers device pixels 6 to 7 across and 2 to 3 down, each
            // compared with the one at (6, 2). PelAt drops the alpha byte, so a blurred pel reads
            // there as 0xFE01FD.
            for (int dy = 0; dy < ratio && alike; ++dy)
                for (int dx = 0; dx < ratio && alike; ++dx)
                    alike = rendered.pixel(x * ratio + dx, y * ratio + dy) == first;
            pels.setPixel(x, y, alike ? first : kBlurredPel);
        }
    }
    return pels;
}

HBITMAP MakeBitmap(HWND hwnd, int cx, int cy, const std::vector<BYTE> &bits)
{
    BITMAPINFOHEADER bmp{12, USHORT(cx), USHORT(cy), 1, 1};
    // The header and a two-entry colour table, black then white.
    struct {
        BITMAPINFO info;
        RGB second;
    } table{{12, USHORT(cx), USHORT(cy), 1, 1, {{0, 0, 0}}}, {255, 255, 255}};
    // The presentation space is needed only while the bitmap is created; the bitmap itself passes
    // to the caller.
    HPS hps = WinGetPS(hwnd);
    HBITMAP hbm = GpiCreateBitmap(hps, &bmp, CBM_INIT, const_cast<PBYTE>(bits.data()), &table.info);
    WinReleasePS(hps);
    return hbm;
}

QString VisibleTopLevels()
{
    QStringList names;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            names << QString::fromLatin1(w->metaObject()->className()) + " \"" + w->windowTitle() + '"';
    return names.join(", ");
}

QString LeftOpen()
{
    // Listed before the loop destroys anything. The loop also takes hidden windows, which the list
    // leaves out, and passes over widgets that have no HWND.
    const QString left = VisibleTopLevels();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (HWND hwnd = pm::HwndFromWidget(w))
            WinDestroyWindow(hwnd);
    return left;
}

QString EndTest(const Session &session)
{
    // The handler must go first: DrainQueue still dispatches pending messages, and a handler may
    // refer to locals of the finished test.
    Record().Clear();
    DrainQueue(session.hab);
    return LeftOpen();
}

}  // namespace layertest
