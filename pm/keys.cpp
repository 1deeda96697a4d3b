// Keys: Qt key events as WM_CHAR (flags, repeat count, scan code, character,
// virtual key), and the PC scan codes and virtual keys of Qt's keys.
//
// Scan codes come from a table of Qt keys, not from the native event: Qt's
// offscreen platform carries no native scan code, and X11 key codes are not
// PC scan codes.
#include <QKeyEvent>

#include <algorithm>

#include "internal.h"

namespace pm {

namespace {

// One row joins a Qt key to its two independent PC numbers. Zero in either number means the key
// has none, and the lookups and the message flags below rely on that.
struct KeyInfo {
    int qtKey;
    BYTE scan;     // PC keyboard scan code (set 1), 0: none
    USHORT vkey;   // VK_*, 0: none
};

// Row order matters, because each lookup stops at its first match. Two scan codes occur twice:
// 0x0F yields Qt::Key_Tab, not Qt::Key_Backtab, and 0x1C yields Qt::Key_Return, not Qt::Key_Enter.
// Moving the later rows ahead would change which key a scan-code accelerator gets.
constexpr KeyInfo kKeys[] = {
    {Qt::Key_Escape, 0x01, VK_ESC},      {Qt::Key_1, 0x02, 0},           {Qt::Key_2, 0x03, 0},
    {Qt::Key_3, 0x04, 0},                {Qt::Key_4, 0x05, 0},           {Qt::Key_5, 0x06, 0},
    {Qt::Key_6, 0x07, 0},                {Qt::Key_7, 0x08, 0},           {Qt::Key_8, 0x09, 0},
    {Qt::Key_9, 0x0A, 0},                {Qt::Key_0, 0x0B, 0},           {Qt::Key_Minus, 0x0C, 0},
    {Qt::Key_Equal, 0x0D, 0},            {Qt::Key_Backspace, 0x0E, VK_BACKSPACE},
    {Qt::Key_Tab, 0x0F, VK_TAB},         {Qt::Key_Backtab, 0x0F, VK_BACKTAB},
    {Qt::Key_Q, 0x10, 0},                {Qt::Key_W, 0x11, 0},           {Qt::Key_E, 0x12, 0},
    {Qt::Key_R, 0x13, 0},                {Qt::Key_T, 0x14, 0},           {Qt::Key_Y, 0x15, 0},
    {Qt::Key_U, 0x16, 0},                {Qt::Key_I, 0x17, 0},           {Qt::Key_O, 0x18, 0},
    {Qt::Key_P, 0x19, 0},                {Qt::Key_BracketLeft, 0x1A, 0}, {Qt::Key_BracketRight, 0x1B, 0},
    {Qt::Key_Return, 0x1C, VK_NEWLINE},  {Qt::Key_Control, 0x1D, VK_CTRL},
    {Qt::Key_A, 0x1E, 0},                {Qt::Key_S, 0x1F, 0},           {Qt::Key_D, 0x20, 0},
    {Qt::Key_F, 0x21, 0},                {Qt::Key_G, 0x22, 0},           {Qt::Key_H, 0x23, 0},
    {Qt::Key_J, 0x24, 0},                {Qt::Key_K, 0x25, 0},           {Qt::Key_L, 0x26, 0},
    {Qt::Key_Semicolon, 0x27, 0},        {Qt::Key_Apostrophe, 0x28, 0},  {Qt::Key_QuoteLeft, 0x29, 0},
    {Qt::Key_Shift, 0x2A, VK_SHIFT},     {Qt::Key_Backslash, 0x2B, 0},
    {Qt::Key_Z, 0x2C, 0},                {Qt::Key_X, 0x2D, 0},           {Qt::Key_C, 0x2E, 0},
    {Qt::Key_V, 0x2F, 0},                {Qt::Key_B, 0x30, 0},           {Qt::Key_N, 0x31, 0},
    {Qt::Key_M, 0x32, 0},                {Qt::Key_Comma, 0x33, 0},       {Qt::Key_Period, 0x34, 0},
    {Qt::Key_Slash, 0x35, 0},            {Qt::Key_Alt, 0x38, VK_ALT},    {Qt::Key_Space, 0x39, VK_SPACE},
    {Qt::Key_F1, 0x3B, VK_F1},           {Qt::Key_F2, 0x3C, VK_F2},      {Qt::Key_F3, 0x3D, VK_F3},
    {Qt::Key_F4, 0x3E, VK_F4},           {Qt::Key_F5, 0x3F, VK_F5},      {Qt::Key_F6, 0x40, VK_F6},
    {Qt::Key_F7, 0x41, VK_F7},           {Qt::Key_F8, 0x42, VK_F8},      {Qt::Key_F9, 0x43, VK_F9},
    {Qt::Key_F10, 0x44, VK_F10},         {Qt::Key_Home, 0x47, VK_HOME},  {Qt::Key_Up, 0x48, VK_UP},
    {Qt::Key_PageUp, 0x49, VK_PAGEUP},   {Qt::Key_Left, 0x4B, VK_LEFT},  {Qt::Key_Right, 0x4D, VK_RIGHT},
    {Qt::Key_End, 0x4F, VK_END},         {Qt::Key_Down, 0x50, VK_DOWN},  {Qt::Key_PageDown, 0x51, VK_PAGEDOWN},
    {Qt::Key_Insert, 0x52, VK_INSERT},   {Qt::Key_Delete, 0x53, VK_DELETE},
    {Qt::Key_F11, 0x57, VK_F11},         {Qt::Key_F12, 0x58, VK_F12},    {Qt::Key_Enter, 0x1C, VK_ENTER},
};

// The result points into the constant table, so nobody frees it; it is null for a key without a
// row.
const KeyInfo *InfoOfKey(int qtKey)
{
    for (const KeyInfo &k : kKeys)
        if (k.qtKey == qtKey)
            return &k;
    return nullptr;
}

}  // namespace

// Accelerator setup uses this to turn a scan code into a Qt key, and skips the entry when the
// result is 0.
int KeyOfScanCode(BYTE scan)
{
    for (const KeyInfo &k : kKeys)
        if (scan && k.scan == scan)
            return k.qtKey;
    return 0;
}

int KeyOfVirtualKey(USHORT vk)
{
    // The test of vk is needed: many rows hold 0 here, so looking up 0 would otherwise return
    // Qt::Key_1, the first such row.
    for (const KeyInfo &k : kKeys)
        if (vk && k.vkey == vk)
            return k.qtKey;
    return 0;
}

// On false, neither *mp1 nor *mp2 has been written, so a caller may read them only after true.
bool CharMessageFromKey(const QKeyEvent *event, bool release, MPARAM *mp1, MPARAM *mp2)
{
    // A held key repeats as presses with KC_PREVDOWN; its one release comes when it is let go.
    if (release && event->isAutoRepeat())
        return false;
    // A key without a row can still be sent through its text, with scan code and virtual key left
    // at 0.
    const KeyInfo *info = InfoOfKey(event->key());
    BYTE scan = info ? info->scan : 0;
    USHORT vkey = info ? info->vkey : 0;
    Qt::KeyboardModifiers mods = event->modifiers();
    USHORT ch = 0;
    // Printable text wins, since it already reflects layout and Shift. Control characters fail the
    // range test and fall to the key branches: Ctrl+C with text 0x03 ends as 'c', in lower case
    // even with Shift held.
    QString text = event->text();
    if (!text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() < 0x100 && text[0] != QChar(0x7F))
        ch = text[0].unicode();
    else if ((mods & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        ch = USHORT('a' + (event->key() - Qt::Key_A));   // Ctrl+letter: the letter itself
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ch = '\r';
    else if (event->key() == Qt::Key_Backspace)
        ch = '\b';
    else if (event->key() == Qt::Key_Tab)
        ch = '\t';
    else if (event->key() == Qt::Key_Escape)
        ch = 0x1B;
    // With no scan code, virtual key or character, the message would identify no key.
    if (!scan && !vkey && !ch)
        return false;
    // The flags tell the receiver which fields hold a value. F1 without text gives KC_SCANCODE and
    // KC_VIRTUALKEY but no KC_CHAR.
    USHORT flags = 0;
    if (scan)
        flags |= KC_SCANCODE;
    if (vkey)
        flags |= KC_VIRTUALKEY;
    if (ch)
        flags |= KC_CHAR;
    if (mods & Qt::ShiftModifier)
        flags |= KC_SHIFT;
    if (mods & Qt::ControlModifier)
        flags |= KC_CTRL;
    if (mods & Qt::AltModifier)
        flags |= KC_ALT;
    // A key being released was down before, hence KC_PREVDOWN here too.
    if (release)
        flags |= KC_KEYUP | KC_PREVDOWN;
    else if (event->isAutoRepeat())
        flags |= KC_PREVDOWN;
    // The count has one byte in mp1, so 300 is sent as 255, and 0 as 1.
    int repeat = std::clamp(event->count(), 1, 255);
    *mp1 = MPFROMSH2CH(flags, repeat, scan);
    *mp2 = MPFROM2SHORT(ch, vkey);
    return true;
}

// False means either that no message was sent or that the window procedure answered 0; the caller
// cannot tell which.
bool SendKeyAsChar(HWND hwnd, const QKeyEvent *event, bool release)
{
    MPARAM mp1, mp2;
    if (!CharMessageFromKey(event, release, &mp1, &mp2))
        return false;
    return WinSendMsg(hwnd, WM_CHAR, mp1, mp2) != 0;
}

}  // namespace pm
