// The start-up mode and the picture state, shared by the whole program for
// its whole run.
#include "viewer.h"

USHORT fLenient;

USHORT fPicture;
HWND hWndClient;
PBYTE p;
BITMAPINFOHEADER bmpPicture;
PBITMAPINFO pbmiPicture;
HPS hpsPicture;
HBITMAP hbmPicture;
USHORT fBareDocument;
