// The Patterns dialog: each of the header's 38 fill patterns as a box filled
// with it, in two rows of 19.
#include <array>
#include <cstdlib>
#include <map>

#include "picture/macpaint.h"
#include "picture/patterns.h"
#include "dialogs.h"

namespace {

typedef std::array<HBITMAP, kMacPatternCount> PATTERNBITMAPS;

// The bitmaps of every open Patterns dialog, by its window: several can be
// open at once, and each keeps the set it made at its start.
std::map<HWND, PATTERNBITMAPS> ahbmByDialog;

// One 8 x 8 one-bit bitmap of pattern i, or NULLHANDLE when it cannot be made.
HBITMAP MakePatternBitmap(HWND hWnd, int i)
{
    BITMAPINFOHEADER bmp;
    PBITMAPINFO pbmi;
    BYTE abBitMap[32];
    HPS hps;
    HBITMAP hbm;

    bmp.cbFix = sizeof(BITMAPINFOHEADER);
    bmp.cx = 8;
    bmp.cy = 8;
    bmp.cPlanes = 1;
    bmp.cBitCount = 1;

    pbmi = static_cast<PBITMAPINFO>(std::malloc(sizeof(BITMAPINFO) + sizeof(RGB)));
    if (pbmi == NULL)
        return NULLHANDLE;
    pbmi->cbFix = sizeof(BITMAPINFOHEADER);
    pbmi->cx = 8;
    pbmi->cy = 8;
    pbmi->cPlanes = 1;
    pbmi->cBitCount = 1;
    pbmi->argbColor[0] = RGB{0, 0, 0};
    pbmi->argbColor[1] = RGB{255, 255, 255};

    hps = WinGetPS(hWnd);
    // Scan line j, padded to 4 bytes, holds pattern byte j; scan line 0 is
    // the bottom row, so byte 0 is the bottom row of every tile.
    for (int j = 0; j < 8; ++j) {
        abBitMap[4 * j] = header[kMacPatternsOffset + kMacPatternBytes * i + j];
        abBitMap[4 * j + 1] = 0;
        abBitMap[4 * j + 2] = 0;
        abBitMap[4 * j + 3] = 0;
    }
    hbm = GpiCreateBitmap(hps, &bmp, CBM_INIT, abBitMap, pbmi);
    WinReleasePS(hps);
    std::free(pbmi);
    return hbm;
}

VOID MakePatternBitmaps(HWND hWnd)
{
    PATTERNBITMAPS &hbm = ahbmByDialog[hWnd];

    for (int i = 0; i < kMacPatternCount; ++i)
        hbm[i] = MakePatternBitmap(hWnd, i);
}

// The set of a dialog; a dialog that has none yet draws empty outlines.
const PATTERNBITMAPS &PatternBitmapsOf(HWND hWnd)
{
    static const PATTERNBITMAPS hbmNone{};
    auto it = ahbmByDialog.find(hWnd);

    return it != ahbmByDialog.end() ? it->second : hbmNone;
}

VOID PaintPatterns(HWND hWnd, HPS hps)
{
    const PATTERNBITMAPS &hbm = PatternBitmapsOf(hWnd);
    POINTL ptl;

    GpiErase(hps);
    // Local ids 1 to 38 live only for this paint.
    for (LONG lcid = 1; lcid <= kMacPatternCount; ++lcid)
        if (hbm[lcid - 1] != NULLHANDLE)
            GpiSetBitmapId(hps, hbm[lcid - 1], lcid);
    for (int i = 0; i < kMacPatternCount; ++i) {
        // The box's corners in pels of the dialog (picture/patterns.h).
        ptl.x = PatternBoxOf(i).left;
        ptl.y = PatternBoxOf(i).bottom;
        GpiSetPatternSet(hps, hbm[i] != NULLHANDLE ? i + 1 : LCID_DEFAULT);
        GpiMove(hps, &ptl);
        ptl.x += kPatternBoxSize;
        ptl.y += kPatternBoxSize;
        // A pattern that could not be made shows as an empty outline.
        GpiBox(hps, hbm[i] != NULLHANDLE ? DRO_OUTLINEFILL : DRO_OUTLINE, &ptl, 0, 0);
    }
    // The default set comes back before the ids go.
    GpiSetPatternSet(hps, LCID_DEFAULT);
    for (LONG lcid = 1; lcid <= kMacPatternCount; ++lcid)
        if (hbm[lcid - 1] != NULLHANDLE)
            GpiDeleteSetId(hps, lcid);
}

VOID DeletePatternBitmaps(HWND hWnd)
{
    auto it = ahbmByDialog.find(hWnd);

    if (it == ahbmByDialog.end())
        return;
    for (HBITMAP hbm : it->second)
        if (hbm != NULLHANDLE)
            GpiDeleteBitmap(hbm);
    ahbmByDialog.erase(it);
}

}  // namespace

MRESULT PatternDlgProc(HWND hWnd, USHORT msg, MPARAM mp1, MPARAM mp2)
{
    HPS hps;

    switch (msg) {
    case WM_INITDLG:
        MakePatternBitmaps(hWnd);
        return 0;   // the dialog manager places the focus

    case WM_PAINT:
        hps = WinBeginPaint(hWnd, NULLHANDLE, NULL);
        PaintPatterns(hWnd, hps);
        WinEndPaint(hps);
        return 0;

    case WM_DESTROY:
        DeletePatternBitmaps(hWnd);
        return 0;

    case WM_COMMAND:
        // Ok is the only way out; Escape (DID_CANCEL) and every other
        // command are swallowed.
        if (SHORT1FROMMP(mp1) != DID_OK)
            return 0;
        WinDismissDlg(hWnd, TRUE);
        break;   // and the default dialog processing as well
    }
    return WinDefDlgProc(hWnd, msg, mp1, mp2);
}
