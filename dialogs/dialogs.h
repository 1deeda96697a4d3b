// The viewer's two dialogs, handed to WinDlgBox by address.
#pragma once

#include "pm/pm.h"

// The Patterns dialog: the 38 fill patterns of the picture header in two
// rows of boxes; closes on Ok only. Each open dialog keeps its own bitmaps.
MRESULT PatternDlgProc(HWND hWnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// The About dialog: name, description, version, authors and icon; closes on
// Ok or Escape.
MRESULT AboutDlg(HWND hWndDlg, USHORT message, MPARAM mp1, MPARAM mp2);
