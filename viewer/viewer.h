// The viewer application: the picture state shared by the whole program and
// the functions its parts call in one another.
#pragma once

#include <cstdio>

#include "pm/pm.h"

// ---- Start-up mode: set by main before the frame is made ----
extern USHORT fLenient;                // 1 with --lenient: what the strict reading refuses is read leniently

// ---- Picture state: lives for the whole run ----
extern USHORT fPicture;                // 1 while a picture is loaded, else 0
extern HWND hWndClient;                // the client window of the frame
extern PBYTE p;                        // 51,840 bytes of picture bits, bottom row first
extern BITMAPINFOHEADER bmpPicture;    // 576 x 720, one plane, one bit per pel
extern PBITMAPINFO pbmiPicture;        // colour table, only while the bitmap is made
extern HPS hpsPicture;                 // held while a picture is loaded
extern HBITMAP hbmPicture;             // the picture bitmap
extern USHORT fBareDocument;           // 1 while the picture came without a MacBinary header (lenient only)

// The client window's procedure: painting, scrolling, keys and the menu commands.
MRESULT ClientWndProc(HWND hWnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// Draws the view of the picture into a paint presentation space: erases the
// area being painted and, while a picture is loaded, copies the client-sized
// part of the bitmap that the two positions select.
VOID PaintPicture(HWND hWnd, HPS hps, SHORT sHScrollPos, SHORT sVScrollPos, SHORT sVScrollMax);

// Enables (bEnable not 0) or disables a menu item of the frame, found by its
// id in the menu bar and its submenus; hWnd is a child of the frame.
VOID EnableMenuItem(HWND hWnd, SHORT iMenuItem, USHORT bEnable);

// Asks for a picture file and loads it; the picture must have been cleared.
VOID OpenDlg(VOID);

// Opens the file at pszFile and loads the picture from it under the wait
// pointer, reporting a file that cannot be opened; the stream is closed
// afterwards whatever the outcome. In the lenient mode a file refused even
// so is reported with the reason when fExplain is not 0 (the command line),
// else with "Invalid File" alone (File > Open).
VOID LoadMacFile(PCSZ pszFile, BOOL fExplain);

// Reads, checks and decodes the picture on fp and makes its bitmap; reports
// "Invalid File" or "Out of Memory" and leaves no picture when that fails.
VOID ReadMacFile(std::FILE *fp);

// The frame's title in the lenient mode: the text, or none for NULL.
VOID SetPictureTitle(PCSZ pszTitle);
