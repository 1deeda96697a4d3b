// A smoke test of the layer on a real X server (run through on-xvfb.sh): a
// full frame is made and painted, the X server's own pixels show the bitmap
// and a scroll moving them, a key pressed through the X server reaches the
// accelerator table, and the loop ends on WM_QUIT.
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include "layertest.h"
#include "resources/reswriter.h"

using namespace layertest;

namespace {

constexpr USHORT kResourceId = 1;
constexpr USHORT kCmdExit = 30;
constexpr int kWidth = 160, kHeight = 120;

const std::vector<BYTE> &MenuBytes()
{
    static const std::vector<BYTE> bytes = reswriter::MenuTemplate({
        {1, "~File", MIS_TEXT | MIS_SUBMENU, 0, {{kCmdExit, "E~xit\tF3", MIS_TEXT, 0}}},
    });
    return bytes;
}

const std::vector<BYTE> &AccelBytes()
{
    static const std::vector<BYTE> bytes = reswriter::AccelTable({{AF_SCANCODE, 0x3D, kCmdExit}});
    return bytes;
}

// A 32 x 32 icon, black with a transparent lower half.
const std::vector<BYTE> &IconBytes()
{
    static const std::vector<BYTE> bytes = [] {
        reswriter::ByteWriter out;
        out.Raw("IC");
        out.Long(32 + 4 * 64);
        out.Word(16);
        out.Word(16);
        out.Long(32);
        out.Long(12);
        out.Word(32);
        out.Word(64);
        out.Word(1);
        out.Word(1);
        for (BYTE b : {0, 0, 0, 255, 255, 255})
            out.Byte(b);
        for (int line = 0; line < 64; ++line)
            for (int i = 0; i < 4; ++i)
                out.Byte(line >= 32 && line < 48 ? 0xFF : 0x00);
        return out.Bytes();
    }();
    return bytes;
}

template <const std::vector<BYTE> &(*Bytes)()>
const BYTE *Load(PULONG pcb)
{
    *pcb = ULONG(Bytes().size());
    return Bytes().data();
}

// Bit (x, y) of the test picture, y upward: stripes that differ on every row.
bool Bit(int x, int y) { return ((x / 3 + y * 5 + (y / 7) * x) % 4) < 2; }

std::vector<BYTE> PictureBits(int cx, int cy)
{
    const int rowBytes = (cx + 31) / 32 * 4;
    std::vector<BYTE> bits(size_t(rowBytes) * cy, 0);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (Bit(x, y))
                bits[size_t(y) * rowBytes + x / 8] |= BYTE(0x80 >> (x % 8));
    return bits;
}

}  // namespace

extern const RESOURCE aresModule[] = {
    {RT_MENU, kResourceId, Load<MenuBytes>},
    {RT_ACCELTABLE, kResourceId, Load<AccelBytes>},
    {RT_POINTER, kResourceId, Load<IconBytes>},
    {0, 0, nullptr},
};

class XcbSmoke : public QObject {
    Q_OBJECT
    Session session;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(session.Start());
    }
    void cleanupTestCase() { session.Stop(); }

    void frameOnTheServer()
    {
        HBITMAP hbm = NULLHANDLE;
        int bottom = 16;
        bool inverted = false;
        Record().handler = [&](HWND hwnd, USHORT msg, MPARAM, MPARAM) -> std::optional<MRESULT> {
            if (msg != WM_PAINT)
                return std::nullopt;
            HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
            GpiErase(hps);
            RECTL src{0, bottom, kWidth, bottom + kHeight};
            POINTL dst{0, 0};
            WinDrawBitmap(hps, hbm, &src, &dst, inverted ? CLR_BACKGROUND : CLR_NEUTRAL,
                          inverted ? CLR_NEUTRAL : CLR_BACKGROUND, DBM_NORMAL);
            WinEndPaint(hps);
            return 0;
        };
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                      FCF_VERTSCROLL | FCF_HORZSCROLL | FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kRecordingClass, nullptr, 0, 0, kResourceId,
                                        &client);
        QVERIFY(frame && client);
        hbm = MakeBitmap(client, kWidth, kHeight + 40, PictureBits(kWidth, kHeight + 40));
        QVERIFY(hbm);
        QWidget *top = pm::WidgetFromHwnd(frame);
        QWidget *clientWidget = pm::WidgetFromHwnd(client);
        QVERIFY(WinShowWindow(frame, TRUE));
        QVERIFY(QTest::qWaitForWindowExposed(top));
        // The frame's size that gives the client kWidth x kHeight pels.
        const QSize extra = top->size() - clientWidget->size();
        QVERIFY(WinSetWindowPos(frame, NULLHANDLE, 0, 0, kWidth + extra.width(), kHeight + extra.height(),
                                SWP_SIZE));
        QTRY_COMPARE(clientWidget->size(), QSize(kWidth, kHeight));
        QVERIFY(!top->windowIcon().isNull());

        // The picture as the X server holds it.
        auto matches = [&](auto expectedBit, QRgb set, QRgb clear) {
            const QImage pixels = GrabPixels(client);
            if (pixels.size() != QSize(kWidth, kHeight))
                return false;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (PelAt(pixels, x, y) != (expectedBit(x, y) ? set : clear))
                        return false;
            return true;
        };
        QRgb neutral = 0, background = 0;
        QTRY_VERIFY(Settled([&] {
            const QImage pixels = GrabPixels(client);
            if (pixels.size() != QSize(kWidth, kHeight))
                return false;
            // Pel (0, 0) shows bit (0, bottom); find one pel of either colour.
            for (int x = 0; x < kWidth; ++x)
                (Bit(x, bottom) ? neutral : background) = PelAt(pixels, x, 0);
            return neutral != background &&
                   matches([&](int x, int y) { return Bit(x, y + bottom); }, neutral, background);
        }));

        // Scrolling up by 8 moves the pixels on the server; the strip at the
        // bottom is painted inverted.
        bottom -= 8;
        inverted = true;
        WinScrollWindow(client, 0, 8, nullptr, nullptr, NULLHANDLE, nullptr, SW_INVALIDATERGN);
        QVERIFY(WinUpdateWindow(client));
        QTRY_VERIFY(Settled([&] {
            return matches(
                [&](int x, int y) { return y < 8 ? !Bit(x, y + bottom) : Bit(x, y + bottom); }, neutral, background);
        }));

        // F3 through the X server (the XTEST extension) reaches the accelerator table.
        top->activateWindow();
        QTRY_VERIFY(QGuiApplication::focusWindow() == top->windowHandle());
        QCOMPARE(QProcess::execute("xdotool", {"key", "F3"}), 0);
        QTRY_VERIFY(Settled([&] { return !Record().Only({WM_COMMAND}, client).empty(); }));
        QCOMPARE(Record().Only({WM_COMMAND}, client),
                 (std::vector<Msg>{{client, WM_COMMAND, kCmdExit, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)}}));

        WinPostMsg(client, WM_QUIT, 0, 0);
        const std::optional<QMSG> quit = RunLoop(session.hab);
        QVERIFY(quit && quit->hwnd == client);
        QVERIFY(GpiDeleteBitmap(hbm));
        QVERIFY(WinDestroyWindow(frame));
        Record().Clear();
    }
};

QTEST_MAIN(XcbSmoke)
#include "tst_xcb_smoke.moc"
