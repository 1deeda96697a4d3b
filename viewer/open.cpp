// Opening a picture file and loading its picture.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "filedlg/filedlg.h"
#include "picture/describe.h"
#include "picture/escape.h"
#include "picture/lenient.h"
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

// The decoded bits in p become the picture on show: the Show menu, the
// bitmap and the picture state; "Out of Memory", and no picture, when the
// bitmap's colour table cannot be had. FALSE then.
BOOL MakePictureBitmap(VOID)
{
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
        return FALSE;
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
    return TRUE;
}

// The title of a picture read in the lenient mode: the file's name, then
// each repair, so that the user sees how the picture was read.
std::string PictureTitle(PCSZ pszFile, const LenientReading &reading)
{
    PCSZ pszSlash = std::strrchr(pszFile, '/');
    // A file's name may hold control characters, which a title bar shows as
    // boxes or breaks a line at: escaped as the converter's messages escape
    // them.
    std::string strTitle = Printable(pszSlash != NULL ? pszSlash + 1 : pszFile);

    for (const std::string &strRepair : DescribeRepairs(reading))
        strTitle += " \u2014 " + strRepair;
    return strTitle;
}

// A bare document of version 0 carries no patterns: the program that wrote
// it used its own defaults, and the header's pattern bytes mean nothing.
BOOL HasOwnPatterns(const LenientReading &reading)
{
    const unsigned char *pbVersion = header + kMacBinaryHeaderBytes;

    return reading.layout != MacLayout::Bare || (pbVersion[0] | pbVersion[1] | pbVersion[2] | pbVersion[3]) != 0;
}

// The reading hands out rows top row first; the bitmap takes them bottom
// row first, as the strict decoder stores them. Swapped in place.
VOID TurnRowsBottomUp(PBYTE pbRows)
{
    BYTE abRow[kMacLineBytes];

    for (int iTop = 0, iBottom = kMacPictureHeight - 1; iTop < iBottom; ++iTop, --iBottom) {
        std::memcpy(abRow, pbRows + iTop * kMacLineBytes, kMacLineBytes);
        std::memcpy(pbRows + iTop * kMacLineBytes, pbRows + iBottom * kMacLineBytes, kMacLineBytes);
        std::memcpy(pbRows + iBottom * kMacLineBytes, abRow, kMacLineBytes);
    }
}

// ReadMacFile of the lenient mode: the converter's --lenient reading of the
// file on fp; the title names the file pszFile and each repair. A refusal
// says why when fExplain is not 0.
VOID ReadMacFileLeniently(std::FILE *fp, PCSZ pszFile, BOOL fExplain)
{
    PBYTE pbFile;
    size_t cbFile;
    LenientReading reading;
    std::string strText;

    // A picture never takes more than kMacMostFileBytes of a file, however
    // it is read; whatever follows is never looked at.
    pbFile = static_cast<PBYTE>(std::malloc(kMacMostFileBytes));
    p = static_cast<PBYTE>(std::malloc(kMacPictureBytes));
    if (pbFile == NULL || p == NULL) {
        std::free(pbFile);
        std::free(p);
        p = NULL;
        ShowLoadError("Out of Memory");
        return;
    }
    cbFile = std::fread(pbFile, 1, kMacMostFileBytes, fp);
    if (std::ferror(fp)) {
        // Not to be shown as a picture whose data ends early.
        strText = std::string("Cannot read file: ") + std::strerror(errno);
        std::free(pbFile);
        std::free(p);
        p = NULL;
        ShowLoadError(strText.c_str());
        return;
    }

    // A file the strict reading takes gives the same rows and header here,
    // and no repair: it is shown exactly as without the mode.
    reading = ReadMacPictureLenient(pbFile, cbFile, header, p);
    std::free(pbFile);
    if (!reading.Decoded()) {
        std::free(p);
        p = NULL;
        strText = fExplain ? DescribeLenientRefusal(reading, header) : std::string("Invalid File");
        ShowLoadError(strText.c_str());
        return;
    }
    TurnRowsBottomUp(p);

    if (!MakePictureBitmap())
        return;
    fBareDocument = reading.layout == MacLayout::Bare;
    EnableMenuItem(hWndClient, IDM_PATTERNS, HasOwnPatterns(reading));
    SetPictureTitle(PictureTitle(pszFile, reading).c_str());
}

}  // namespace

VOID SetPictureTitle(PCSZ pszTitle)
{
    WinSetWindowText(WinQueryWindow(hWndClient, QW_PARENT, FALSE), pszTitle);
}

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
        LoadMacFile(pszFile, FALSE);
    std::free(pszFile);
}

VOID LoadMacFile(PCSZ pszFile, BOOL fExplain)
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
    } else if (fLenient) {
        ReadMacFileLeniently(fp, pszFile, fExplain);
        std::fclose(fp);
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

    MakePictureBitmap();
}
