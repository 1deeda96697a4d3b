// Message boxes, blocking a modal window's owner, the mouse pointer and
// system values.
#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include "internal.h"

namespace pm {

namespace {

// Whether a mouse is attached. Qt cannot tell reliably (its device list is
// empty until a window is shown on some platforms); a desktop has a pointer.
constexpr LONG kMousePresent = TRUE;

enum class PointerShape { Arrow, Text, Wait };

struct Pointer {
    PointerShape shape;
};

HandleTable<Pointer, HandleKind::Pointer> &Pointers()
{
    static HandleTable<Pointer, HandleKind::Pointer> table;
    return table;
}

// The pointer the layer shows, and WinShowPointer's count (visible at 0 and above).
PointerShape currentShape = PointerShape::Arrow;
bool pointerBlank = false;
int showCount = 0;
int overridesSet = 0;   // override cursors this layer has pushed

void ApplyPointer()
{
    while (overridesSet > 0) {
        QGuiApplication::restoreOverrideCursor();
        --overridesSet;
    }
    if (showCount < 0 || pointerBlank) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        ++overridesSet;
    } else if (currentShape != PointerShape::Arrow) {
        QGuiApplication::setOverrideCursor(
            QCursor(currentShape == PointerShape::Wait ? Qt::WaitCursor : Qt::IBeamCursor));
        ++overridesSet;
    }
}

}  // namespace

OwnerDisabler::OwnerDisabler(HWND owner)
{
    if (owner == HWND_DESKTOP || !FindWindow(owner))
        return;
    window_ = TopLevelWidget(owner);
    if (!window_)
        return;
    wasEnabled_ = !window_->testAttribute(Qt::WA_ForceDisabled);
    if (HWND top = HwndFromWidget(window_))
        WinEnableWindow(top, FALSE);
    else
        window_->setEnabled(false);
}

OwnerDisabler::~OwnerDisabler()
{
    if (!window_ || !wasEnabled_)
        return;
    if (HWND top = HwndFromWidget(window_))
        WinEnableWindow(top, TRUE);
    else
        window_->setEnabled(true);
}

}  // namespace pm

using namespace pm;

// Shows a message box and returns when it is closed: the text always plain,
// the owner (unless the desktop) disabled meanwhile; MBID_OK, or MBID_ERROR
// when it cannot be shown or WM_QUIT ended it.
USHORT WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT, USHORT flStyle)
{
    if (!HaveQueue())
        return MBID_ERROR;
    if (hwndParent != HWND_DESKTOP && !FindWindow(hwndParent))
        return MBID_ERROR;
    if ((flStyle & kMessageBoxButtonsMask) != MB_OK || (flStyle & ~(kMessageBoxButtonsMask | kMessageBoxIconMask))) {
        PM_UNIMPLEMENTED("message-box styles other than MB_OK with an icon");
        return MBID_ERROR;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flStyle & kMessageBoxIconMask) {
    case 0:
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    default:
        PM_UNIMPLEMENTED("message-box icons other than MB_ICONEXCLAMATION");
        return MBID_ERROR;
    }

    OwnerDisabler disabler(hwndOwner);
    auto *box = new QMessageBox;
    box->setIcon(icon);
    // Text from a file must never be taken as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromUtf8(pszText ? pszText : ""));
    box->setWindowTitle(pszCaption ? QString::fromUtf8(pszCaption) : QString());
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);   // blocking the owner is done above, not by Qt's modality
    bool done = false;
    QObject::connect(box, &QMessageBox::finished, box, [&done] { done = true; });
    box->winId();
    if (QWidget *ownerWindow = disabler.ownerWindow(); ownerWindow && ownerWindow->windowHandle())
        box->windowHandle()->setTransientParent(ownerWindow->windowHandle());
    box->show();
    box->raise();
    box->activateWindow();
    // A WM_QUIT ends the box unanswered; it stays queued for the program's loop.
    bool answered = RunMessagesUntil([&done] { return done; });
    delete box;
    if (QWidget *ownerWindow = disabler.ownerWindow())
        ownerWindow->activateWindow();
    return answered ? USHORT(MBID_OK) : USHORT(MBID_ERROR);
}

// Sets the mouse pointer for the whole program (NULLHANDLE hides it).
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew)
{
    if (hwndDesktop != HWND_DESKTOP)
        return FALSE;
    if (hptrNew == NULLHANDLE) {
        pointerBlank = true;
    } else {
        Pointer *p = Pointers().Find(hptrNew);
        if (!p)
            return FALSE;
        pointerBlank = false;
        currentShape = p->shape;
    }
    ApplyPointer();
    return TRUE;
}

// One of the system pointers (SPTR_ARROW, SPTR_TEXT, SPTR_WAIT); the same handle each time.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, SHORT iptr, BOOL fLoad)
{
    if (hwndDesktop != HWND_DESKTOP)
        return NULLHANDLE;
    if (fLoad) {
        PM_UNIMPLEMENTED("copies of system pointers");
        return NULLHANDLE;
    }
    static HPOINTER handles[3] = {};
    int index;
    PointerShape shape;
    switch (iptr) {
    case SPTR_ARROW:
        index = 0, shape = PointerShape::Arrow;
        break;
    case SPTR_TEXT:
        index = 1, shape = PointerShape::Text;
        break;
    case SPTR_WAIT:
        index = 2, shape = PointerShape::Wait;
        break;
    default:
        PM_UNIMPLEMENTED("system pointers other than SPTR_ARROW, SPTR_TEXT and SPTR_WAIT");
        return NULLHANDLE;
    }
    if (!Pointers().Find(handles[index]))
        handles[index] = Pointers().Add(std::make_unique<Pointer>(Pointer{shape}));
    return handles[index];
}

// Shows (TRUE) or hides the pointer; calls are counted, and it shows while
// the shows are at least as many as the hides.
BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow)
{
    if (hwndDesktop != HWND_DESKTOP)
        return FALSE;
    showCount += fShow ? 1 : -1;
    ApplyPointer();
    return TRUE;
}

// A system value: SV_MOUSEPRESENT, SV_CXSCREEN, SV_CYSCREEN; 0 for others.
LONG WinQuerySysValue(HWND hwndDesktop, SHORT iSysValue)
{
    if (hwndDesktop != HWND_DESKTOP)
        return 0;
    QScreen *screen = QGuiApplication::primaryScreen();
    switch (iSysValue) {
    case SV_MOUSEPRESENT:
        return kMousePresent;
    case SV_CXSCREEN:
        return screen ? screen->geometry().width() : 0;
    case SV_CYSCREEN:
        return screen ? screen->geometry().height() : 0;
    default:
        PM_UNIMPLEMENTED("system values other than SV_MOUSEPRESENT, SV_CXSCREEN and SV_CYSCREEN");
        return 0;
    }
}
