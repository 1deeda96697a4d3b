// The viewer's resources: the frame's menu bar, accelerator table and icon
// (all under ID_RESOURCE), and the About and Patterns dialog templates. Each
// template is written as a table, one row per item, and turned into its
// binary form the first time the window system loads it. Texts are code page
// 850 (here all within its ASCII half).
#include <vector>

#include "pelorin.h"
#include "pm/pm.h"
#include "reswriter.h"

extern const unsigned char kPelorinIcon[];
extern const unsigned long kPelorinIcon_size;

namespace {

using reswriter::DialogRow;

const std::vector<BYTE> &Menu() {
    static const std::vector<BYTE> bytes = reswriter::MenuTemplate({
        // Id          Text                  Style                    Attribute
        {IDM_FILE,     "~File",              MIS_TEXT | MIS_SUBMENU,  0, {
            {IDM_OPEN,     "~Open...\t",         MIS_TEXT,            0},
            {IDM_NEW,      "~New\t",             MIS_TEXT,            0},
            {0xFFFF,       {},                   MIS_SEPARATOR,       MIA_DISABLED},
            {IDM_ABOUT,    "~About\t^A",         MIS_TEXT,            0},
        }},
        {IDM_SHOW,     "~Show",              MIS_SUBMENU,             MIA_DISABLED, {
            // Attribute 0, not MIA_DISABLED: Patterns can be chosen whenever
            // the Show menu can, that is while a picture is loaded.
            {IDM_PATTERNS, "~Patterns\t",        0,                   0},
            {IDM_FILENAME, "~Filename\t",        MIS_TEXT,            0},
        }},
        {IDM_EXIT,     "E~xit",              MIS_TEXT | MIS_SUBMENU,  0, {
            {IDM_EXITPROG, "E~xit Pelorin\tF3",  MIS_TEXT,            0},
            {IDM_RESUME,   "~Resume Pelorin",    MIS_TEXT,            0},
        }},
    });
    return bytes;
}

// Scan code of the F3 key.
constexpr USHORT kScanF3 = 0x3D;

const std::vector<BYTE> &Accelerators() {
    static const std::vector<BYTE> bytes = reswriter::AccelTable({
        // Key flags              Key      Command
        {AF_SCANCODE,             kScanF3, IDM_EXITPROG},
        {AF_CHAR | AF_CONTROL,    'a',     IDM_ABOUT},
    });
    return bytes;
}

// Item styles shared by both dialogs.
constexpr ULONG kDialogFrame = FS_DLGBORDER | WS_SAVEBITS | WS_CLIPSIBLINGS;
constexpr ULONG kCentredText = SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE;
constexpr ULONG kDefaultButton = BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_GROUP | WS_VISIBLE;
constexpr ULONG kIconStatic = SS_ICON | WS_VISIBLE;
static_assert(kDialogFrame == 0x14000080UL && kCentredText == 0x80010101UL);
static_assert(kDefaultButton == 0x80030400UL && kIconStatic == 0x80000003UL);

// Frame control data naming no frame flags: a dialog border and no title bar.
constexpr ULONG kNoFrameFlags = 0;
constexpr USHORT kNoId = 0xFFFF;

const std::vector<BYTE> &AboutDialog() {
    static const std::vector<BYTE> bytes = reswriter::DialogTemplate(
        // Class     Text                    Id      x   y   cx   cy  Style
        {WC_FRAME,  "",                      1,     10, 10, 190, 72, kDialogFrame, kNoFrameFlags, {
            {WC_STATIC, "Pelorin",               kNoId,  0, 60, 190,  8, kCentredText},
            {WC_STATIC, "OS/2 MacPaint viewer",  kNoId,  0, 52, 190,  8, kCentredText},
            {WC_STATIC, "Version 1.00",          kNoId,  0, 44, 190,  8, kCentredText},
            {WC_STATIC, "written by",            kNoId,  0, 30, 190,  8, kCentredText},
            {WC_STATIC, "the Pelorin developers", kNoId, 0, 18, 190,  8, kCentredText},
            {WC_STATIC, reswriter::IconRef(ID_RESOURCE), kNoId, 6, 44, 0, 0, kIconStatic},
            {WC_BUTTON, "Ok",                    DID_OK, 6,  4,  38, 12, kDefaultButton},
        }});
    return bytes;
}

const std::vector<BYTE> &PatternsDialog() {
    static const std::vector<BYTE> bytes = reswriter::DialogTemplate(
        // Class     Text        Id      x   y   cx   cy  Style
        {WC_FRAME,  "Patterns",  0,      0,  0, 320, 72, kDialogFrame, kNoFrameFlags, {
            {WC_STATIC, "Patterns",  kNoId,  0,  8,   0,  0, kCentredText},
            {WC_BUTTON, "Ok",        DID_OK, 6, 60,  38, 12, kDefaultButton},
        }});
    return bytes;
}

template <const std::vector<BYTE> &(*Make)()>
const BYTE *Load(PULONG pcb) {
    const std::vector<BYTE> &bytes = Make();
    *pcb = ULONG(bytes.size());
    return bytes.data();
}

const BYTE *LoadIcon(PULONG pcb) {
    *pcb = ULONG(kPelorinIcon_size);
    return kPelorinIcon;
}

}  // namespace

extern const RESOURCE aresModule[] = {
    {RT_MENU, ID_RESOURCE, Load<Menu>},
    {RT_ACCELTABLE, ID_RESOURCE, Load<Accelerators>},
    {RT_POINTER, ID_RESOURCE, LoadIcon},
    {RT_DIALOG, IDD_ABOUT, Load<AboutDialog>},
    {RT_DIALOG, IDD_PATTERNS, Load<PatternsDialog>},
    {0, 0, nullptr},
};
