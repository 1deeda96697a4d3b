// Pelorin, a viewer for MacPaint pictures: start-up, the frame window and
// the message loop. The command line may name one picture to show at once;
// the environment is not used. With --lenient, pictures that the strict
// reading refuses are read as the converter's --lenient reads them.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "viewer.h"

#include "resources/pelorin.h"

namespace {

const CHAR szProgram[] = "pelorin";

// What the command line asks for.
enum StartAction { START_VIEWER, START_HELP, START_VERSION, START_USAGE_ERROR };

// The value getopt gives for --lenient, which has no letter of its own.
const int kOptLenient = 0x100;

const CHAR szUsage[] =
    "Usage: %s [--lenient] [FILE]\n"
    "Shows MacPaint pictures in a MacBinary wrapper (*.mac); with FILE, opens it\n"
    "at once as File > Open would.\n"
    "\n"
    "      --lenient  also show what is refused otherwise: bare MacPaint documents,\n"
    "                 runs across line ends, data that ends early; the title bar\n"
    "                 says what was repaired\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n";

// Reads the command line without touching the window system, so that --help
// works where no display can be reached. *ppszFile receives the one file
// named, or NULL; *pfLenient 1 for --lenient.
StartAction ReadCommandLine(int argc, char *argv[], PCSZ *ppszFile, USHORT *pfLenient)
{
    static const option aoptLong[] = {
        {"lenient", no_argument, nullptr, kOptLenient},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    int iOpt;

    *ppszFile = NULL;
    *pfLenient = 0;
    optind = 0;   // afresh, for a second run in one process
    opterr = 0;   // one message of our own instead of getopt's
    while ((iOpt = getopt_long(argc, argv, "hV", aoptLong, nullptr)) != -1) {
        switch (iOpt) {
        case kOptLenient:
            *pfLenient = 1;
            break;
        case 'h':
            return START_HELP;
        case 'V':
            return START_VERSION;
        default: {
            // A long option comes back with optopt 0 when unknown, with its
            // own letter when given a value it does not take ("--help=x").
            PCSZ pszElement = argv[optind - 1];
            int cchName = static_cast<int>(std::strcspn(pszElement, "="));
            if (optopt != 0 && std::strncmp(pszElement, "--", 2) == 0)
                std::fprintf(stderr, "%s: option '%.*s' takes no value (see %s --help)\n", szProgram, cchName,
                             pszElement, szProgram);
            else if (optopt != 0)
                std::fprintf(stderr, "%s: unknown option '-%c' (see %s --help)\n", szProgram, optopt, szProgram);
            else
                std::fprintf(stderr, "%s: unknown option '%.*s' (see %s --help)\n", szProgram, cchName, pszElement,
                             szProgram);
            return START_USAGE_ERROR;
        }
        }
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "%s: one file at a time (see %s --help)\n", szProgram, szProgram);
        return START_USAGE_ERROR;
    }
    if (optind < argc)
        *ppszFile = argv[optind];
    return START_VIEWER;
}

}  // namespace

int main(int argc, char *argv[])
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
    PCSZ pszFile;

    switch (ReadCommandLine(argc, argv, &pszFile, &fLenient)) {
    case START_HELP:
        std::printf(szUsage, szProgram);
        return 0;
    case START_VERSION:
        std::printf("%s (Pelorin) %s\n", szProgram, PELORIN_VERSION);
        return 0;
    case START_USAGE_ERROR:
        return 2;
    case START_VIEWER:
        break;
    }

    fPicture = 0;
    fBareDocument = 0;

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, szClientClass, ClientWndProc, CS_SIZEREDRAW, 0);
    hWndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flFrameFlags, szClientClass, NULL, 0L, 0,
                                   ID_RESOURCE, &hWndClient);

    // A file named on the command line takes the road of a file chosen in
    // the Open dialog: no picture is loaded yet, so nothing is cleared first.
    if (pszFile != NULL)
        LoadMacFile(pszFile, TRUE);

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
