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
    void setHwnd(HWND hwnd) { hwnd_ = hwnd; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        // A frame disabled by a modal window takes no close request.
        if (isEnabled())
            WinPostMsg(CommandTarget(hwnd_), WM_CLOSE, 0, 0);
    }

private:
    HWND hwnd_ = NULLHANDLE;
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

}  // namespace

HWND CommandTarget(HWND frame)
{
    HWND client = ChildWithId(frame, FID_CLIENT);
    return client ? client : frame;
}

// The frame passes commands, scroll reports and close requests to its client.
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

// Creates a standard frame with the controls that *pflCreateFlags names, and its client.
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
    constexpr ULONG kKnownFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                                  FCF_MAXBUTTON | FCF_VERTSCROLL | FCF_HORZSCROLL | FCF_DLGBORDER | FCF_BORDER |
                                  FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
    if (flags & ~kKnownFlags) {
        PM_UNIMPLEMENTED("frame creation flags beyond those in pmwin.h");
        return NULLHANDLE;
    }

    const WindowClass *cls = nullptr;
    if (pszClientClass) {
        cls = FindClass(pszClientClass);
        if (!cls)
            return NULLHANDLE;
    }
    // Every resource the flags name must be there and well formed, or there is no frame.
    std::optional<MenuTemplate> menu;
    std::optional<AccelTable> accel;
    std::optional<Icon> icon;
    if (flags & FCF_MENU) {
        menu = LoadResource<MenuTemplate>(hmod, RT_MENU, idResources, ParseMenuTemplate);
        if (!menu)
            return NULLHANDLE;
    }
    if (flags & FCF_ACCELTABLE) {
        accel = LoadResource<AccelTable>(hmod, RT_ACCELTABLE, idResources, ParseAccelTable);
        if (!accel)
            return NULLHANDLE;
    }
    if (flags & FCF_ICON) {
        icon = LoadResource<Icon>(hmod, RT_POINTER, idResources, ParseIcon);
        if (!icon)
            return NULLHANDLE;
    }

    auto *frameWidget = new FrameWidget;
    frameWidget->setWindowFlags(FrameWindowFlags(flags));
    if (pszTitle)
        frameWidget->setWindowTitle(QString::fromUtf8(pszTitle));
    auto frame = std::make_unique<Window>();
    frame->kind = WindowKind::Frame;
    frame->id = idResources;
    frame->proc = FrameWndProc;
    frame->style = flStyle;
    frame->widget = frameWidget;
    HWND hwndFrame = AddWindow(std::move(frame));
    if (!hwndFrame) {
        delete frameWidget;
        return NULLHANDLE;
    }
    frameWidget->setHwnd(hwndFrame);

    auto *layout = new QGridLayout(frameWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (menu) {
        Window *bar = FindWindow(CreateMenuBar(hwndFrame, frameWidget, *menu));
        if (!bar) {
            WinDestroyWindow(hwndFrame);
            return NULLHANDLE;
        }
        layout->setMenuBar(bar->widget);
    }
    // The frame's scroll bars report to the frame, which passes the reports to its client.
    auto makeBar = [&](ULONG style, USHORT id) -> QWidget * {
        Window *bar = FindWindow(CreateControl(ULONG(reinterpret_cast<uintptr_t>(WC_SCROLLBAR)), hwndFrame,
                                               hwndFrame, "", style | WS_VISIBLE, std::nullopt, id, 0, false));
        return bar ? bar->widget.data() : nullptr;
    };
    QWidget *vertical = (flags & FCF_VERTSCROLL) ? makeBar(SBS_VERT, FID_VERTSCROLL) : nullptr;
    QWidget *horizontal = (flags & FCF_HORZSCROLL) ? makeBar(SBS_HORZ, FID_HORZSCROLL) : nullptr;
    if (((flags & FCF_VERTSCROLL) && !vertical) || ((flags & FCF_HORZSCROLL) && !horizontal)) {
        WinDestroyWindow(hwndFrame);
        return NULLHANDLE;
    }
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
    if (icon) {
        IconImages images = RenderIcon(*icon);
        frameWidget->setWindowIcon(QIcon(QPixmap::fromImage(images.image)));
    }
    if (accel)
        InstallAccelerators(hwndFrame, frameWidget, *accel);

    QSize shellSize = ShellSize();
    frameWidget->resize(shellSize);
    if (!(flags & FCF_SIZEBORDER))
        frameWidget->setFixedSize(shellSize);

    HWND hwndClient = NULLHANDLE;
    if (cls) {
        auto client = std::make_unique<Window>();
        client->kind = WindowKind::Client;
        client->parent = hwndFrame;
        client->owner = hwndFrame;
        client->id = FID_CLIENT;
        client->proc = cls->proc;
        client->style = flStyleClient | WS_VISIBLE;
        client->classStyle = cls->style;
        QWidget *clientWidget = CreateClientWidget(NULLHANDLE, frameWidget, cls->style);
        // Like a client not yet placed in its frame: no size until the frame lays it out.
        clientWidget->resize(0, 0);
        client->widget = clientWidget;
        hwndClient = AddWindow(std::move(client));
        if (!hwndClient) {
            WinDestroyWindow(hwndFrame);
            return NULLHANDLE;
        }
        SetClientHwnd(clientWidget, hwndClient);
        layout->addWidget(clientWidget, 0, 0);
        clientWidget->setFocus();
        // By now the scroll bars and the menu exist; a non-zero answer refuses
        // the creation, and so does a client that destroyed itself or its frame.
        if (WinSendMsg(hwndClient, WM_CREATE, 0, 0) || !FindWindow(hwndClient)) {
            WinDestroyWindow(hwndFrame);
            return NULLHANDLE;
        }
    } else {
        layout->addWidget(new QWidget(frameWidget), 0, 0);
    }
    if (phwndClient)
        *phwndClient = hwndClient;
    if (flStyle & WS_VISIBLE) {
        // A new visible frame becomes the active window, as on a desktop without
        // a window manager too, so that its accelerators work at once.
        frameWidget->show();
        frameWidget->activateWindow();
    }
    return hwndFrame;
}
