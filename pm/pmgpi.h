// Graphics: presentation spaces, bitmaps, area-fill patterns and boxes.
#pragma once

#include "pmdef.h"

// Colour indexes of the default colour table.
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_NEUTRAL 7L

// GpiCreateBitmap options.
#define CBM_INIT 0x0004L

// Local ids and pattern sets.
#define LCID_DEFAULT 0L

// GpiBox controls.
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L

// Region complexity (WinScrollWindow's answer).
#define RGN_ERROR 0
#define RGN_NULL 1
#define RGN_RECT 2
#define RGN_COMPLEX 3

#define GPI_ERROR 0L
#define GPI_OK 1L

// Fills the area being painted (or the whole window) with the background colour.
BOOL GpiErase(HPS hps);
// Makes a one-bit bitmap; with CBM_INIT its bits come from pbInitData, bottom
// scan line first, each scan line padded to a multiple of 4 bytes.
HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER pbmih, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO pbmiInfoTable);
// Destroys a bitmap; local ids that name it name nothing from then on.
BOOL GpiDeleteBitmap(HBITMAP hbm);
// Tags a bitmap with a local id (1 to 254, not yet in use) in the presentation space.
BOOL GpiSetBitmapId(HPS hps, HBITMAP hbm, LONG lcid);
// Selects the area-fill pattern: a tagged bitmap of at least 8 x 8 pels, or LCID_DEFAULT (solid).
BOOL GpiSetPatternSet(HPS hps, LONG lSet);
// Removes a local id; the bitmap itself stays. A pattern set removed while
// selected leaves the default pattern selected.
BOOL GpiDeleteSetId(HPS hps, LONG lcid);
// Sets the current position.
BOOL GpiMove(HPS hps, PPOINTL pptl);
// Draws a box from the current position to *pptl, both corners included: a
// one-pel outline in the default foreground, and/or the interior filled with
// the current pattern. The current position stays where it was.
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptl, LONG lHRound, LONG lVRound);
