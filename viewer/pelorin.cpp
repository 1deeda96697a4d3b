// Pelorin, a viewer for MacPaint pictures: start-up, the frame window and
// the message loop. The command line and the environment are not used.
#include "viewer.h"

#include "resources/pelorin.h"

int main()
{
    static CHAR szClientClass[] = "Pelorin";
    static ULONG flFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                                FCF_MAXBUTTON | FCF_VERTSCROLL | FCF_HORZSCROLL | FCF_SHELLPOSITION |
                                FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
    static_assert(FCF_TITLEBAR + FCF_SYSMENU + FCF_MENU + FCF_SIZEBORDER + FCF_MINBUTTON + FCF_MAXBUTTON +
                      FCF_VERTSCROLL + FCF_HORZSCROLL + FCF_SHELLPOSITION + FCF_TASKLIST + FCF_ICON +
                      FCF_ACCELTABLE ==
                  0xCCFF);
    HAB hab;
    HMQ hmq;
    HWND hWndFrame;
    QMSG qmsg;

    fPicture = 0;

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, szClientClass, ClientWndProc, CS_SIZEREDRAW, 0);
    hWndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flFrameFlags, szClientClass, NULL, 0L, 0,
                                   ID_RESOURCE, &hWndClient);

    // Accelerator keys reach the client as commands through the frame's
    // table; the loop itself translates nothing.
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);

    // The picture state is not released: it ends with the process.
    WinDestroyWindow(hWndFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
