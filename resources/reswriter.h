// Writes resource templates in the binary forms of pm/pmres.h, so that a
// resource can be written down as a table of rows and turned into the bytes
// the window system loads. Standard library only; header-only so that test
// programs can build their own resources with it too.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pm/pmdef.h"
#include "pm/pmwin.h"

namespace reswriter {

// Resource texts are stored in this code page.
constexpr USHORT kCodepage850 = 850;

// Little-endian bytes, with words that can be filled in once known.
class ByteWriter {
public:
    size_t Size() const { return bytes_.size(); }
    const std::vector<BYTE> &Bytes() const { return bytes_; }

    void Byte(BYTE b) { bytes_.push_back(b); }
    void Word(USHORT w) {
        Byte(BYTE(w));
        Byte(BYTE(w >> 8));
    }
    void Long(ULONG l) {
        Word(USHORT(l));
        Word(USHORT(l >> 16));
    }
    void Raw(std::string_view text) {
        for (char ch : text)
            Byte(BYTE(ch));
    }
    void ZeroTerminated(std::string_view text) {
        Raw(text);
        Byte(0);
    }
    void PatchWord(size_t at, USHORT w) {
        bytes_.at(at) = BYTE(w);
        bytes_.at(at + 1) = BYTE(w >> 8);
    }
    // The offset as a word; templates are limited to 64 KB.
    static USHORT Offset(size_t at) {
        assert(at <= 0xFFFF);
        return USHORT(at);
    }

private:
    std::vector<BYTE> bytes_;
};

// ---- Menu templates ----

// One row of a menu: id, text, style word, attribute word, and the submenu's
// rows when the style has MIS_SUBMENU. A separator has no text.
struct MenuRow {
    USHORT id;
    std::string_view text;
    USHORT style;
    USHORT attribute;
    std::vector<MenuRow> submenu = {};
};

inline void WriteMenu(ByteWriter &out, const std::vector<MenuRow> &rows, USHORT codepage) {
    constexpr USHORT kOffItems = 10;
    const size_t start = out.Size();
    out.Word(0);  // cb, filled in below
    out.Word(0);  // version
    out.Word(codepage);
    out.Word(kOffItems);
    out.Word(USHORT(rows.size()));
    for (const MenuRow &row : rows) {
        out.Word(row.style);
        out.Word(row.attribute);
        out.Word(row.id);
        if (!(row.style & MIS_SEPARATOR))
            out.ZeroTerminated(row.text);
        if (row.style & MIS_SUBMENU)
            WriteMenu(out, row.submenu, codepage);
    }
    out.PatchWord(start, ByteWriter::Offset(out.Size() - start));
}

inline std::vector<BYTE> MenuTemplate(const std::vector<MenuRow> &rows, USHORT codepage = kCodepage850) {
    ByteWriter out;
    WriteMenu(out, rows, codepage);
    return out.Bytes();
}

// ---- Accelerator tables ----

// One row: key flags (AF_*), the key, the command it sends.
struct AccelRow {
    USHORT flags;
    USHORT key;
    USHORT command;
};

inline std::vector<BYTE> AccelTable(const std::vector<AccelRow> &rows, USHORT codepage = kCodepage850) {
    ByteWriter out;
    out.Word(USHORT(rows.size()));
    out.Word(codepage);
    for (const AccelRow &row : rows) {
        out.Word(row.flags);
        out.Word(row.key);
        out.Word(row.command);
    }
    return out.Bytes();
}

// ---- Dialog templates ----

// The text of an SS_ICON static: the marker byte 0xFF and the pointer resource id.
inline std::string IconRef(USHORT idPointer) {
    return std::string{char(0xFF), char(idPointer & 0xFF), char(idPointer >> 8)};
}

// One row of a dialog: class (a WC_* atom), text, id, position, size and
// style, the frame flags of a frame's control data, and the children.
struct DialogRow {
    PSZ windowClass;
    std::string text;
    USHORT id;
    SHORT x, y;
    SHORT cx, cy;
    ULONG style;
    std::optional<ULONG> frameFlags = std::nullopt;
    std::vector<DialogRow> children = {};
};

namespace detail {

constexpr size_t kDialogHeaderSize = 14;
constexpr size_t kDialogItemSize = 30;

inline void CollectPreorder(const DialogRow &row, std::vector<const DialogRow *> &order) {
    order.push_back(&row);
    for (const DialogRow &child : row.children)
        CollectPreorder(child, order);
}

}  // namespace detail

inline std::vector<BYTE> DialogTemplate(const DialogRow &frame, USHORT codepage = kCodepage850,
                                        USHORT iItemFocus = 0xFFFF) {
    std::vector<const DialogRow *> items;
    detail::CollectPreorder(frame, items);

    ByteWriter out;
    out.Word(0);  // cbTemplate, filled in below
    out.Word(0);  // type
    out.Word(codepage);
    out.Word(USHORT(detail::kDialogHeaderSize));  // offItems
    out.Word(0);  // fsTemplateStatus
    out.Word(iItemFocus);
    out.Word(0);  // coffPresParams

    // Fixed-size item records first, their strings and control data after.
    std::vector<size_t> recordAt;
    for (const DialogRow *item : items) {
        recordAt.push_back(out.Size());
        out.Word(0);  // fsItemStatus
        out.Word(USHORT(item->children.size()));
        out.Word(0);  // cchClassName: 0, the class is an atom
        out.Word(USHORT(uintptr_t(item->windowClass)));
        out.Word(USHORT(item->text.size()));
        out.Word(0);  // offText, filled in below
        out.Long(item->style);
        out.Word(USHORT(item->x));
        out.Word(USHORT(item->y));
        out.Word(USHORT(item->cx));
        out.Word(USHORT(item->cy));
        out.Word(item->id);
        out.Word(0);  // offPresParams
        out.Word(0);  // offCtlData, filled in below
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const DialogRow *item = items[i];
        if (!item->text.empty()) {
            out.PatchWord(recordAt[i] + 10, ByteWriter::Offset(out.Size()));
            // An icon reference is stored as its three bytes; texts keep a terminator.
            if (item->windowClass == WC_STATIC && (item->style & 0xFF) == SS_ICON)
                out.Raw(item->text);
            else
                out.ZeroTerminated(item->text);
        }
        if (item->frameFlags) {
            out.PatchWord(recordAt[i] + 28, ByteWriter::Offset(out.Size()));
            out.Long(*item->frameFlags);
        }
    }
    out.PatchWord(0, ByteWriter::Offset(out.Size()));
    return out.Bytes();
}

}  // namespace reswriter
