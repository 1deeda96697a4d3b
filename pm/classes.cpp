// Window classes, the widget of a window of a registered class, creating
// single windows, and the default window procedure.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <unordered_map>

#include "internal.h"

namespace pm {

namespace {

std::unordered_map<std::string, WindowClass> &Classes()
{
    static std::unordered_map<std::string, WindowClass> classes;
    return classes;
}

// The widget of a window of a registered class. Its own paint event runs the
// window's WM_PAINT; it paints every pel itself (WA_OpaquePaintEvent), which
// is also what lets a scroll move pixels instead of repainting everything.
class ClientWidget : public QWidget {
public:
    ClientWidget(HWND hwnd, QWidget *parent, ULONG classStyle) : QWidget(parent), hwnd_(hwnd), classStyle_(classStyle)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without CS_SIZEREDRAW only the newly uncovered part is repainted on a resize.
        if (!(classStyle & CS_SIZEREDRAW))
            setAttribute(Qt::WA_StaticContents);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setHwnd(HWND hwnd) { hwnd_ = hwnd; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QtHandlerScope scope;
        QPainter painter(this);
        PaintWindow(hwnd_, &painter, event->region());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QtHandlerScope scope;
        if (classStyle_ & CS_SIZEREDRAW)
            update();
        ReportSize(hwnd_, event->size());
    }
    void showEvent(QShowEvent *) override
    {
        QtHandlerScope scope;
        ReportSize(hwnd_, size());
    }
    // Tab and Backtab reach the window procedure as keys, not as focus moves.
    bool focusNextPrevChild(bool) override { return false; }
    void keyPressEvent(QKeyEvent *event) override
    {
        QtHandlerScope scope;
        if (!SendKeyAsChar(hwnd_, event, false))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        QtHandlerScope scope;
        if (!SendKeyAsChar(hwnd_, event, true))
            QWidget::keyReleaseEvent(event);
    }
    // The wheel over a frame's client turns the frame's scroll bar: vertical,
    // or horizontal for a sideways wheel or with Shift held.
    void wheelEvent(QWheelEvent *event) override
    {
        Window *w = FindWindow(hwnd_);
        if (!w || w->parent == HWND_DESKTOP) {
            event->ignore();
            return;
        }
        bool horizontal = event->angleDelta().x() != 0 || (event->modifiers() & Qt::ShiftModifier);
        HWND bar = ChildWithId(w->parent, horizontal ? FID_HORZSCROLL : FID_VERTSCROLL);
        Window *b = FindWindow(bar);
        if (b && b->widget && b->widget->isEnabled())
            QCoreApplication::sendEvent(b->widget, event);
        else
            event->ignore();
    }

private:
    HWND hwnd_;
    ULONG classStyle_;
};

}  // namespace

const WindowClass *FindClass(const std::string &name)
{
    auto it = Classes().find(name);
    return it == Classes().end() ? nullptr : &it->second;
}

QWidget *CreateClientWidget(HWND hwnd, QWidget *parent, ULONG classStyle)
{
    return new ClientWidget(hwnd, parent, classStyle);
}

void SetClientHwnd(QWidget *widget, HWND hwnd)
{
    if (auto *client = dynamic_cast<ClientWidget *>(widget))
        client->setHwnd(hwnd);
}

}  // namespace pm

using namespace pm;

// Registers a window class with its procedure and class style (a second
// registration of a name replaces the first).
BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, USHORT)
{
    if (!pszClassName || !pfnWndProc || (reinterpret_cast<uintptr_t>(pszClassName) >> 16) == 0xFFFF)
        return FALSE;
    if (flStyle & ~CS_SIZEREDRAW) {
        PM_UNIMPLEMENTED("class styles other than CS_SIZEREDRAW");
        return FALSE;
    }
    Classes()[pszClassName] = WindowClass{pfnWndProc, flStyle};
    return TRUE;
}

// Creates one window of a registered class, or a static, button or scroll-bar
// control (positions in pels, y upward from the parent's lower-left corner).
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND, USHORT id, PVOID pCtlData, PVOID pPresParams)
{
    if (!pszClass)
        return NULLHANDLE;
    if (pPresParams) {
        PM_UNIMPLEMENTED("presentation parameters");
        return NULLHANDLE;
    }
    Window *parent = FindWindow(hwndParent);
    if (!parent && hwndParent != HWND_DESKTOP)
        return NULLHANDLE;
    QWidget *parentWidget = parent ? parent->widget.data() : nullptr;
    if (parent && !parentWidget)
        return NULLHANDLE;
    int parentHeight = PmHeightOf(hwndParent);
    QRect geometry(int(x), QtTopFromPm(y, cy, parentHeight), int(std::max<LONG>(cx, 0)),
                   int(std::max<LONG>(cy, 0)));

    uintptr_t atom = reinterpret_cast<uintptr_t>(pszClass);
    if ((atom >> 16) == 0xFFFF) {
        if (pCtlData) {
            PM_UNIMPLEMENTED("control data for a control window");
            return NULLHANDLE;
        }
        if (!parent)
            return NULLHANDLE;   // controls live inside a window
        HWND hwnd = CreateControl(ULONG(atom), hwndParent, hwndOwner, pszName ? pszName : "", flStyle, geometry,
                                  id, 0, false);
        return hwnd;
    }

    const WindowClass *cls = FindClass(pszClass);
    if (!cls)
        return NULLHANDLE;
    auto window = std::make_unique<Window>();
    window->kind = WindowKind::Client;
    window->parent = hwndParent;
    window->owner = hwndOwner;
    window->id = id;
    window->proc = cls->proc;
    window->style = flStyle;
    window->classStyle = cls->style;
    QWidget *widget = CreateClientWidget(NULLHANDLE, parentWidget, cls->style);
    widget->setGeometry(geometry);
    if (!parentWidget && pszName)
        widget->setWindowTitle(QString::fromUtf8(pszName));
    if (flStyle & WS_DISABLED)
        widget->setEnabled(false);
    window->widget = widget;
    HWND hwnd = AddWindow(std::move(window));
    if (!hwnd) {
        delete widget;
        return NULLHANDLE;
    }
    SetClientHwnd(widget, hwnd);
    // A non-zero answer to WM_CREATE refuses the creation; a window that
    // destroyed itself meanwhile is not made either.
    if (WinSendMsg(hwnd, WM_CREATE, 0, 0) || !FindWindow(hwnd)) {
        WinDestroyWindow(hwnd);
        return NULLHANDLE;
    }
    // A child without WS_VISIBLE stays hidden when its parent shows.
    widget->setVisible(flStyle & WS_VISIBLE);
    return hwnd;
}

// The default handling of a message: WM_CLOSE posts WM_QUIT, WM_PAINT erases
// what needs repainting; everything else answers 0.
MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM, MPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
        return 0;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        GpiErase(hps);
        WinEndPaint(hps);
        return 0;
    }
    default:
        return 0;
    }
}
