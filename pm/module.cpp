// Resources of the program's module, found by type and id in the table that
// every program defines (aresModule).  Kept apart from the parsers so that a
// program without a module table, such as the icon renderer, can use them.
#include "pmres.h"
#include "resource.h"

namespace pm {

std::span<const BYTE> FindModuleResource(HMODULE hmod, USHORT idType, USHORT idName) {
    // Only the program's own module exists: resources of other modules are
    // not found.
    if (hmod != 0 || idType == 0)
        return {};
    for (const RESOURCE *res = aresModule; res->idType != 0; ++res) {
        if (res->idType == idType && res->idName == idName && res->pfnLoad) {
            ULONG cb = 0;
            const BYTE *data = res->pfnLoad(&cb);
            if (!data)
                return {};
            return {data, cb};
        }
    }
    return {};
}

}  // namespace pm
