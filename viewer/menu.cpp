#include "viewer.h"

VOID EnableMenuItem(HWND hWnd, SHORT iMenuItem, USHORT bEnable)
{
    HWND hWndParent = WinQueryWindow(hWnd, QW_PARENT, FALSE);
    HWND hWndMenu = WinWindowFromID(hWndParent, FID_MENU);

    // Only the disabled attribute is touched; TRUE searches the submenus too.
    WinSendMsg(hWndMenu, MM_SETITEMATTR, MPFROM2SHORT(iMenuItem, TRUE),
               MPFROM2SHORT(MIA_DISABLED, bEnable ? 0 : MIA_DISABLED));
}
