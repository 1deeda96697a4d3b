// FILEDLG: the file-open dialog, a shared library of its own.
#pragma once

#include "pm/pmdef.h"

// Shows a file-open dialog offering the files that match pszFilter (case
// does not matter). Returns 0 when a file was chosen, its full path then in
// pszFile as a zero-terminated string; non-zero when nothing was chosen or the
// path does not fit. pszFile holds as many bytes as DosQSysInfo gives for
// QSV_MAX_PATH_LENGTH. The values marked unused are taken and ignored; phf
// and pusAction are set to 0.
extern "C" USHORT FileOpenDlg(HWND hwndOwner, ULONG ulUnused2, ULONG ulUnused3, PCSZ pszFilter,
                              USHORT usUnused5, USHORT usUnused6, USHORT usUnused7, PSZ pszFile,
                              PUSHORT phf, ULONG ulUnused10, PUSHORT pusAction, USHORT usAttribute,
                              USHORT fsOpenFlags, USHORT fsOpenMode, ULONG ulReserved);
