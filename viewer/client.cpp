// The client window: painting the picture, scrolling it, the cursor keys and
// the menu commands.
#include <cstdlib>
#include <string>

#include "dialogs/dialogs.h"
#include "picture/macpaint.h"
#include "picture/macroman.h"
#include "resources/pelorin.h"
#include "view.h"
#include "viewer.h"

namespace {

// Finds the frame's scroll bars and gives them their first ranges.
VOID CreateView(HWND hWnd, HWND &hWndHScroll, HWND &hWndVScroll)
{
    HWND hWndFrame = WinQueryWindow(hWnd, QW_PARENT, FALSE);
    RECTL rcl;

    hWndHScroll = WinWindowFromID(hWndFrame, FID_HORZSCROLL);
    hWndVScroll = WinWindowFromID(hWndFrame, FID_VERTSCROLL);
    WinQueryWindowRect(hWnd, &rcl);
    WinSendMsg(hWndHScroll, SBM_SETSCROLLBAR, MPFROMSHORT(0),
               MPFROM2SHORT(0, ScrollRangeLast(kMacPictureWidth, rcl.xRight)));
    WinSendMsg(hWndVScroll, SBM_SETSCROLLBAR, MPFROMSHORT(0),
               MPFROM2SHORT(0, ScrollRangeLast(kMacPictureHeight, rcl.yTop)));
}

// New ranges and enabling for the new client size. The positions are left
// alone even when they now lie beyond the range: the next scroll message on
// that axis brings them back.
VOID SizeView(HWND hWnd, HWND hWndHScroll, HWND hWndVScroll, SHORT sHScrollPos, SHORT sVScrollPos,
              SHORT sHScrollMax, SHORT sVScrollMax)
{
    RECTL rcl;

    WinQueryWindowRect(hWnd, &rcl);
    WinSendMsg(hWndHScroll, SBM_SETSCROLLBAR, MPFROMSHORT(sHScrollPos),
               MPFROM2SHORT(0, ScrollRangeLast(sHScrollMax, rcl.xRight)));
    WinSendMsg(hWndVScroll, SBM_SETSCROLLBAR, MPFROMSHORT(sVScrollPos),
               MPFROM2SHORT(0, ScrollRangeLast(sVScrollMax, rcl.yTop)));
    WinEnableWindow(hWndHScroll, ScrollBarEnabled(sHScrollMax, rcl.xRight));
    WinEnableWindow(hWndVScroll, ScrollBarEnabled(sVScrollMax, rcl.yTop));
}

VOID ScrollVert(HWND hWnd, HWND hWndVScroll, MPARAM mp2, SHORT &sVScrollPos, SHORT &sVScrollInc,
                SHORT sVScrollMax)
{
    RECTL rcl;

    sVScrollInc = RequestedVScrollInc(SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)), sVScrollPos);
    WinQueryWindowRect(hWnd, &rcl);
    sVScrollInc = LimitScrollInc(sVScrollInc, sVScrollMax, rcl.yTop, sVScrollPos);
    if (sVScrollInc != 0) {
        // Stored before the pixels move, so that every paint from here on
        // draws the new view.
        sVScrollPos = static_cast<SHORT>(sVScrollPos + sVScrollInc);
        WinScrollWindow(hWnd, 0, sVScrollInc, NULL, NULL, NULLHANDLE, NULL, SW_INVALIDATERGN);
        WinSendMsg(hWndVScroll, SBM_SETPOS, MPFROMSHORT(sVScrollPos), MPVOID);
        // The vertical view is brought up to date at once, during a drag too.
        WinUpdateWindow(hWnd);
    }
}

VOID ScrollHorz(HWND hWnd, HWND hWndHScroll, MPARAM mp2, SHORT &sHScrollPos, SHORT &sHScrollInc,
                SHORT sHScrollMax)
{
    RECTL rcl;

    sHScrollInc = RequestedHScrollInc(SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2)), sHScrollPos);
    WinQueryWindowRect(hWnd, &rcl);
    sHScrollInc = LimitScrollInc(sHScrollInc, sHScrollMax, rcl.xRight, sHScrollPos);
    if (sHScrollInc != 0) {
        sHScrollPos = static_cast<SHORT>(sHScrollPos + sHScrollInc);
        WinScrollWindow(hWnd, static_cast<SHORT>(-sHScrollInc), 0, NULL, NULL, NULLHANDLE, NULL,
                        SW_INVALIDATERGN);
        WinSendMsg(hWndHScroll, SBM_SETPOS, MPFROMSHORT(sHScrollPos), MPVOID);
        // No update here: the uncovered strip waits for the next paint.
    }
}

// The scroll bar that takes a key, by its virtual-key code alone, or
// NULLHANDLE for a key the view leaves to the default processing.
HWND ScrollBarForKey(USHORT usVirtualKey, HWND hWndHScroll, HWND hWndVScroll)
{
    switch (usVirtualKey) {
    case VK_PAGEUP:
    case VK_PAGEDOWN:
    case VK_UP:
    case VK_DOWN:
        return hWndVScroll;
    case VK_LEFT:
    case VK_RIGHT:
        return hWndHScroll;
    }
    return NULLHANDLE;
}

// Open and New: the Show menu goes grey and a loaded picture is released.
VOID ClearPicture(HWND hWnd)
{
    EnableMenuItem(hWndClient, IDM_SHOW, FALSE);
    if (fPicture == 1) {
        free(p);
        GpiDeleteBitmap(hbmPicture);
        WinReleasePS(hpsPicture);
    }
    WinInvalidateRect(hWnd, NULL, FALSE);
    fPicture = 0;
    // The lenient mode's title belongs to the picture on show.
    if (fLenient) {
        fBareDocument = 0;
        SetPictureTitle(NULL);
    }
}

// The Macintosh file name from the header copy, which is only read. A bare
// document has none: its header copy holds zeros where the wrapper would be.
VOID ShowFileName(HWND hWnd)
{
    std::string strName = fBareDocument ? "None: a bare MacPaint document carries no Mac filename"
                                        : MacFileName(header);

    WinMessageBox(HWND_DESKTOP, hWnd, strName.c_str(), "Original Mac Filename", 0, MB_OK);
}

VOID DoCommand(HWND hWnd, USHORT usCommand)
{
    switch (usCommand) {
    case IDM_OPEN:
        // The old picture is gone before the file dialog opens.
        ClearPicture(hWnd);
        OpenDlg();
        break;
    case IDM_NEW:
        ClearPicture(hWnd);
        break;
    case IDM_ABOUT:
        WinDlgBox(HWND_DESKTOP, hWnd, AboutDlg, 0, IDD_ABOUT, NULL);
        break;
    case IDM_PATTERNS:
        // Owned by the desktop: the dialog blocks no window of the program.
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PatternDlgProc, 0, IDD_PATTERNS, NULL);
        break;
    case IDM_FILENAME:
        ShowFileName(hWnd);
        break;
    case IDM_EXITPROG:
        WinPostMsg(hWnd, WM_QUIT, MPVOID, MPVOID);
        break;
    case IDM_RESUME:
        break;
    }
}

}  // namespace

VOID PaintPicture(HWND hWnd, HPS hps, SHORT sHScrollPos, SHORT sVScrollPos, SHORT sVScrollMax)
{
    RECTL rcl;
    RECTL rclPicture;
    POINTL ptlDest;

    GpiErase(hps);
    if (fPicture == 1) {
        // Always the whole client-sized part: the paint's clipping keeps the
        // output to the area that needs it.
        WinQueryWindowRect(hWnd, &rcl);
        rclPicture = PictureSourceRect(sHScrollPos, sVScrollPos, sVScrollMax, rcl.xRight, rcl.yTop);
        ptlDest.x = rcl.xLeft;
        ptlDest.y = rcl.yBottom;
        WinDrawBitmap(hps, hbmPicture, &rclPicture, &ptlDest, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL);
    }
}

MRESULT ClientWndProc(HWND hWnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    static HWND hWndHScroll;
    static HWND hWndVScroll;
    static SHORT sHScrollPos;
    static SHORT sVScrollPos;
    static SHORT sHScrollInc;
    static SHORT sVScrollInc;
    static SHORT sHScrollMax;
    static SHORT sVScrollMax;
    HPS hps;
    HWND hWndBar;

    switch (msg) {
    case WM_CREATE:
        CreateView(hWnd, hWndHScroll, hWndVScroll);
        sHScrollMax = kMacPictureWidth;
        sVScrollMax = kMacPictureHeight;
        sVScrollPos = 0;
        sHScrollPos = 0;
        return 0;

    case WM_DESTROY:
        return 0;

    case WM_SIZE:
        SizeView(hWnd, hWndHScroll, hWndVScroll, sHScrollPos, sVScrollPos, sHScrollMax, sVScrollMax);
        return 0;

    case WM_COMMAND:
        DoCommand(hWnd, SHORT1FROMMP(mp1));
        break;   // a command goes on to the default processing as well

    case WM_PAINT:
        hps = WinBeginPaint(hWnd, NULLHANDLE, NULL);
        PaintPicture(hWnd, hps, sHScrollPos, sVScrollPos, sVScrollMax);
        WinEndPaint(hps);
        return 0;

    case WM_VSCROLL:
        ScrollVert(hWnd, hWndVScroll, mp2, sVScrollPos, sVScrollInc, sVScrollMax);
        return 0;

    case WM_HSCROLL:
        ScrollHorz(hWnd, hWndHScroll, mp2, sHScrollPos, sHScrollInc, sHScrollMax);
        return 0;

    case WM_CHAR:
        // The bar answers for the key, its release included, and reports any
        // movement back as a scroll message.
        hWndBar = ScrollBarForKey(SHORT2FROMMP(mp2), hWndHScroll, hWndVScroll);
        if (hWndBar != NULLHANDLE)
            return WinSendMsg(hWndBar, msg, mp1, mp2);
        break;
    }
    return WinDefWindowProc(hWnd, msg, mp1, mp2);
}
