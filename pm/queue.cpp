// The anchor block, the thread's message queue and the message loop: our own
// FIFO of posted messages, with Qt's events processed while it is empty.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "internal.h"
#include "pmmodal.h"

namespace pm {

namespace {

struct AnchorBlock {
    bool ownsApplication = false;
};

struct MessageQueue {
    std::deque<QMSG> messages;
};

constexpr auto &Anchors = HandleTable<AnchorBlock, HandleKind::Anchor>::Instance;
constexpr auto &Queues = HandleTable<MessageQueue, HandleKind::Queue>::Instance;

// The thread's one queue (this layer runs on one thread).
HMQ theQueue = NULLHANDLE;
QApplication *ownApplication = nullptr;

// Arguments for a QApplication of our own: the program's name (Qt takes the
// application name from it), kept alive for Qt, which holds on to them.
int appArgc = 1;
char *appArgv[] = {program_invocation_short_name, nullptr};

MessageQueue *Queue() { return Queues().Find(theQueue); }

// Qt ends the process with abort() when no platform plugin can reach a
// display. While our QApplication is made, Qt's messages are held back; the
// fatal one ends the program with a line of our own and status 1 instead,
// naming the plugin's reason. If the application is made, the held messages
// go out as they would have.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> heldMessages;

std::string DisplayFailure()
{
    // The plugin's own words ("could not connect to display :9") say more
    // than the plugin loader's, which follow them.
    const HeldMessage *plugin = nullptr, *loader = nullptr;
    for (const HeldMessage &m : heldMessages) {
        if (m.category == "qt.qpa.plugin")
            loader = &m;
        else if (m.category.starts_with("qt.qpa."))
            plugin = &m;
    }
    const HeldMessage *reason = plugin ? plugin : loader;
    if (!reason)
        return "no window-system plugin of Qt could be started";
    std::string text = reason->text.simplified().toStdString();
    const char *display = std::getenv("DISPLAY");
    if (reason->category == "qt.qpa.xcb" && (!display || !*display))
        text += " (DISPLAY is not set)";
    return text;
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: cannot open a display: %s\n", program_invocation_short_name,
                     DisplayFailure().c_str());
        std::fflush(stderr);
        std::_Exit(1);   // in the middle of Qt's constructor: nothing is left to run
    }
    heldMessages.push_back({type, context.category ? context.category : "", text});
}

QApplication *MakeApplication()
{
    QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
    auto *application = new QApplication(appArgc, appArgv);
    qInstallMessageHandler(previous);
    for (const HeldMessage &m : heldMessages) {
        QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
    heldMessages.clear();
    return application;
}

bool Matches(const QMSG &m, HWND hwndFilter, USHORT first, USHORT last)
{
    // WM_QUIT passes every filter, so that a filtered loop still ends.
    if (m.msg == WM_QUIT)
        return true;
    if (hwndFilter && m.hwnd != hwndFilter)
        return false;
    return (first == 0 && last == 0) || (m.msg >= first && m.msg <= last);
}

// Takes the next matching message, letting Qt process events while none is
// queued; nothing when stop() holds first.
bool NextMessage(QMSG *out, HWND hwndFilter, USHORT first, USHORT last, const std::function<bool()> &stop)
{
    for (;;) {
        FlushDeferredDeletes();
        if (MessageQueue *q = Queue()) {
            for (auto it = q->messages.begin(); it != q->messages.end(); ++it) {
                if (Matches(*it, hwndFilter, first, last)) {
                    *out = *it;
                    q->messages.erase(it);
                    return true;
                }
            }
        }
        if (stop && stop())
            return false;
        if (!QCoreApplication::instance() || !Queue()) {
            // Nothing can ever arrive: answer a quit rather than hang.
            *out = QMSG{NULLHANDLE, WM_QUIT, 0, 0, 0, {0, 0}};
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void PutBackQuit(const QMSG &quit)
{
    if (MessageQueue *q = Queue())
        q->messages.push_front(quit);
}

}  // namespace

bool HaveQueue() { return Queue() != nullptr; }

void FlushDeferredDeletes()
{
    // A loop nested inside a Qt handler leaves them for the outer loop: the
    // handler's own widget may be among them.
    if (QCoreApplication::instance() && !InsideQtHandler())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool RunMessagesUntil(const std::function<bool()> &done)
{
    while (!done()) {
        QMSG m;
        if (!NextMessage(&m, NULLHANDLE, 0, 0, done))
            return true;
        if (m.msg == WM_QUIT) {
            PutBackQuit(m);
            return false;
        }
        WinDispatchMsg(NULLHANDLE, &m);
    }
    return true;
}

void DispatchPendingMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    FlushDeferredDeletes();
    for (;;) {
        MessageQueue *q = Queue();
        if (!q || q->messages.empty() || q->messages.front().msg == WM_QUIT)
            return;
        QMSG m = q->messages.front();
        q->messages.pop_front();
        WinDispatchMsg(NULLHANDLE, &m);
    }
}

}  // namespace pm

using namespace pm;

// A program that made its own QApplication (a test) keeps it.
HAB WinInitialize(USHORT)
{
    auto anchor = std::make_unique<AnchorBlock>();
    if (!QCoreApplication::instance()) {
        ownApplication = MakeApplication();
        anchor->ownsApplication = true;
    } else if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return NULLHANDLE;   // widgets need a QApplication, not a bare core application
    }
    ShareStandardIcons();
    // Qt's raster engine hands each tall gradient or line fill (the scroll
    // bars' grooves and edges) to the global thread pool in pieces, and the
    // pool starts a thread for each core on the first paint: more time and
    // memory than these small fills save.  One helper thread, started now so
    // that it is ready by then, does them.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->start([] {});
    return Anchors().Add(std::move(anchor));
}

// The windows left go with the QApplication, and only one that WinInitialize made.
BOOL WinTerminate(HAB hab)
{
    std::unique_ptr<AnchorBlock> anchor = Anchors().Remove(hab);
    if (!anchor)
        return FALSE;
    if (anchor->ownsApplication) {
        for (HWND hwnd : TopLevelWindows())
            WinDestroyWindow(hwnd);
        FlushDeferredDeletes();
        delete ownApplication;
        ownApplication = nullptr;
    }
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, SHORT)
{
    if (!Anchors().Find(hab) || Queue())
        return NULLHANDLE;   // one queue per thread
    theQueue = Queues().Add(std::make_unique<MessageQueue>());
    return theQueue;
}

BOOL WinDestroyMsgQueue(HMQ hmq)
{
    if (!Queues().Remove(hmq))
        return FALSE;
    if (hmq == theQueue)
        theQueue = NULLHANDLE;
    FlushDeferredDeletes();
    return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, USHORT msgFilterFirst, USHORT msgFilterLast)
{
    if (!pqmsg)
        return FALSE;
    NextMessage(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, nullptr);
    return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg)
{
    if (!pqmsg)
        return 0;
    return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    MessageQueue *q = Queue();
    if (!q || (hwnd != NULLHANDLE && !FindWindow(hwnd)))
        return FALSE;
    q->messages.push_back(QMSG{hwnd, msg, mp1, mp2, ULONG(QDateTime::currentMSecsSinceEpoch()), {0, 0}});
    // Wakes a WinGetMsg waiting inside Qt's event processing.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->proc)
        return 0;
    SpyOnMessage(hwnd, msg, mp1, mp2);
    return w->proc(hwnd, msg, mp1, mp2);
}
