// The standard frame window: title bar, system menu, menu bar, sizing border,
// minimize and maximize buttons, both scroll bars, icon and accelerators
// around a client window of a registered class.
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "internal.h"

namespace pm {

namespace {

// The size that a system-chosen frame position gets: this fraction of the
// screen's available area, like a desktop's default for a new main window.
constexpr int kShellSizeNumerator = 3;
constexpr int kShellSizeDenominator = 4;

// The top-level widget of a frame. A close request (the system menu's Close,
// the title bar's close button) reaches the client as WM_CLOSE instead of
// closing the widget.
class FrameWidget : public QWidget {
public:
    FrameWidget() : QWidget(nullptr) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        // A frame disabled by a modal window takes no close request.
        if (isEnabled())
            WinPostMsg(CommandTarget(HwndFromWidget(this)), WM_CLOSE, 0, 0);
    }
};

Qt::WindowFlags FrameWindowFlags(ULONG flags)
{
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
    if (flags & FCF_TITLEBAR)
        f |= Qt::WindowTitleHint;
    else
        f |= Qt::FramelessWindowHint;
    if (flags & FCF_SYSMENU)
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (flags & FCF_MINBUTTON)
        f |= Qt::WindowMinimizeButtonHint;
    if (flags & FCF_MAXBUTTON)
        f |= Qt::WindowMaximizeButtonHint;
    return f;
}

QSize ShellSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QSize area = screen ? screen->availableGeometry().size() : QSize(800, 600);
    return area * kShellSizeNumerator / kShellSizeDenominator;
}

template <class T>
std::optional<T> LoadResource(HMODULE hmod, USHORT type, USHORT id,
                              std::optional<T> (*parse)(std::span<const BYTE>))
{
    std::span<const BYTE> bytes = FindModuleResource(hmod, type, id);
    if (bytes.empty())
        return std::nullopt;
    return parse(bytes);
}

constexpr ULONG kKnownFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                                   FCF_MAXBUTTON | FCF_VERTSCROLL | FCF_HORZSCROLL | FCF_DLGBORDER | FCF_BORDER |
                                   FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;

// The resources that the creation flags name.
struct FrameResources {
    std::optional<MenuTemplate> menu;
    std::optional<AccelTable> accel;
    std::optional<Icon> icon;
};

// Every resource the flags name must be there and well formed, or there is no frame.
std::optional<FrameResources> LoadFrameResources(ULONG flags, HMODULE hmod, USHORT id)
{
    FrameResources res;
    if (flags & FCF_MENU) {
        res.menu = LoadResource<MenuTemplate>(hmod, RT_MENU, id, ParseMenuTemplate);
        if (!res.menu)
            return std::nullopt;
    }
    if (flags & FCF_ACCELTABLE) {
        res.accel = LoadResource<AccelTable>(hmod, RT_ACCELTABLE, id, ParseAccelTable);
        if (!res.accel)
            return std::nullopt;
    }
    if (flags & FCF_ICON) {
        res.icon = LoadResource<Icon>(hmod, RT_POINTER, id, ParseIcon);
        if (!res.icon)
            return std::nullopt;
    }
    return res;
}

// The frame window itself: its top-level widget with the grid that holds the
// menu bar, the client and the scroll bars.
HWND CreateFrame(ULONG flStyle, ULONG flags, PCSZ pszTitle, USHORT id)
{
    return CreateWindowOf({WindowKind::Frame, HWND_DESKTOP, NULLHANDLE, id, FrameWndProc, flStyle, 0},
                          [&](Window &, QWidget *) {
                              auto *widget = new FrameWidget;
                              widget->setWindowFlags(FrameWindowFlags(flags));
                              if (pszTitle)
                                  widget->setWindowTitle(QString::fromUtf8(pszTitle));
                              auto *layout = new QGridLayout(widget);
                              layout->setContentsMargins(0, 0, 0, 0);
                              layout->setSpacing(0);
                              return widget;
                          });
}

QGridLayout *GridOf(QWidget *frameWidget) { return static_cast<QGridLayout *>(frameWidget->layout()); }

// The menu bar, the scroll bars (which report to the frame, which passes the
// reports on to its client), the icon and the accelerators; false when a
// control could not be made.
bool AddFrameControls(HWND frame, ULONG flags, const FrameResources &res)
{
    QWidget *frameWidget = WidgetFromHwnd(frame);
    QGridLayout *layout = GridOf(frameWidget);
    if (res.menu) {
        QWidget *bar = WidgetFromHwnd(CreateMenuBar(frame, *res.menu));
        if (!bar)
            return false;
        layout->setMenuBar(bar);
    }
    auto makeBar = [&](ULONG style, USHORT id) -> QWidget * {
        return WidgetFromHwnd(CreateControl(ClassAtom(WC_SCROLLBAR), frame, frame, "", style | WS_VISIBLE,
                                            std::nullopt, id, 0, false));
    };
    QWidget *vertical = (flags & FCF_VERTSCROLL) ? makeBar(SBS_VERT, FID_VERTSCROLL) : nullptr;
    QWidget *horizontal = (flags & FCF_HORZSCROLL) ? makeBar(SBS_HORZ, FID_HORZSCROLL) : nullptr;
    if (((flags & FCF_VERTSCROLL) && !vertical) || ((flags & FCF_HORZSCROLL) && !horizontal))
        return false;
    if (vertical)
        layout->addWidget(vertical, 0, 1);
    if (horizontal)
        layout->addWidget(horizontal, 1, 0);
    if (vertical && horizontal) {
        // The corner between the two bars stays plain.
        auto *corner = new QWidget(frameWidget);
        corner->setFixedSize(vertical->sizeHint().width(), horizontal->sizeHint().height());
        layout->addWidget(corner, 1, 1);
    }
    if (res.icon) {
        IconImages images = RenderIcon(*res.icon);
        frameWidget->setWindowIcon(QIcon(QPixmap::fromImage(images.image)));
    }
    if (res.accel)
        InstallAccelerators(frame, frameWidget, *res.accel);
    return true;
}

// The size the system chooses; a frame without a sizing border keeps it.
void SizeFrame(HWND frame, ULONG flags)
{
    QWidget *frameWidget = WidgetFromHwnd(frame);
    QSize shellSize = ShellSize();
    frameWidget->resize(shellSize);
    if (!(flags & FCF_SIZEBORDER))
        frameWidget->setFixedSize(shellSize);
}

// The client in the frame's grid, sent WM_CREATE once the scroll bars and the
// menu exist; without a class, a plain area in its place. False when the
// client could not be made or refused its creation.
bool CreateClient(HWND frame, const WindowClass *cls, ULONG flStyleClient, HWND *client)
{
    *client = NULLHANDLE;
    QGridLayout *layout = GridOf(WidgetFromHwnd(frame));
    if (!cls) {
        layout->addWidget(new QWidget(layout->parentWidget()), 0, 0);
        return true;
    }
    HWND hwnd = CreateWindowOf(
        {WindowKind::Client, frame, frame, FID_CLIENT, cls->proc, ULONG(flStyleClient | WS_VISIBLE), cls->style},
        [&](Window &, QWidget *frameWidget) {
            QWidget *widget = CreateClientWidget(frameWidget, cls->style);
            // Like a client not yet placed in its frame: no size until the frame lays it out.
            widget->resize(0, 0);
            layout->addWidget(widget, 0, 0);
            widget->setFocus();
            return widget;
        });
    if (!hwnd || !SendCreate(hwnd))
        return false;
    *client = hwnd;
    return true;
}

}  // namespace

HWND CommandTarget(HWND frame)
{
    HWND client = ChildWithId(frame, FID_CLIENT);
    return client ? client : frame;
}

MRESULT FrameWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COMMAND:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CLOSE:
        if (HWND client = ChildWithId(hwnd, FID_CLIENT))
            return WinSendMsg(client, msg, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm

using namespace pm;

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG flStyleClient, HMODULE hmod, USHORT idResources, PHWND phwndClient)
{
    if (phwndClient)
        *phwndClient = NULLHANDLE;
    if (hwndParent != HWND_DESKTOP) {
        PM_UNIMPLEMENTED("a standard frame inside another window");
        return NULLHANDLE;
    }
    ULONG flags = pflCreateFlags ? *pflCreateFlags : 0;
    if (flags & ~kKnownFrameFlags) {
        PM_UNIMPLEMENTED("frame creation flags beyond those in pmwin.h");
        return NULLHANDLE;
    }
    const WindowClass *cls = pszClientClass ? FindClass(pszClientClass) : nullptr;
    if (pszClientClass && !cls)
        return NULLHANDLE;
    std::optional<FrameResources> resources = LoadFrameResources(flags, hmod, idResources);
    if (!resources)
        return NULLHANDLE;

    HWND frame = CreateFrame(flStyle, flags, pszTitle, idResources);
    if (!frame)
        return NULLHANDLE;
    HWND client = NULLHANDLE;
    if (!AddFrameControls(frame, flags, *resources)) {
        WinDestroyWindow(frame);
        return NULLHANDLE;
    }
    SizeFrame(frame, flags);
    if (!CreateClient(frame, cls, flStyleClient, &client)) {
        WinDestroyWindow(frame);
        return NULLHANDLE;
    }
    if (phwndClient)
        *phwndClient = client;
    if (flStyle & WS_VISIBLE) {
        // A new visible frame becomes the active window, as on a desktop without
        // a window manager too, so that its accelerators work at once.
        QWidget *frameWidget = WidgetFromHwnd(frame);
        frameWidget->show();
        frameWidget->activateWindow();
    }
    return frame;
}
