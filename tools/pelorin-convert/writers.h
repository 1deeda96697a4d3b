// Encoding images as PNG or PBM, and putting the bytes in place safely.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "images.h"

using Bytes = std::vector<unsigned char>;

// Binary PBM (P4): 1 is black, as in the image.
Bytes EncodePbm(const BilevelImage &image);

// The same, the header put in front of the image's own rows: they move
// within its buffer where it has the room (see Picture::image).
Bytes EncodePbm(BilevelImage &&image);

// One-bit greyscale PNG.  Empty when memory runs out.
Bytes EncodePng(const BilevelImage &image);

// The same, the rows filtered within the image's own buffer where it has
// the room for a filter byte a row (see Picture::image).
Bytes EncodePng(BilevelImage &&image);

// Eight-bit greyscale PNG.  Empty when memory runs out.
Bytes EncodePng(const GreyImage &image);

// How an output file is put in place.
struct WriteOptions {
    // Into the existing file itself (opened, emptied and written), for a
    // caller that owns the file and reads it back through a descriptor of its
    // own; otherwise by way of a temporary file renamed over it.
    bool inPlace = false;
    // An output that exists is never replaced, even one that appears while
    // the picture is being written.
    bool noClobber = false;
};

// Writes data to path by way of a temporary file in the same directory,
// flushed to the disk and renamed over path only once it is complete, so that
// path never holds a half-written file.  A file it replaces keeps its mode
// and, where the caller may set it, its owner; its other hard links keep the
// old contents.  Returns the reason on failure, with nothing left behind.
std::optional<std::string> WriteFileReplacing(const std::string &path, const Bytes &data, bool noClobber = false);

// Writes data to the output file path: a regular file (or a new one) by way of
// WriteFileReplacing, or in place with options.inPlace, following a symbolic
// link to the file it names; a device or pipe by writing into it.  Returns
// the reason on failure ("cannot write: ...", "not written: it exists
// already").
std::optional<std::string> WriteOutputFile(const std::string &path, const Bytes &data, WriteOptions options = {});

// The file that path names once its symbolic links are followed, as the
// kernel would follow them; it need not exist.
std::filesystem::path FollowLinks(const std::string &path, std::error_code &error);

// Writes data, or text, to standard output.  Returns the reason on failure.
std::optional<std::string> WriteStandardOutput(const Bytes &data);
std::optional<std::string> WriteStandardOutput(std::string_view text);

// The outputs of one run, k for the input k: which it may write (never one
// of its inputs, never one that an earlier input of the run already claimed,
// and with noClobber never one that exists), and the new ones written by
// whichever thread rendered them.  Each output is looked up once, in input
// order, when it or a later one is first asked about; a name that was not in
// its folder when the folder was first met and listed needs no lookup, which
// would wait for the links being made beside it.  Outputs are told apart by
// their paths, with links resolved; inputs by their files.  (Inode numbers
// cannot tell outputs apart: another program replacing files in the same
// folder frees numbers that the file system hands out again to new files.)
// Safe to use from several threads.
class OutputClaims {
public:
    OutputClaims(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                 WriteOptions options);
    ~OutputClaims();
    OutputClaims(const OutputClaims &) = delete;
    OutputClaims &operator=(const OutputClaims &) = delete;

    // Whether no earlier input has output k: its claim then depends on no
    // other, and may be made on any thread at any time.  Every other claim is
    // made in input order, once the earlier inputs' claims are made or known
    // never to be.
    bool StandsAlone(std::size_t k);

    // Claims output k for its input.  Returns why it may not be written
    // ("not written: ..."), claiming nothing, otherwise.
    std::optional<std::string> Claim(std::size_t k);

    // Writes claimed output k, where nothing was at its name when it was
    // looked up, as a file without a name that gets the output's name only
    // once it is complete: nothing is ever left behind, not even by SIGKILL.
    // Returns whether it did; if so, failure holds the reason it failed
    // ("not written: it exists already" with noClobber).  Otherwise (a
    // file system that cannot make such files, a file that appeared at the
    // name meanwhile, any other failure) WriteOutputFile must write it.
    bool WriteNew(std::size_t k, const Bytes &data, std::optional<std::string> &failure);

private:
    struct Directory;
    struct Output;
    void ResolveUpTo(std::size_t k);   // with mutex_ held

    std::vector<std::string> inputPaths_;
    std::set<std::pair<dev_t, ino_t>> inputs_;
    bool inputsKnown_ = false;
    std::vector<Output> outputs_;
    std::size_t resolved_ = 0;
    std::unordered_map<std::string, std::unique_ptr<Directory>> folders_;
    std::unordered_map<std::string, long> lastWithKey_;
    WriteOptions options_;
    std::mutex mutex_;
};
