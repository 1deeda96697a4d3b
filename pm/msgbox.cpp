// Message boxes, the mouse pointer and system values.
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include "internal.h"
#include "pmmodal.h"

namespace pm {

namespace {

// Whether a mouse is attached. Qt cannot tell reliably (its device list is
// empty until a window is shown on some platforms); a desktop has a pointer.
constexpr LONG kMousePresent = TRUE;

// The title of a message box given no caption, as the system titles it.
constexpr const char *kUntitledCaption = "Error";
// The program's name as its user reads it, shown where a window has no title
// of its own (the main window's title bar, the task list). Set as the
// application's name, not as a display name, which Qt would append to every
// window's title on X11 ("Error — Pelorin").
constexpr const char *kProgramName = "Pelorin";

void NameTheProgram() { QCoreApplication::setApplicationName(QString::fromUtf8(kProgramName)); }
Q_COREAPP_STARTUP_FUNCTION(NameTheProgram)

// A window manager centres the title over the whole title bar, between the
// window's icon on one side and its buttons on the other (openbox's default:
// iconify, maximise and close), and cuts it short where it would reach
// either. Each side is taken as this many squares of the bar's height, which
// is the title font's height with this padding (pels).
constexpr int kTitleBarSideSquares = 3;
constexpr int kTitleBarPadding = 6;

// The width a frame needs for its whole title to show in the title bar:
// measured in the title font, bold as window managers draw titles.
int TitleBarWidth(const QString &title)
{
    if (title.isEmpty())
        return 0;
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 2 * kTitleBarSideSquares * (metrics.height() + kTitleBarPadding);
}

enum class PointerShape { Arrow, Text, Wait };

struct Pointer {
    PointerShape shape;
};

constexpr auto &Pointers = HandleTable<Pointer, HandleKind::Pointer>::Instance;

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

// The message box of WinMessageBox and MessageBoxOver.
USHORT RunMessageBox(QWidget *owner, PCSZ pszText, PCSZ pszCaption, USHORT flStyle)
{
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

    QMessageBox box;
    box.setIcon(icon);
    // Text from a file must never be taken as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(pszText ? pszText : ""));
    box.setWindowTitle(QString::fromUtf8(pszCaption ? pszCaption : kUntitledCaption));
    box.setStandardButtons(QMessageBox::Ok);
    // Qt sizes a box for its text and buttons alone; a short text under a
    // longer title would leave the title cut short ("E... r"). A row across
    // the box's grid as wide as the title needs widens the box.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(TitleBarWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, &box, [&done] { done = true; });
    // A WM_QUIT ends the box unanswered; it stays queued for the program's loop.
    bool answered = RunModal(&box, owner, ModalScope::Owner, [&done] { return done; });
    return answered ? USHORT(MBID_OK) : USHORT(MBID_ERROR);
}

}  // namespace

USHORT MessageBoxOver(QWidget *owner, PCSZ pszText, PCSZ pszCaption, USHORT flStyle)
{
    if (!HaveQueue())
        return MBID_ERROR;
    return RunMessageBox(owner, pszText, pszCaption, flStyle);
}

}  // namespace pm

using namespace pm;

USHORT WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT, USHORT flStyle)
{
    if (!HaveQueue())
        return MBID_ERROR;
    if (hwndParent != HWND_DESKTOP && !FindWindow(hwndParent))
        return MBID_ERROR;
    QWidget *owner = hwndOwner != HWND_DESKTOP && FindWindow(hwndOwner) ? TopLevelWidget(hwndOwner) : nullptr;
    return RunMessageBox(owner, pszText, pszCaption, flStyle);
}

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

BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow)
{
    if (hwndDesktop != HWND_DESKTOP)
        return FALSE;
    showCount += fShow ? 1 : -1;
    ApplyPointer();
    return TRUE;
}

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
