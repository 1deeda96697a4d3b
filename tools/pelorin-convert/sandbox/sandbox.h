// The converter's confinement: once its inputs are known and its outputs'
// folders too, and before it interprets a byte of a picture, it gives up
// everything else.  What an attacker's file could make the parser do is
// then bounded by what is left: no other file read, no file made elsewhere,
// no network, no program started.
#pragma once

#include <string>
#include <vector>

// What the rest of the run may still reach by name.  Whatever is open
// already (standard input and output, descriptors opened before) stays
// usable as it is.
struct SandboxAllowance {
    // Files still to be opened for reading, each by itself (never its folder);
    // a folder among them may be opened and listed, not its files read.
    std::vector<std::string> readFiles;
    // Existing files or devices written into by name (--in-place, /dev/null).
    std::vector<std::string> writeFiles;
    // Folders in which new files are made, linked, renamed over others and
    // removed; what is in them may be written, as the outputs replaced are.
    std::vector<std::string> outputFolders;
    // Folders in which new folders are made too, for outputs in them (the
    // pictures of a disk image, in the image's own folders).
    std::vector<std::string> outputTrees;
};

// Which confinement is in force.
struct SandboxState {
    bool requested = true;     // false with --no-sandbox
    bool noNewPrivileges = false;
    int landlockAbi = 0;       // the Landlock ABI applied; 0 for none
    std::string landlockMissing;   // why none, if none
    bool seccomp = false;
    std::string seccompMissing;
    // One line for -v: "confined: Landlock (ABI 6), seccomp filter" or
    // what is missing and why.
    std::string Describe() const;
};

// Confines the process for the rest of its life: no new privileges, then
// Landlock to allowance, then the seccomp filter.  Called before any other
// thread is started, as Landlock binds the calling thread and the threads it
// starts afterwards only.  Whatever the kernel does not offer (an older
// kernel, a container that forbids it) is left out and said in the state:
// it never fails the run.
SandboxState ConfineProcess(const SandboxAllowance &allowance);
