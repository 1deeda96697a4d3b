// Base system calls.
#pragma once

#include "pmdef.h"

#define QSV_MAX_PATH_LENGTH 0

// Copies the system value `index` (QSV_MAX_PATH_LENGTH) into pbSysInfo; 0 on success.
USHORT DosQSysInfo(USHORT index, PBYTE pbSysInfo, USHORT cbSysInfo);
