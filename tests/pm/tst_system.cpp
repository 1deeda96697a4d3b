// Pointers, system values and the base call for the path length.
#include <QGuiApplication>
#include <QTest>

#include "layertest.h"

using namespace layertest;

extern const RESOURCE aresModule[] = {{0, 0, nullptr}};

namespace {

// The pointer shape the program shows: the override cursor, else the arrow.
Qt::CursorShape Shown()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

}  // namespace

class System : public QObject {
    Q_OBJECT
    Session session;

private slots:
    void initTestCase() { QVERIFY(session.Start()); }
    void cleanupTestCase() { session.Stop(); }

    // The wait pointer for a load and the arrow again after it; hiding and
    // showing are counted, the pointer showing while the shows keep up.
    void pointers()
    {
        const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
        const HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
        QVERIFY(wait && arrow && wait != arrow);
        QCOMPARE(WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE), wait);
        QCOMPARE(Shown(), Qt::ArrowCursor);
        QVERIFY(WinSetPointer(HWND_DESKTOP, wait));
        QCOMPARE(Shown(), Qt::WaitCursor);
        QVERIFY(WinShowPointer(HWND_DESKTOP, FALSE));
        QCOMPARE(Shown(), Qt::BlankCursor);
        QVERIFY(WinShowPointer(HWND_DESKTOP, FALSE));
        QVERIFY(WinShowPointer(HWND_DESKTOP, TRUE));
        QCOMPARE(Shown(), Qt::BlankCursor);   // one hide still outstanding
        QVERIFY(WinShowPointer(HWND_DESKTOP, TRUE));
        QCOMPARE(Shown(), Qt::WaitCursor);
        QVERIFY(WinSetPointer(HWND_DESKTOP, arrow));
        QCOMPARE(Shown(), Qt::ArrowCursor);
        QVERIFY(!QGuiApplication::overrideCursor());   // nothing of ours left pushed

        QVERIFY(!WinSetPointer(HWND_DESKTOP, 0x40ABCDEF));
        QVERIFY(!WinSetPointer(HWND_DESKTOP, HPOINTER(session.hab)));
        QCOMPARE(Shown(), Qt::ArrowCursor);
        QCOMPARE(WinQuerySysPointer(12345, SPTR_WAIT, FALSE), HPOINTER(NULLHANDLE));
    }

    void systemValues()
    {
        QCOMPARE(WinQuerySysValue(HWND_DESKTOP, SV_MOUSEPRESENT), LONG(TRUE));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), LONG(screen.width()));
        QCOMPARE(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), LONG(screen.height()));
        RECTL desktop{};
        QVERIFY(WinQueryWindowRect(HWND_DESKTOP, &desktop));
        QCOMPARE(desktop.xRight, LONG(screen.width()));
        QCOMPARE(desktop.yTop, LONG(screen.height()));
    }

    // Index 0: the longest path, as a 16-bit value, into a 2-byte buffer.
    void maxPathLength()
    {
        BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        QCOMPARE(DosQSysInfo(QSV_MAX_PATH_LENGTH, buffer, 2), USHORT(0));
        const USHORT length = USHORT(buffer[0] | buffer[1] << 8);
        QVERIFY(length >= 256);
        QCOMPARE(buffer[2], BYTE(0xEE));   // nothing beyond the two bytes asked for
        QVERIFY(DosQSysInfo(QSV_MAX_PATH_LENGTH, buffer, 1) != 0);
        QVERIFY(DosQSysInfo(7, buffer, 2) != 0);
        QVERIFY(DosQSysInfo(QSV_MAX_PATH_LENGTH, nullptr, 2) != 0);
    }
};

QTEST_MAIN(System)
#include "tst_system.moc"
