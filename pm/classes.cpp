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
    ClientWidget(QWidget *parent, ULONG classStyle) : QWidget(parent), classStyle_(classStyle)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without CS_SIZEREDRAW only the newly uncovered part is repainted on a resize.
        if (!(classStyle & CS_SIZEREDRAW))
            setAttribute(Qt::WA_StaticContents);
        setFocusPolicy(Qt::StrongFocus);
    }
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QtHandlerScope scope;
        QPainter painter(this);
        PaintWindow(Hwnd(), &painter, event->region());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QtHandlerScope scope;
        if (classStyle_ & CS_SIZEREDRAW)
            update();
        ReportSize(Hwnd(), event->size());
    }
    void showEvent(QShowEvent *) override
    {
        QtHandlerScope scope;
        ReportSize(Hwnd(), size());
    }
    // Tab and Backtab reach the window procedure as keys, not as focus moves.
    bool focusNextPrevChild(bool) override { return false; }
    void keyPressEvent(QKeyEvent *event) override
    {
        QtHandlerScope scope;
        if (!SendKeyAsChar(Hwnd(), event, false))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        QtHandlerScope scope;
        if (!SendKeyAsChar(Hwnd(), event, true))
            QWidget::keyReleaseEvent(event);
    }
    // The wheel over a frame's client turns the frame's scroll bar: vertical,
    // or horizontal for a sideways wheel or with Shift held.
    void wheelEvent(QWheelEvent *event) override
    {
        Window *w = FindWindow(Hwnd());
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
    HWND Hwnd() const { return HwndFromWidget(this); }
    ULONG classStyle_;
};

}  // namespace

const WindowClass *FindClass(const std::string &name)
{
    auto it = Classes().find(name);
    return it == Classes().end() ? nullptr : &it->second;
}

QWidget *CreateClientWidget(QWidget *parent, ULONG classStyle) { return new ClientWidget(parent, classStyle); }

}  // namespace pm

using namespace pm;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, USHORT)
{
    if (!pszClassName || !pfnWndProc || IsClassAtom(pszClassName))
        return FALSE;
    if (flStyle & ~CS_SIZEREDRAW) {
        PM_UNIMPLEMENTED("class styles other than CS_SIZEREDRAW");
        return FALSE;
    }
    Classes()[pszClassName] = WindowClass{pfnWndProc, flStyle};
    return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND, USHORT id, PVOID pCtlData, PVOID pPresParams)
{
    if (!pszClass)
        return NULLHANDLE;
    if (pPresParams) {
        PM_UNIMPLEMENTED("presentation parameters");
        return NULLHANDLE;
    }
    if (hwndParent != HWND_DESKTOP && !WidgetFromHwnd(hwndParent))
        return NULLHANDLE;
    int parentHeight = PmHeightOf(hwndParent);
    QRect geometry(int(x), QtTopFromPm(y, cy, parentHeight), int(std::max<LONG>(cx, 0)),
                   int(std::max<LONG>(cy, 0)));

    if (IsClassAtom(pszClass)) {
        if (pCtlData) {
            PM_UNIMPLEMENTED("control data for a control window");
            return NULLHANDLE;
        }
        if (hwndParent == HWND_DESKTOP)
            return NULLHANDLE;   // controls live inside a window
        return CreateControl(ClassAtom(pszClass), hwndParent, hwndOwner, pszName ? pszName : "", flStyle, geometry,
                             id, 0, false);
    }

    const WindowClass *cls = FindClass(pszClass);
    if (!cls)
        return NULLHANDLE;
    HWND hwnd = CreateWindowOf({WindowKind::Client, hwndParent, hwndOwner, id, cls->proc, flStyle, cls->style},
                               [&](Window &, QWidget *parentWidget) {
                                   QWidget *widget = CreateClientWidget(parentWidget, cls->style);
                                   widget->setGeometry(geometry);
                                   if (!parentWidget && pszName)
                                       widget->setWindowTitle(QString::fromUtf8(pszName));
                                   if (flStyle & WS_DISABLED)
                                       widget->setEnabled(false);
                                   return widget;
                               });
    if (!hwnd || !SendCreate(hwnd))
        return NULLHANDLE;
    // A child without WS_VISIBLE stays hidden when its parent shows.
    WidgetFromHwnd(hwnd)->setVisible(flStyle & WS_VISIBLE);
    return hwnd;
}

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
