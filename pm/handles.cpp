// Window handles and the window tree: the one table of windows, the mapping
// between handles and Qt widgets, window queries, enabling, showing, moving
// and destroying.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "internal.h"
#include "pmspy.h"

namespace pm {

namespace {

// Keeps a record of each window in one handle table, a second map that leads from a Qt widget back
// to its handle, and child lists that form the tree. CreateWindowOf enters a window in these,
// SendCreate then lets its procedure accept or refuse it, and WinDestroyWindow takes it and its
// descendants out before the root widget goes. Sending a message can run code that destroys
// windows, so a record pointer held across one must be looked up again by handle.
constexpr auto &Windows = HandleTable<Window, HandleKind::Window>::Instance;

// The keys are compared as addresses, not dereferenced. An entry has to go before its widget is
// freed, because a later widget may get the same address.
std::unordered_map<const QWidget *, HWND> &WidgetMap()
{
    static std::unordered_map<const QWidget *, HWND> map;
    return map;
}

// A count rather than a flag, because handlers nest: when an inner scope ends, 2 goes back to 1
// and the outer handler still counts as running.
int qtHandlerDepth = 0;

MessageSpy &Spy()
{
    static MessageSpy spy;
    return spy;
}

// Sends WM_DESTROY to hwnd, then its children, and forgets them all. The
// widgets are not touched: the caller deletes the root widget, which takes
// its Qt children with it.
void ForgetTree(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    if (!w)
        return;
    // Set before the message goes out, so that a procedure that calls WinDestroyWindow on itself
    // during WM_DESTROY gets TRUE at once instead of starting over.
    w->destroying = true;
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    w = FindWindow(hwnd);   // the procedure may not remove it, but stay safe
    if (!w)
        return;
    // A copy, because a child's WM_DESTROY may destroy a sibling, which erases it from w->children
    // in mid-loop. The sibling's turn then finds no record and does nothing.
    std::vector<HWND> children = w->children;
    for (HWND child : children)
        ForgetTree(child);
    if (w->widget)
        WidgetMap().erase(w->widget.data());
    // Removed last, so that the children can still look up their parent while they handle
    // WM_DESTROY.
    Windows().Remove(hwnd);
}

}  // namespace

// Does not return: where assertions are compiled out, abort still ends the program, after the
// message has gone to stderr.
void FailUnimplemented(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "pm: not implemented: %s (%s:%d)\n", what, file, line);
    assert(!"pm: call or option not implemented");
    std::abort();
}

void WarnUnimplemented(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "pm: not implemented: %s (%s:%d)\n", what, file, line);
}

QtHandlerScope::QtHandlerScope() { ++qtHandlerDepth; }
QtHandlerScope::~QtHandlerScope() { --qtHandlerDepth; }
bool InsideQtHandler() { return qtHandlerDepth > 0; }

Window *FindWindow(HWND hwnd) { return Windows().Find(hwnd); }

// Sends no WM_CREATE; a caller that wants it calls SendCreate once the window is in place. A
// parent that is unknown or has no widget gives NULLHANDLE before anything is made.
HWND CreateWindowOf(const WindowSpec &spec, const WidgetMaker &makeWidget)
{
    QWidget *parentWidget = nullptr;
    if (spec.parent != HWND_DESKTOP) {
        Window *parent = FindWindow(spec.parent);
        if (!parent || !parent->widget)
            return NULLHANDLE;
        parentWidget = parent->widget;
    }
    auto record = std::make_unique<Window>();
    Window *w = record.get();
    static_cast<WindowSpec &>(*w) = spec;
    // The record is entered before its widget exists, so that the maker gets a window that already
    // has its handle. Using w after the move relies on the table keeping the record at the same
    // address.
    HWND hwnd = Windows().Add(std::move(record));
    if (!hwnd)
        return NULLHANDLE;
    w->handle = hwnd;
    QWidget *widget = makeWidget(*w, parentWidget);
    if (!widget) {
        Windows().Remove(hwnd);
        return NULLHANDLE;
    }
    w->widget = widget;
    WidgetMap()[widget] = hwnd;
    // Looked up afresh, since the maker has run in between. Appending keeps the children in order
    // of creation.
    if (Window *parent = FindWindow(spec.parent))
        parent->children.push_back(hwnd);
    return hwnd;
}

// A reply other than 0 to WM_CREATE refuses the window. The second lookup catches a procedure that
// replied 0 but destroyed its window; after false the handle must not be used.
bool SendCreate(HWND hwnd)
{
    // A parent destroyed meanwhile has taken the window with it (ForgetTree):
    // whether the window is still there answers for both.
    if (FindWindow(hwnd) && !WinSendMsg(hwnd, WM_CREATE, 0, 0) && FindWindow(hwnd))
        return true;
    WinDestroyWindow(hwnd);
    return false;
}

void SpyOnMessage(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    if (Spy())
        Spy()(hwnd, msg, mp1, mp2);
}

// Returns the previous spy so that the caller can put it back; an empty one turns spying off.
MessageSpy SetMessageSpy(MessageSpy spy) { return std::exchange(Spy(), std::move(spy)); }

// Searches direct children only; if two share an id, the one created first wins.
HWND ChildWithId(HWND parent, USHORT id)
{
    Window *w = FindWindow(parent);
    if (!w)
        return NULLHANDLE;
    for (HWND child : w->children)
        if (Window *c = FindWindow(child); c && c->id == id)
            return child;
    return NULLHANDLE;
}

QWidget *TopLevelWidget(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && w->widget ? w->widget->window() : nullptr;
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> result;
    for (ULONG h : Windows().Handles())
        if (Window *w = FindWindow(h); w && w->parent == HWND_DESKTOP)
            result.push_back(h);
    return result;
}

// The height that y coordinates are turned over with; 0 when the window or its widget is gone.
int PmHeightOf(HWND hwnd)
{
    if (hwnd == HWND_DESKTOP) {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().height() : 0;
    }
    Window *w = FindWindow(hwnd);
    return w && w->widget ? w->widget->height() : 0;
}

QWidget *WidgetFromHwnd(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w ? w->widget.data() : nullptr;
}

// Matches only the widget registered for a window: a plain Qt child inside it gives NULLHANDLE,
// not the enclosing window.
HWND HwndFromWidget(const QWidget *widget)
{
    auto it = WidgetMap().find(widget);
    return it == WidgetMap().end() ? NULLHANDLE : it->second;
}

}  // namespace pm

using namespace pm;

BOOL WinDestroyWindow(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    if (!w)
        return FALSE;
    if (w->destroying)
        return TRUE;
    // Copied out because ForgetTree removes the record. The QPointer turns null if the widget is
    // deleted while the messages run.
    QPointer<QWidget> widget = w->widget;
    if (Window *parent = FindWindow(w->parent)) {
        auto &siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    ForgetTree(hwnd);
    if (widget) {
        // Hidden first, so that a deferred deletion does not leave it on the screen.
        widget->hide();
        // From inside a Qt handler the widget may still be on the stack.
        if (qtHandlerDepth > 0)
            widget->deleteLater();
        else
            delete widget.data();
    }
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) { return hwnd == HWND_DESKTOP || FindWindow(hwnd) ? TRUE : FALSE; }

HWND WinQueryWindow(HWND hwnd, SHORT cmd, BOOL)
{
    Window *w = FindWindow(hwnd);
    if (!w)
        return NULLHANDLE;
    switch (cmd) {
    case QW_PARENT:
        return w->parent;
    case QW_OWNER:
        return w->owner;
    default:
        PM_UNIMPLEMENTED("WinQueryWindow with a relation other than QW_PARENT or QW_OWNER");
        return NULLHANDLE;
    }
}

HWND WinWindowFromID(HWND hwndParent, USHORT id) { return ChildWithId(hwndParent, id); }

// The origin is the window's own lower-left corner, so an 800 by 600 window gives 0, 0, 800, 600.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl)
{
    if (!prcl)
        return FALSE;
    QSize size;
    if (hwnd == HWND_DESKTOP) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return FALSE;
        size = screen->geometry().size();
    } else {
        Window *w = FindWindow(hwnd);
        if (!w || !w->widget)
            return FALSE;
        size = w->widget->size();
    }
    *prcl = RECTL{0, 0, size.width(), size.height()};
    return TRUE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    bool enable = fEnable != FALSE;
    // Asks whether this widget was itself disabled. isEnabled would also be false under a disabled
    // parent, and WM_ENABLE would then be sent or left out wrongly.
    bool wasEnabled = !w->widget->testAttribute(Qt::WA_ForceDisabled);
    w->widget->setEnabled(enable);
    if (wasEnabled != enable)
        WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(enable ? TRUE : FALSE), 0);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && w->widget && w->widget->isEnabled() ? TRUE : FALSE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    w->widget->setVisible(fShow != FALSE);
    if (fShow)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    return TRUE;
}

// Asks the widget, not the WS_VISIBLE style bit: a shown child of a hidden parent is not visible.
BOOL WinIsWindowVisible(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && w->widget && w->widget->isVisible() ? TRUE : FALSE;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, USHORT fs)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (fs & ~(SWP_SIZE | SWP_MOVE)) {
        PM_UNIMPLEMENTED("WinSetWindowPos flags other than SWP_SIZE and SWP_MOVE");
        return FALSE;
    }
    QWidget *widget = w->widget;
    QRect g = widget->geometry();
    // A top-level window is placed against the screen's height, a child against its parent
    // widget's.
    int parentHeight = widget->isWindow() ? PmHeightOf(HWND_DESKTOP)
                                          : (widget->parentWidget() ? widget->parentWidget()->height() : 0);
    // Keep the lower-left corner where it is when only the size changes.
    RECTL current = PmRectFromQt(g, parentHeight);
    LONG pmX = current.xLeft;
    LONG pmY = current.yBottom;
    if (fs & SWP_MOVE) {
        pmX = x;
        pmY = y;
    }
    QSize size = g.size();
    if (fs & SWP_SIZE)
        size = QSize(int(std::max<LONG>(cx, 0)), int(std::max<LONG>(cy, 0)));
    // A frame without a sizing border keeps a fixed size, which only this call changes.
    if (widget->isWindow() && widget->minimumSize() == widget->maximumSize())
        widget->setFixedSize(size);
    // With a parent 600 high, a window at Qt top 100 and height 200 has its bottom at 300. Resized
    // to 250 without SWP_MOVE, it gets top 600 - 300 - 250 = 50.
    widget->setGeometry(int(pmX), QtTopFromPm(pmY, size.height(), parentHeight), size.width(), size.height());
    return TRUE;
}

// Returns the bytes copied without the terminator; 0 means failure or empty text.
SHORT WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, PCH pszText)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget || !pszText || cchBufferMax <= 0)
        return 0;
    QString text;
    // For a button, the doubled marks are set aside first, or each half would become a tilde: "A
    // && &B" ends as "A & ~B".
    if (auto *label = qobject_cast<QLabel *>(w->widget.data()))
        text = label->text();
    else if (auto *button = qobject_cast<QPushButton *>(w->widget.data()))
        text = button->text().replace(QStringLiteral("&&"), QStringLiteral("\x01")).replace(u'&', u'~').replace(
            u'\x01', u'&');   // Qt's mnemonic marks back to PM's
    else
        text = w->widget->windowTitle();
    // Run-time text is UTF-8; a character that does not fit whole is left out.
    const QByteArray utf8 = text.toUtf8();
    size_t n = std::min(size_t(utf8.size()), size_t(cchBufferMax) - 1);
    // If the first byte left out continues a character, the cut is inside it, so back up to its
    // lead byte. "aé" is 61 C3 A9; a buffer of 3 gives n = 2, A9 moves it to 1, and only "a" is
    // copied.
    while (n > 0 && n < size_t(utf8.size()) && (uchar(utf8[qsizetype(n)]) & 0xC0) == 0x80)
        --n;
    std::memcpy(pszText, utf8.constData(), n);
    pszText[n] = '\0';
    return SHORT(n);
}

// A null text clears it. A button's text goes through MnemonicsToQt, the counterpart of the
// conversion in WinQueryWindowText.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    const QString text = QString::fromUtf8(pszText ? pszText : "");
    if (auto *label = qobject_cast<QLabel *>(w->widget.data()))
        label->setText(text);
    else if (auto *button = qobject_cast<QPushButton *>(w->widget.data()))
        button->setText(MnemonicsToQt(text));
    else
        w->widget->setWindowTitle(text);
    return TRUE;
}
