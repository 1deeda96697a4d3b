// Opening a picture file and loading its picture.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "filedlg/filedlg.h"
#include "picture/macpaint.h"
#include "resources/pelorin.h"
#include "viewer.h"

namespace {

// Every failure of opening or loading is told in the same kind of box.
VOID ShowLoadError(PCSZ pszText)
{
    WinMessageBox(HWND_DESKTOP, hWndClient, pszText, NULL, 0, MB_OK | MB_ICONEXCLAMATION);
}

// The stream on the chosen file, for binary reading, or NULL with errno set.
// The open does not wait for a writer: a FIFO that nobody writes to would
// otherwise hold the program up for ever; opened this way it reads as empty.
// A directory opens here but cannot be read as a stream, so it is refused at
// once.
std::FILE *OpenMacFile(PCSZ pszFile)
{
    int fd = open(pszFile, O_RDONLY | O_NONBLOCK);
    struct stat st;
    std::FILE *fp;

    if (fd < 0)
        return NULL;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return NULL;
    }
    // Reads wait for their data again, as a stream expects.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fp = fdopen(fd, "rb");
    if (fp == NULL) {
        int iError = errno;
        close(fd);
        errno = iError;
    }
    return fp;
}

}  // namespace

VOID OpenDlg(VOID)
{
    USHORT usPathLen = 0;
    PSZ pszFile;
    USHORT hf;
    USHORT usAction;
    USHORT usResult;

    DosQSysInfo(QSV_MAX_PATH_LENGTH, reinterpret_cast<PBYTE>(&usPathLen), sizeof usPathLen);
    pszFile = static_cast<PSZ>(std::malloc(usPathLen));
    if (pszFile == NULL) {
        ShowLoadError("Out of Memory");
        return;
    }

    // Values 12 to 15: a normal file, opened if it exists, read-only with
    // others kept from writing, and the reserved zero.
    usResult = FileOpenDlg(HWND_DESKTOP, 0, 0, "*.mac", 0, 0, 0, pszFile, &hf, 0, &usAction, 0, 1, 0x20, 0);
    if (usResult == 0)
        LoadMacFile(pszFile);
    std::free(pszFile);
}

VOID LoadMacFile(PCSZ pszFile)
{
    std::FILE *fp = OpenMacFile(pszFile);
    int iOpenError = errno;

    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    if (WinQuerySysValue(HWND_DESKTOP, SV_MOUSEPRESENT) == 0)
        WinShowPointer(HWND_DESKTOP, TRUE);

    // Messages are shown while the wait pointer is up; the arrow comes back
    // only once they have been dismissed.
    if (fp == NULL) {
        std::string strText = std::string("Cannot open file: ") + std::strerror(iOpenError);
        ShowLoadError(strText.c_str());
    } else {
        ReadMacFile(fp);
        std::fclose(fp);
    }

    if (WinQuerySysValue(HWND_DESKTOP, SV_MOUSEPRESENT) == 0)
        WinShowPointer(HWND_DESKTOP, FALSE);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

VOID ReadMacFile(std::FILE *fp)
{
    // The header check comes first, so that a refused file costs no memory.
    if (ValidateMacFile(fp) != 1) {
        ShowLoadError("Invalid File");
        return;
    }
    p = static_cast<PBYTE>(std::malloc(kMacPictureBytes));
    if (p == NULL) {
        ShowLoadError("Out of Memory");
        return;
    }
    if (UnpackMacFile(p, fp) != kMacLineBytes) {
        // Nothing would ever use the partly filled buffer.
        std::free(p);
        p = NULL;
        ShowLoadError("Invalid File");
        return;
    }

    EnableMenuItem(hWndClient, IDM_SHOW, TRUE);

    bmpPicture.cbFix = sizeof(BITMAPINFOHEADER);
    bmpPicture.cx = kMacPictureWidth;
    bmpPicture.cy = kMacPictureHeight;
    bmpPicture.cPlanes = 1;
    bmpPicture.cBitCount = 1;

    // Room for the five fields and a colour table of two entries.
    pbmiPicture = static_cast<PBITMAPINFO>(std::malloc(sizeof(BITMAPINFO) + sizeof(RGB)));
    if (pbmiPicture == NULL) {
        std::free(p);
        p = NULL;
        EnableMenuItem(hWndClient, IDM_SHOW, FALSE);
        ShowLoadError("Out of Memory");
        return;
    }
    pbmiPicture->cbFix = sizeof(BITMAPINFOHEADER);
    pbmiPicture->cx = kMacPictureWidth;
    pbmiPicture->cy = kMacPictureHeight;
    pbmiPicture->cPlanes = 1;
    pbmiPicture->cBitCount = 1;
    pbmiPicture->argbColor[0] = RGB{0, 0, 0};
    pbmiPicture->argbColor[1] = RGB{255, 255, 255};

    hpsPicture = WinGetPS(hWndClient);
    hbmPicture = GpiCreateBitmap(hpsPicture, &bmpPicture, CBM_INIT, p, pbmiPicture);
    std::free(pbmiPicture);
    pbmiPicture = NULL;

    fPicture = 1;
    WinInvalidateRect(hWndClient, NULL, FALSE);
}
