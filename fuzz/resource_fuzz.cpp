// Fuzz targets for the layer's resource parsers, one program for each form:
// built with FUZZ_MENU, FUZZ_ACCEL, FUZZ_ICON or FUZZ_DIALOG.  Besides not
// crashing, a resource that parses must parse the same with bytes after its
// end (each form says its own size), and menus and accelerator tables must
// come back unchanged when written again by the resource writer.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check.h"
#include "pm/pmwin.h"
#include "pm/resource.h"
#include "resources/reswriter.h"

namespace {

using Bytes = std::vector<BYTE>;

// The bytes followed by others that the resource's own size leaves out.
Bytes WithTrailer(const std::uint8_t *data, std::size_t size)
{
    // A copy in storage of its own, so the second parse reads from a different buffer than the
    // first and the caller's bytes stay untouched.
    Bytes bytes(data, data + size);
    for (BYTE b : {0x00, 0xFF, 0x10, 0x00, 0x0E, 0x00, 0x01, 0x00})
        bytes.push_back(b);
    return bytes;
}

// Order counts: items are compared position by position, and submenus by recursion to the bottom
// of the tree.
FUZZ_NO_COVERAGE bool Same(const std::vector<pm::MenuItem> &a, const std::vector<pm::MenuItem> &b)
{
    // The sizes must match before the loop, which indexes b with positions taken from a.
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].style != b[k].style || a[k].attribute != b[k].attribute || a[k].id != b[k].id ||
            a[k].text != b[k].text || !Same(a[k].submenu, b[k].submenu))
            return false;
    return true;
}

// Turns the parser's tree into the writer's rows, field for field and recursing into submenus, so
// that CheckMenu can write back what was parsed.
std::vector<reswriter::MenuRow> Rows(const std::vector<pm::MenuItem> &items)
{
    std::vector<reswriter::MenuRow> rows;
    for (const pm::MenuItem &item : items)
        rows.push_back({item.id, item.text, item.style, item.attribute, Rows(item.submenu)});
    return rows;
}

// The menu's depth: 1 for a menu without submenus, 0 for no items at all.
FUZZ_NO_COVERAGE int Depth(const std::vector<pm::MenuItem> &items)
{
    if (items.empty())
        return 0;
    // Items without a submenu add 0, so a flat menu gives 0 + 1 = 1 and a menu holding one flat
    // submenu gives 2. An empty submenu counts like none.
    int deepest = 0;
    for (const pm::MenuItem &item : items)
        deepest = std::max(deepest, Depth(item.submenu));
    return deepest + 1;
}

// Each build calls just one of the four checks, so the other three would draw unused-function
// warnings without the attribute.
[[maybe_unused]] void CheckMenu(std::span<const BYTE> bytes)
{
    const std::optional<pm::MenuTemplate> menu = pm::ParseMenuTemplate(bytes);
    // Refusing the bytes is a valid outcome; the checks below bind only what the parser accepts.
    if (!menu)
        return;
    // The top menu and at most 16 levels of submenus with items below it.
    FUZZ_CHECK(Depth(menu->items) <= 17);
    // A submenu needs the MIS_SUBMENU style, but an item with that style may have an empty one.
    for (const pm::MenuItem &item : menu->items)
        FUZZ_CHECK((item.style & MIS_SUBMENU) || item.submenu.empty());
    const Bytes longer = WithTrailer(bytes.data(), bytes.size());
    const std::optional<pm::MenuTemplate> again = pm::ParseMenuTemplate(longer);
    FUZZ_CHECK(again && again->codepage == menu->codepage && Same(again->items, menu->items));

    const Bytes written = reswriter::MenuTemplate(Rows(menu->items), menu->codepage);
    // Writing may drop bytes that the input spent without need, so a shorter result passes; a
    // longer one does not.
    FUZZ_CHECK(written.size() <= bytes.size());
    const std::optional<pm::MenuTemplate> reread = pm::ParseMenuTemplate(written);
    // Compared by parsed content, not by bytes, since the same menu may be laid out differently in
    // the input.
    FUZZ_CHECK(reread && reread->codepage == menu->codepage && Same(reread->items, menu->items));
}

[[maybe_unused]] void CheckAccel(std::span<const BYTE> bytes)
{
    const std::optional<pm::AccelTable> table = pm::ParseAccelTable(bytes);
    if (!table)
        return;
    // 4 bytes ahead of the entries and 6 for each: a table of 3 entries needs at least 4 + 18 = 22
    // bytes of input.
    FUZZ_CHECK(4 + 6 * table->entries.size() <= bytes.size());
    // Serves both the parse with a trailer and the one after rewriting; entries must match in
    // order as well as in content.
    auto same = [&](const pm::AccelTable &other) {
        if (other.codepage != table->codepage || other.entries.size() != table->entries.size())
            return false;
        for (std::size_t k = 0; k < other.entries.size(); ++k)
            if (other.entries[k].flags != table->entries[k].flags || other.entries[k].key != table->entries[k].key ||
                other.entries[k].command != table->entries[k].command)
                return false;
        return true;
    };
    const Bytes longer = WithTrailer(bytes.data(), bytes.size());
    const std::optional<pm::AccelTable> again = pm::ParseAccelTable(longer);
    FUZZ_CHECK(again && same(*again));

    std::vector<reswriter::AccelRow> rows;
    for (const pm::AccelEntry &entry : table->entries)
        rows.push_back({entry.flags, entry.key, entry.command});
    const std::optional<pm::AccelTable> reread = pm::ParseAccelTable(reswriter::AccelTable(rows, table->codepage));
    FUZZ_CHECK(reread && same(*reread));
}

[[maybe_unused]] void CheckIcon(std::span<const BYTE> bytes)
{
    const std::optional<pm::Icon> icon = pm::ParseIcon(bytes);
    if (!icon)
        return;
    FUZZ_CHECK(icon->width >= 1 && icon->width <= 256 && icon->height >= 1 && icon->height <= 256);
    // The hotspot is a pel inside the icon: with a width of 32 it runs from 0 to 31.
    FUZZ_CHECK(icon->xHotspot >= 0 && icon->xHotspot < icon->width);
    FUZZ_CHECK(icon->yHotspot >= 0 && icon->yHotspot < icon->height);
    // The row counts are settled first because the loop below indexes both masks by y.
    FUZZ_CHECK(icon->xorMask.size() == std::size_t(icon->height) && icon->andMask.size() == std::size_t(icon->height));
    for (int y = 0; y < icon->height; ++y)
        FUZZ_CHECK(icon->xorMask[y].size() == std::size_t(icon->width) &&
                   icon->andMask[y].size() == std::size_t(icon->width));
    // Two masks of padded rows fit in the bytes.
    const std::size_t rowBytes = (std::size_t(icon->width) + 31) / 32 * 4;
    // Rows hold one bit a pel, padded to 4 bytes: width 32 takes 4 bytes and width 33 takes 8. A
    // 33 x 10 icon thus needs at least 32 + 2 * 8 * 10 = 192 bytes.
    FUZZ_CHECK(32 + 2 * rowBytes * icon->height <= bytes.size());

    const Bytes longer = WithTrailer(bytes.data(), bytes.size());
    const std::optional<pm::Icon> again = pm::ParseIcon(longer);
    FUZZ_CHECK(again && again->width == icon->width && again->height == icon->height &&
               again->xHotspot == icon->xHotspot && again->yHotspot == icon->yHotspot &&
               again->xorMask == icon->xorMask && again->andMask == icon->andMask);
    for (int k = 0; k < 2; ++k)
        FUZZ_CHECK(again->colours[k].bRed == icon->colours[k].bRed &&
                   again->colours[k].bGreen == icon->colours[k].bGreen &&
                   again->colours[k].bBlue == icon->colours[k].bBlue);
}

// Compares two dialog trees field by field, then child by child in order; the child counts are
// matched before the loop indexes b.
FUZZ_NO_COVERAGE bool Same(const pm::DialogItem &a, const pm::DialogItem &b)
{
    if (a.status != b.status || a.classAtom != b.classAtom || a.className != b.className || a.text != b.text ||
        a.hasIconRef != b.hasIconRef || a.iconId != b.iconId || a.style != b.style || a.x != b.x || a.y != b.y ||
        a.cx != b.cx || a.cy != b.cy || a.id != b.id || a.hasFrameFlags != b.hasFrameFlags ||
        a.frameFlags != b.frameFlags || a.children.size() != b.children.size())
        return false;
    for (std::size_t k = 0; k < a.children.size(); ++k)
        if (!Same(a.children[k], b.children[k]))
            return false;
    return true;
}

// Items in the tree, and how deep it goes (1 for the frame alone).
FUZZ_NO_COVERAGE void Count(const pm::DialogItem &item, int depth, std::size_t &items, int &deepest)
{
    // Both totals are references that the whole recursion adds to, so the caller must start them
    // at 0.
    ++items;
    deepest = std::max(deepest, depth);
    // A class is given by name or by atom, not both; having neither passes.
    FUZZ_CHECK(item.className.empty() || item.classAtom == 0);
    // An icon reference takes the place of the text.
    FUZZ_CHECK(!item.hasIconRef || item.text.empty());
    for (const pm::DialogItem &child : item.children)
        Count(child, depth + 1, items, deepest);
}

[[maybe_unused]] void CheckDialog(std::span<const BYTE> bytes)
{
    const std::optional<pm::DialogTemplate> dialog = pm::ParseDialogTemplate(bytes);
    if (!dialog)
        return;
    std::size_t items = 0;
    int deepest = 0;
    // The frame itself counts as item 1 at depth 1, so the limit of 17 leaves 16 levels below it.
    // A frame with two controls makes 3 items and needs at least 14 + 90 = 104 bytes.
    Count(dialog->frame, 1, items, deepest);
    FUZZ_CHECK(deepest <= 17);
    // Every item has a record of its own, after the 14-byte header.
    FUZZ_CHECK(14 + 30 * items <= bytes.size());

    const Bytes longer = WithTrailer(bytes.data(), bytes.size());
    const std::optional<pm::DialogTemplate> again = pm::ParseDialogTemplate(longer);
    FUZZ_CHECK(again && again->codepage == dialog->codepage && again->focusItem == dialog->focusItem &&
               Same(again->frame, dialog->frame));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A view of exactly the input's bytes, without a copy, so a sanitizer can see a parser read
    // past the end.
    const std::span<const BYTE> bytes(data, size);
#if defined(FUZZ_MENU)
    CheckMenu(bytes);
#elif defined(FUZZ_ACCEL)
    CheckAccel(bytes);
#elif defined(FUZZ_ICON)
    CheckIcon(bytes);
#elif defined(FUZZ_DIALOG)
    CheckDialog(bytes);
#else
#error "build with FUZZ_MENU, FUZZ_ACCEL, FUZZ_ICON or FUZZ_DIALOG"
#endif
    // Refused and accepted inputs both end here; a broken rule shows through FUZZ_CHECK, not
    // through the result.
    return 0;
}
