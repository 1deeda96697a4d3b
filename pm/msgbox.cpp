// The modal runner of dialogs, message boxes and the file dialog; message
// boxes, the mouse pointer and system values.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmapCache>
#include <QScreen>
#include <QWindow>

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

namespace {

// Disables a top-level window while a modal window runs, and gives back its
// state afterwards: a window of the layer through WinEnableWindow (its
// procedure hears WM_ENABLE), any other widget directly. One that was
// disabled already (by an outer modal window) stays so.
class Blocker {
public:
    explicit Blocker(QWidget *window) : window_(window)
    {
        wasEnabled_ = !window->testAttribute(Qt::WA_ForceDisabled);
        Enable(false);
    }
    ~Blocker()
    {
        if (window_ && wasEnabled_)
            Enable(true);
    }
    Blocker(const Blocker &) = delete;
    Blocker &operator=(const Blocker &) = delete;

private:
    void Enable(bool enable)
    {
        if (HWND hwnd = HwndFromWidget(window_))
            WinEnableWindow(hwnd, enable ? TRUE : FALSE);
        else
            window_->setEnabled(enable);
    }
    QPointer<QWidget> window_;
    bool wasEnabled_ = false;
};

// The modal windows running, innermost last.
std::vector<QPointer<QWidget>> &RunningModals()
{
    static std::vector<QPointer<QWidget>> running;
    return running;
}

// Makes a top-level window the active one with the keyboard focus. Without a
// window manager nothing else would: the X focus falls to the root window
// when the modal window goes.
void Activate(QWidget *window)
{
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}

}  // namespace

bool RunModal(QWidget *window, QWidget *owner, ModalScope scope, const std::function<bool()> &done,
              const std::function<void()> &shown)
{
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    QPointer<QWidget> previous = QApplication::activeWindow();
    std::vector<std::unique_ptr<Blocker>> blocked;
    if (ownerWindow)
        blocked.push_back(std::make_unique<Blocker>(ownerWindow));
    if (scope == ModalScope::Program)
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != window && top != ownerWindow && top->isVisible())
                blocked.push_back(std::make_unique<Blocker>(top));

    // Above its owner (or the window it took over from) under a window manager.
    QWidget *below = ownerWindow ? ownerWindow.data() : previous.data();
    window->winId();
    if (below && below != window && below->windowHandle())
        window->windowHandle()->setTransientParent(below->windowHandle());
    QPointer<QWidget> guard = window;
    RunningModals().push_back(guard);
    window->show();
    window->raise();
    window->activateWindow();
    if (shown)
        shown();
    bool finished = RunMessagesUntil(done);
    std::erase(RunningModals(), guard);
    std::erase(RunningModals(), nullptr);
    if (guard)
        guard->hide();
    blocked.clear();
    // Qt caches the pixmaps of every icon it draws under a key of that icon's
    // own, and each new dialog, message box or file dialog brings new icons
    // (its buttons', its file views'), whose entries no one asks for again
    // once it is gone: over a day's Opens they would fill the cache's 10 MB.
    // They go with the window; the icons still shown are cached again when
    // they are next drawn.
    QPixmapCache::clear();

    QWidget *back = ownerWindow ? ownerWindow.data() : previous.data();
    if ((!back || !back->isEnabled()) && !RunningModals().empty())
        back = RunningModals().back();
    Activate(back);
    return finished;
}

namespace {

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

// Shows a message box and returns when it is closed: the text always plain,
// a NULL caption titled "Error", the owner (unless the desktop) disabled
// meanwhile; MBID_OK, or MBID_ERROR when it cannot be shown or WM_QUIT ended it.
USHORT WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT, USHORT flStyle)
{
    if (!HaveQueue())
        return MBID_ERROR;
    if (hwndParent != HWND_DESKTOP && !FindWindow(hwndParent))
        return MBID_ERROR;
    QWidget *owner = hwndOwner != HWND_DESKTOP && FindWindow(hwndOwner) ? TopLevelWidget(hwndOwner) : nullptr;
    return RunMessageBox(owner, pszText, pszCaption, flStyle);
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
