// Base system calls.
#include <climits>
#include <cstring>

#include "internal.h"
#include "pmdos.h"

namespace {

// The base system's error codes for a bad argument and for a buffer that is too small.
constexpr USHORT kErrorInvalidParameter = 87;
constexpr USHORT kErrorBufferOverflow = 111;

// The longest path the file system takes, with its terminating zero, as the
// 16-bit value callers allocate path buffers by.
constexpr USHORT kMaxPathLength = PATH_MAX > 0xFFFF ? 0xFFFF : USHORT(PATH_MAX);

}  // namespace

USHORT DosQSysInfo(USHORT index, PBYTE pbSysInfo, USHORT cbSysInfo)
{
    if (index != QSV_MAX_PATH_LENGTH || !pbSysInfo)
        return kErrorInvalidParameter;
    if (cbSysInfo < sizeof(USHORT))
        return kErrorBufferOverflow;
    USHORT value = kMaxPathLength;
    std::memcpy(pbSysInfo, &value, sizeof value);
    return 0;
}
