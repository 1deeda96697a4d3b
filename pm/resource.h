// Inside the layer: resources parsed from their bytes into plain structs.
// Every parser bounds every read by the size of the resource and answers
// std::nullopt for bytes that do not make a whole, well-formed resource.
// Standard library only (the pm_resource library): tools that read the
// program's resources at build time use these parsers as well.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pmdef.h"

namespace pm {

struct MenuItem {
    USHORT style = 0;          // MIS_*
    USHORT attribute = 0;      // MIA_*
    USHORT id = 0;
    std::string text;          // code page 850 bytes, "~" and "\t" as stored
    std::vector<MenuItem> submenu;   // filled when style has MIS_SUBMENU
};

struct MenuTemplate {
    USHORT codepage = 0;
    std::vector<MenuItem> items;
};

struct AccelEntry {
    USHORT flags = 0;          // AF_*
    USHORT key = 0;
    USHORT command = 0;
};

struct AccelTable {
    USHORT codepage = 0;
    std::vector<AccelEntry> entries;
};

// A two-colour icon: each row of `colour` and `mask` holds width pels,
// index [y][x] with y = 0 the top row (already turned from bottom-up).
struct Icon {
    int width = 0;
    int height = 0;
    int xHotspot = 0;
    int yHotspot = 0;
    RGB colours[2] = {};
    std::vector<std::vector<bool>> xorMask;   // pel colour index where the AND bit is 0
    std::vector<std::vector<bool>> andMask;   // 1: transparent (XOR 0) or inverting (XOR 1)
};

struct DialogItem {
    USHORT status = 0;
    ULONG classAtom = 0;       // WC_* atom when className is empty
    std::string className;
    std::string text;          // code page 850 bytes
    bool hasIconRef = false;   // SS_ICON text: 0xFF followed by a resource id
    USHORT iconId = 0;
    ULONG style = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;   // dialog units, y upward from the parent's lower left
    USHORT id = 0;
    bool hasFrameFlags = false;
    ULONG frameFlags = 0;      // FCF_* from a frame's control data
    std::vector<DialogItem> children;
};

struct DialogTemplate {
    USHORT codepage = 0;
    USHORT focusItem = 0xFFFF;
    DialogItem frame;          // the root item, with its children
};

std::optional<MenuTemplate> ParseMenuTemplate(std::span<const BYTE> bytes);
std::optional<AccelTable> ParseAccelTable(std::span<const BYTE> bytes);
std::optional<Icon> ParseIcon(std::span<const BYTE> bytes);
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> bytes);

// The bytes of a resource of the program's module, or an empty span.
std::span<const BYTE> FindModuleResource(HMODULE hmod, USHORT idType, USHORT idName);

// Code page 850 text to UTF-8 (the form Qt takes).
std::string Cp850ToUtf8(std::string_view text);

}  // namespace pm
