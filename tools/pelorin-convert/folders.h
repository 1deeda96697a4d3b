// What a folder holds, read once for many lookups: a batch asks of each of
// its thousand inputs whether a sidecar is beside it, and of each output
// whether it is there already.  Each lookup of a name that is not there
// costs a system call; the folder's listing, one or two for all of them.
#pragma once

#include <string>

// Whether folder ("" for the working folder) may hold name: false only
// where the folder has been listed and has no name like it (in any case of
// its ASCII letters, for the file systems that ignore it), so that the
// caller can skip its lookup; true otherwise, and the lookup decides.  A
// folder is listed once it has been asked about kListedAfter times: a
// single input does not pay for listing a large folder.  Safe to call from
// several threads at once.
bool FolderMayHold(const std::string &folder, const std::string &name);
