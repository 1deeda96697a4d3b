// Painting and scrolling: WM_PAINT from the widgets' paint events, the paint
// presentation space, invalidating, updating at once, moving pixels, and
// WM_SIZE.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "internal.h"

namespace pm {

namespace {

// The paints in progress, innermost last (a paint can make another window
// paint at once, through WinUpdateWindow).
std::vector<PaintContext> &Paints()
{
    static std::vector<PaintContext> paints;
    return paints;
}

}  // namespace

void PaintWindow(HWND hwnd, QPainter *painter, const QRegion &region)
{
    if (!FindWindow(hwnd))
        return;
    painter->setClipRegion(region);
    Paints().push_back(PaintContext{hwnd, painter, region});
    WinSendMsg(hwnd, WM_PAINT, 0, 0);
    Paints().pop_back();
    EndPaintSpaces(painter);
}

PaintContext *CurrentPaint(HWND hwnd)
{
    for (auto it = Paints().rbegin(); it != Paints().rend(); ++it)
        if (it->hwnd == hwnd)
            return &*it;
    return nullptr;
}

void ReportSize(HWND hwnd, QSize newSize)
{
    Window *w = FindWindow(hwnd);
    if (!w || w->reportedSize == newSize)
        return;
    QSize old = w->reportedSize.isValid() ? w->reportedSize : QSize(0, 0);
    w->reportedSize = newSize;
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(old.width(), old.height()),
               MPFROM2SHORT(newSize.width(), newSize.height()));
}

}  // namespace pm

using namespace pm;

// Marks a rectangle (NULL: the whole window) for repainting; the paint comes
// later, from the message loop. Child windows under the rectangle repaint too.
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (prcl)
        w->widget->update(QtRectFromPm(*prcl, w->widget->height()));
    else
        w->widget->update();
    return TRUE;
}

// Repaints what is marked for repainting in the window, before returning.
BOOL WinUpdateWindow(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget *widget = w->widget;
    if (widget->isVisible() && !widget->window()->testAttribute(Qt::WA_Mapped)) {
        // Shown but not yet exposed by the window system, so never painted:
        // all of it is invalid, and Qt would paint nothing before the
        // exposure, which only the program's loop delivers. The paint runs
        // now, into an image of the window's own size (its pels reach the
        // screen with the exposure, which paints again).
        QImage image(widget->size() * widget->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(widget->devicePixelRatio());
        widget->render(&image);
        return TRUE;
    }
    // The window's pending update request paints exactly the marked area.
    QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
    return TRUE;
}

// Moves the pixels of the window (or of *prclScroll) by (dx, dy), y upward, and
// marks the uncovered strip for repainting; *prclUpdate receives the strip's bounds.
SHORT WinScrollWindow(HWND hwnd, SHORT dx, SHORT dy, PRECTL prclScroll, PRECTL prclClip, HRGN hrgnUpdate,
                      PRECTL prclUpdate, USHORT fs)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return RGN_ERROR;
    // Qt always repaints what a scroll uncovers, so a scroll that leaves the
    // strip unmarked (no SW_INVALIDATERGN) cannot be had.
    if (prclClip || hrgnUpdate || (fs & SW_SCROLLCHILDREN) || !(fs & SW_INVALIDATERGN)) {
        PM_UNIMPLEMENTED("WinScrollWindow with a clip rectangle, an update region, SW_SCROLLCHILDREN or "
                         "without SW_INVALIDATERGN");
        return RGN_ERROR;
    }
    QWidget *widget = w->widget;
    int height = widget->height();
    QRect area = prclScroll ? QtRectFromPm(*prclScroll, height) & widget->rect() : widget->rect();
    // Qt's y axis points down.
    int qtDx = dx;
    int qtDy = -dy;
    if (prclScroll)
        widget->scroll(qtDx, qtDy, area);
    else
        widget->scroll(qtDx, qtDy);
    QRegion uncovered = QRegion(area) - QRegion(area.translated(qtDx, qtDy));
    if (prclUpdate)
        *prclUpdate = uncovered.isEmpty() ? RECTL{0, 0, 0, 0} : PmRectFromQt(uncovered.boundingRect(), height);
    if (uncovered.isEmpty())
        return RGN_NULL;
    return uncovered.rectCount() == 1 ? RGN_RECT : RGN_COMPLEX;
}

// Starts a paint: a presentation space clipped to what needs repainting;
// *prclPaint receives the bounds of that area.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint)
{
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget)
        return NULLHANDLE;
    if (hps) {
        PM_UNIMPLEMENTED("WinBeginPaint into a given presentation space");
        return NULLHANDLE;
    }
    PaintContext *paint = CurrentPaint(hwnd);
    // Outside a paint nothing needs repainting: the space draws nothing.
    HPS result = CreatePresentationSpace(hwnd, paint ? paint->painter : nullptr, true);
    if (prclPaint)
        *prclPaint = paint ? PmRectFromQt(paint->region.boundingRect(), w->widget->height()) : RECTL{0, 0, 0, 0};
    return result;
}

// Ends a paint; the painted area counts as valid.
BOOL WinEndPaint(HPS hps)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    if (!ps || !ps->fromBeginPaint)
        return FALSE;
    return DestroyPresentationSpace(hps) ? TRUE : FALSE;
}

// A presentation space of the window, held until WinReleasePS. Outside a
// paint it serves as the device that bitmaps are made for, not for drawing.
HPS WinGetPS(HWND hwnd)
{
    if (hwnd != HWND_DESKTOP && !FindWindow(hwnd))
        return NULLHANDLE;
    return CreatePresentationSpace(hwnd, nullptr, false);
}

// Gives back a presentation space from WinGetPS.
BOOL WinReleasePS(HPS hps)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    if (!ps || ps->fromBeginPaint)
        return FALSE;
    return DestroyPresentationSpace(hps) ? TRUE : FALSE;
}
