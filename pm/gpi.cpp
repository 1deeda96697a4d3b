// Graphics: presentation spaces, one-bit bitmaps, area-fill patterns, boxes,
// erasing and drawing bitmaps. All coordinates are PM's (y upward), turned
// into Qt's with the window height kept in the presentation space.
#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstring>
#include <optional>

#include "internal.h"

namespace pm {

namespace {

// What GpiBox draws 1 bits of a pattern and outlines in: the default
// foreground of a presentation space, which is black.
const QColor kDefaultForeground = Qt::black;
// Patterns are 8 x 8 pels; a bitmap that serves as one must be at least that large.
constexpr int kPatternSize = 8;
// Local ids a bitmap can be tagged with.
constexpr LONG kFirstLcid = 1;
constexpr LONG kLastLcid = 254;

struct Bitmap {
    QImage bits;          // Format_Mono, top row first; pixel index = the bit
    // The bits in the colours of the last WinDrawBitmap, kept for the next
    // paint: one bit a pel still, which Qt's painter draws as it stands. A
    // copy at 32 bits a pel held 1.6 MiB for the viewer's picture for as
    // long as it was shown, and drew no faster (0.3 ms for the whole client).
    QImage drawn;
    QRgb drawnFore = 0, drawnBack = 0;
};

constexpr auto &Spaces = HandleTable<PresentationSpace, HandleKind::PresentationSpace>::Instance;
constexpr auto &Bitmaps = HandleTable<Bitmap, HandleKind::Bitmap>::Instance;

// The colour a colour index stands for in a presentation space of hwnd.
std::optional<QColor> ColourOfIndex(HWND hwnd, LONG index)
{
    switch (index) {
    case CLR_NEUTRAL:
        return NeutralColour(hwnd);
    case CLR_BLACK:
        return QColor(Qt::black);
    case CLR_BACKGROUND:
        return BackgroundColour(hwnd);
    default:
        PM_UNIMPLEMENTED("colour indexes other than CLR_NEUTRAL, CLR_BACKGROUND and CLR_BLACK");
        return std::nullopt;
    }
}

// Whether a window paints on the dialog background rather than a content background.
bool UsesDialogColours(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && (w->kind == WindowKind::Dialog || w->kind == WindowKind::Static || w->kind == WindowKind::Button);
}

QPalette PaletteOf(HWND hwnd)
{
    Window *w = FindWindow(hwnd);
    return w && w->widget ? w->widget->palette() : QApplication::palette();
}

// The painting presentation space behind hps, or nullptr.
PresentationSpace *Drawing(HPS hps)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    return ps && ps->painter ? ps : nullptr;
}

bool BitAt(const QImage &bits, int x, int pmY)
{
    return bits.pixelIndex(x, bits.height() - 1 - pmY) != 0;
}

// Narrows the pels [x0, x1] x [y0, y1] (PM, inclusive) to those on the
// device; false when none is.
bool ClipToDevice(const PresentationSpace *ps, long long &x0, long long &y0, long long &x1, long long &y1)
{
    x0 = std::max(x0, 0LL);
    y0 = std::max(y0, 0LL);
    x1 = std::min(x1, static_cast<long long>(ps->painter->device()->width()) - 1);
    y1 = std::min(y1, static_cast<long long>(ps->height) - 1);
    return x0 <= x1 && y0 <= y1;
}

// The Qt rectangle of the pels [x0, x1] x [y0, y1] (PM, inclusive, on the device).
QRect QtRectOfPels(const PresentationSpace *ps, long long x0, long long y0, long long x1, long long y1)
{
    int h = int(y1 - y0 + 1);
    return QRect(int(x0), QtTopFromPm(y0, h, ps->height), int(x1 - x0 + 1), h);
}

void FillSolid(PresentationSpace *ps, long long x0, long long y0, long long x1, long long y1)
{
    if (ClipToDevice(ps, x0, y0, x1, y1))
        ps->painter->fillRect(QtRectOfPels(ps, x0, y0, x1, y1), kDefaultForeground);
}

// Fills the pels [x0, x1] x [y0, y1] (PM, inclusive) with the pattern: 1 bits
// in the foreground, 0 bits left alone. Pel (x, y) takes bit x mod 8 (from the
// left) of pattern row y mod 8 (from the bottom): the phase is the window's origin.
void FillWithPattern(PresentationSpace *ps, const QImage *pattern, long long x0, long long y0, long long x1,
                     long long y1)
{
    if (!pattern) {
        FillSolid(ps, x0, y0, x1, y1);
        return;
    }
    if (!ClipToDevice(ps, x0, y0, x1, y1))
        return;
    QRect target = QtRectOfPels(ps, x0, y0, x1, y1);
    QImage fill(target.size(), QImage::Format_ARGB32_Premultiplied);
    if (fill.isNull())
        return;
    fill.fill(Qt::transparent);
    QRgb ink = kDefaultForeground.rgba();
    for (int row = 0; row < target.height(); ++row) {
        long long y = y1 - row;   // image rows run top-down
        auto *line = reinterpret_cast<QRgb *>(fill.scanLine(row));
        for (int col = 0; col < target.width(); ++col)
            if (BitAt(*pattern, int((x0 + col) % kPatternSize), int(y % kPatternSize)))
                line[col] = ink;
    }
    ps->painter->drawImage(target, fill);
}

}  // namespace

// The active colours always: a window disabled behind a modal dialog keeps its look.
QColor BackgroundColour(HWND hwnd)
{
    return PaletteOf(hwnd).color(QPalette::Active, UsesDialogColours(hwnd) ? QPalette::Window : QPalette::Base);
}

QColor NeutralColour(HWND hwnd)
{
    return PaletteOf(hwnd).color(QPalette::Active, UsesDialogColours(hwnd) ? QPalette::WindowText : QPalette::Text);
}

HPS CreatePresentationSpace(HWND hwnd, QPainter *painter, bool fromBeginPaint)
{
    auto ps = std::make_unique<PresentationSpace>();
    ps->hwnd = hwnd;
    ps->fromBeginPaint = fromBeginPaint;
    ps->painter = painter;
    ps->height = PmHeightOf(hwnd);
    return Spaces().Add(std::move(ps));
}

PresentationSpace *FindPresentationSpace(HPS hps) { return Spaces().Find(hps); }

bool DestroyPresentationSpace(HPS hps) { return Spaces().Remove(hps) != nullptr; }

void EndPaintSpaces(QPainter *painter)
{
    for (HPS hps : Spaces().Handles())
        if (PresentationSpace *ps = Spaces().Find(hps); ps->painter == painter)
            ps->painter = nullptr;
}

}  // namespace pm

using namespace pm;

BOOL GpiErase(HPS hps)
{
    PresentationSpace *ps = Drawing(hps);
    if (!ps)
        return FALSE;
    QPaintDevice *device = ps->painter->device();
    ps->painter->fillRect(QRect(0, 0, device->width(), device->height()), BackgroundColour(ps->hwnd));
    return TRUE;
}

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER pbmih, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO pbmiInfoTable)
{
    if (!FindPresentationSpace(hps) || !pbmih || pbmih->cbFix != sizeof(BITMAPINFOHEADER))
        return NULLHANDLE;
    if (pbmih->cPlanes != 1 || pbmih->cBitCount != 1) {
        PM_UNIMPLEMENTED("bitmaps other than one plane of one bit per pel");
        return NULLHANDLE;
    }
    if (flOptions & ~ULONG(CBM_INIT)) {
        PM_UNIMPLEMENTED("GpiCreateBitmap options other than CBM_INIT");
        return NULLHANDLE;
    }
    int cx = pbmih->cx;
    int cy = pbmih->cy;
    if (cx == 0 || cy == 0)
        return NULLHANDLE;
    if ((flOptions & CBM_INIT) && !pbInitData)
        return NULLHANDLE;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->bits = QImage(cx, cy, QImage::Format_Mono);
    if (bitmap->bits.isNull())
        return NULLHANDLE;
    // The colour table of the bitmap itself; drawing a one-bit bitmap uses the
    // colours it is drawn with instead.
    QRgb colours[2] = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    if (pbmiInfoTable) {
        if (pbmiInfoTable->cbFix != sizeof(BITMAPINFOHEADER))
            return NULLHANDLE;
        const BYTE *table = reinterpret_cast<const BYTE *>(pbmiInfoTable) + pbmiInfoTable->cbFix;
        for (int i = 0; i < 2; ++i)
            colours[i] = qRgb(table[3 * i + 2], table[3 * i + 1], table[3 * i]);
    }
    bitmap->bits.setColorTable({colours[0], colours[1]});
    size_t stride = (size_t(cx) + 31) / 32 * 4;
    if (flOptions & CBM_INIT) {
        // PM's bitmaps run bottom-up: turn them over once, here.
        for (int row = 0; row < cy; ++row)
            std::memcpy(bitmap->bits.scanLine(cy - 1 - row), pbInitData + size_t(row) * stride,
                        std::min<size_t>(stride, size_t(bitmap->bits.bytesPerLine())));
    } else {
        bitmap->bits.fill(0);
    }
    return Bitmaps().Add(std::move(bitmap));
}

BOOL GpiDeleteBitmap(HBITMAP hbm)
{
    if (!Bitmaps().Remove(hbm))
        return FALSE;
    for (HPS hps : Spaces().Handles()) {
        PresentationSpace *ps = Spaces().Find(hps);
        for (auto it = ps->bitmapIds.begin(); it != ps->bitmapIds.end();)
            it = it->second == hbm ? ps->bitmapIds.erase(it) : std::next(it);
    }
    return TRUE;
}

BOOL GpiSetBitmapId(HPS hps, HBITMAP hbm, LONG lcid)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    if (!ps || !Bitmaps().Find(hbm) || lcid < kFirstLcid || lcid > kLastLcid || ps->bitmapIds.count(lcid))
        return FALSE;
    ps->bitmapIds[lcid] = hbm;
    return TRUE;
}

BOOL GpiSetPatternSet(HPS hps, LONG lSet)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    if (!ps)
        return FALSE;
    if (lSet != LCID_DEFAULT) {
        auto it = ps->bitmapIds.find(lSet);
        Bitmap *bitmap = it == ps->bitmapIds.end() ? nullptr : Bitmaps().Find(it->second);
        if (!bitmap || bitmap->bits.width() < kPatternSize || bitmap->bits.height() < kPatternSize)
            return FALSE;
    }
    ps->patternSet = lSet;
    return TRUE;
}

BOOL GpiDeleteSetId(HPS hps, LONG lcid)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    if (!ps || !ps->bitmapIds.erase(lcid))
        return FALSE;
    if (ps->patternSet == lcid)
        ps->patternSet = LCID_DEFAULT;
    return TRUE;
}

BOOL GpiMove(HPS hps, PPOINTL pptl)
{
    PresentationSpace *ps = FindPresentationSpace(hps);
    if (!ps || !pptl)
        return FALSE;
    ps->current = *pptl;
    return TRUE;
}

LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptl, LONG lHRound, LONG lVRound)
{
    PresentationSpace *ps = Drawing(hps);
    if (!ps || !pptl)
        return GPI_ERROR;
    if (lHRound || lVRound) {
        PM_UNIMPLEMENTED("GpiBox with rounded corners");
        return GPI_ERROR;
    }
    if (lControl != DRO_FILL && lControl != DRO_OUTLINE && lControl != DRO_OUTLINEFILL)
        return GPI_ERROR;
    long long x0 = std::min(ps->current.x, pptl->x), x1 = std::max(ps->current.x, pptl->x);
    long long y0 = std::min(ps->current.y, pptl->y), y1 = std::max(ps->current.y, pptl->y);

    const QImage *pattern = nullptr;
    if (ps->patternSet != LCID_DEFAULT) {
        auto it = ps->bitmapIds.find(ps->patternSet);
        Bitmap *bitmap = it == ps->bitmapIds.end() ? nullptr : Bitmaps().Find(it->second);
        if (bitmap)
            pattern = &bitmap->bits;
    }
    if (lControl == DRO_FILL)
        FillWithPattern(ps, pattern, x0, y0, x1, y1);
    if (lControl == DRO_OUTLINEFILL)
        FillWithPattern(ps, pattern, x0 + 1, y0 + 1, x1 - 1, y1 - 1);
    if (lControl == DRO_OUTLINE || lControl == DRO_OUTLINEFILL) {
        FillSolid(ps, x0, y0, x1, y0);   // bottom
        FillSolid(ps, x0, y1, x1, y1);   // top
        FillSolid(ps, x0, y0, x0, y1);   // left
        FillSolid(ps, x1, y0, x1, y1);   // right
    }
    return GPI_OK;
}

BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore, LONG clrBack, USHORT fs)
{
    PresentationSpace *ps = Drawing(hpsDst);
    Bitmap *bitmap = Bitmaps().Find(hbm);
    if (!ps || !bitmap)
        return FALSE;
    if (fs != DBM_NORMAL) {
        PM_UNIMPLEMENTED("WinDrawBitmap flags other than DBM_NORMAL");
        return FALSE;
    }
    std::optional<QColor> fore = ColourOfIndex(ps->hwnd, clrFore);
    std::optional<QColor> back = ColourOfIndex(ps->hwnd, clrBack);
    if (!fore || !back)
        return FALSE;
    const LONG cx = bitmap->bits.width(), cy = bitmap->bits.height();
    RECTL src = pwrcSrc ? *pwrcSrc : RECTL{0, 0, cx, cy};
    POINTL dst = pptlDst ? *pptlDst : POINTL{0, 0};
    RECTL clipped{std::max<LONG>(src.xLeft, 0), std::max<LONG>(src.yBottom, 0), std::min(src.xRight, cx),
                  std::min(src.yTop, cy)};
    if (clipped.xLeft >= clipped.xRight || clipped.yBottom >= clipped.yTop)
        return TRUE;
    long long dstX = static_cast<long long>(dst.x) + (clipped.xLeft - static_cast<long long>(src.xLeft));
    long long dstY = static_cast<long long>(dst.y) + (clipped.yBottom - static_cast<long long>(src.yBottom));

    QRgb foreRgb = fore->rgb(), backRgb = back->rgb();
    if (bitmap->drawn.isNull() || bitmap->drawnFore != foreRgb || bitmap->drawnBack != backRgb) {
        bitmap->drawn = bitmap->bits;   // shares the bits until the colours go in
        bitmap->drawn.setColorTable({backRgb, foreRgb});
        bitmap->drawnFore = foreRgb;
        bitmap->drawnBack = backRgb;
    }
    int w = int(clipped.xRight - clipped.xLeft), h = int(clipped.yTop - clipped.yBottom);
    QRect source = QtRectFromPm(clipped, int(cy));
    QRect target(Pin(dstX), QtTopFromPm(dstY, h, ps->height), w, h);
    // One pel per logical pixel, never smoothed, whatever the device pixel ratio.
    ps->painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    ps->painter->drawImage(target, bitmap->drawn, source);
    return TRUE;
}
