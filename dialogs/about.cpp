#include "dialogs.h"

MRESULT AboutDlg(HWND hWndDlg, USHORT message, MPARAM mp1, MPARAM mp2)
{
    switch (message) {
    case WM_COMMAND:
        // Ok, Enter and Escape all close the box; no command reaches the
        // default dialog processing.
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
        case DID_CANCEL:
            WinDismissDlg(hWndDlg, TRUE);
            break;
        }
        return 0;
    }
    return WinDefDlgProc(hWndDlg, message, mp1, mp2);
}
