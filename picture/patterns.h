// Where the 38 fill patterns of a header are shown: the Patterns dialog's
// layout, which the converter's --patterns image copies pel for pel.  Pels
// of the dialog's window, origin at its lower-left corner, y upward.  Only
// the standard library is used.
#pragma once

#include "macpaint.h"

constexpr int kPatternsWindowWidth = 640;    // pels: 19 boxes of 32 and the margins
constexpr int kPatternsWindowHeight = 144;
constexpr int kPatternBoxSize = 32;          // pels between a box's two boundary lines
constexpr int kPatternBoxesLeft = 8;         // on multiples of 8, so that every box
constexpr int kPatternBoxesBottom = 32;      // shows its pattern in the same phase

// Pattern i's box, in column i / 2 and row i % 2 (0 the lower): its lower-left
// corner; the upper-right one is kPatternBoxSize further in both directions.
struct PatternBox {
    int left;
    int bottom;
};

constexpr PatternBox PatternBoxOf(int i)
{
    return {kPatternBoxSize * (i / 2) + kPatternBoxesLeft, kPatternBoxSize * (i % 2) + kPatternBoxesBottom};
}
