// The dialog manager: dialogs from templates, their modal loop, default
// dialog processing. The controls they hold are in controls.cpp.
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include "internal.h"
#include "pmmodal.h"

namespace pm {

namespace {

// Dialog templates place and size their items in dialog units. A fixed 2 x 2
// pels per unit keeps layouts the same on every machine and makes the
// templates fit this system's font (6 x 14 pels per character).
constexpr int kPelsPerDialogUnitX = 2;
constexpr int kPelsPerDialogUnitY = 2;
// The thin border drawn around a dialog that has no title bar, in pels.
constexpr int kDialogBorderPels = 2;


class DialogWidget : public QDialog {
public:
    explicit DialogWidget(bool framed) : QDialog(nullptr), framed_(framed)
    {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if (framed)
            flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
        else
            flags |= Qt::FramelessWindowHint;
        setWindowFlags(flags);
        setModal(false);   // the dialog manager blocks the owner itself
    }

    // Only the dialog procedure (through WinDismissDlg) ends a dialog.
    void done(int) override {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QtHandlerScope scope;
        QPainter painter(this);
        PaintWindow(Hwnd(), &painter, event->region());
        if (!framed_) {
            painter.setClipping(false);
            QColor border = palette().color(QPalette::Dark);
            painter.setPen(border);
            painter.setBrush(Qt::NoBrush);
            for (int i = 0; i < kDialogBorderPels; ++i)
                painter.drawRect(QRect(i, i, width() - 2 * i - 1, height() - 2 * i - 1));
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        QtHandlerScope scope;
        if (!SendKeyAsChar(Hwnd(), event, false))
            event->ignore();
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        QtHandlerScope scope;
        if (!SendKeyAsChar(Hwnd(), event, true))
            event->ignore();
    }
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        if (isEnabled())
            WinPostMsg(Hwnd(), WM_CLOSE, 0, 0);
    }

private:
    HWND Hwnd() const { return HwndFromWidget(this); }

    bool framed_;
};

QRect PelsOf(const DialogItem &item, int parentHeight)
{
    int x = item.x * kPelsPerDialogUnitX, y = item.y * kPelsPerDialogUnitY;
    int cx = std::max(0, item.cx * kPelsPerDialogUnitX), cy = std::max(0, item.cy * kPelsPerDialogUnitY);
    return QRect(x, QtTopFromPm(y, cy, parentHeight), cx, cy);
}

// Creates the children of item inside parent, depth first; created receives
// every window in creation order.
bool CreateChildren(HWND parent, HWND dialog, const DialogItem &item, std::vector<HWND> &created)
{
    int height = PmHeightOf(parent);
    for (const DialogItem &child : item.children) {
        HWND hwnd = NULLHANDLE;
        if (child.className.empty()) {
            hwnd = CreateControl(child.classAtom, parent, dialog, Cp850ToUtf8(child.text), child.style,
                                 PelsOf(child, height), child.id, child.iconId, child.hasIconRef);
        } else {
            // WinCreateWindow takes pels, y upward, as the template does.
            hwnd = WinCreateWindow(parent, child.className.c_str(), Cp850ToUtf8(child.text).c_str(), child.style,
                                   child.x * kPelsPerDialogUnitX, child.y * kPelsPerDialogUnitY,
                                   std::max(0, child.cx * kPelsPerDialogUnitX),
                                   std::max(0, child.cy * kPelsPerDialogUnitY), dialog, NULLHANDLE, child.id,
                                   nullptr, nullptr);
        }
        if (!hwnd)
            return false;
        created.push_back(hwnd);
        if (!CreateChildren(hwnd, dialog, child, created))
            return false;
    }
    return true;
}

// Makes a dialog window from a template, not yet visible; its handle.
HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP proc, const DialogTemplate &tmpl,
                std::vector<HWND> &created)
{
    const DialogItem &frame = tmpl.frame;
    if (!frame.className.empty() || frame.classAtom != ClassAtom(WC_FRAME))
        return NULLHANDLE;
    QRect inParent = PelsOf(frame, PmHeightOf(hwndParent));
    QPoint origin;   // the parent's top-left corner on the screen
    if (hwndParent == HWND_DESKTOP) {
        QScreen *screen = QGuiApplication::primaryScreen();
        origin = screen ? screen->geometry().topLeft() : QPoint();
    } else if (Window *p = FindWindow(hwndParent); p && p->widget) {
        origin = p->widget->mapToGlobal(QPoint(0, 0));
    } else {
        return NULLHANDLE;
    }
    // A frame whose control data names no frame flags has a dialog border and no title bar.
    bool framed = frame.hasFrameFlags && (frame.frameFlags & FCF_TITLEBAR);
    HWND hwnd = CreateWindowOf(
        {WindowKind::Dialog, hwndParent, hwndOwner, frame.id, proc, ULONG(frame.style & ~WS_VISIBLE), 0},
        [&](Window &w, QWidget *) {
            auto *widget = new DialogWidget(framed);
            widget->setWindowTitle(QString::fromStdString(Cp850ToUtf8(frame.text)));
            widget->setFixedSize(inParent.size());
            widget->move(origin + inParent.topLeft());
            w.dialog = std::make_unique<DialogData>();
            return widget;
        });
    if (!hwnd)
        return NULLHANDLE;
    created.push_back(hwnd);
    if (!CreateChildren(hwnd, hwnd, frame, created)) {
        WinDestroyWindow(hwnd);
        return NULLHANDLE;
    }
    return hwnd;
}

// The first item with WS_TABSTOP, in creation order.
HWND FirstTabStop(const std::vector<HWND> &created)
{
    for (size_t i = 1; i < created.size(); ++i)
        if (Window *w = FindWindow(created[i]); w && (w->style & WS_TABSTOP) && !(w->style & WS_DISABLED))
            return created[i];
    return NULLHANDLE;
}

HWND DefaultButton(HWND dialog)
{
    Window *d = FindWindow(dialog);
    if (!d)
        return NULLHANDLE;
    for (HWND child : d->children)
        if (Window *c = FindWindow(child); c && c->kind == WindowKind::Button && (c->style & BS_DEFAULT))
            return child;
    return NULLHANDLE;
}

}  // namespace

}  // namespace pm

using namespace pm;

// Loads a dialog template, runs the dialog modally until it is dismissed,
// destroys it; the result given to WinDismissDlg (DID_ERROR when it could not
// run, or when WM_QUIT ended it).
USHORT WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, USHORT idDlg,
                 PVOID pCreateParams)
{
    if (!pfnDlgProc || !HaveQueue())
        return DID_ERROR;
    if (pCreateParams) {
        // A pointer does not fit the 32-bit mp2 of WM_INITDLG on this machine.
        PM_UNIMPLEMENTED("creation data for a dialog");
        return DID_ERROR;
    }
    std::span<const BYTE> bytes = FindModuleResource(hmod, RT_DIALOG, idDlg);
    std::optional<DialogTemplate> tmpl = bytes.empty() ? std::nullopt : ParseDialogTemplate(bytes);
    if (!tmpl)
        return DID_ERROR;
    std::vector<HWND> created;
    HWND hwndDlg = LoadDialog(hwndParent, hwndOwner, pfnDlgProc, *tmpl, created);
    if (!hwndDlg)
        return DID_ERROR;

    HWND focus = NULLHANDLE;
    if (tmpl->focusItem != 0xFFFF && tmpl->focusItem < created.size())
        focus = created[tmpl->focusItem];
    if (!focus)
        focus = FirstTabStop(created);
    // An answer of FALSE leaves the focus to the dialog manager.
    MRESULT setFocusItself = WinSendMsg(hwndDlg, WM_INITDLG, MPFROMHWND(focus), 0);
    Window *dlg = FindWindow(hwndDlg);
    if (!dlg || !dlg->widget)
        return DID_ERROR;

    USHORT result = DID_ERROR;
    if (!dlg->dialog->dismissed) {
        // A dialog owned by the desktop blocks no window of the program.
        QWidget *owner = hwndOwner != HWND_DESKTOP && FindWindow(hwndOwner) ? TopLevelWidget(hwndOwner) : nullptr;
        dlg->style |= WS_VISIBLE;
        RunModal(dlg->widget, owner, ModalScope::Owner, [hwndDlg] {
            Window *w = FindWindow(hwndDlg);
            return !w || w->dialog->dismissed;
        }, [setFocusItself, focus] {
            if (!setFocusItself && focus)
                if (Window *f = FindWindow(focus); f && f->widget)
                    f->widget->setFocus(Qt::OtherFocusReason);
        });
    }
    if (Window *w = FindWindow(hwndDlg); w && w->dialog->dismissed)
        result = w->dialog->result;
    WinDestroyWindow(hwndDlg);
    return result;
}

// Ends a dialog's modal loop with a result; the dialog is hidden at once.
BOOL WinDismissDlg(HWND hwndDlg, USHORT usResult)
{
    Window *w = FindWindow(hwndDlg);
    if (!w || w->kind != WindowKind::Dialog)
        return FALSE;
    w->dialog->dismissed = true;
    w->dialog->result = usResult;
    if (w->widget)
        w->widget->hide();
    w->style &= ~WS_VISIBLE;
    return TRUE;
}

// The default handling of a dialog message: Escape sends DID_CANCEL, Enter
// presses the default push button, a close request becomes DID_CANCEL, and a
// command dismisses the dialog with the command's id.
MRESULT WinDefDlgProc(HWND hwndDlg, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    Window *w = FindWindow(hwndDlg);
    if (!w || w->kind != WindowKind::Dialog)
        return 0;
    switch (msg) {
    case WM_INITDLG:
        return FALSE;
    case WM_CHAR: {
        USHORT flags = SHORT1FROMMP(mp1);
        USHORT vkey = SHORT2FROMMP(mp2);
        if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY))
            return FALSE;
        if (vkey == VK_ESC) {
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return TRUE;
        }
        if (vkey == VK_ENTER || vkey == VK_NEWLINE) {
            if (HWND button = DefaultButton(hwndDlg)) {
                WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(FindWindow(button)->id),
                           MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
                return TRUE;
            }
        }
        return FALSE;
    }
    case WM_CLOSE:
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    default:
        return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}
