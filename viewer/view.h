// The arithmetic of the picture view: scroll ranges, scroll-bar enabling,
// scroll increments and their limits, and the part of the picture a paint
// draws. Plain integers only, in the widths the window procedure uses them
// (SHORT 16-bit, LONG 32-bit); nothing here touches the window system.
#pragma once

#include "pm/pmdef.h"

// Last value of a scroll bar's range (the first is 0): extent minus client
// size in 16 bits, from the low 16 bits of the client size. Negative when the
// client area is larger than the picture along that axis.
SHORT ScrollRangeLast(SHORT sMax, LONG lClient);

// A scroll bar is enabled only while the client is smaller than the picture
// (32-bit comparison).
BOOL ScrollBarEnabled(SHORT sMax, LONG lClient);

// Increment asked for by a vertical scroll command: the view follows the
// slider while it is dragged and ignores its release.
SHORT RequestedVScrollInc(USHORT usCommand, SHORT sSliderValue, SHORT sPos);

// Increment asked for by a horizontal scroll command: the view ignores the
// drag and jumps to the slider when it is released.
SHORT RequestedHScrollInc(USHORT usCommand, SHORT sSliderValue, SHORT sPos);

// Limits an increment in 32 bits, first to what is left before the end of
// the range, then to what is left before 0; the second limit wins, so a
// client as large as the picture brings the position back to 0.
SHORT LimitScrollInc(SHORT sInc, SHORT sMax, LONG lClient, SHORT sPos);

// The part of the bitmap (bottom-up coordinates) that fills a client area of
// lWidth x lHeight at the given positions: picture row sVScrollPos, counted
// from the top, lands on the client's top row.
RECTL PictureSourceRect(SHORT sHScrollPos, SHORT sVScrollPos, SHORT sVScrollMax, LONG lWidth,
                        LONG lHeight);
