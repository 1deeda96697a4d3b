// The window manager: anchor blocks, message queues, windows, painting,
// controls, dialogs, message boxes and pointers.
//
// Text that a program passes at run time (window titles, window and control
// texts, message boxes) is UTF-8, whatever the locale, and WinQueryWindowText
// gives UTF-8 back. Resource texts (menus, dialog templates, the characters
// of accelerator tables) are stored in code page 850 and converted when the
// resource is loaded.
#pragma once

#include "pmdef.h"

// ---- Messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_COMMAND 0x0020
#define WM_PAINT 0x0023
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITDLG 0x003B
#define WM_CHAR 0x007A

#define MM_SETITEMATTR 0x0192
#define MM_QUERYITEMATTR 0x0193

#define SBM_SETSCROLLBAR 0x01A0
#define SBM_SETPOS 0x01A1
#define SBM_QUERYPOS 0x01A2
#define SBM_QUERYRANGE 0x01A3

// ---- Scroll-bar commands (SHORT2FROMMP(mp2) of WM_VSCROLL / WM_HSCROLL) ----
#define SB_LINEUP 1
#define SB_LINELEFT 1
#define SB_LINEDOWN 2
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGELEFT 3
#define SB_PAGEDOWN 4
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

// ---- WM_CHAR: mp1 = MPFROMSH2CH(fs, cRepeat, scancode), mp2 = MPFROM2SHORT(chr, vkey) ----
// chr is the character's Unicode code point when it lies below 256 (Latin-1),
// with KC_CHAR; a character beyond that comes without KC_CHAR.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080

#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---- Window styles ----
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define CS_SIZEREDRAW 0x00000004UL

// Frame styles and creation flags.
#define FS_DLGBORDER 0x00000080UL

#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL

// Frame control ids.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

// Pre-registered window classes, as class atoms.
#define WC_FRAME ((PSZ)(uintptr_t)0xFFFF0001UL)
#define WC_BUTTON ((PSZ)(uintptr_t)0xFFFF0003UL)
#define WC_MENU ((PSZ)(uintptr_t)0xFFFF0004UL)
#define WC_STATIC ((PSZ)(uintptr_t)0xFFFF0005UL)
#define WC_SCROLLBAR ((PSZ)(uintptr_t)0xFFFF0008UL)

// Scroll-bar control styles.
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001

// Static control styles.
#define SS_TEXT 0x0001
#define SS_ICON 0x0003
#define DT_LEFT 0x0000
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200

// Push-button styles.
#define BS_PUSHBUTTON 0x0000
#define BS_DEFAULT 0x0400

// Menu item styles and attributes.
#define MIS_TEXT 0x0001
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIA_DISABLED 0x4000

// Accelerator key flags.
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020

// Window relationships for WinQueryWindow.
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

// WinScrollWindow flags.
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATERGN 0x0002

// WinDrawBitmap flags.
#define DBM_NORMAL 0x0000

// Dialog results and standard ids.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// Sources of a WM_COMMAND: SHORT1FROMMP(mp2).
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// Message box styles and results.
#define MB_OK 0x0000
#define MB_ICONEXCLAMATION 0x0020
#define MBID_OK 1
#define MBID_ERROR 0xFFFF

// System pointers and values.
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_MOUSEPRESENT 33

// ---- Classes and styles: this layer's helpers ----
namespace pm {
// The parts of a style word that name a control's kind or a message box's look.
constexpr ULONG kStaticKindMask = 0x00FF;          // SS_*
constexpr ULONG kButtonKindMask = 0x000F;          // BS_*
constexpr ULONG kMessageBoxButtonsMask = 0x000F;   // MB_OK and the other button sets
constexpr ULONG kMessageBoxIconMask = 0x00F0;      // MB_ICON*
// The high word that marks a class name as a class atom (WC_*).
constexpr ULONG kClassAtomMark = 0xFFFF0000UL;
// Whether a class name is a class atom rather than a registered name.
inline bool IsClassAtom(PCSZ cls) { return (reinterpret_cast<uintptr_t>(cls) >> 16) == (kClassAtomMark >> 16); }
// The value of a class atom, as a dialog template stores it.
inline ULONG ClassAtom(PCSZ cls) { return ULONG(reinterpret_cast<uintptr_t>(cls)); }
}  // namespace pm

// ---- Anchor block and message queue ----
// Prepares the window system for the calling thread. Where no display can be
// reached the program ends here, with one line on standard error and status 1.
HAB WinInitialize(USHORT fsOptions);
// Releases the anchor block.
BOOL WinTerminate(HAB hab);
// Creates the thread's message queue (cmsg 0: the default size, which is unbounded here).
HMQ WinCreateMsgQueue(HAB hab, SHORT cmsg);
// Destroys the message queue and the messages still in it.
BOOL WinDestroyMsgQueue(HMQ hmq);

// ---- Classes and windows ----
// Registers a window class with its procedure and class style (a second
// registration of a name replaces the first).
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, USHORT cbWindowData);
// Creates a standard frame with the controls that *pflCreateFlags names, and its client.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flStyleClient, HMODULE hmod, USHORT idResources,
                        PHWND phwndClient);
// Creates one window of a registered class, or a static, button or scroll-bar
// control (positions in pels, y upward from the parent's lower-left corner).
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, USHORT id,
                     PVOID pCtlData, PVOID pPresParams);
// Destroys a window and its children; each receives WM_DESTROY, the window first.
BOOL WinDestroyWindow(HWND hwnd);
// Says whether hwnd is a live window.
BOOL WinIsWindow(HAB hab, HWND hwnd);
// A window related to hwnd: its parent (the desktop for a top-level window) or its owner.
HWND WinQueryWindow(HWND hwnd, SHORT cmd, BOOL fLock);
// The child of hwndParent with the given id.
HWND WinWindowFromID(HWND hwndParent, USHORT id);
// The window's rectangle in its own coordinates: (0, 0, width, height).
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
// Enables or disables a window for input; the window receives WM_ENABLE.
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
// Says whether a window is enabled (a disabled ancestor disables it too).
BOOL WinIsWindowEnabled(HWND hwnd);
// Shows or hides a window.
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
// Says whether a window and all its ancestors are visible.
BOOL WinIsWindowVisible(HWND hwnd);
// Moves and sizes a window (pels, y upward, relative to its parent's lower-left corner).
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, USHORT fs);
// Copies a window's text (UTF-8) into pszText, zero-terminated; the length copied.
SHORT WinQueryWindowText(HWND hwnd, SHORT cchBufferMax, PCH pszText);
// Sets a window's text (UTF-8; NULL is empty): a frame's title, a control's text.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002

// ---- Messages ----
// Waits for the thread's next message for hwndFilter (any window when it is
// NULLHANDLE) with an id from msgFilterFirst to msgFilterLast (any when both
// are 0); WM_QUIT passes every filter. FALSE when the message is WM_QUIT.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, USHORT msgFilterFirst, USHORT msgFilterLast);
// Passes a retrieved message to its window's procedure; 0 for a window that is gone.
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// Queues a message for a window (NULLHANDLE: for the thread) and returns at once.
BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure now and returns its answer; 0 for a window that is gone.
MRESULT WinSendMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// The default handling of a message: WM_CLOSE posts WM_QUIT, WM_PAINT erases
// what needs repainting; everything else answers 0.
MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// ---- Painting ----
// Marks a rectangle (NULL: the whole window) for repainting; the paint comes
// later, from the message loop. Child windows under the rectangle repaint too.
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
// Sends WM_PAINT for what is marked for repainting before returning, when the
// window is visible, a window not yet exposed by the window system included.
BOOL WinUpdateWindow(HWND hwnd);
// Moves the pixels of the window (or of *prclScroll) by (dx, dy), y upward, and
// marks the uncovered strip for repainting; *prclUpdate receives the strip's bounds.
SHORT WinScrollWindow(HWND hwnd, SHORT dx, SHORT dy, PRECTL prclScroll, PRECTL prclClip, HRGN hrgnUpdate,
                      PRECTL prclUpdate, USHORT fs);
// Starts a paint: a presentation space clipped to what needs repainting;
// *prclPaint receives the bounds of that area.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
// Ends a paint and marks its area valid.
BOOL WinEndPaint(HPS hps);
// A presentation space of the window, held until WinReleasePS. Outside a
// paint it serves as the device that bitmaps are made for, not for drawing.
HPS WinGetPS(HWND hwnd);
// Gives back a presentation space from WinGetPS.
BOOL WinReleasePS(HPS hps);
// Copies part of a one-bit bitmap pel for pel, its lower-left corner on
// *pptlDst: set bits in clrFore, clear bits in clrBack. The part of the
// source rectangle outside the bitmap draws nothing.
BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore, LONG clrBack,
                   USHORT fs);

// ---- Pointers and system values ----
// Sets the mouse pointer for the whole program (NULLHANDLE hides it).
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
// One of the system pointers (SPTR_ARROW, SPTR_TEXT, SPTR_WAIT); the same handle each time.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, SHORT iptr, BOOL fLoad);
// Shows (TRUE) or hides the pointer; calls are counted, and it shows while
// the shows are at least as many as the hides.
BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow);
// A system value: SV_MOUSEPRESENT, SV_CXSCREEN, SV_CYSCREEN; 0 for others.
LONG WinQuerySysValue(HWND hwndDesktop, SHORT iSysValue);

// ---- Message boxes and dialogs ----
// Shows a message box and returns when it is closed: the text always plain,
// a NULL caption titled "Error", the owner (unless the desktop) disabled
// meanwhile; MBID_OK, or MBID_ERROR when it cannot be shown or WM_QUIT ended it.
USHORT WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, USHORT idWindow,
                     USHORT flStyle);
// Loads a dialog template, runs the dialog modally until it is dismissed,
// destroys it; the result given to WinDismissDlg (DID_ERROR when it could not
// run, or when WM_QUIT ended it).
USHORT WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, USHORT idDlg,
                 PVOID pCreateParams);
// Ends a dialog's modal loop with a result; the dialog is hidden at once.
BOOL WinDismissDlg(HWND hwndDlg, USHORT usResult);
// The default handling of a dialog message: Escape sends DID_CANCEL, Enter
// presses the default push button, a close request becomes DID_CANCEL, and a
// command dismisses the dialog with the command's id.
MRESULT WinDefDlgProc(HWND hwndDlg, USHORT msg, MPARAM mp1, MPARAM mp2);
