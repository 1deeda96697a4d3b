// The view arithmetic, without any window: one scenario per row, each giving
// a client size and the two positions, and optionally one scroll command on
// one axis, with the ranges, enabling, source rectangle and the outcome of
// the scroll that must follow.
#include <gtest/gtest.h>

#include "pm/pmwin.h"
#include "viewer/view.h"

namespace {

constexpr SHORT kWidth = 576;
constexpr SHORT kHeight = 720;

enum class Axis { None, Horz, Vert };

struct ViewCase {
    const char *name;
    LONG width, height;
    SHORT hPos, vPos;
    Axis axis;
    USHORT command;
    SHORT slider;
    // expected
    SHORT hLast, vLast;
    BOOL hEnabled, vEnabled;
    RECTL source;   // at the positions before the scroll
    SHORT inc;      // the stored increment of the scrolled axis
    SHORT newPos;   // the scrolled axis's position afterwards
};

// What a scroll handler does with the arithmetic: ask, limit, and move only
// for an increment that is not 0.
SHORT ScrollOnce(const ViewCase &c, SHORT *psInc)
{
    bool horz = c.axis == Axis::Horz;
    SHORT sPos = horz ? c.hPos : c.vPos;
    SHORT sMax = horz ? kWidth : kHeight;
    LONG lClient = horz ? c.width : c.height;
    SHORT sInc = horz ? RequestedHScrollInc(c.command, c.slider, sPos)
                      : RequestedVScrollInc(c.command, c.slider, sPos);
    sInc = LimitScrollInc(sInc, sMax, lClient, sPos);
    *psInc = sInc;
    if (sInc != 0)
        sPos = static_cast<SHORT>(sPos + sInc);
    return sPos;
}

class ViewArithmetic : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewArithmetic, Scenario)
{
    const ViewCase &c = GetParam();
    EXPECT_EQ(ScrollRangeLast(kWidth, c.width), c.hLast);
    EXPECT_EQ(ScrollRangeLast(kHeight, c.height), c.vLast);
    EXPECT_EQ(ScrollBarEnabled(kWidth, c.width), c.hEnabled);
    EXPECT_EQ(ScrollBarEnabled(kHeight, c.height), c.vEnabled);

    RECTL rcl = PictureSourceRect(c.hPos, c.vPos, kHeight, c.width, c.height);
    EXPECT_EQ(rcl.xLeft, c.source.xLeft);
    EXPECT_EQ(rcl.yBottom, c.source.yBottom);
    EXPECT_EQ(rcl.xRight, c.source.xRight);
    EXPECT_EQ(rcl.yTop, c.source.yTop);

    if (c.axis != Axis::None) {
        SHORT sInc = 0;
        SHORT sPos = ScrollOnce(c, &sInc);
        EXPECT_EQ(sInc, c.inc);
        EXPECT_EQ(sPos, c.newPos);
    }
}

const ViewCase kCases[] = {
    // name, w, h, hPos, vPos, axis, command, slider, hLast, vLast, hEn, vEn, source, inc, newPos
    {"Client400x300AtOrigin", 400, 300, 0, 0, Axis::None, 0, 0, 176, 420, TRUE, TRUE, {0, 420, 400, 720}, 0, 0},
    {"LineDownAt419", 400, 300, 0, 419, Axis::Vert, SB_LINEDOWN, 0, 176, 420, TRUE, TRUE, {0, 1, 400, 301}, 1, 420},
    {"LineDownAt420DoesNothing", 400, 300, 0, 420, Axis::Vert, SB_LINEDOWN, 0, 176, 420, TRUE, TRUE, {0, 0, 400, 300}, 0, 420},
    {"PageDownAt415StopsAtEnd", 400, 300, 0, 415, Axis::Vert, SB_PAGEDOWN, 0, 176, 420, TRUE, TRUE, {0, 5, 400, 305}, 5, 420},
    {"PageUpAt3StopsAtZero", 400, 300, 0, 3, Axis::Vert, SB_PAGEUP, 0, 176, 420, TRUE, TRUE, {0, 417, 400, 717}, -3, 0},
    {"LineUpAt0DoesNothing", 400, 300, 0, 0, Axis::Vert, SB_LINEUP, 0, 176, 420, TRUE, TRUE, {0, 420, 400, 720}, 0, 0},
    {"PageDownIsEightPels", 400, 300, 0, 100, Axis::Vert, SB_PAGEDOWN, 0, 176, 420, TRUE, TRUE, {0, 320, 400, 620}, 8, 108},
    {"PageRightIsEightPels", 400, 300, 10, 0, Axis::Horz, SB_PAGERIGHT, 0, 176, 420, TRUE, TRUE, {10, 420, 410, 720}, 8, 18},
    {"LineLeftIsOnePel", 400, 300, 10, 0, Axis::Horz, SB_LINELEFT, 0, 176, 420, TRUE, TRUE, {10, 420, 410, 720}, -1, 9},
    {"PageRightNearEnd", 400, 300, 170, 0, Axis::Horz, SB_PAGERIGHT, 0, 176, 420, TRUE, TRUE, {170, 420, 570, 720}, 6, 176},
    {"Width576DisablesHorizontal", 576, 300, 0, 0, Axis::Horz, SB_LINERIGHT, 0, 0, 420, FALSE, TRUE, {0, 420, 576, 720}, 0, 0},
    {"Width600NegativeRange", 600, 300, 0, 0, Axis::Horz, SB_PAGERIGHT, 0, -24, 420, FALSE, TRUE, {0, 420, 600, 720}, 0, 0},
    {"Width600SliderReleaseStaysAtZero", 600, 300, 0, 0, Axis::Horz, SB_SLIDERPOSITION, 10, -24, 420, FALSE, TRUE, {0, 420, 600, 720}, 0, 0},
    {"GrownTo500KeepsPosition150", 500, 300, 150, 0, Axis::None, 0, 0, 76, 420, TRUE, TRUE, {150, 420, 650, 720}, 0, 0},
    {"GrownTo500LineRightGoesTo76", 500, 300, 150, 0, Axis::Horz, SB_LINERIGHT, 0, 76, 420, TRUE, TRUE, {150, 420, 650, 720}, -74, 76},
    {"GrownTo500EndScrollGoesTo76", 500, 300, 150, 0, Axis::Horz, SB_ENDSCROLL, 0, 76, 420, TRUE, TRUE, {150, 420, 650, 720}, -74, 76},
    {"Height800", 400, 800, 0, 0, Axis::None, 0, 0, 176, -80, TRUE, FALSE, {0, -80, 400, 720}, 0, 0},
    {"Height800LeftPositionGoesToZero", 400, 800, 0, 5, Axis::Vert, SB_LINEDOWN, 0, 176, -80, TRUE, FALSE, {0, -85, 400, 715}, -5, 0},
    {"Height720DisablesVertical", 400, 720, 0, 0, Axis::Vert, SB_PAGEDOWN, 0, 176, 0, TRUE, FALSE, {0, 0, 400, 720}, 0, 0},
    {"VerticalFollowsDrag", 400, 300, 0, 40, Axis::Vert, SB_SLIDERTRACK, 100, 176, 420, TRUE, TRUE, {0, 380, 400, 680}, 60, 100},
    {"VerticalIgnoresRelease", 400, 300, 0, 40, Axis::Vert, SB_SLIDERPOSITION, 100, 176, 420, TRUE, TRUE, {0, 380, 400, 680}, 0, 40},
    {"HorizontalIgnoresDrag", 400, 300, 40, 0, Axis::Horz, SB_SLIDERTRACK, 100, 176, 420, TRUE, TRUE, {40, 420, 440, 720}, 0, 40},
    {"HorizontalJumpsOnRelease", 400, 300, 40, 0, Axis::Horz, SB_SLIDERPOSITION, 100, 176, 420, TRUE, TRUE, {40, 420, 440, 720}, 60, 100},
    {"DragBeyondRangeIsLimited", 400, 300, 0, 0, Axis::Vert, SB_SLIDERTRACK, 500, 176, 420, TRUE, TRUE, {0, 420, 400, 720}, 420, 420},
    // 66000 pels: the range takes the low 16 bits (464), enabling and limits
    // stay in 32 bits, so the bar is disabled and a line right does nothing.
    {"HugeClientWidths", 66000, 300, 0, 0, Axis::Horz, SB_LINERIGHT, 0, 112, 420, FALSE, TRUE, {0, 420, 66000, 720}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ViewArithmetic, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ViewCase> &row) { return std::string(row.param.name); });

}  // namespace
