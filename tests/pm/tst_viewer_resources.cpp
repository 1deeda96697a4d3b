// The viewer's resources as the layer's parsers read them: the menu, the
// accelerator table, the icon and the two dialog templates item by item, and
// the module definition against what the build makes.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include "pm/pm.h"
#include "pm/resource.h"
#include "resources/pelorin.h"

namespace {

struct MenuRow {
    int depth;
    USHORT id;
    std::string text;
    USHORT style;
    USHORT attribute;
    bool operator==(const MenuRow &) const = default;
};

void Flatten(const std::vector<pm::MenuItem> &items, int depth, std::vector<MenuRow> &rows)
{
    for (const pm::MenuItem &item : items) {
        rows.push_back({depth, item.id, item.text, item.style, item.attribute});
        Flatten(item.submenu, depth + 1, rows);
    }
}

struct DialogRow {
    ULONG classAtom;
    std::string text;
    USHORT id;
    SHORT x, y, cx, cy;
    ULONG style;
    bool operator==(const DialogRow &) const = default;
};

DialogRow RowOf(const pm::DialogItem &item)
{
    return {item.classAtom, item.text, item.id, item.x, item.y, item.cx, item.cy, item.style};
}

ULONG Atom(PSZ windowClass)
{
    return ULONG(uintptr_t(windowClass));
}

QString Describe(const MenuRow &r)
{
    return QString("%1 %2 \"%3\" style %4 attr %5")
        .arg(r.depth).arg(r.id).arg(QString::fromStdString(r.text)).arg(r.style, 0, 16).arg(r.attribute, 0, 16);
}

std::span<const BYTE> Resource(USHORT type, USHORT id)
{
    return pm::FindModuleResource(0, type, id);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ViewerResources : public QObject {
    Q_OBJECT

private slots:
    void menu()
    {
        const auto menu = pm::ParseMenuTemplate(Resource(RT_MENU, ID_RESOURCE));
        QVERIFY(menu);
        QCOMPARE(menu->codepage, 850);
        std::vector<MenuRow> rows;
        Flatten(menu->items, 0, rows);
        const std::vector<MenuRow> expected = {
            {0, IDM_FILE, "~File", MIS_TEXT | MIS_SUBMENU, 0},
            {1, IDM_OPEN, "~Open...\t", MIS_TEXT, 0},
            {1, IDM_NEW, "~New\t", MIS_TEXT, 0},
            {1, 0xFFFF, "", MIS_SEPARATOR, MIA_DISABLED},
            {1, IDM_ABOUT, "~About\t^A", MIS_TEXT, 0},
            {0, IDM_SHOW, "~Show", MIS_SUBMENU, MIA_DISABLED},
            {1, IDM_PATTERNS, "~Patterns\t", 0, 0},   // enabled along with Show
            {1, IDM_FILENAME, "~Filename\t", MIS_TEXT, 0},
            {0, IDM_EXIT, "E~xit", MIS_TEXT | MIS_SUBMENU, 0},
            {1, IDM_EXITPROG, "E~xit Pelorin\tF3", MIS_TEXT, 0},
            {1, IDM_RESUME, "~Resume Pelorin", MIS_TEXT, 0},
        };
        QCOMPARE(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i)
            QVERIFY2(rows[i] == expected[i], qPrintable(Describe(rows[i]) + " instead of " + Describe(expected[i])));
    }

    void accelerators()
    {
        const auto table = pm::ParseAccelTable(Resource(RT_ACCELTABLE, ID_RESOURCE));
        QVERIFY(table);
        QCOMPARE(table->codepage, 850);
        QCOMPARE(table->entries.size(), 2u);
        QCOMPARE(table->entries[0].flags, AF_SCANCODE);
        QCOMPARE(table->entries[0].key, 0x3D);
        QCOMPARE(table->entries[0].command, IDM_EXITPROG);
        QCOMPARE(table->entries[1].flags, AF_CHAR | AF_CONTROL);
        QCOMPARE(table->entries[1].key, 0x61);
        QCOMPARE(table->entries[1].command, IDM_ABOUT);
    }

    // The icon file is the bound resource, byte for byte, in the fixed layout.
    void iconLayout()
    {
        const QByteArray file = ReadFile(PELORIN_ICON_FILE);
        QCOMPARE(file.size(), 288);
        const std::span<const BYTE> bound = Resource(RT_POINTER, ID_RESOURCE);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bound.data()), qsizetype(bound.size())), file);
        const QByteArray header = QByteArray::fromHex(
            "4943" "20010000" "1000" "1000" "20000000"      // "IC", 288, hot spot (16, 16), bits at 32
            "0c000000" "2000" "4000" "0100" "0100"          // cbFix 12, 32 x 64, 1 plane, 1 bit
            "000000" "ffffff");                             // black, white
        QCOMPARE(file.left(32), header);
    }

    // Two colours, a real picture and a mask that makes sense: the corners
    // it does not paint show the screen, nothing inverts it, and the
    // picture covers most of the icon.
    void iconPicture()
    {
        const auto icon = pm::ParseIcon(Resource(RT_POINTER, ID_RESOURCE));
        QVERIFY(icon);
        QCOMPARE(icon->width, 32);
        QCOMPARE(icon->height, 32);
        QCOMPARE(icon->xHotspot, 16);
        QCOMPARE(icon->yHotspot, 16);
        int opaque = 0, white = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (icon->andMask[y][x]) {
                    QVERIFY2(!icon->xorMask[y][x], qPrintable(QString("pel (%1, %2) inverts").arg(x).arg(y)));
                } else {
                    ++opaque;
                    white += icon->xorMask[y][x];
                }
            }
        }
        QVERIFY(opaque > 32 * 32 / 2 && opaque < 32 * 32);
        QVERIFY(white > opaque / 5 && white < opaque * 4 / 5);
    }

    // The committed icon is what the generator draws.
    void iconGenerator()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath("pelorin.ico");
        QCOMPARE(QProcess::execute(PELORIN_MKICON, {out}), 0);
        QCOMPARE(ReadFile(out), ReadFile(PELORIN_ICON_FILE));
    }

    void aboutDialog()
    {
        const auto dialog = pm::ParseDialogTemplate(Resource(RT_DIALOG, IDD_ABOUT));
        QVERIFY(dialog);
        QCOMPARE(dialog->codepage, 850);
        QCOMPARE(dialog->focusItem, 0xFFFF);
        const pm::DialogItem &frame = dialog->frame;
        QVERIFY(RowOf(frame) == (DialogRow{Atom(WC_FRAME), "", 1, 10, 10, 190, 72, 0x14000080UL}));
        QVERIFY(frame.hasFrameFlags);
        QCOMPARE(frame.frameFlags, 0u);
        const std::vector<DialogRow> children = {
            {Atom(WC_STATIC), "Pelorin", 0xFFFF, 0, 60, 190, 8, 0x80010101UL},
            {Atom(WC_STATIC), "OS/2 MacPaint viewer", 0xFFFF, 0, 52, 190, 8, 0x80010101UL},
            {Atom(WC_STATIC), "Version 1.00", 0xFFFF, 0, 44, 190, 8, 0x80010101UL},
            {Atom(WC_STATIC), "written by", 0xFFFF, 0, 30, 190, 8, 0x80010101UL},
            {Atom(WC_STATIC), "the Pelorin developers", 0xFFFF, 0, 18, 190, 8, 0x80010101UL},
            {Atom(WC_STATIC), "", 0xFFFF, 6, 44, 0, 0, 0x80000003UL},
            {Atom(WC_BUTTON), "Ok", DID_OK, 6, 4, 38, 12, 0x80030400UL},
        };
        QCOMPARE(frame.children.size(), children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            QVERIFY2(RowOf(frame.children[i]) == children[i], qPrintable(QString("child %1").arg(i + 1)));
            QVERIFY(frame.children[i].children.empty());
            QCOMPARE(frame.children[i].hasIconRef, i == 5);
        }
        QCOMPARE(frame.children[5].iconId, ID_RESOURCE);
    }

    void patternsDialog()
    {
        const auto dialog = pm::ParseDialogTemplate(Resource(RT_DIALOG, IDD_PATTERNS));
        QVERIFY(dialog);
        QCOMPARE(dialog->codepage, 850);
        QCOMPARE(dialog->focusItem, 0xFFFF);
        const pm::DialogItem &frame = dialog->frame;
        QVERIFY(RowOf(frame) == (DialogRow{Atom(WC_FRAME), "Patterns", 0, 0, 0, 320, 72, 0x14000080UL}));
        QVERIFY(frame.hasFrameFlags);
        QCOMPARE(frame.frameFlags, 0u);
        QCOMPARE(frame.children.size(), 2u);
        QVERIFY(RowOf(frame.children[0]) == (DialogRow{Atom(WC_STATIC), "Patterns", 0xFFFF, 0, 8, 0, 0, 0x80010101UL}));
        QVERIFY(RowOf(frame.children[1]) == (DialogRow{Atom(WC_BUTTON), "Ok", DID_OK, 6, 60, 38, 12, 0x80030400UL}));
    }

    void noOtherResources()
    {
        int count = 0;
        for (const RESOURCE *res = aresModule; res->idType != 0; ++res)
            ++count;
        QCOMPARE(count, 5);
        QVERIFY(Resource(RT_DIALOG, 4).empty());
    }

    // The module definition documents the module; where the build can show
    // the same, it must agree.
    void moduleDefinition()
    {
        const QString def = QString::fromLatin1(ReadFile(PELORIN_DEF_FILE));
        QVERIFY(!def.isEmpty());
        QStringList lines;
        for (QString line : def.split('\n')) {
            line = line.section(';', 0, 0).simplified();
            if (!line.isEmpty())
                lines << line;
        }
        const QStringList expected = {
            "NAME PELORIN WINDOWAPI",
            "DESCRIPTION 'MacPaint viewer for OS/2 PM'",
            "PROTMODE",
            "DATA MULTIPLE",
            "HEAPSIZE 1024",
            "STACKSIZE 8192",
            "EXPORTS",
            "CLIENTWNDPROC @1 RESIDENTNAME",
            "IMPORTS",
            "FileOpenDlg = FILEDLG.1",
        };
        QCOMPARE(lines, expected);

#ifdef PELORIN_VIEWER_NAME
        // The module is the viewer executable.
        QCOMPARE(QString(PELORIN_VIEWER_NAME).toUpper(), QString("PELORIN"));
#endif
#ifdef PELORIN_FILEDLG_FILE
        // FILEDLG is a library of its own whose entry is found by its plain name.
        QVERIFY(QString(PELORIN_FILEDLG_FILE).toUpper().contains("FILEDLG"));
        void *library = dlopen(PELORIN_FILEDLG_FILE, RTLD_LAZY | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        QVERIFY(dlsym(library, "FileOpenDlg"));
        dlclose(library);
#endif
    }
};

QTEST_APPLESS_MAIN(ViewerResources)
#include "tst_viewer_resources.moc"
