/*
 * Turns scroll commands and client sizes into steps and bitmap coordinates, keeping nothing
 * between calls. A requested step is untrimmed and needs LimitScrollInc before it moves a
 * position. PictureSourceRect turns positions into the rectangle to draw.
 */
#include "view.h"

#include <algorithm>

#include "pm/pmwin.h"

// A line is one pel and a page eight, whatever the size of the window.
constexpr SHORT kLineInc = 1;
constexpr SHORT kPageInc = 8;

SHORT ScrollRangeLast(SHORT sMax, LONG lClient)
{
    return static_cast<SHORT>(sMax - static_cast<SHORT>(lClient));
}

BOOL ScrollBarEnabled(SHORT sMax, LONG lClient)
{
    return lClient < static_cast<LONG>(sMax) ? TRUE : FALSE;
}

SHORT RequestedVScrollInc(USHORT usCommand, SHORT sSliderValue, SHORT sPos)
{
    switch (usCommand) {
    case SB_LINEUP:
        return -kLineInc;
    case SB_LINEDOWN:
        return kLineInc;
    case SB_PAGEUP:
        return -kPageInc;
    case SB_PAGEDOWN:
        return kPageInc;
    case SB_SLIDERTRACK:
        // The slider value is an absolute position, so subtracting sPos makes it a step.
        return static_cast<SHORT>(sSliderValue - sPos);
    }
    return 0;
}

SHORT RequestedHScrollInc(USHORT usCommand, SHORT sSliderValue, SHORT sPos)
{
    switch (usCommand) {
    case SB_LINELEFT:
        return -kLineInc;
    case SB_LINERIGHT:
        return kLineInc;
    case SB_PAGELEFT:
        return -kPageInc;
    case SB_PAGERIGHT:
        return kPageInc;
    case SB_SLIDERPOSITION:
        return static_cast<SHORT>(sSliderValue - sPos);
    }
    return 0;
}

SHORT LimitScrollInc(SHORT sInc, SHORT sMax, LONG lClient, SHORT sPos)
{
    // With sMax 720, lClient 400 and sPos 316, a page down of 8 is cut to 4.
    LONG lInc = std::min(static_cast<LONG>(sInc), static_cast<LONG>(sMax) - lClient - static_cast<LONG>(sPos));
    // With lClient 800 and sPos 5 the line above gives -85; this raises it to -5.
    lInc = std::max(lInc, -static_cast<LONG>(sPos));
    return static_cast<SHORT>(lInc);
}

RECTL PictureSourceRect(SHORT sHScrollPos, SHORT sVScrollPos, SHORT sVScrollMax, LONG lWidth,
                        LONG lHeight)
{
    RECTL rclPicture;
    rclPicture.xLeft = sHScrollPos;
    // Height 400 at position 100 of 720 gives yBottom 220 and yTop 620.
    rclPicture.yBottom = static_cast<LONG>(sVScrollMax) - lHeight - static_cast<LONG>(sVScrollPos);
    rclPicture.xRight = rclPicture.xLeft + lWidth;
    rclPicture.yTop = rclPicture.yBottom + lHeight;
    return rclPicture;
}
