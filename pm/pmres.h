// Resources bound into the program's own module (module handle 0), and the
// binary forms in which they are stored. The layer reads every resource from
// its bytes, checking each read against the resource's size.
//
// All numbers are little-endian; "word" is 16 bits, "long" 32 bits.
//
// RT_MENU, a menu template:
//   word cb            bytes in this template, nested submenus included
//   word version       0
//   word codepage      850
//   word offItems      offset of the first item from the template's start (10)
//   word cItems        number of items that follow
//   then cItems items, each:
//     word afStyle     MIS_*
//     word afAttribute MIA_*
//     word id
//     unless afStyle has MIS_SEPARATOR: the item text, code page 850, zero-terminated
//     if afStyle has MIS_SUBMENU: the submenu, a nested menu template
//
// RT_ACCELTABLE, an accelerator table:
//   word cAccel, word codepage, then cAccel entries of (word fs AF_*, word key, word cmd)
//   key: a scan code with AF_SCANCODE, a virtual key with AF_VIRTUALKEY, else a character.
//
// RT_POINTER, an icon in the 1.x format: "IC", long cbSize, word xHotspot,
//   word yHotspot, long offBits, a 12-byte BITMAPINFOHEADER (cy twice the icon
//   height), the colour table (two 3-byte entries), then at offBits the bits:
//   bottom scan line first, XOR mask in the lower half, AND mask in the upper.
//
// RT_DIALOG, a dialog template:
//   word cbTemplate, word type (0), word codepage, word offItems (offset of
//   the first item), word fsTemplateStatus, word iItemFocus (0xFFFF: none),
//   word coffPresParams (0)
//   then the items in creation order, each a parent followed by its
//   descendants (cChildren counts the direct children), 30 bytes each:
//     word fsItemStatus, word cChildren,
//     word cchClassName, word offClassName  (cchClassName 0: offClassName is
//                                           the low word of a WC_* class atom)
//     word cchText, word offText            (offsets from the template's start)
//     long flStyle, word x, word y, word cx, word cy (dialog units; signed)
//     word id, word offPresParams (0), word offCtlData (0: none)
//   then the strings and control data that the offsets point at. A frame's
//   control data is 4 bytes, the long of its frame creation flags (FCF_*); a
//   frame without control data has none. An SS_ICON static's text is the byte
//   0xFF followed by the word id of a RT_POINTER resource (cchText 3).
#pragma once

#include "pmdef.h"

#define RT_POINTER 1
#define RT_BITMAP 2
#define RT_MENU 3
#define RT_DIALOG 4
#define RT_ACCELTABLE 8

typedef struct _RESOURCE {
    USHORT idType;                      // RT_*
    USHORT idName;
    const BYTE *(*pfnLoad)(PULONG pcb); // the resource's bytes, valid for the run
} RESOURCE;

// The program's resources, ended by an entry whose idType is 0. Every
// program (and every test program of the layer) defines this table.
extern const RESOURCE aresModule[];
