// The resource parsers on good and on malformed bytes, the lookup of the
// module's resources, and the code page 850 conversion. Pure functions: no
// window system is involved.
#include <QScopeGuard>
#include <QTest>

#include <iconv.h>

#include <functional>

#include "pm/pm.h"
#include "pm/resource.h"
#include "resources/reswriter.h"

using Bytes = std::vector<BYTE>;
// Tells Parses which parser a data row is meant for. It stands outside the anonymous namespace,
// like Bytes, because Q_DECLARE_METATYPE has to be used at global scope.
enum class Kind { Menu, Accel, Icon, Dialog };
// Registering both types is what lets malformed_data() and truncated_data() use them as columns
// and QFETCH read them back out of a QVariant.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Kind)

namespace {

// The two ids are neighbours, so the "another id" lookup in findModuleResource(), a menu with id 7
// + 1 = 8, hits the id of the dialog entry. It has to come back empty because the type differs,
// not merely because 8 is unused.
constexpr USHORT kTestMenuId = 7;
constexpr USHORT kTestDialogId = 8;

// Covers a submenu inside a submenu, an item behind it, a separator without text and an item whose
// style is 0 but which still has text. malformed_data() patches this template at fixed offsets, so
// changing the first item's text moves the submenu away from offset 21. The whole must also stay
// below 255 bytes, since one row writes size + 1 into a single byte.
Bytes SampleMenu()
{
    return reswriter::MenuTemplate({
        {1, "~One", MIS_TEXT | MIS_SUBMENU, 0, {
            {10, "~Ten\tF1", MIS_TEXT, 0},
            {0xFFFF, {}, MIS_SEPARATOR, MIA_DISABLED},
            {11, "Deep", MIS_TEXT | MIS_SUBMENU, MIA_DISABLED, {
                {110, "\x84pfel", 0, MIA_DISABLED},
            }},
        }},
        {2, "Two", MIS_TEXT, 0},
    });
}

Bytes SampleAccel()
{
    return reswriter::AccelTable({{AF_SCANCODE, 0x3D, 30}, {AF_CHAR | AF_CONTROL, 'a', 12}});
}

// The negative x shows whether coordinates are read as signed. The frame carries flags while its
// children have none, and the icon's text slot holds a reference instead of a string. The last two
// arguments are the code page and the index of the focus item. The order of the children matters:
// malformed_data() finds the icon by its position as the third record.
Bytes SampleDialog()
{
    return reswriter::DialogTemplate(
        {WC_FRAME, "Title", 5, -3, 10, 100, 50, FS_DLGBORDER, 0x1234u, {
            {WC_STATIC, "Text", 0xFFFF, 0, 8, 40, 8, SS_TEXT | DT_CENTER | WS_VISIBLE},
            {WC_STATIC, reswriter::IconRef(9), 0xFFFF, 6, 44, 0, 0, SS_ICON | WS_VISIBLE},
            {WC_BUTTON, "Ok", DID_OK, 6, 4, 38, 12, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP},
        }},
        850, 2);
}

// An 8 x 8 icon (rows padded to 4 bytes): XOR scan line 0 (the bottom row)
// has its leftmost pel set, AND scan line 15 (the top row of the AND mask)
// its rightmost.
Bytes SampleIcon()
{
    // Offsets that malformed_data() relies on: total size at 2, hot spot at 6 and 8, offset of the
    // bits at 10, fixed header size at 14, cx at 18, cy at 20, planes at 22, bits per pel at 24,
    // two three-byte colours at 26, bits at 32. The total is 32 + 16 * 4 = 96 bytes.
    reswriter::ByteWriter out;
    out.Raw("IC");
    out.Long(32 + 4 * 16);
    out.Word(3);
    out.Word(5);
    out.Long(32);
    out.Long(12);
    out.Word(8);
    // cy counts both masks, one above the other, so an icon 8 pels high stores 16 scan lines.
    out.Word(16);
    out.Word(1);
    out.Word(1);
    for (BYTE b : {1, 2, 3, 250, 251, 252})
        out.Byte(b);
    // Eight pels at one bit each fill one byte, and padding brings the line to four. The padding
    // is not zero, so a parser that stepped one byte per line would pick up 0xEE as pels and fail
    // in icon().
    for (int line = 0; line < 16; ++line) {
        out.Byte(line == 0 ? 0x80 : line == 15 ? 0x01 : 0x00);
        out.Byte(0xEE);   // padding, never read as pels
        out.Byte(0xEE);
        out.Byte(0xEE);
    }
    return out.Bytes();
}

// A chain of menus nested `depth` deep.
std::vector<reswriter::MenuRow> NestedMenu(int depth)
{
    // Depth 0 is a single menu with one plain item, so depth n gives n + 1 menus inside each
    // other.
    if (depth == 0)
        return {{1, "leaf", MIS_TEXT, 0}};
    return {{1, "sub", MIS_TEXT | MIS_SUBMENU, 0, NestedMenu(depth - 1)}};
}

// The same idea for dialogs: depth n gives the outer item and a chain of n descendants, each the
// only child of the one before.
reswriter::DialogRow NestedDialog(int depth)
{
    reswriter::DialogRow row{WC_STATIC, "x", 1, 0, 0, 1, 1, SS_TEXT};
    if (depth > 0)
        row.children.push_back(NestedDialog(depth - 1));
    return row;
}

// Takes the bytes by value, so the caller's sample stays intact for the next row. The patch
// overwrites and never inserts; at() throws if it would run past the end. Multi-byte fields are
// little-endian, so a one-byte patch changes just the low byte: {97} at offset 2 of the icon turns
// the size 96 into 97.
Bytes With(Bytes bytes, size_t at, std::initializer_list<BYTE> patch)
{
    for (BYTE b : patch)
        bytes.at(at++) = b;
    return bytes;
}

Bytes Truncated(Bytes bytes, size_t size)
{
    // Shrinking a vector keeps its capacity, so the cut-off bytes are still allocated memory.
    // Parses copies into a block of its own for that reason.
    bytes.resize(size);
    return bytes;
}

// Reduces the four different result types to accepted or refused, so that one data table can serve
// all parsers.
bool Parses(Kind kind, const Bytes &bytes)
{
    // A copy of exactly the given size, so that the sanitizer sees any over-read.
    std::unique_ptr<BYTE[]> exact(new BYTE[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::span<const BYTE> span(exact.get(), bytes.size());
    switch (kind) {
    case Kind::Menu: return pm::ParseMenuTemplate(span).has_value();
    case Kind::Accel: return pm::ParseAccelTable(span).has_value();
    case Kind::Icon: return pm::ParseIcon(span).has_value();
    case Kind::Dialog: return pm::ParseDialogTemplate(span).has_value();
    }
    return false;
}

// The test program's own module resources.
const Bytes &MenuBytes()
{
    // Built on first use and kept until the program ends, so the pointer LoadMenu gives out stays
    // valid and is the same at each call. findModuleResource() compares that address.
    static const Bytes bytes = SampleMenu();
    return bytes;
}
const BYTE *LoadMenu(PULONG pcb)
{
    *pcb = ULONG(MenuBytes().size());
    return MenuBytes().data();
}
// An entry that is present in the table but yields no data; the lookup has to turn it into an
// empty span.
const BYTE *LoadNothing(PULONG pcb)
{
    *pcb = 0;
    return nullptr;
}

}  // namespace

// A const array at namespace scope has internal linkage by default; extern makes it visible to
// other translation units. The tests hand no table to FindModuleResource, so it has to reach these
// entries by itself. The row of zeros closes the list.
extern const RESOURCE aresModule[] = {
    {RT_MENU, kTestMenuId, LoadMenu},
    {RT_DIALOG, kTestDialogId, LoadNothing},
    {0, 0, nullptr},
};

class ResourceParsers : public QObject {
    Q_OBJECT

private slots:
    void menu()
    {
        // The input vector is a temporary that is gone after this statement, so the result has to
        // own the texts compared below.
        const auto menu = pm::ParseMenuTemplate(SampleMenu());
        // QVERIFY returns from the test function on failure, so the dereferences that follow are
        // not reached with an empty result.
        QVERIFY(menu);
        QCOMPARE(menu->codepage, 850);
        QCOMPARE(menu->items.size(), 2u);
        const pm::MenuItem &one = menu->items[0];
        QCOMPARE(one.id, 1);
        QCOMPARE(one.text, std::string("~One"));
        QCOMPARE(one.style, MIS_TEXT | MIS_SUBMENU);
        QCOMPARE(one.submenu.size(), 3u);
        QCOMPARE(one.submenu[0].text, std::string("~Ten\tF1"));
        QCOMPARE(one.submenu[1].style, MIS_SEPARATOR);
        QCOMPARE(one.submenu[1].attribute, MIA_DISABLED);
        QCOMPARE(one.submenu[1].id, 0xFFFF);
        QVERIFY(one.submenu[1].text.empty());
        const pm::MenuItem &deep = one.submenu[2];
        QCOMPARE(deep.attribute, MIA_DISABLED);
        QCOMPARE(deep.submenu.size(), 1u);
        QCOMPARE(deep.submenu[0].id, 110);
        QCOMPARE(deep.submenu[0].style, 0);
        // The text stays in code page 850, with 0x84 as one byte; parsing does not convert it.
        QCOMPARE(deep.submenu[0].text, std::string("\x84pfel"));
        // The item after a nested submenu is read from behind the whole submenu.
        QCOMPARE(menu->items[1].id, 2);
        QCOMPARE(menu->items[1].text, std::string("Two"));
    }

    // The binary form itself, written out by hand for one small menu.
    void menuBytesByHand()
    {
        // The outer cb includes the nested menu: 10 bytes of header, 8 for the item with its text
        // and terminator, and 10 for the empty submenu make 28. Writer and parser are both held
        // against these bytes, so an error they share cannot cancel itself out as it could in a
        // round trip.
        const Bytes bytes = {
            28, 0, 0, 0, 0x52, 0x03, 10, 0, 1, 0,          // cb 28, version, cp 850, offItems, 1 item
            0x11, 0, 0, 0, 5, 0, 'A', 0,                   // MIS_TEXT|MIS_SUBMENU, id 5, "A"
            10, 0, 0, 0, 0x52, 0x03, 10, 0, 0, 0,          // an empty submenu
        };
        QCOMPARE(reswriter::MenuTemplate({{5, "A", MIS_TEXT | MIS_SUBMENU, 0, {}}}), bytes);
        const auto menu = pm::ParseMenuTemplate(bytes);
        QVERIFY(menu);
        QCOMPARE(menu->items.size(), 1u);
        QCOMPARE(menu->items[0].id, 5);
        QVERIFY(menu->items[0].submenu.empty());
    }

    void accel()
    {
        const auto table = pm::ParseAccelTable(SampleAccel());
        QVERIFY(table);
        QCOMPARE(table->codepage, 850);
        QCOMPARE(table->entries.size(), 2u);
        QCOMPARE(table->entries[0].flags, AF_SCANCODE);
        QCOMPARE(table->entries[0].key, 0x3D);
        QCOMPARE(table->entries[0].command, 30);
        QCOMPARE(table->entries[1].flags, AF_CHAR | AF_CONTROL);
        QCOMPARE(table->entries[1].key, 'a');
        QCOMPARE(table->entries[1].command, 12);
    }

    void icon()
    {
        const auto icon = pm::ParseIcon(SampleIcon());
        QVERIFY(icon);
        QCOMPARE(icon->width, 8);
        QCOMPARE(icon->height, 8);
        QCOMPARE(icon->xHotspot, 3);
        QCOMPARE(icon->yHotspot, 5);
        QCOMPARE(icon->colours[0].bBlue, 1);
        QCOMPARE(icon->colours[0].bRed, 3);
        QCOMPARE(icon->colours[1].bGreen, 251);
        // Bottom-up scan lines become top-down rows: XOR scan line 0 is the
        // bottom row, AND scan line 15 the top row of the AND mask.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                QCOMPARE(bool(icon->xorMask[y][x]), y == 7 && x == 0);
                QCOMPARE(bool(icon->andMask[y][x]), y == 0 && x == 7);
            }
        }
    }

    void dialog()
    {
        const auto dialog = pm::ParseDialogTemplate(SampleDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->codepage, 850);
        QCOMPARE(dialog->focusItem, 2);
        const pm::DialogItem &frame = dialog->frame;
        // The predefined window classes are small integers cast to string pointers, so the
        // expected atom is the pointer value itself. An item has either an atom or a name, hence
        // the empty className.
        QCOMPARE(frame.classAtom, ULONG(uintptr_t(WC_FRAME)));
        QVERIFY(frame.className.empty());
        QCOMPARE(frame.text, std::string("Title"));
        QCOMPARE(frame.id, 5);
        QCOMPARE(frame.x, -3);
        QCOMPARE(frame.y, 10);
        QCOMPARE(frame.cx, 100);
        QCOMPARE(frame.cy, 50);
        QCOMPARE(frame.style, FS_DLGBORDER);
        QVERIFY(frame.hasFrameFlags);
        QCOMPARE(frame.frameFlags, 0x1234u);
        QCOMPARE(frame.children.size(), 3u);
        const pm::DialogItem &text = frame.children[0];
        QCOMPARE(text.classAtom, ULONG(uintptr_t(WC_STATIC)));
        QCOMPARE(text.text, std::string("Text"));
        QCOMPARE(text.style, SS_TEXT | DT_CENTER | WS_VISIBLE);
        QVERIFY(!text.hasFrameFlags);
        QVERIFY(!text.hasIconRef);
        const pm::DialogItem &icon = frame.children[1];
        QVERIFY(icon.hasIconRef);
        // The id comes out of the text field, which is why text has to be empty here.
        QCOMPARE(icon.iconId, 9);
        QVERIFY(icon.text.empty());
        const pm::DialogItem &button = frame.children[2];
        QCOMPARE(button.classAtom, ULONG(uintptr_t(WC_BUTTON)));
        QCOMPARE(button.id, DID_OK);
        QCOMPARE(button.x, 6);
        QCOMPARE(button.cy, 12);
        QVERIFY(button.children.empty());
    }

    // A dialog whose children have children of their own, and a class given
    // by name instead of by atom, in bytes written by hand.
    void dialogTreeAndClassName()
    {
        // "b" follows an item that has a child of its own, so it is found as the second child of
        // the frame only if the parser consumes the whole subtree of "a" first.
        const auto nested = pm::ParseDialogTemplate(reswriter::DialogTemplate(
            {WC_FRAME, "", 1, 0, 0, 10, 10, 0, std::nullopt, {
                {WC_FRAME, "a", 2, 0, 0, 5, 5, 0, std::nullopt, {{WC_STATIC, "a1", 3, 0, 0, 1, 1, SS_TEXT}}},
                {WC_STATIC, "b", 4, 0, 0, 1, 1, SS_TEXT},
            }}));
        QVERIFY(nested);
        QVERIFY(!nested->frame.hasFrameFlags);
        QCOMPARE(nested->frame.children.size(), 2u);
        QCOMPARE(nested->frame.children[0].children.size(), 1u);
        QCOMPARE(nested->frame.children[0].children[0].text, std::string("a1"));
        QCOMPARE(nested->frame.children[1].id, 4);

        reswriter::ByteWriter out;
        // Seven words make the 14-byte header. The first is the total size and only holds a place
        // until PatchWord sets it below; the fourth says that the items start at 14.
        for (USHORT w : {USHORT(51), USHORT(0), USHORT(850), USHORT(14), USHORT(0), USHORT(0xFFFF), USHORT(0)})
            out.Word(w);
        // fsItemStatus, cChildren, cchClassName 7 at 44, cchText 0, style, x, y, cx, cy, id, pres, ctl
        for (USHORT w : {USHORT(0), USHORT(0), USHORT(7), USHORT(44), USHORT(0), USHORT(0)})
            out.Word(w);
        out.Long(WS_VISIBLE);
        for (USHORT w : {USHORT(1), USHORT(2), USHORT(3), USHORT(4), USHORT(9), USHORT(0), USHORT(0)})
            out.Word(w);
        // The name lands at 44, behind the 14-byte header and one 30-byte item record. Its length
        // of 7 leaves out the terminator, so the end is 44 + 7 + 1 = 52, the value patched into
        // the first word.
        out.ZeroTerminated("Pelorin");
        QCOMPARE(out.Size(), 52u);
        out.PatchWord(0, 52);
        const auto named = pm::ParseDialogTemplate(out.Bytes());
        QVERIFY(named);
        QCOMPARE(named->frame.className, std::string("Pelorin"));
        QCOMPARE(named->frame.id, 9);
        QCOMPARE(named->frame.cy, 4);
    }

    void nestingWithinTheBound()
    {
        // Nine levels have to be accepted here, while malformed_data() expects depth 40 to be
        // refused. A limit on nesting must lie between the two.
        QVERIFY(pm::ParseMenuTemplate(reswriter::MenuTemplate(NestedMenu(8))));
        QVERIFY(pm::ParseDialogTemplate(reswriter::DialogTemplate(NestedDialog(8))));
    }

    // Each row damages one field of a sample that truncated() shows to be accepted, so the refusal
    // can be put down to that field. The built-up deep nestings and the empty inputs are the
    // exceptions.
    void malformed_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Bytes>("bytes");

        const Bytes menu = SampleMenu();
        QTest::newRow("menu: empty") << Kind::Menu << Bytes{};
        // The header alone takes 10 bytes, so 9 is the largest size that cannot hold it.
        QTest::newRow("menu: cb below the header") << Kind::Menu << With(menu, 0, {9, 0});
        QTest::newRow("menu: cb beyond the bytes") << Kind::Menu << With(menu, 0, {BYTE(menu.size() + 1), 0});
        QTest::newRow("menu: version not 0") << Kind::Menu << With(menu, 2, {1, 0});
        QTest::newRow("menu: items beyond cb") << Kind::Menu << With(menu, 6, {0xFF, 0});
        QTest::newRow("menu: more items than stored") << Kind::Menu << With(menu, 8, {3, 0});
        QTest::newRow("menu: huge item count") << Kind::Menu << With(menu, 8, {0xFF, 0xFF});
        // The top-level cb cut to end inside the first item's text.
        QTest::newRow("menu: text without terminator") << Kind::Menu << With(menu, 0, {18, 0});
        // The first submenu (at 21) claims more than its parent holds.
        QTest::newRow("menu: submenu beyond its parent") << Kind::Menu << With(menu, 21, {0xF0, 0});
        QTest::newRow("menu: submenu of size 0") << Kind::Menu << With(menu, 21, {0, 0});
        QTest::newRow("menu: nested too deep") << Kind::Menu << reswriter::MenuTemplate(NestedMenu(40));

        const Bytes accel = SampleAccel();
        QTest::newRow("accel: empty") << Kind::Accel << Bytes{};
        QTest::newRow("accel: count beyond the entries") << Kind::Accel << With(accel, 0, {3, 0});
        QTest::newRow("accel: huge count") << Kind::Accel << With(accel, 0, {0xFF, 0xFF});

        const Bytes icon = SampleIcon();
        QTest::newRow("icon: empty") << Kind::Icon << Bytes{};
        QTest::newRow("icon: not IC") << Kind::Icon << With(icon, 0, {'P', 'T'});
        QTest::newRow("icon: cbSize beyond the bytes") << Kind::Icon << With(icon, 2, {BYTE(icon.size() + 1)});
        QTest::newRow("icon: cbSize too small for the bits") << Kind::Icon << With(icon, 2, {BYTE(icon.size() - 1)});
        QTest::newRow("icon: bits inside the header") << Kind::Icon << With(icon, 10, {20});
        QTest::newRow("icon: bits beyond the end") << Kind::Icon << With(icon, 10, {40});
        QTest::newRow("icon: cbFix not 12") << Kind::Icon << With(icon, 14, {40});
        QTest::newRow("icon: four bits per pel") << Kind::Icon << With(icon, 24, {4});
        QTest::newRow("icon: two planes") << Kind::Icon << With(icon, 22, {2});
        QTest::newRow("icon: odd cy") << Kind::Icon << With(icon, 20, {15});
        QTest::newRow("icon: cy 0") << Kind::Icon << With(icon, 20, {0});
        QTest::newRow("icon: cx 0") << Kind::Icon << With(icon, 18, {0});
        // 65535 pels need 8192 bytes per padded line, or 131072 for 16 lines, far more than the 64
        // bytes present.
        QTest::newRow("icon: huge cx") << Kind::Icon << With(icon, 18, {0xFF, 0xFF});
        // The icon is 8 pels wide, so valid columns run from 0 to 7 and 8 is the first one
        // outside.
        QTest::newRow("icon: hot spot outside") << Kind::Icon << With(icon, 6, {8});

        const Bytes dialog = SampleDialog();
        // A record holds its child count at 2, class name length and offset at 4 and 6, text
        // length and offset at 8 and 10, and the offset of its control data at 28. The icon is the
        // third record, behind the frame and the text item, so it starts at 74.
        constexpr size_t kFrame = 14, kIconItem = 14 + 2 * 30;   // item records of 30 bytes
        QTest::newRow("dialog: empty") << Kind::Dialog << Bytes{};
        QTest::newRow("dialog: cb beyond the bytes") << Kind::Dialog << With(dialog, 0, {BYTE(dialog.size() + 1), 0});
        QTest::newRow("dialog: type not 0") << Kind::Dialog << With(dialog, 2, {1});
        QTest::newRow("dialog: items inside the header") << Kind::Dialog << With(dialog, 6, {4, 0});
        QTest::newRow("dialog: items beyond cb") << Kind::Dialog << With(dialog, 6, {0xF0, 0xFF});
        QTest::newRow("dialog: more children than items") << Kind::Dialog << With(dialog, kFrame + 2, {9});
        QTest::newRow("dialog: huge child count") << Kind::Dialog << With(dialog, kFrame + 2, {0xFF, 0xFF});
        QTest::newRow("dialog: text beyond cb") << Kind::Dialog << With(dialog, kFrame + 10, {0xF0, 0xFF});
        QTest::newRow("dialog: text length beyond cb") << Kind::Dialog << With(dialog, kFrame + 8, {0xF0, 0xFF});
        QTest::newRow("dialog: class name beyond cb") << Kind::Dialog << With(dialog, kIconItem + 4, {9, 0, 0xF0, 0xFF});
        QTest::newRow("dialog: icon reference of 2 bytes") << Kind::Dialog << With(dialog, kIconItem + 8, {2});
        // The offset becomes 65534. Adding even two bytes gives 65536, which would wrap to 0 in 16
        // bits and seem to fit, so the range check needs wider arithmetic.
        QTest::newRow("dialog: frame data beyond cb") << Kind::Dialog << With(dialog, kFrame + 28, {0xFE, 0xFF});
        QTest::newRow("dialog: nested too deep") << Kind::Dialog << reswriter::DialogTemplate(NestedDialog(40));
    }

    void malformed()
    {
        QFETCH(Kind, kind);
        QFETCH(Bytes, bytes);
        QVERIFY(!Parses(kind, bytes));
    }

    // Every proper prefix of a good resource is refused; the whole is taken.
    void truncated_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("menu") << Kind::Menu << SampleMenu();
        QTest::newRow("accel") << Kind::Accel << SampleAccel();
        QTest::newRow("icon") << Kind::Icon << SampleIcon();
        QTest::newRow("dialog") << Kind::Dialog << SampleDialog();
    }

    void truncated()
    {
        QFETCH(Kind, kind);
        QFETCH(Bytes, bytes);
        // The intact sample is checked first; otherwise a parser that refused everything would
        // pass the loop below as well as malformed().
        QVERIFY(Parses(kind, bytes));
        for (size_t size = 0; size < bytes.size(); ++size)
            QVERIFY2(!Parses(kind, Truncated(bytes, size)), qPrintable(QString("size %1").arg(size)));
    }

    void findModuleResource()
    {
        // Comparing the address as well as the size shows that the lookup returns the loader's own
        // memory and not a copy. Module 0 stands for the program itself.
        const std::span<const BYTE> found = pm::FindModuleResource(0, RT_MENU, kTestMenuId);
        QCOMPARE(found.size(), MenuBytes().size());
        QCOMPARE(found.data(), MenuBytes().data());
        QVERIFY(pm::FindModuleResource(1, RT_MENU, kTestMenuId).empty());        // another module
        QVERIFY(pm::FindModuleResource(0, RT_ACCELTABLE, kTestMenuId).empty());  // another type
        QVERIFY(pm::FindModuleResource(0, RT_MENU, kTestMenuId + 1).empty());    // another id
        QVERIFY(pm::FindModuleResource(0, RT_DIALOG, kTestDialogId).empty());    // loads nothing
    }

    // All 256 code points against the C library's own table of code page 850.
    void cp850()
    {
        iconv_t cd = iconv_open("UTF-8", "CP850");
        QVERIFY(cd != iconv_t(-1));
        // Set up only after the descriptor is known to be valid. The guard is needed because a
        // failing QVERIFY or QCOMPARE in the loop leaves the function early.
        auto closer = qScopeGuard([cd] { iconv_close(cd); });
        // Starts at 1; the zero byte is tested after the loop.
        for (int b = 1; b < 256; ++b) {
            char in[1] = {char(b)};
            char out[8] = {};
            char *pin = in, *pout = out;
            size_t inLeft = 1, outLeft = sizeof out;
            QVERIFY(iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1));
            // iconv moves pout behind the last byte it wrote, so pout - out is the length of the
            // UTF-8 sequence for this one character.
            QCOMPARE(pm::Cp850ToUtf8(std::string_view(in, 1)), std::string(out, pout - out));
        }
        // The length is given explicitly on both sides, since a plain C string would end at the
        // zero byte and compare empty with empty.
        QCOMPARE(pm::Cp850ToUtf8(std::string_view("\0", 1)), std::string("\0", 1));
        QCOMPARE(pm::Cp850ToUtf8("E~xit\t\x81"), std::string("E~xit\t\xC3\xBC"));
    }
};

// Runs the slots without creating an application object, which is enough because nothing here
// needs an event loop.
QTEST_APPLESS_MAIN(ResourceParsers)
#include "tst_resource.moc"
