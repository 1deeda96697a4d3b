// Parsing the binary forms of resources (pmres.h) into the plain structs of
// resource.h.  Standard library only: the layer, its tests and the build's
// icon renderer share this code.
//
// Every read goes through a Reader that knows the end of the resource; a read
// past it marks the reader failed and yields 0, and each parser answers
// std::nullopt when its reader failed or the values do not fit together. No
// parser trusts a count or an offset before checking it against the size.
#include "resource.h"

#include <array>

#include "pmwin.h"

namespace pm {

namespace {

// Nested menus and dialog items deeper than this are refused: real templates
// nest two or three levels, and the bound keeps the recursion small whatever
// the bytes say.
constexpr int kMaxNesting = 16;

// Little-endian reads within [0, size) of one resource.
class Reader {
public:
    explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    bool failed() const { return failed_; }

    BYTE Byte(size_t offset) {
        if (offset >= bytes_.size()) {
            failed_ = true;
            return 0;
        }
        return bytes_[offset];
    }
    USHORT Word(size_t offset) { return USHORT(Byte(offset) | (Byte(offset + 1) << 8)); }
    ULONG Long(size_t offset) { return ULONG(Word(offset)) | (ULONG(Word(offset + 2)) << 16); }

    // count bytes at offset, or failure when they do not all lie inside.
    std::string Bytes(size_t offset, size_t count) {
        if (offset > bytes_.size() || count > bytes_.size() - offset) {
            failed_ = true;
            return {};
        }
        return std::string(reinterpret_cast<const char *>(bytes_.data() + offset), count);
    }

    // A zero-terminated string starting at offset; *end receives the offset
    // just past its terminator. A string without a terminator fails.
    std::string String(size_t offset, size_t *end) {
        for (size_t i = offset; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) {
                *end = i + 1;
                return Bytes(offset, i - offset);
            }
        }
        failed_ = true;
        *end = bytes_.size();
        return {};
    }

private:
    std::span<const BYTE> bytes_;
    bool failed_ = false;
};

// ---- Menu templates ----

constexpr size_t kMenuHeaderSize = 10;
constexpr size_t kMenuItemFixedSize = 6;

// One menu template whose first bytes are at the start of `bytes` (which may
// run on past it); *cbTemplate receives the template's own size.
std::optional<MenuTemplate> ParseMenuAt(std::span<const BYTE> bytes, int depth, size_t *cbTemplate) {
    if (depth > kMaxNesting)
        return std::nullopt;
    Reader whole(bytes);
    const USHORT cb = whole.Word(0);
    if (whole.failed() || cb < kMenuHeaderSize || cb > bytes.size())
        return std::nullopt;
    Reader in(bytes.first(cb));
    MenuTemplate menu;
    const USHORT version = in.Word(2);
    menu.codepage = in.Word(4);
    const USHORT offItems = in.Word(6);
    const USHORT cItems = in.Word(8);
    if (version != 0 || offItems < kMenuHeaderSize || offItems > cb)
        return std::nullopt;

    size_t at = offItems;
    for (USHORT i = 0; i < cItems; ++i) {
        MenuItem item;
        item.style = in.Word(at);
        item.attribute = in.Word(at + 2);
        item.id = in.Word(at + 4);
        at += kMenuItemFixedSize;
        if (!(item.style & MIS_SEPARATOR))
            item.text = in.String(at, &at);
        if (in.failed())
            return std::nullopt;
        if (item.style & MIS_SUBMENU) {
            size_t cbSub = 0;
            auto sub = ParseMenuAt(bytes.subspan(at, cb - at), depth + 1, &cbSub);
            if (!sub)
                return std::nullopt;
            item.submenu = std::move(sub->items);
            at += cbSub;
        }
        menu.items.push_back(std::move(item));
    }
    *cbTemplate = cb;
    return menu;
}

// ---- Dialog templates ----

constexpr size_t kDialogHeaderSize = 14;
constexpr size_t kDialogItemSize = 30;
constexpr BYTE kIconRefMarker = 0xFF;
constexpr size_t kFrameCtlDataSize = 4;

struct DialogParser {
    Reader in;
    size_t offItems = 0;
    size_t nextItem = 0;  // index of the next item record to read

    std::optional<DialogItem> ParseItem(int depth) {
        if (depth > kMaxNesting)
            return std::nullopt;
        const size_t at = offItems + nextItem * kDialogItemSize;
        if (at > in.size() || in.size() - at < kDialogItemSize)
            return std::nullopt;
        ++nextItem;

        DialogItem item;
        item.status = in.Word(at);
        const USHORT cChildren = in.Word(at + 2);
        const USHORT cchClassName = in.Word(at + 4);
        const USHORT offClassName = in.Word(at + 6);
        const USHORT cchText = in.Word(at + 8);
        const USHORT offText = in.Word(at + 10);
        item.style = in.Long(at + 12);
        item.x = SHORT(in.Word(at + 16));
        item.y = SHORT(in.Word(at + 18));
        item.cx = SHORT(in.Word(at + 20));
        item.cy = SHORT(in.Word(at + 22));
        item.id = in.Word(at + 24);
        const USHORT offCtlData = in.Word(at + 28);

        if (cchClassName == 0)
            item.classAtom = kClassAtomMark | offClassName;
        else
            item.className = in.Bytes(offClassName, cchClassName);

        const bool isStatic = item.className.empty() && item.classAtom == ClassAtom(WC_STATIC);
        if (isStatic && (item.style & kStaticKindMask) == SS_ICON) {
            // An icon static names its pointer resource: 0xFF, then the id.
            const std::string ref = in.Bytes(offText, cchText);
            if (ref.size() != 3 || BYTE(ref[0]) != kIconRefMarker)
                return std::nullopt;
            item.hasIconRef = true;
            item.iconId = USHORT(BYTE(ref[1]) | (BYTE(ref[2]) << 8));
        } else if (cchText > 0) {
            item.text = in.Bytes(offText, cchText);
            // A stored terminator is not part of the text.
            if (!item.text.empty() && item.text.back() == '\0')
                item.text.pop_back();
        }

        const bool isFrame = item.className.empty() && item.classAtom == ClassAtom(WC_FRAME);
        if (offCtlData != 0 && isFrame) {
            if (offCtlData > in.size() || in.size() - offCtlData < kFrameCtlDataSize)
                return std::nullopt;
            item.hasFrameFlags = true;
            item.frameFlags = in.Long(offCtlData);
        }
        if (in.failed())
            return std::nullopt;

        for (USHORT i = 0; i < cChildren; ++i) {
            auto child = ParseItem(depth + 1);
            if (!child)
                return std::nullopt;
            item.children.push_back(std::move(*child));
        }
        return item;
    }
};

// ---- Code page 850 ----

// The upper half of code page 850 (0x80 to 0xFF) as Unicode code points; the
// lower half is ASCII, control characters included (menus keep their tabs).
constexpr std::array<char32_t, 128> kCp850Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<MenuTemplate> ParseMenuTemplate(std::span<const BYTE> bytes) {
    size_t cb = 0;
    return ParseMenuAt(bytes, 0, &cb);
}

std::optional<AccelTable> ParseAccelTable(std::span<const BYTE> bytes) {
    constexpr size_t kHeaderSize = 4, kEntrySize = 6;
    Reader in(bytes);
    AccelTable table;
    const USHORT cAccel = in.Word(0);
    table.codepage = in.Word(2);
    if (in.failed() || (bytes.size() - kHeaderSize) / kEntrySize < cAccel)
        return std::nullopt;
    for (USHORT i = 0; i < cAccel; ++i) {
        const size_t at = kHeaderSize + i * kEntrySize;
        table.entries.push_back({in.Word(at), in.Word(at + 2), in.Word(at + 4)});
    }
    return table;
}

std::optional<Icon> ParseIcon(std::span<const BYTE> bytes) {
    constexpr size_t kHeaderSize = 14;          // "IC", cbSize, hot spot, offBits
    constexpr size_t kBitmapHeaderSize = 12;
    constexpr size_t kColourTableEnd = kHeaderSize + kBitmapHeaderSize + 2 * sizeof(RGB);
    // Larger icons than this are not icons of this system; the bound also
    // keeps the mask vectors small whatever the header claims.
    constexpr int kMaxIconSide = 256;

    Reader in(bytes);
    if (in.Byte(0) != 'I' || in.Byte(1) != 'C')
        return std::nullopt;
    const ULONG cbSize = in.Long(2);
    Icon icon;
    icon.xHotspot = in.Word(6);
    icon.yHotspot = in.Word(8);
    const ULONG offBits = in.Long(10);
    const ULONG cbFix = in.Long(14);
    const USHORT cx = in.Word(18);
    const USHORT cy = in.Word(20);
    const USHORT cPlanes = in.Word(22);
    const USHORT cBitCount = in.Word(24);
    for (int i = 0; i < 2; ++i) {
        const size_t at = kHeaderSize + kBitmapHeaderSize + 3 * i;
        icon.colours[i] = {in.Byte(at), in.Byte(at + 1), in.Byte(at + 2)};
    }
    if (in.failed() || cbFix != kBitmapHeaderSize || cPlanes != 1 || cBitCount != 1)
        return std::nullopt;
    if (cx == 0 || cx > kMaxIconSide || cy == 0 || cy % 2 != 0 || cy / 2 > kMaxIconSide)
        return std::nullopt;

    const size_t rowBytes = (size_t(cx) + 31) / 32 * 4;
    const size_t cbBits = rowBytes * cy;
    if (cbSize > bytes.size() || offBits < kColourTableEnd || offBits > cbSize || cbSize - offBits < cbBits)
        return std::nullopt;

    icon.width = cx;
    icon.height = cy / 2;
    if (icon.xHotspot >= icon.width || icon.yHotspot >= icon.height)
        return std::nullopt;
    auto bit = [&](int scanLine, int x) {
        const BYTE b = in.Byte(offBits + scanLine * rowBytes + x / 8);
        return ((b >> (7 - x % 8)) & 1) != 0;
    };
    // Scan lines run bottom-up: the XOR mask is scan lines 0 .. h-1, the AND
    // mask h .. 2h-1; row 0 of each result is the top row.
    icon.xorMask.assign(icon.height, std::vector<bool>(icon.width));
    icon.andMask.assign(icon.height, std::vector<bool>(icon.width));
    for (int y = 0; y < icon.height; ++y) {
        const int lowerLine = icon.height - 1 - y;
        for (int x = 0; x < icon.width; ++x) {
            icon.xorMask[y][x] = bit(lowerLine, x);
            icon.andMask[y][x] = bit(icon.height + lowerLine, x);
        }
    }
    if (in.failed())
        return std::nullopt;
    return icon;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> bytes) {
    Reader whole(bytes);
    const USHORT cbTemplate = whole.Word(0);
    if (whole.failed() || cbTemplate < kDialogHeaderSize || cbTemplate > bytes.size())
        return std::nullopt;
    DialogParser parser{Reader(bytes.first(cbTemplate))};
    Reader &in = parser.in;
    DialogTemplate dialog;
    const USHORT type = in.Word(2);
    dialog.codepage = in.Word(4);
    parser.offItems = in.Word(6);
    dialog.focusItem = in.Word(10);
    if (type != 0 || parser.offItems < kDialogHeaderSize)
        return std::nullopt;
    auto frame = parser.ParseItem(0);
    if (!frame)
        return std::nullopt;
    dialog.frame = std::move(*frame);
    return dialog;
}

std::string Cp850ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const BYTE b = BYTE(ch);
        AppendUtf8(out, b < 0x80 ? char32_t(b) : kCp850Upper[b - 0x80]);
    }
    return out;
}

}  // namespace pm
