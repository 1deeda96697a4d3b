// Basic types, handles and message-parameter macros of the window system.
// Widths are those of the 16-bit system: SHORT/USHORT 16 bits, LONG/ULONG
// 32 bits, handles and message parameters 32 bits.
#pragma once

#include <cstdint>

// Gives the fixed-width types and the packing rules through which windows exchange data. A sender
// packs small values into a 32-bit MPARAM with the MPFROM macros, a PFNWP procedure takes them out
// with the matching FROMMP macros, and its MRESULT answer travels back the same way. The asserts
// at the end hold the sizes that this packing and the bitmap structures depend on.
typedef unsigned char BYTE, UCHAR;
typedef char CHAR;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
// Only 16 bits wide: a flag test such as `style & 0x80000000` stored here becomes 0, so compare
// with `!= 0` first.
typedef USHORT BOOL;
typedef void VOID;

typedef BYTE *PBYTE;
typedef CHAR *PCH;
typedef CHAR *PSZ;
typedef const CHAR *PCSZ;
typedef SHORT *PSHORT;
typedef USHORT *PUSHORT;
typedef LONG *PLONG;
typedef ULONG *PULONG;
typedef VOID *PVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

// Handles are small numbers that index the layer's tables (with a generation
// count), never pointers.
typedef ULONG LHANDLE;
// All of these are one integer type, so the compiler accepts an HPS where an HWND is wanted.
typedef LHANDLE HAB, HMQ, HWND, HPS, HBITMAP, HPOINTER, HRGN;
typedef USHORT HMODULE;
typedef HWND *PHWND;

#define NULLHANDLE ((LHANDLE)0)
#define HWND_DESKTOP ((HWND)1)

// Message parameters and results: 32 bits each.
typedef ULONG MPARAM;
typedef ULONG MRESULT;
typedef MRESULT (*PFNWP)(HWND, USHORT, MPARAM, MPARAM);

// The USHORT casts stop a negative low half from sign-extending over the high one: MAKEULONG(-1,
// 2) is 0x0002FFFF.
#define MAKEULONG(l, h) ((ULONG)(((USHORT)(l)) | (((ULONG)(USHORT)(h)) << 16)))
#define MAKELONG(l, h) ((LONG)MAKEULONG(l, h))
#define MAKEUSHORT(l, h) ((USHORT)(((BYTE)(l)) | (((USHORT)(BYTE)(h)) << 8)))

#define MPVOID ((MPARAM)0)
#define MPFROMSHORT(s) ((MPARAM)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)MAKEULONG(s1, s2))
// s fills bits 0 to 15, uch1 bits 16 to 23 and uch2 bits 24 to 31, where CHAR3FROMMP and
// CHAR4FROMMP read them.
#define MPFROMSH2CH(s, uch1, uch2) ((MPARAM)MAKEULONG(s, MAKEUSHORT(uch1, uch2)))
#define MPFROMCHAR(ch) ((MPARAM)(BYTE)(ch))
#define MPFROMLONG(l) ((MPARAM)(ULONG)(l))
#define MPFROMHWND(hwnd) ((MPARAM)(HWND)(hwnd))

// The result is unsigned: a packed -5 comes back as 65531 until cast to SHORT.
#define SHORT1FROMMP(mp) ((USHORT)(ULONG)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG)(mp)) >> 16))
#define CHAR1FROMMP(mp) ((UCHAR)(ULONG)(mp))
#define CHAR2FROMMP(mp) ((UCHAR)(((ULONG)(mp)) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)(((ULONG)(mp)) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)(((ULONG)(mp)) >> 24))
#define LONGFROMMP(mp) ((ULONG)(mp))
#define HWNDFROMMP(mp) ((HWND)(mp))

#define MRFROMSHORT(s) ((MRESULT)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)MAKEULONG(s1, s2))
#define MRFROMLONG(l) ((MRESULT)(ULONG)(l))
#define SHORT1FROMMR(mr) ((USHORT)(ULONG)(mr))
#define SHORT2FROMMR(mr) ((USHORT)(((ULONG)(mr)) >> 16))
#define LONGFROMMR(mr) ((ULONG)(mr))

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
} RECTL, *PRECTL;

typedef struct _QMSG {
    HWND hwnd;
    USHORT msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
} QMSG, *PQMSG;

// Bitmap descriptions are packed exactly as the system lays them out.
#pragma pack(push, 1)
typedef struct _RGB {
    BYTE bBlue;
    BYTE bGreen;
    BYTE bRed;
} RGB, *PRGB;

typedef struct _BITMAPINFOHEADER {
    ULONG cbFix;
    USHORT cx;
    USHORT cy;
    USHORT cPlanes;
    USHORT cBitCount;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct _BITMAPINFO {
    ULONG cbFix;
    USHORT cx;
    USHORT cy;
    USHORT cPlanes;
    USHORT cBitCount;
    // Further colours follow in the same allocation; a two-colour table needs 12 + 2 * 3 = 18
    // bytes.
    RGB argbColor[1];
} BITMAPINFO, *PBITMAPINFO;
#pragma pack(pop)

static_assert(sizeof(RGB) == 3);
static_assert(sizeof(BITMAPINFOHEADER) == 12);
// Without the packing, alignment would pad this to 16.
static_assert(sizeof(BITMAPINFO) == 15);
static_assert(sizeof(MPARAM) == 4 && sizeof(MRESULT) == 4 && sizeof(HWND) == 4);
