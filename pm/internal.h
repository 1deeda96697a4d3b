// Inside the layer: what each of its files offers the others, listed by file.
// Nothing here is part of the application's interface.
//
//   handles.cpp    the window table and the one window factory (CreateWindowOf, SendCreate),
//                  handles <-> widgets (pmqt.h), the tree, queries, enabling, showing, moving,
//                  destroying; the message spy (pmspy.h); failing loudly
//   classes.cpp    window classes, the widget of a registered class, WinCreateWindow,
//                  WinDefWindowProc
//   queue.cpp      anchor block, message queue, WinGetMsg, sending and posting, and the
//                  message loop that modal windows run (RunMessagesUntil, pmmodal.h)
//   frame.cpp      WinCreateStdWindow, phase by phase, and the frame's procedure
//   paint.cpp      WM_PAINT, paint spaces, invalidating, updating, scrolling, WM_SIZE
//   scrollbar.cpp  the scroll-bar control
//   menu.cpp       the menu control and accelerator tables
//   keys.cpp       WM_CHAR from Qt key events, scan codes and virtual keys
//   dialog.cpp     the dialog manager: dialogs from templates, run by the modal runner,
//                  default dialog processing
//   controls.cpp   creating controls (static, push button, and the scroll bar of
//                  scrollbar.cpp) and their procedures; icons as images
//   modal.cpp      the one modal runner (RunModal, pmmodal.h) of dialogs, message boxes
//                  and the file dialog
//   msgbox.cpp     message boxes (MessageBoxOver, pmmodal.h), pointers, system values
//   style.cpp      Qt's style, with each standard icon made once (ShareStandardIcons)
//   gpi.cpp        presentation spaces, bitmaps, patterns, boxes, WinDrawBitmap
//   dos.cpp        base system calls
//   resource.cpp   resource parsers (resource.h; in the Qt-free pm_resource library)
//   module.cpp     resource lookup in the module table (resource.h; pm_resource too)
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pmdef.h"
#include "pmgpi.h"
#include "pmmodal.h"
#include "pmres.h"
#include "pmwin.h"
#include "pmqt.h"
#include "resource.h"

class QAction;
class QKeyEvent;
class QPainter;

namespace pm {

// ---- Failing loudly (handles.cpp) ----
// Reports a call or an option the layer does not implement: a warning, and an
// assertion failure in debug builds. The caller then answers its failure value.
[[noreturn]] void FailUnimplemented(const char *what, const char *file, int line);
void WarnUnimplemented(const char *what, const char *file, int line);
#ifdef NDEBUG
#define PM_UNIMPLEMENTED(what) ::pm::WarnUnimplemented(what, __FILE__, __LINE__)
#else
#define PM_UNIMPLEMENTED(what) ::pm::FailUnimplemented(what, __FILE__, __LINE__)
#endif

// ---- Typed handle tables (this header; each file names the table of its own objects) ----
// A handle is (kind << 28) | (generation << 16) | slot. The kind tells a
// window from a bitmap; the generation tells a live object from one that was
// destroyed and whose slot was used again.
enum class HandleKind : ULONG {
    Window = 1,
    PresentationSpace = 2,
    Bitmap = 3,
    Pointer = 4,
    Anchor = 5,
    Queue = 6,
};

template <class T, HandleKind Kind>
class HandleTable {
public:
    // The layer's one table of these objects, made on first use; a file
    // names it once, e.g. constexpr auto &Bitmaps = HandleTable<Bitmap, HandleKind::Bitmap>::Instance;
    static HandleTable &Instance()
    {
        static HandleTable table;
        return table;
    }

    ULONG Add(std::unique_ptr<T> object)
    {
        USHORT slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots)
                return NULLHANDLE;
            slots_.emplace_back();
            slot = USHORT(slots_.size());   // slots count from 1
        }
        Slot &s = slots_[slot - 1];
        s.generation = USHORT(s.generation % kMaxGeneration + 1);
        s.object = std::move(object);
        return (ULONG(Kind) << 28) | (ULONG(s.generation) << 16) | slot;
    }

    T *Find(ULONG handle) const
    {
        const Slot *s = SlotOf(handle);
        return s ? s->object.get() : nullptr;
    }

    std::unique_ptr<T> Remove(ULONG handle)
    {
        Slot *s = const_cast<Slot *>(SlotOf(handle));
        if (!s)
            return nullptr;
        free_.push_back(USHORT(handle & 0xFFFF));
        return std::move(s->object);
    }

    // The handles of all live objects, in slot order.
    std::vector<ULONG> Handles() const
    {
        std::vector<ULONG> handles;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].object)
                handles.push_back((ULONG(Kind) << 28) | (ULONG(slots_[i].generation) << 16) | ULONG(i + 1));
        return handles;
    }

private:
    static constexpr size_t kMaxSlots = 0xFFFF;       // the slot field is 16 bits
    static constexpr USHORT kMaxGeneration = 0x0FFF;  // the generation field is 12 bits

    struct Slot {
        USHORT generation = 0;
        std::unique_ptr<T> object;
    };

    const Slot *SlotOf(ULONG handle) const
    {
        if ((handle >> 28) != ULONG(Kind))
            return nullptr;
        ULONG slot = handle & 0xFFFF;
        if (slot == 0 || slot > slots_.size())
            return nullptr;
        const Slot &s = slots_[slot - 1];
        if (!s.object || s.generation != ((handle >> 16) & 0x0FFF))
            return nullptr;
        return &s;
    }

    std::vector<Slot> slots_;
    std::vector<USHORT> free_;
};

// ---- Windows (handles.cpp) ----
enum class WindowKind { Frame, Client, ScrollBar, Menu, Static, Button, Dialog };

struct ScrollBarData {
    bool vertical = true;
    SHORT first = 0, last = 0, pos = 0;   // as the owner set them; last may lie below first
    bool thumbHeld = false;               // the user is dragging the thumb
    bool actionSincePress = false;        // a line or page command was reported since the press
};

struct MenuNode {
    MenuItem item;           // style, attribute, id, text as parsed
    QAction *action = nullptr;
    std::vector<MenuNode> submenu;
};

struct MenuData {
    std::vector<MenuNode> items;
};

struct DialogData {
    bool dismissed = false;
    USHORT result = 0;
};

// What a new window is, apart from its widget and its own data.
struct WindowSpec {
    WindowKind kind = WindowKind::Client;
    HWND parent = HWND_DESKTOP;
    HWND owner = NULLHANDLE;
    USHORT id = 0;
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG classStyle = 0;
};

// A window's record: what it was made as, and what it has become.
struct Window : WindowSpec {
    HWND handle = NULLHANDLE;
    // The one link from a handle to its widget; the widget map behind
    // HwndFromWidget (pmqt.h) is the one link back. Widgets keep no handle.
    QPointer<QWidget> widget;
    std::vector<HWND> children;   // in creation order
    QSize reportedSize;           // the size last reported with WM_SIZE
    bool destroying = false;
    std::unique_ptr<ScrollBarData> scrollBar;
    std::unique_ptr<MenuData> menu;
    std::unique_ptr<DialogData> dialog;
};

// The live window behind hwnd, or nullptr (also for HWND_DESKTOP).
Window *FindWindow(HWND hwnd);
// Builds the widget of a window whose record and handle exist: parent is the
// parent's widget (nullptr for a top-level window). It may fill in the
// record's own data (scroll bar, menu, dialog); nullptr refuses the window.
using WidgetMaker = std::function<QWidget *(Window &window, QWidget *parent)>;
// The one way a window is made: reserves the handle, builds the widget with
// the record in place, enters the widget into the map and links the window
// into its parent's children. Whatever fails leaves nothing behind.
HWND CreateWindowOf(const WindowSpec &spec, const WidgetMaker &makeWidget);
// Sends WM_CREATE; a non-zero answer, or a window that destroyed itself or its
// parent meanwhile, refuses the creation: the window is destroyed, false.
bool SendCreate(HWND hwnd);
// Reports a message about to reach a window procedure to the installed spy.
void SpyOnMessage(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// The child of parent with the given id (direct children only).
HWND ChildWithId(HWND parent, USHORT id);
// The top-level widget that holds hwnd, or nullptr.
QWidget *TopLevelWidget(HWND hwnd);
// All live windows whose parent is the desktop.
std::vector<HWND> TopLevelWindows();
// Qt handlers that call window procedures count themselves here, so that a
// window destroyed from inside one is deleted later, not under its own feet.
struct QtHandlerScope {
    QtHandlerScope();
    ~QtHandlerScope();
};
// Whether a Qt handler that calls window procedures is on the stack.
bool InsideQtHandler();

// ---- Coordinates: PM's (origin lower left, y up) to Qt's, in one place ----
// Coordinates far outside any window are pinned to this range (pels), so that
// no arithmetic on what a caller passes can overflow.
constexpr long long kCoordinateLimit = 1 << 24;
inline int Pin(long long v) { return int(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }
// A PM rectangle (exclusive right and top) in a window height tall, as a Qt rectangle.
inline QRect QtRectFromPm(const RECTL &r, int height)
{
    int left = Pin(r.xLeft), right = Pin(r.xRight);
    int top = Pin(height - static_cast<long long>(r.yTop)), bottom = Pin(height - static_cast<long long>(r.yBottom));
    return QRect(left, top, right - left, bottom - top);
}
// A Qt rectangle in a window height tall, as a PM rectangle.
inline RECTL PmRectFromQt(const QRect &r, int height)
{
    return RECTL{r.x(), height - (r.y() + r.height()), r.x() + r.width(), height - r.y()};
}
// The Qt y of the top of a box whose PM lower edge is y and height cy.
inline int QtTopFromPm(long long y, long long cy, int height) { return Pin(height - (y + cy)); }
// The height that PM y coordinates of a window are measured against.
int PmHeightOf(HWND hwnd);   // handles.cpp: the widget's height, the screen's for the desktop

// ---- Classes and default procedures (classes.cpp) ----
struct WindowClass {
    PFNWP proc = nullptr;
    ULONG style = 0;
};
const WindowClass *FindClass(const std::string &name);
// The widget of a window of a registered class: paints, sizes and keys go to its procedure.
QWidget *CreateClientWidget(QWidget *parent, ULONG classStyle);

// ---- Message queue and loop (queue.cpp; its loop is in pmmodal.h) ----
// Whether the thread has a message queue.
bool HaveQueue();
// Flushes Qt's deferred deletions.
void FlushDeferredDeletes();

// ---- Frame (frame.cpp) ----
// The frame passes commands, scroll reports and close requests to its client.
MRESULT FrameWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// The client of a frame (FID_CLIENT), else the frame itself: where commands go.
HWND CommandTarget(HWND frame);

// ---- Painting (paint.cpp) ----
struct PaintContext {
    HWND hwnd;
    QPainter *painter;
    QRegion region;
};
// Runs a paint of hwnd inside a widget's paint event: WM_PAINT to its procedure.
void PaintWindow(HWND hwnd, QPainter *painter, const QRegion &region);
// The paint in progress for hwnd, or nullptr.
PaintContext *CurrentPaint(HWND hwnd);
// Sends WM_SIZE when the window's size differs from the one last reported.
void ReportSize(HWND hwnd, QSize newSize);

// ---- Scroll bars (scrollbar.cpp) ----
QWidget *CreateScrollBarWidget(QWidget *parent, bool vertical);
// The scroll bar's procedure: its range and position, and keys as user input.
MRESULT ScrollBarWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// ---- Menus and accelerators (menu.cpp) ----
// Builds a menu bar window of frame from a template; its handle.
HWND CreateMenuBar(HWND frame, const MenuTemplate &menu);
// The menu's procedure: item attributes, found on this menu or (when asked) in its submenus.
MRESULT MenuWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Installs an accelerator table on a frame: WM_COMMAND to its client while it is active.
void InstallAccelerators(HWND frame, QWidget *frameWidget, const AccelTable &table);
// "~" mnemonics as Qt's "&" (a literal "&" doubled).
QString MnemonicsToQt(const QString &text);
// The same for a resource text, from code page 850.
QString MenuTextToQt(const std::string &cp850);

// ---- Keys (keys.cpp) ----
// The Qt key of a PC scan code (0 when none).
int KeyOfScanCode(BYTE scan);
// The Qt key of a virtual key (0 when none).
int KeyOfVirtualKey(USHORT vk);
// WM_CHAR parameters for a Qt key press or release; false for keys PM does not report.
bool CharMessageFromKey(const QKeyEvent *event, bool release, MPARAM *mp1, MPARAM *mp2);
// Sends a key event to hwnd as WM_CHAR; true when the procedure handled it.
bool SendKeyAsChar(HWND hwnd, const QKeyEvent *event, bool release);

// ---- Controls (controls.cpp) ----
// The static control's procedure: Qt draws it; everything goes to the default.
MRESULT StaticWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// The push button's procedure: Qt draws it and posts WM_COMMAND when it is pressed.
MRESULT ButtonWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Creates a static, button or scroll-bar control child window from a class
// atom; without a geometry its parent's layout places it. The text is UTF-8
// (a dialog template's is converted from code page 850 first).
HWND CreateControl(ULONG classAtom, HWND parent, HWND owner, const std::string &textUtf8, ULONG style,
                   std::optional<QRect> qtGeometry, USHORT id, USHORT iconId, bool hasIconRef);
// An icon resource as an image (transparent where the AND mask is 1 and the XOR bit 0)
// and the mask of inverted pels.
struct IconImages {
    QImage image;
    QImage invert;
};
IconImages RenderIcon(const Icon &icon);

// ---- Style (style.cpp) ----
// Makes the application's style hand out each standard icon it made before,
// so that the pixmaps Qt caches for it are found again by the next window.
void ShareStandardIcons();

// ---- Graphics (gpi.cpp) ----
struct PresentationSpace {
    HWND hwnd = NULLHANDLE;
    bool fromBeginPaint = false;   // WinBeginPaint's (ended by WinEndPaint), else WinGetPS's
    QPainter *painter = nullptr;   // set while its paint runs; nullptr: not a drawing device
    int height = 0;                // the window's height, for y-up coordinates
    POINTL current{0, 0};
    LONG patternSet = LCID_DEFAULT;
    std::map<LONG, HBITMAP> bitmapIds;
};
HPS CreatePresentationSpace(HWND hwnd, QPainter *painter, bool fromBeginPaint);
PresentationSpace *FindPresentationSpace(HPS hps);
bool DestroyPresentationSpace(HPS hps);
// The background and neutral (text) colours of a window: what GpiErase fills
// and what CLR_BACKGROUND and CLR_NEUTRAL stand for.
QColor BackgroundColour(HWND hwnd);
QColor NeutralColour(HWND hwnd);
// Ends every presentation space of a paint that is over.
void EndPaintSpaces(QPainter *painter);

}  // namespace pm
