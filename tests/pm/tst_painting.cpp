// Painting, read back from the real pixels on the screen: WinDrawBitmap and
// GpiBox pel for pel with PM's upward y, and WinScrollWindow moving what is
// already there while repainting only the uncovered strip.
#include <QTest>
#include <QWidget>

#include "layertest.h"

using namespace layertest;

extern const RESOURCE aresModule[] = {{0, 0, nullptr}};

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A bitmap whose every scan line differs: bottom-up, rowBytes per line.
struct TestBitmap {
    int cx, cy, rowBytes;
    std::vector<BYTE> bits;

    TestBitmap(int width, int height) : cx(width), cy(height), rowBytes((width + 31) / 32 * 4)
    {
        bits.resize(size_t(rowBytes) * cy);
        for (int line = 0; line < cy; ++line)
            for (int b = 0; b < rowBytes; ++b)
                // Padding bytes set: they must never show.
                bits[size_t(line) * rowBytes + b] = b * 8 >= cx ? 0xFF : BYTE(line * 37 + b * 101 + 11);
    }
    // Bit (x, y), y upward from the bitmap's bottom row.
    bool Bit(int x, int y) const { return (bits[size_t(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1; }
};

// What the recording window paints; set by each test.
struct Painter {
    std::function<void(HPS)> draw;
    std::vector<RECTL> paintRects;   // what WinBeginPaint said needed painting, per paint
};
Painter &Paint()
{
    static Painter painter;
    return painter;
}

void InstallPaintHandler()
{
    Record().handler = [](HWND hwnd, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
        if (msg != WM_PAINT)
            return std::nullopt;
        RECTL rcl{};
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
        Paint().paintRects.push_back(rcl);
        GpiErase(hps);
        if (Paint().draw)
            Paint().draw(hps);
        WinEndPaint(hps);
        return 0;
    };
}

QString Where(int x, int y) { return QStringLiteral("pel (%1, %2)").arg(x).arg(y); }

}  // namespace

class Painting : public QObject {
    Q_OBJECT
    Session session;
    HWND hwnd = NULLHANDLE;

    // Shows the window and waits for its first paint.
    bool Show()
    {
        WinShowWindow(hwnd, TRUE);
        return WaitPainted(hwnd);
    }
    void Repaint()
    {
        Paint().paintRects.clear();
        WinInvalidateRect(hwnd, nullptr, FALSE);
        WinUpdateWindow(hwnd);
    }

private slots:
    void initTestCase() { QVERIFY(session.Start()); }
    void cleanupTestCase() { session.Stop(); }

    void init()
    {
        Record().Clear();
        Paint() = Painter{};
        InstallPaintHandler();
        hwnd = CreateTopLevel(100, 100, kWidth, kHeight, 0);
        QVERIFY(hwnd);
    }
    void cleanup()
    {
        WinDestroyWindow(hwnd);
        Paint() = Painter{};
        const QString left = EndTest(session);
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }

    void erase()
    {
        QVERIFY(Show());
        const QImage pixels = GrabPixels(hwnd);
        QCOMPARE(pixels.size(), QSize(kWidth, kHeight));
        const QRgb background = PelAt(pixels, 0, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                QCOMPARE(PelAt(pixels, x, y), background);
        // The first paint covered the whole window, origin at the lower left.
        QCOMPARE(Paint().paintRects.front().xLeft, 0);
        QCOMPARE(Paint().paintRects.front().yBottom, 0);
        QCOMPARE(Paint().paintRects.front().xRight, kWidth);
        QCOMPARE(Paint().paintRects.front().yTop, kHeight);
    }

    // Set bits in the neutral colour, clear bits in the background colour
    // (so that they match the erased area), pel for pel, the source's lower
    // left on the destination point; what lies outside the bitmap draws nothing.
    void drawBitmap_data()
    {
        QTest::addColumn<QRect>("source");   // x, y (lower left, y up), width, height
        QTest::addColumn<QPoint>("dest");
        QTest::newRow("whole bitmap at the origin") << QRect(0, 0, 20, 12) << QPoint(0, 0);
        QTest::newRow("part of it, moved") << QRect(2, 1, 10, 6) << QPoint(3, 5);
        QTest::newRow("reaching past its right and top") << QRect(12, 6, 16, 16) << QPoint(30, 20);
        QTest::newRow("starting left of and below it") << QRect(-4, -3, 10, 8) << QPoint(40, 2);
        QTest::newRow("wholly outside it") << QRect(30, 0, 8, 8) << QPoint(10, 10);
    }

    void drawBitmap()
    {
        QFETCH(QRect, source);
        QFETCH(QPoint, dest);
        const TestBitmap bitmap(20, 12);
        HBITMAP hbm = MakeBitmap(hwnd, bitmap.cx, bitmap.cy, bitmap.bits);
        QVERIFY(hbm);
        Paint().draw = [&](HPS hps) {
            RECTL src{source.x(), source.y(), source.x() + source.width(), source.y() + source.height()};
            POINTL dst{dest.x(), dest.y()};
            WinDrawBitmap(hps, hbm, &src, &dst, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL);
        };
        QVERIFY(Show());
        const QImage pixels = GrabPixels(hwnd);
        const QRgb background = PelAt(pixels, kWidth - 1, kHeight - 1);   // never drawn on

        std::optional<QRgb> neutral;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int bx = x - dest.x() + source.x(), by = y - dest.y() + source.y();
                const bool inSource = x >= dest.x() && x < dest.x() + source.width() && y >= dest.y() &&
                                      y < dest.y() + source.height();
                const bool inBitmap = bx >= 0 && bx < bitmap.cx && by >= 0 && by < bitmap.cy;
                const QRgb pel = PelAt(pixels, x, y);
                if (inSource && inBitmap && bitmap.Bit(bx, by)) {
                    if (!neutral)
                        neutral = pel;
                    QVERIFY2(pel == *neutral, qPrintable(Where(x, y) + " is not the neutral colour"));
                } else {
                    QVERIFY2(pel == background, qPrintable(Where(x, y) + " is not the background"));
                }
            }
        }
        if (neutral)
            QVERIFY(*neutral != background);
        QVERIFY(GpiDeleteBitmap(hbm));
    }

    // Where the screen scales logical pels (QT_SCALE_FACTOR=2 in the scaled
    // run), a bitmap still shows one picture pixel per pel, each pel's device
    // pixels all alike: never smoothed, never shifted by half a pel.
    void crispWhenScaled()
    {
        const TestBitmap bitmap(kWidth, kHeight);
        HBITMAP hbm = MakeBitmap(hwnd, bitmap.cx, bitmap.cy, bitmap.bits);
        QVERIFY(hbm);
        Paint().draw = [&](HPS hps) {
            RECTL src{0, 0, kWidth, kHeight};
            POINTL dst{0, 0};
            WinDrawBitmap(hps, hbm, &src, &dst, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL);
        };
        QVERIFY(Show());
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QCOMPARE(pm::WidgetFromHwnd(hwnd)->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        const QImage pels = RenderedPels(hwnd);
        QCOMPARE(pels.size(), QSize(kWidth, kHeight));
        std::optional<QRgb> colour[2];
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const QRgb pel = PelAt(pels, x, y);
                QVERIFY2(pel != (kBlurredPel & 0xFFFFFF), qPrintable(Where(x, y) + " is not crisp"));
                std::optional<QRgb> &expected = colour[bitmap.Bit(x, y)];
                if (!expected)
                    expected = pel;
                QVERIFY2(pel == *expected, qPrintable(Where(x, y)));
            }
        }
        QVERIFY(colour[0] && colour[1] && *colour[0] != *colour[1]);
        QVERIFY(GpiDeleteBitmap(hbm));
    }

    // The outline one pel wide in black, both corners included; inside, the
    // pattern's 1 bits black and its 0 bits leaving the background, pel
    // (x, y) taking bit x mod 8 of pattern byte y mod 8 wherever the box lies.
    void boxWithPattern_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("on the 8-pel grid") << QPoint(8, 8) << QPoint(40, 32);
        QTest::newRow("off the grid, corners swapped") << QPoint(53, 45) << QPoint(13, 3);
        QTest::newRow("one pel high") << QPoint(2, 40) << QPoint(20, 40);
    }

    void boxWithPattern()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        const BYTE pattern[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x01};
        std::vector<BYTE> bits(32, 0);
        for (int j = 0; j < 8; ++j) {
            bits[size_t(j) * 4] = pattern[j];
            bits[size_t(j) * 4 + 1] = 0xFF;   // padding
        }
        HBITMAP hbm = MakeBitmap(hwnd, 8, 8, bits);
        QVERIFY(hbm);
        bool drewAll = true;
        Paint().draw = [&](HPS hps) {
            POINTL a{from.x(), from.y()}, b{to.x(), to.y()};
            drewAll = GpiSetBitmapId(hps, hbm, 1) && GpiSetPatternSet(hps, 1) && GpiMove(hps, &a) &&
                      GpiBox(hps, DRO_OUTLINEFILL, &b, 0, 0) == GPI_OK && GpiSetPatternSet(hps, LCID_DEFAULT) &&
                      GpiDeleteSetId(hps, 1);
        };
        QVERIFY(Show());
        QVERIFY(drewAll);
        const QImage pixels = GrabPixels(hwnd);
        const QRgb background = PelAt(pixels, 0, kHeight - 1);
        const QRgb black = qRgb(0, 0, 0) & 0xFFFFFF;
        QVERIFY(background != black);
        const int x0 = std::min(from.x(), to.x()), x1 = std::max(from.x(), to.x());
        const int y0 = std::min(from.y(), to.y()), y1 = std::max(from.y(), to.y());
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                QRgb expected = background;
                if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
                    const bool outline = x == x0 || x == x1 || y == y0 || y == y1;
                    if (outline || ((pattern[y % 8] >> (7 - x % 8)) & 1))
                        expected = black;
                }
                QVERIFY2(PelAt(pixels, x, y) == expected, qPrintable(Where(x, y) + QString(" is %1, not %2").arg(PelAt(pixels, x, y), 6, 16).arg(expected, 6, 16)));
            }
        }
        QVERIFY(GpiDeleteBitmap(hbm));
    }

    // The pixels on the screen move by (dx, dy), y upward; only the strip
    // they uncover is painted, which the paint in a different colour shows.
    void scrollWindow_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("up") << 0 << 10;
        QTest::newRow("down") << 0 << -7;
        QTest::newRow("left") << -8 << 0;
        QTest::newRow("right") << 5 << 0;
    }

    void scrollWindow()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        const TestBitmap bitmap(kWidth + 40, kHeight + 40);
        HBITMAP hbm = MakeBitmap(hwnd, bitmap.cx, bitmap.cy, bitmap.bits);
        QVERIFY(hbm);
        // The window shows the bitmap from (left, bottom); after the scroll
        // that view has moved with the pixels, and a repaint draws inverted.
        int left = 20, bottom = 20;
        bool inverted = false;
        Paint().draw = [&](HPS hps) {
            RECTL src{left, bottom, left + kWidth, bottom + kHeight};
            POINTL dst{0, 0};
            WinDrawBitmap(hps, hbm, &src, &dst, inverted ? CLR_BACKGROUND : CLR_NEUTRAL,
                          inverted ? CLR_NEUTRAL : CLR_BACKGROUND, DBM_NORMAL);
        };
        QVERIFY(Show());
        const QImage before = GrabPixels(hwnd);

        left -= dx;
        bottom -= dy;
        inverted = true;
        Paint().paintRects.clear();
        WinScrollWindow(hwnd, SHORT(dx), SHORT(dy), nullptr, nullptr, NULLHANDLE, nullptr, SW_INVALIDATERGN);
        QVERIFY(WinUpdateWindow(hwnd));
        const QImage after = GrabPixels(hwnd);

        // Exactly the strip was painted.
        const RECTL strip = dx > 0   ? RECTL{0, 0, dx, kHeight}
                            : dx < 0 ? RECTL{kWidth + dx, 0, kWidth, kHeight}
                            : dy > 0 ? RECTL{0, 0, kWidth, dy}
                                     : RECTL{0, kHeight + dy, kWidth, kHeight};
        QCOMPARE(Paint().paintRects.size(), 1u);
        const RECTL painted = Paint().paintRects.front();
        QCOMPARE(QRect(painted.xLeft, painted.yBottom, painted.xRight - painted.xLeft, painted.yTop - painted.yBottom),
                 QRect(strip.xLeft, strip.yBottom, strip.xRight - strip.xLeft, strip.yTop - strip.yBottom));

        // The colours of the first paint, found from the bitmap and the first image.
        std::optional<QRgb> neutral, background;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                (bitmap.Bit(x + 20, y + 20) ? neutral : background) = PelAt(before, x, y);
        QVERIFY(neutral && background && *neutral != *background);

        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inStrip = x >= strip.xLeft && x < strip.xRight && y >= strip.yBottom && y < strip.yTop;
                QRgb expected;
                if (inStrip)   // repainted, inverted
                    expected = bitmap.Bit(x + left, y + bottom) ? *background : *neutral;
                else           // moved
                    expected = PelAt(before, x - dx, y - dy);
                QVERIFY2(PelAt(after, x, y) == expected, qPrintable(Where(x, y) + (inStrip ? " in the strip" : "")));
            }
        }
        QVERIFY(GpiDeleteBitmap(hbm));
    }

    // A scroll that would leave the uncovered strip unmarked (no
    // SW_INVALIDATERGN) is not done: the call fails and nothing moves.
    void scrollWithoutInvalidating()
    {
#ifndef NDEBUG
        QSKIP("an option the layer does not implement stops a debug build");
#endif
        const TestBitmap bitmap(kWidth, kHeight);
        HBITMAP hbm = MakeBitmap(hwnd, bitmap.cx, bitmap.cy, bitmap.bits);
        QVERIFY(hbm);
        Paint().draw = [&](HPS hps) {
            RECTL src{0, 0, kWidth, kHeight};
            POINTL dst{0, 0};
            WinDrawBitmap(hps, hbm, &src, &dst, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL);
        };
        QVERIFY(Show());
        const QImage before = GrabPixels(hwnd);
        Paint().paintRects.clear();
        QCOMPARE(WinScrollWindow(hwnd, 0, 5, nullptr, nullptr, NULLHANDLE, nullptr, 0), SHORT(RGN_ERROR));
        QVERIFY(WinUpdateWindow(hwnd));
        QVERIFY(Paint().paintRects.empty());
        QCOMPARE(GrabPixels(hwnd), before);
        QVERIFY(GpiDeleteBitmap(hbm));
    }

    // Invalidating a rectangle repaints that rectangle, given with y upward.
    void invalidateRect()
    {
        QVERIFY(Show());
        Paint().paintRects.clear();
        RECTL rcl{4, 30, 20, 40};
        QVERIFY(WinInvalidateRect(hwnd, &rcl, FALSE));
        QVERIFY(WinUpdateWindow(hwnd));
        QCOMPARE(Paint().paintRects.size(), 1u);
        const RECTL painted = Paint().paintRects.front();
        QCOMPARE(painted.xLeft, 4);
        QCOMPARE(painted.yBottom, 30);
        QCOMPARE(painted.xRight, 20);
        QCOMPARE(painted.yTop, 40);
        Repaint();
        QCOMPARE(Paint().paintRects.size(), 1u);
        QCOMPARE(Paint().paintRects.front().xRight, kWidth);
    }

    // A window made visible and updated before any loop has run is painted
    // at once, all of it, the way a program shows its window before a long
    // start-up; a hidden one is not painted. Either way the paint that the
    // window system asks for later still comes.
    void updateBeforeFirstExposure_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::newRow("visible") << true;
        QTest::newRow("hidden") << false;
    }

    void updateBeforeFirstExposure()
    {
        QFETCH(bool, visible);
        HWND fresh = CreateTopLevel(200, 100, kWidth, kHeight, visible ? WS_VISIBLE : 0);
        QVERIFY(fresh);
        QVERIFY(WinInvalidateRect(fresh, nullptr, FALSE));
        QVERIFY(WinUpdateWindow(fresh));
        const auto paints = [fresh] {
            const std::vector<USHORT> ids = Record().Ids(fresh);
            return std::count(ids.begin(), ids.end(), USHORT(WM_PAINT));
        };
        const auto paintedAtOnce = paints();
        const std::vector<RECTL> rects = Paint().paintRects;
        if (!visible)
            WinShowWindow(fresh, TRUE);
        QVERIFY(QTest::qWaitForWindowExposed(pm::WidgetFromHwnd(fresh)));
        QTRY_VERIFY(Settled([&] { return paints() > paintedAtOnce; }));
        const QImage pixels = GrabPixels(fresh);
        QVERIFY(WinDestroyWindow(fresh));
        QCOMPARE(paintedAtOnce, visible ? 1 : 0);
        if (visible) {
            QCOMPARE(rects.size(), 1u);
            QCOMPARE(rects.front().xLeft, 0);
            QCOMPARE(rects.front().yBottom, 0);
            QCOMPARE(rects.front().xRight, kWidth);
            QCOMPARE(rects.front().yTop, kHeight);
        }
        QCOMPARE(pixels.size(), QSize(kWidth, kHeight));
    }
};

QTEST_MAIN(Painting)
#include "tst_painting.moc"
