// pelorin-convert given bad input and failing output: each row one run (or
// several at once), with its exit status, its messages, and every file it
// must leave as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "support.h"

namespace {

using namespace tooltest;

// A message about one file, as the converter writes it.
std::string Msg(const std::string &path, const std::string &what)
{
    return "pelorin-convert: " + path + ": " + what + "\n";
}

const std::string kTryHelp = "Try 'pelorin-convert --help' for more information.\n";
constexpr uid_t kNobody = 65534;
constexpr uid_t kUserOfOneRow = 54321;   // no process of the system's runs as this user
constexpr int kBatchSize = 1000;
constexpr off_t kGigabyte = off_t{1} << 30;

// A picture whose every byte is value, packed as runs: 2 bytes a line.
Bytes RunPicture(unsigned char value)
{
    Bytes file = Wrapper{}.Header();
    for (int line = 0; line < kMacPictureHeight; ++line)
        file.insert(file.end(), {0xB9, value});
    return file;
}

// A picture whose every byte is value, each line one 72-byte literal.
Bytes LiteralPicture(unsigned char value)
{
    Bytes row(kMacLineBytes, value), file = Wrapper{}.Header();
    for (int line = 0; line < kMacPictureHeight; ++line)
        file = Cat(file, LiteralLine(row.data()));
    return file;
}

// Line 213 of an otherwise good picture runs past the end of the line.
Bytes OverrunPicture()
{
    Bytes row(kMacLineBytes, 0x0F), file = Wrapper{}.Header();
    for (int line = 0; line < 212; ++line)
        file = Cat(file, LiteralLine(row.data()));
    Bytes past{70};
    past.insert(past.end(), 71, 0xAA);
    past.insert(past.end(), {0xFF, 0x55});
    return Cat(file, past);
}

// The folder a row runs in, and what the row set up beyond its files.
struct Scene {
    ScratchDir dir;
    std::string skip;                    // why the row cannot run here
    Launch launch;                       // how each converter starts
    std::vector<pid_t> helpers;          // processes the row started, ended afterwards
    std::vector<fs::path> mounts;        // unmounted afterwards
    std::vector<fs::path> locked;        // made writable again afterwards
    int heldFd = -1;                     // a file the row holds open
    struct stat held {};                 // what that file was
    std::map<std::string, std::string> batch;   // the batch's outputs -> their inputs
    std::optional<ScratchDir> elsewhere;        // what a row mounts into its folder

    ~Scene()
    {
        for (pid_t pid : helpers) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount)
            ::umount2(mount->c_str(), MNT_DETACH);
        for (const fs::path &path : locked)
            ::chmod(path.c_str(), 0755);
        if (heldFd >= 0)
            ::close(heldFd);
    }

    fs::path operator/(const std::string &name) const { return dir / name; }
};

// Files every row has: two good pictures and a refused one, and a folder
// for outputs.
void WriteCommonFiles(Scene &scene)
{
    WriteBytes(scene / "good.mac", LiteralPicture(0x0F));
    WriteBytes(scene / "other.mac", RunPicture(0x3C));
    WriteBytes(scene / "overrun.mac", OverrunPicture());
    fs::create_directory(scene / "out");
}

// --- What rows set up. ---

// Root passes every permission check; the converter runs as nobody instead
// where a row needs permissions to count.
void AsAnOrdinaryUser(Scene &scene, uid_t user = kNobody)
{
    if (::geteuid() != 0)
        return;
    scene.launch.user = user;
    ::chmod(scene.dir.path().c_str(), 0755);
    ::chmod((scene / "out").c_str(), 0777);
}

// Mounts made here vanish with the test process: it gets mount points of
// its own.
bool OwnMounts(Scene &scene)
{
    static bool done = false;
    if (!done && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
        scene.skip = std::string("cannot mount here (") + std::strerror(errno) +
                     "): this row needs root, or CAP_SYS_ADMIN, to mount a file system for its folder";
        return false;
    }
    done = true;
    return true;
}

// Starts a process that opens the named pipe for writing, which waits for a
// reader, then writes bytes into it, pausing after each byte when told to,
// and closes it, or keeps it open for as long as the row runs.
void WriterOfPipe(Scene &scene, const std::string &name, const Bytes &bytes,
                  std::chrono::milliseconds pauseAfterEachByte = {}, bool keptOpen = false)
{
    fs::path path = scene / name;
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(path.c_str(), O_WRONLY);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const std::size_t chunk = pauseAfterEachByte.count() > 0 ? 1 : bytes.size() - done;
            ssize_t n = ::write(fd, bytes.data() + done, chunk);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(pauseAfterEachByte);
        }
        while (keptOpen)
            ::pause();
        ::_exit(0);
    }
    scene.helpers.push_back(pid);
}

void PipeWithAWriter(Scene &scene)
{
    ::mkfifo((scene / "pipe.mac").c_str(), 0644);
    WriterOfPipe(scene, "pipe.mac", ReadBytes(scene / "good.mac"));
}

// Never silent for long, never done: a byte each tenth of a second.
void PipeThatTrickles(Scene &scene)
{
    ::mkfifo((scene / "pipe.mac").c_str(), 0644);
    WriterOfPipe(scene, "pipe.mac", ReadBytes(scene / "good.mac"), std::chrono::milliseconds(100));
}

// The whole picture, and then the pipe stays open.
void PipeLeftOpen(Scene &scene)
{
    ::mkfifo((scene / "pipe.mac").c_str(), 0644);
    WriterOfPipe(scene, "pipe.mac", ReadBytes(scene / "good.mac"), {}, true);
}

void PipeClosedUnwritten(Scene &scene)
{
    ::mkfifo((scene / "pipe.mac").c_str(), 0644);
    WriterOfPipe(scene, "pipe.mac", {});
}

void PipeWithoutAWriter(Scene &scene) { ::mkfifo((scene / "pipe.mac").c_str(), 0644); }

void SparseGigabyte(Scene &scene)
{
    WriteBytes(scene / "huge.mac", {});
    fs::resize_file(scene / "huge.mac", static_cast<std::uintmax_t>(kGigabyte));
}

void PictureThenSparseGigabyte(Scene &scene)
{
    fs::copy_file(scene / "good.mac", scene / "huge.mac");
    fs::resize_file(scene / "huge.mac", static_cast<std::uintmax_t>(kGigabyte));
}

void SymlinkLoops(Scene &scene)
{
    fs::create_symlink("loop.mac", scene / "loop.mac");
    fs::create_symlink("b.png", scene / "a.png");
    fs::create_symlink("a.png", scene / "b.png");
}

void OddNames(Scene &scene)
{
    fs::copy_file(scene / "good.mac", scene / "new\nline.mac");
    fs::copy_file(scene / "overrun.mac", scene / "bad\nline.mac");
    fs::copy_file(scene / "overrun.mac", scene / "\x1b[31mred\x1b[0m.mac");
    fs::copy_file(scene / "overrun.mac", scene / "\xff\xfe.mac");
    fs::copy_file(scene / "overrun.mac", scene / "\xc2\x9b" "31m\x9b" "1m.mac");
    fs::copy_file(scene / "good.mac", scene / "-dash.mac");
}

void LockedInput(Scene &scene)
{
    AsAnOrdinaryUser(scene);
    fs::copy_file(scene / "good.mac", scene / "locked.mac");
    ::chmod((scene / "locked.mac").c_str(), 0);
}

void ReadOnlyFolder(Scene &scene)
{
    AsAnOrdinaryUser(scene);
    fs::create_directory(scene / "ro");
    WriteBytes(scene / "ro/old.png", {'o', 'l', 'd'});
    WriteBytes(scene / "ro/held.png", {});
    ::chmod((scene / "ro/held.png").c_str(), 0666);   // the file is the user's to write, the folder is not
    ::chmod((scene / "ro").c_str(), 0555);
    scene.locked.push_back(scene / "ro");
}

void ReadOnlyFileSystem(Scene &scene)
{
    fs::create_directory(scene / "rofs");
    WriteBytes(scene / "rofs/old.png", {'o', 'l', 'd'});
    if (!OwnMounts(scene))
        return;
    fs::path path = scene / "rofs";
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        scene.skip = std::string("cannot bind a folder onto itself: ") + std::strerror(errno);
        return;
    }
    scene.mounts.push_back(path);
    if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        scene.skip = std::string("cannot make a folder read-only: ") + std::strerror(errno);
}

// Standard output that takes nothing: /dev/full.
void FullStandardOutput(Scene &scene)
{
    scene.launch.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
}

// A file system of 64 KiB filled to the last block, with an output of an
// earlier run in it.
void FullFileSystem(Scene &scene)
{
    fs::path path = scene / "full";
    fs::create_directory(path);
    if (!OwnMounts(scene))
        return;
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
        scene.skip = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        return;
    }
    scene.mounts.push_back(path);
    WriteBytes(path / "old.png", {'o', 'l', 'd'});
    WriteBytes(path / "held.png", {});
    int fd = ::open((path / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

void LinksToTheInput(Scene &scene)
{
    fs::create_hard_link(scene / "good.mac", scene / "hard.png");
    fs::create_symlink("good.mac", scene / "soft.png");
    fs::copy_file(scene / "good.mac", scene / "pic.png");
}

void TwoFoldersOfOneName(Scene &scene)
{
    fs::create_directory(scene / "a");
    fs::create_directory(scene / "b");
    fs::copy_file(scene / "good.mac", scene / "a/pic.mac");
    fs::copy_file(scene / "other.mac", scene / "b/pic.mac");
}

void LongNames(Scene &scene)
{
    for (std::size_t length : {248, 251, 255})
        fs::copy_file(scene / "good.mac", scene / (std::string(length - 4, 'n') + ".mac"));
}

// The long names again, each with an output of an earlier run to replace.
void LongNamesWithOutputs(Scene &scene)
{
    LongNames(scene);
    for (std::size_t length : {248, 251, 255})
        WriteBytes(scene / "out" / (std::string(length - 4, 'n') + ".png"), {'o', 'l', 'd'});
}

void EarlierOutputs(Scene &scene)
{
    WriteBytes(scene / "out/good.png", {'o', 'l', 'd'});
    ::chmod((scene / "out/good.png").c_str(), 0604);
    fs::create_hard_link(scene / "out/good.png", scene / "out/linked.png");
}

void EarlierOutputOfAnotherOwner(Scene &scene)
{
    EarlierOutputs(scene);
    if (::geteuid() != 0 || ::chown((scene / "out/good.png").c_str(), 1234, 5678) != 0)
        scene.skip = "only root can give a file to another owner";
}

// An earlier output, set-user-id and set-group-id, of another owner than
// the converter's.  Root may give the new file that owner, and the bits stay;
// root without CAP_CHOWN may not, nor may nobody, and the bits go (root's
// writes would keep them, an ordinary user's writes clear them anyway).
enum class Replacer { Root, RootWithoutChown, Nobody };
void SetIdOutputOfAnother(Scene &scene, Replacer replacer)
{
    if (::geteuid() != 0) {
        scene.skip = "only root can leave a file of another user's to replace";
        return;
    }
    WriteBytes(scene / "out/good.png", {'o', 'l', 'd'});
    if (replacer == Replacer::Nobody)
        AsAnOrdinaryUser(scene);
    else if (::chown((scene / "out/good.png").c_str(), 1234, 5678) != 0)
        scene.skip = std::string("cannot give a file to another owner: ") + std::strerror(errno);
    if (replacer == Replacer::RootWithoutChown)
        scene.launch.wrapper = {"setpriv", "--bounding-set=-chown", "--inh-caps=-chown"};
    ::chmod((scene / "out/good.png").c_str(), 06755);
}
void SetIdOutputReplacedByRoot(Scene &scene) { SetIdOutputOfAnother(scene, Replacer::Root); }
void SetIdOutputReplacedWithoutChown(Scene &scene) { SetIdOutputOfAnother(scene, Replacer::RootWithoutChown); }
void SetIdOutputReplacedByNobody(Scene &scene) { SetIdOutputOfAnother(scene, Replacer::Nobody); }

// An output far longer than the picture written into it.
void LongerOutput(Scene &scene) { WriteBytes(scene / "out/held.png", Bytes(200000, 0xAA)); }

void HeldOpenOutput(Scene &scene)
{
    WriteBytes(scene / "out/held.png", {});
    scene.heldFd = ::open((scene / "out/held.png").c_str(), O_RDONLY);
    ::fstat(scene.heldFd, &scene.held);
}

void Umask027(Scene &scene) { scene.launch.umask = 027; }

// count pictures, each its own, in batch/.
void BatchOf(Scene &scene, int count)
{
    fs::create_directory(scene / "batch");
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d", k);
        WriteBytes(scene / "batch" / (std::string(name) + ".mac"), RunPicture(static_cast<unsigned char>(k)));
        scene.batch["out/" + std::string(name) + ".png"] = "batch/" + std::string(name) + ".mac";
    }
}

void Batch(Scene &scene) { BatchOf(scene, kBatchSize); }

// A batch for more threads than can be started: 64 threads' stacks of 8 MiB
// each are more than an address space of 300,000 KiB holds.  (A sanitizer's
// shadow memory does not fit in it at all.)
void BatchUnderAnAddressSpaceLimit(Scene &scene)
{
#if defined(__SANITIZE_ADDRESS__)
    scene.skip = "AddressSanitizer cannot run under a limit on the address space";
    return;
#endif
    BatchOf(scene, 100);
    scene.launch.wrapper = {"prlimit", "--stack=8388608", "--as=307200000"};
}

// The same under a limit of 4 processes for a user of the row's own, so that
// the converter starts 3 threads and no more.
void BatchUnderAProcessLimit(Scene &scene)
{
    if (::geteuid() != 0) {
        scene.skip = "only root can run the converter as a user of the row's own";
        return;
    }
    BatchOf(scene, 100);
    AsAnOrdinaryUser(scene, kUserOfOneRow);
    scene.launch.wrapper = {"prlimit", "--nproc=4"};
}

// Whether a file can be made in folder without a name, to be given one
// once written.
bool MakesUnnamedFiles(const fs::path &folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The batch written into out/, a folder of a FUSE file system (bindfs) that
// cannot make a file without a name: each output is made under a temporary
// name first.
void BatchIntoAFuseFolder(Scene &scene)
{
    Batch(scene);
    if (std::system("command -v bindfs >/dev/null") != 0) {
        scene.skip = "bindfs is not installed";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        scene.skip = std::string("cannot use /dev/fuse: ") + std::strerror(errno);
        return;
    }
    if (!OwnMounts(scene))
        return;
    scene.elsewhere.emplace();
    const std::string mount = "bindfs '" + scene.elsewhere->path().string() + "' '" + (scene / "out").string() + "'";
    if (std::system(mount.c_str()) != 0) {
        scene.skip = "bindfs cannot mount here";
        return;
    }
    scene.mounts.push_back(scene / "out");
    if (MakesUnnamedFiles(scene / "out"))
        scene.skip = "this FUSE makes files without a name: the row needs a file system that does not";
}

// --- What rows check beyond the common checks. ---

void HeldFileReadsTheNewOutput(const Scene &scene)
{
    struct stat now;
    ASSERT_EQ(::stat((scene / "out/held.png").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, scene.held.st_ino) << "the file was replaced, not written into";
    Bytes through(static_cast<std::size_t>(now.st_size));
    EXPECT_EQ(::pread(scene.heldFd, through.data(), through.size(), 0), now.st_size);
    EXPECT_EQ(through, ReadBytes(scene / "out/held.png"));
}

void OwnerKept(const Scene &scene)
{
    struct stat now;
    ASSERT_EQ(::stat((scene / "out/good.png").c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, 1234u);
    EXPECT_EQ(now.st_gid, 5678u);
}

// Written into, the file holds the new PNG and nothing after its end.
void EndsWithThePng(const Scene &scene)
{
    const Bytes held = ReadBytes(scene / "out/held.png");
    const Bytes iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ASSERT_GE(held.size(), iend.size());
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), held.end() - static_cast<std::ptrdiff_t>(iend.size())))
        << "the old contents go on after the picture's end";
}

void HardLinkKept(const Scene &scene)
{
    EXPECT_TRUE(fs::equivalent(scene / "out/good.png", scene / "out/linked.png"));
}

// --- The table. ---

// How the run is disturbed: several converters at once, or a signal sent
// once a tenth of the batch is written.  Either runs on the batch.
struct Disturbance {
    int converters = 0;
    int signal = 0;
};

struct FaultCase {
    const char *name;
    void (*prepare)(Scene &);
    std::vector<std::string> args;       // the batch's inputs follow them in batch rows
    int status;                          // of each converter
    std::string err;                     // the whole of standard error; "..." stands for the rest of its line
    std::map<std::string, std::string> written = {};   // each file written -> the input whose picture it holds
    std::string outContains = {};        // a part of standard output
    std::optional<mode_t> mode = {};     // of each file written
    void (*check)(const Scene &) = nullptr;
    Disturbance disturbance = {};
};

// Zeros are a bare MacPaint document of a white picture, for --lenient.
const std::string kZeroType =
    "Invalid File: file type \"\\x00\\x00\\x00\\x00\" is not \"PNTG\" (--lenient reads it)";
const std::string kOverrun = "Invalid File: line 213 runs past the end of the line (--lenient reads it)";

const FaultCase kFaultCases[] = {
    // Input that never ends, or is not a file.
    {"InputFromDevZero", nullptr, {"/dev/zero", "-o", "x.png"}, 1, Msg("/dev/zero", kZeroType)},
    {"InputFromDevUrandom", nullptr, {"/dev/urandom", "-o", "x.png"}, 1, Msg("/dev/urandom", "Invalid File: ...")},
    {"InfoOfDevUrandom", nullptr, {"--info", "/dev/urandom"}, 1, "", {}, "Picture: does not decode: "},
    {"NamedPipeWithAWriter", PipeWithAWriter, {"pipe.mac", "-o", "x.png"}, 0, "", {{"x.png", "good.mac"}}},
    {"NamedPipeClosedUnwritten", PipeClosedUnwritten, {"pipe.mac", "-o", "x.png"}, 1,
     Msg("pipe.mac", "Invalid File: only 0 bytes, shorter than the 640-byte header")},
    {"NamedPipeWithoutAWriter", PipeWithoutAWriter, {"pipe.mac", "good.mac", "-o", "out"}, 1,
     Msg("pipe.mac", "cannot read: nothing came through the named pipe in 5 seconds"), {{"out/good.png", "good.mac"}}},
    // A thumbnail's input must come whole within 10 seconds of its opening.
    {"ThumbnailOfANamedPipe", PipeWithAWriter, {"--thumbnail", "128", "pipe.mac", "-o", "t.png"}, 0, "",
     {{"t.png", "thumbnail of good.mac"}}},
    {"ThumbnailOfANamedPipeThatTrickles", PipeThatTrickles, {"--thumbnail", "128", "pipe.mac", "-o", "t.png"}, 1,
     Msg("pipe.mac", "cannot read: it did not end within 10 seconds, all a thumbnail's input may take")},
    {"ThumbnailOfANamedPipeLeftOpen", PipeLeftOpen, {"--thumbnail", "128", "pipe.mac", "-o", "t.png"}, 1,
     Msg("pipe.mac", "cannot read: it did not end within 10 seconds, all a thumbnail's input may take")},
    {"SparseGigabyte", SparseGigabyte, {"huge.mac", "-o", "x.png"}, 1, Msg("huge.mac", kZeroType)},
    {"PictureThenASparseGigabyte", PictureThenSparseGigabyte, {"huge.mac", "-o", "x.png"}, 0, "",
     {{"x.png", "good.mac"}}},
    {"SymlinkLoopAsInput", SymlinkLoops, {"loop.mac", "-o", "x.png"}, 1,
     Msg("loop.mac", "cannot open: Too many levels of symbolic links")},
    {"SymlinkLoopAsOutput", SymlinkLoops, {"good.mac", "-o", "a.png"}, 1,
     Msg("a.png", "cannot write: Too many levels of symbolic links")},
    {"UnreadableInput", LockedInput, {"locked.mac", "good.mac", "-o", "out"}, 1,
     Msg("locked.mac", "cannot open: Permission denied"), {{"out/good.png", "good.mac"}}},

    // Names that could drive a terminal, or read as options.
    {"NamesWithNewlines", OddNames, {"new\nline.mac", "bad\nline.mac", "-o", "out"}, 1,
     Msg("bad\\x0Aline.mac", kOverrun), {{"out/new\nline.png", "good.mac"}}},
    {"NameWithEscapeSequences", OddNames, {"\x1b[31mred\x1b[0m.mac"}, 1, Msg("\\x1B[31mred\\x1B[0m.mac", kOverrun)},
    {"NameInInvalidUtf8", OddNames, {"\xff\xfe.mac"}, 1, Msg("\xff\xfe.mac", kOverrun)},
    // C1 controls, raw and in UTF-8, escaped like the others.
    {"NameWithC1Controls", OddNames, {"\xc2\x9b" "31m\x9b" "1m.mac"}, 1, Msg("\\xC2\\x9B31m\\x9B1m.mac", kOverrun)},
    {"NameBeginningWithADash", OddNames, {"--", "-dash.mac"}, 0, "", {{"-dash.png", "good.mac"}}},
    {"NameBeginningWithADashReadAsOptions", OddNames, {"-dash.mac"}, 2,
     "pelorin-convert: unknown option '-d'\n" + kTryHelp},
    {"OutputNameBeginningWithADash", nullptr, {"good.mac", "-o", "-x.png"}, 0, "", {{"-x.png", "good.mac"}}},
    {"OutputNameWithEscapeSequences", nullptr, {"good.mac", "-o", "gone/\x1b]0;owned\x07\x1b[2J.png"}, 1,
     Msg("gone/\\x1B]0;owned\\x07\\x1B[2J.png", "cannot write: No such file or directory")},

    // Output that cannot be written.
    {"OutputToDevFull", nullptr, {"good.mac", "--format", "png", "-o", "/dev/full"}, 1,
     Msg("/dev/full", "cannot write: No space left on device")},
    {"OutputInPlaceToDevFull", nullptr, {"--in-place", "good.mac", "--format", "png", "-o", "/dev/full"}, 1,
     Msg("/dev/full", "cannot write: No space left on device")},
    {"PbmToAFullStandardOutput", FullStandardOutput, {"good.mac", "--format", "pbm", "-o", "-"}, 1,
     Msg("standard output", "cannot write: No space left on device")},
    {"VersionToAFullStandardOutput", FullStandardOutput, {"--version"}, 1,
     Msg("standard output", "cannot write: No space left on device")},
    {"HelpToAFullStandardOutput", FullStandardOutput, {"--help"}, 1,
     Msg("standard output", "cannot write: No space left on device")},
    {"OutputIntoAReadOnlyFolder", ReadOnlyFolder, {"good.mac", "other.mac", "-o", "ro"}, 1,
     Msg("ro/good.png", "cannot write: Permission denied") + Msg("ro/other.png", "cannot write: Permission denied")},
    {"OutputReplacingInAReadOnlyFolder", ReadOnlyFolder, {"good.mac", "-o", "ro/old.png"}, 1,
     Msg("ro/old.png", "cannot write: Permission denied")},
    {"OutputInPlaceInAReadOnlyFolder", ReadOnlyFolder, {"--in-place", "good.mac", "-o", "ro/held.png"}, 0, "",
     {{"ro/held.png", "good.mac"}}},
    {"OutputToAReadOnlyFileSystem", ReadOnlyFileSystem, {"good.mac", "-o", "rofs/old.png"}, 1,
     Msg("rofs/old.png", "cannot write: Read-only file system")},
    {"OutputToAFullFileSystem", FullFileSystem, {"good.mac", "other.mac", "-o", "full"}, 1,
     Msg("full/good.png", "cannot write: No space left on device") +
         Msg("full/other.png", "cannot write: No space left on device")},
    {"OutputReplacingOnAFullFileSystem", FullFileSystem, {"good.mac", "-o", "full/old.png"}, 1,
     Msg("full/old.png", "cannot write: No space left on device")},
    {"OutputInPlaceOnAFullFileSystem", FullFileSystem, {"--in-place", "good.mac", "other.mac", "-o", "full"}, 1,
     Msg("full/good.png", "cannot write: No space left on device") +
         Msg("full/other.png", "cannot write: No space left on device")},
    {"OutputInPlaceIntoAFullFile", FullFileSystem, {"--in-place", "good.mac", "-o", "full/held.png"}, 1,
     Msg("full/held.png", "cannot write: No space left on device")},

    // Output that must not be written.
    {"OutputIsTheInput", nullptr, {"good.mac", "--format", "png", "-o", "good.mac"}, 1,
     Msg("good.mac", "not written: it is one of the input files")},
    {"OutputInPlaceIsTheInput", nullptr, {"--in-place", "good.mac", "--format", "pbm", "-o", "good.mac"}, 1,
     Msg("good.mac", "not written: it is one of the input files")},
    {"OutputIsAHardLinkToTheInput", LinksToTheInput, {"good.mac", "-o", "hard.png"}, 1,
     Msg("hard.png", "not written: it is one of the input files")},
    {"OutputIsASymlinkToTheInput", LinksToTheInput, {"--in-place", "good.mac", "-o", "soft.png"}, 1,
     Msg("soft.png", "not written: it is one of the input files")},
    {"OutputBesideTheInputIsTheInput", LinksToTheInput, {"pic.png"}, 1,
     Msg("pic.png", "not written: it is one of the input files")},
    {"TwoInputsToOneOutput", TwoFoldersOfOneName, {"a/pic.mac", "b/pic.mac", "-o", "out"}, 1,
     Msg("out/pic.png", "not written again: it is the output of an earlier input"), {{"out/pic.png", "a/pic.mac"}}},
    {"TwoInputsToOneOutputBesideThem", TwoFoldersOfOneName, {"a/pic.mac", "a/../a/pic.mac", "b/pic.mac"}, 1,
     Msg("a/../a/pic.png", "not written again: it is the output of an earlier input"),
     {{"a/pic.png", "a/pic.mac"}, {"b/pic.png", "b/pic.mac"}}},

    // How an output is put in place.
    {"OutputNamesOf248To255Bytes", LongNames,
     {std::string(244, 'n') + ".mac", std::string(247, 'n') + ".mac", std::string(251, 'n') + ".mac", "-o", "out"}, 0,
     "",
     {{"out/" + std::string(244, 'n') + ".png", "good.mac"},
      {"out/" + std::string(247, 'n') + ".png", "good.mac"},
      {"out/" + std::string(251, 'n') + ".png", "good.mac"}}},
    // Replaced, each output is written under a temporary name first, which
    // must fit the limit on a name's length too.
    {"ReplacedOutputNamesOf248To255Bytes", LongNamesWithOutputs,
     {std::string(244, 'n') + ".mac", std::string(247, 'n') + ".mac", std::string(251, 'n') + ".mac", "-o", "out"}, 0,
     "",
     {{"out/" + std::string(244, 'n') + ".png", "good.mac"},
      {"out/" + std::string(247, 'n') + ".png", "good.mac"},
      {"out/" + std::string(251, 'n') + ".png", "good.mac"}}},
    {"NewOutputTakesTheUmask", Umask027, {"good.mac", "-o", "out"}, 0, "", {{"out/good.png", "good.mac"}}, "", 0640},
    {"NewOutputInPlaceTakesTheUmask", Umask027, {"--in-place", "good.mac", "-o", "out"}, 0, "",
     {{"out/good.png", "good.mac"}}, "", 0640},
    // A new file takes the name: the output's other names keep the old one.
    {"ReplacedOutputKeepsItsModeNotItsLinks", EarlierOutputs, {"good.mac", "-o", "out"}, 0, "",
     {{"out/good.png", "good.mac"}}, "", 0604},
    {"ReplacedOutputKeepsItsOwner", EarlierOutputOfAnotherOwner, {"good.mac", "-o", "out"}, 0, "",
     {{"out/good.png", "good.mac"}}, "", 0604, OwnerKept},
    // Set-id bits stay only where the owner stays.
    {"ReplacedOutputKeepsSetIdBitsWithItsOwner", SetIdOutputReplacedByRoot, {"good.mac", "-o", "out"}, 0, "",
     {{"out/good.png", "good.mac"}}, "", 06755, OwnerKept},
    {"ReplacedOutputLosesSetIdBitsWithoutItsOwner", SetIdOutputReplacedWithoutChown, {"good.mac", "-o", "out"}, 0,
     "", {{"out/good.png", "good.mac"}}, "", 0755},
    {"ReplacedOutputOfAnotherUserLosesSetIdBits", SetIdOutputReplacedByNobody, {"good.mac", "-o", "out"}, 0, "",
     {{"out/good.png", "good.mac"}}, "", 0755},
    {"OutputInPlaceIntoALongerFile", LongerOutput, {"--in-place", "good.mac", "-o", "out/held.png"}, 0, "",
     {{"out/held.png", "good.mac"}}, "", {}, EndsWithThePng},
    {"OutputInPlaceWritesThroughHardLinks", EarlierOutputs, {"--in-place", "good.mac", "-o", "out"}, 0, "",
     {{"out/good.png", "good.mac"}, {"out/linked.png", "good.mac"}}, "", 0604, HardLinkKept},
    {"OutputInPlaceIntoAFileHeldOpen", HeldOpenOutput, {"--in-place", "good.mac", "-o", "out/held.png"}, 0, "",
     {{"out/held.png", "good.mac"}}, "", {}, HeldFileReadsTheNewOutput},
    {"ThumbnailInPlaceIntoAFileHeldOpen", HeldOpenOutput,
     {"--in-place", "--thumbnail", "128", "good.mac", "-o", "out/held.png"}, 0, "",
     {{"out/held.png", "thumbnail of good.mac"}}, "", {}, HeldFileReadsTheNewOutput},

    // -n: an output that exists is kept.
    {"NoClobberKeepsAnExistingOutput", EarlierOutputs, {"-n", "good.mac", "other.mac", "-o", "out"}, 1,
     Msg("out/good.png", "not written: it exists already"), {{"out/other.png", "other.mac"}}},
    {"NoClobberInPlaceKeepsAnExistingOutput", HeldOpenOutput, {"--no-clobber", "--in-place", "good.mac", "-o",
     "out/held.png"}, 1, Msg("out/held.png", "not written: it exists already")},
    {"NoClobberKeepsADevice", nullptr, {"-n", "good.mac", "--format", "pbm", "-o", "/dev/null"}, 1,
     Msg("/dev/null", "not written: it exists already")},
    {"NoClobberTwoInputsToOneOutput", TwoFoldersOfOneName, {"-n", "a/pic.mac", "b/pic.mac", "-o", "out"}, 1,
     Msg("out/pic.png", "not written again: it is the output of an earlier input"), {{"out/pic.png", "a/pic.mac"}}},

    // A batch stopped, or shared.
    {"BatchInterrupted", Batch, {"-o", "out"}, 128 + SIGINT, "", {}, "", {}, nullptr, {1, SIGINT}},
    {"BatchTerminated", Batch, {"-o", "out"}, 128 + SIGTERM, "", {}, "", {}, nullptr, {1, SIGTERM}},
    {"BatchKilled", Batch, {"-o", "out"}, 128 + SIGKILL, "", {}, "", {}, nullptr, {1, SIGKILL}},
    {"BatchIntoAFolderOfNamedFilesOnly", BatchIntoAFuseFolder, {"-o", "out"}, 0, ""},
    {"BatchKilledInAFolderOfNamedFilesOnly", BatchIntoAFuseFolder, {"-o", "out"}, 128 + SIGKILL, "", {}, "", {},
     nullptr, {1, SIGKILL}},
    {"ConvertersSharingAFolder", Batch, {"-o", "out"}, 0, "", {}, "", {}, nullptr, {4, 0}},
    // More threads asked for than can start: the batch is converted all the same.
    {"BatchUnderAnAddressSpaceLimit", BatchUnderAnAddressSpaceLimit, {"-j", "64", "-o", "out"}, 0, ""},
    {"BatchUnderAProcessLimit", BatchUnderAProcessLimit, {"-j", "8", "-o", "out"}, 0, ""},
};

// --- What a folder holds, to tell what a run changed. ---

struct EntryState {
    fs::file_type type;
    struct stat status;
    Bytes content;            // regular files up to a megabyte
    std::string linkTarget;   // symbolic links
};

// Every entry below root, by its path relative to root; links are not
// followed (some rows make loops of them).
void Snapshot(const fs::path &root, const fs::path &folder, std::map<std::string, EntryState> &entries)
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error)) {
        EntryState state{entry.symlink_status().type(), {}, {}, {}};
        ::lstat(entry.path().c_str(), &state.status);
        if (state.type == fs::file_type::regular && state.status.st_size <= (1 << 20))
            state.content = ReadBytes(entry.path());
        if (state.type == fs::file_type::symlink)
            state.linkTarget = fs::read_symlink(entry.path()).string();
        if (state.type == fs::file_type::directory)
            Snapshot(root, entry.path(), entries);
        entries[entry.path().lexically_relative(root).string()] = std::move(state);
    }
}

std::map<std::string, EntryState> Snapshot(const fs::path &root)
{
    std::map<std::string, EntryState> entries;
    Snapshot(root, root, entries);
    return entries;
}

bool IsTemporaryName(const std::string &path)
{
    static const std::regex temporary(R"((.*/)?\.[^/]+\.[A-Za-z0-9]{6})");
    return std::regex_match(path, temporary);
}

std::string Printed(const std::string &text)
{
    std::string out;
    for (unsigned char ch : text)
        out += ch == '\n' ? std::string("\\n") : std::string(1, static_cast<char>(ch));
    return out;
}

// Whether output holds what: the picture of an input (a path in the scene)
// or "thumbnail of INPUT".
void ExpectHolds(const Scene &scene, const std::string &output, const std::string &what)
{
    SCOPED_TRACE(Printed(output));
    const std::string thumbnail = "thumbnail of ";
    GreyPicture image = ReadPng(scene / output);
    if (what.starts_with(thumbnail)) {
        EXPECT_EQ(image.width, 102);
        EXPECT_EQ(image.height, 128);
        return;
    }
    Bytes picture = DecodeWithLibrary(scene / what);
    ASSERT_FALSE(picture.empty()) << what;
    ASSERT_EQ(image.width, kMacPictureWidth);
    ASSERT_EQ(image.height, kMacPictureHeight);
    EXPECT_EQ(BitsFromGrey(image), picture);
}

// Every file that was there is still there as it was, except those written;
// every file written holds its picture; nothing else is new, but for up to
// leftovers temporary files.
void ExpectNothingLost(const Scene &scene, const std::map<std::string, EntryState> &before,
                       const std::map<std::string, std::string> &written, bool allWritten, int leftovers,
                       std::optional<mode_t> mode)
{
    std::map<std::string, EntryState> after = Snapshot(scene.dir.path());
    for (const auto &[path, was] : before) {
        if (written.contains(path))
            continue;
        SCOPED_TRACE(Printed(path));
        auto now = after.find(path);
        ASSERT_NE(now, after.end()) << "removed";
        EXPECT_EQ(now->second.type, was.type);
        EXPECT_EQ(now->second.status.st_ino, was.status.st_ino);
        EXPECT_EQ(now->second.status.st_mode, was.status.st_mode);
        if (was.type != fs::file_type::directory) {
            EXPECT_EQ(now->second.status.st_size, was.status.st_size);
        }
        EXPECT_TRUE(now->second.content == was.content) << "its contents changed";
        EXPECT_EQ(now->second.linkTarget, was.linkTarget);
    }
    int temporaries = 0;
    for (const auto &[path, now] : after) {
        if (before.contains(path) || written.contains(path))
            continue;
        if (IsTemporaryName(path) && ++temporaries <= leftovers)
            continue;
        ADD_FAILURE() << "left behind: " << Printed(path);
    }
    for (const auto &[output, input] : written) {
        auto now = after.find(output);
        if (now == after.end()) {
            EXPECT_FALSE(allWritten) << "not written: " << Printed(output);
            continue;
        }
        ExpectHolds(scene, output, input);
        if (mode) {
            EXPECT_EQ(now->second.status.st_mode & 07777, *mode) << Printed(output);
        }
    }
}

// How many of the batch's outputs are in place.
int OutputsWritten(const Scene &scene)
{
    int count = 0;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir((scene / "out").c_str()), ::closedir);
    while (dirent *entry = dir ? ::readdir(dir.get()) : nullptr)
        count += entry->d_name[0] != '.';
    return count;
}

void ExpectErr(const std::string &actual, const std::string &expected)
{
    std::size_t any = expected.find("...");
    if (any == std::string::npos) {
        EXPECT_EQ(Printed(actual), Printed(expected));
        return;
    }
    EXPECT_TRUE(actual.starts_with(expected.substr(0, any))) << Printed(actual);
    EXPECT_EQ(std::count(actual.begin(), actual.end(), '\n'), std::count(expected.begin(), expected.end(), '\n'))
        << Printed(actual);
}

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, StatusMessageAndNothingLost)
{
    const FaultCase &c = GetParam();
    Scene scene;
    WriteCommonFiles(scene);
    if (c.prepare)
        c.prepare(scene);
    if (!scene.skip.empty())
        GTEST_SKIP() << scene.skip;
    std::map<std::string, EntryState> before = Snapshot(scene.dir.path());

    std::vector<std::string> args = c.args;
    for (const auto &[output, input] : scene.batch)
        args.push_back(input);
    int converters = std::max(1, c.disturbance.converters);
    std::vector<std::unique_ptr<ConverterProcess>> runs;
    for (int k = 0; k < converters; ++k)
        runs.push_back(std::make_unique<ConverterProcess>(args, scene.dir.path(), scene.launch));
    if (c.disturbance.signal) {
        // Once a tenth of the batch is in place, while the rest is being written.
        while (OutputsWritten(scene) < kBatchSize / 10 && !runs[0]->Ended())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(runs[0]->Signal(c.disturbance.signal)) << "the batch ended before the signal";
    }
    for (auto &run : runs) {
        RunResult result = run->Wait();
        EXPECT_EQ(result.status, c.status) << Printed(result.err);
        ExpectErr(result.err, c.err);
        EXPECT_NE(result.out.find(c.outContains), std::string::npos) << result.out;
    }

    std::map<std::string, std::string> written = c.written;
    written.insert(scene.batch.begin(), scene.batch.end());
    // A signal that cannot be caught may leave the one file being written,
    // and only where a new file needs a name before it is written.
    int leftovers = c.disturbance.signal == SIGKILL && !MakesUnnamedFiles(scene / "out") ? 1 : 0;
    ExpectNothingLost(scene, before, written, c.disturbance.signal == 0, leftovers, c.mode);
    if (c.check)
        c.check(scene);

    if (c.disturbance.signal) {
        // The next run finishes the batch, whatever the last one left.
        RunResult again = ConverterProcess(args, scene.dir.path(), scene.launch).Wait();
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        ExpectNothingLost(scene, before, written, true, leftovers, c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto &row) { return std::string(row.param.name); });

}   // namespace

namespace {

// Converters with -n sharing a folder: each output is written by one of them
// and kept from every other, even when two reach it at the same moment.
TEST(NoClobber, ConvertersSharingAFolderEachWriteAnOutputOnce)
{
    constexpr int kConverters = 4;
    Scene scene;
    WriteCommonFiles(scene);
    Batch(scene);
    std::map<std::string, EntryState> before = Snapshot(scene.dir.path());
    std::vector<std::string> args{"-n", "-o", "out"};
    for (const auto &[output, input] : scene.batch)
        args.push_back(input);
    std::vector<std::unique_ptr<ConverterProcess>> runs;
    for (int k = 0; k < kConverters; ++k)
        runs.push_back(std::make_unique<ConverterProcess>(args, scene.dir.path()));

    std::map<std::string, int> kept;
    for (auto &run : runs) {
        RunResult result = run->Wait();
        std::istringstream lines(result.err);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            const std::string head = "pelorin-convert: ", tail = ": not written: it exists already";
            ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
            ++kept[line.substr(head.size(), line.size() - head.size() - tail.size())];
        }
        EXPECT_EQ(result.status, count > 0 ? 1 : 0);
    }
    for (const auto &[output, input] : scene.batch)
        EXPECT_EQ(kept[output], kConverters - 1) << output;
    ExpectNothingLost(scene, before, scene.batch, true, 0, {});
}

// A file that appears at a new output's name after the output was looked up
// and found missing, while its picture is still being read: replaced as any
// existing output is (flushed first), or with -n kept and reported.
struct AppearingCase {
    const char *name;
    std::vector<std::string> options;
    int status;
    std::string err;
    bool replaced;
};

void PrintTo(const AppearingCase &c, std::ostream *os) { *os << c.name; }

class AppearingOutputTest : public ::testing::TestWithParam<AppearingCase> {};

TEST_P(AppearingOutputTest, IsReplacedOrKeptAsAnExistingOne)
{
    const AppearingCase &c = GetParam();
    Scene scene;
    WriteCommonFiles(scene);
    ASSERT_EQ(::mkfifo((scene / "pipe.mac").c_str(), 0644), 0);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-j", "2", "pipe.mac", "good.mac", "-o", "out"});
    ConverterProcess run(args, scene.dir.path());
    // The thread that writes good.png looks up the outputs before it, so
    // pipe.png was found missing by then; its input waits for a writer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!fs::exists(scene / "out/good.png") && !run.Ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(scene / "out/good.png")) << "good.png was not written while pipe.mac waited";
    WriteBytes(scene / "out/pipe.png", {'n', 'e', 'w'});
    WriterOfPipe(scene, "pipe.mac", ReadBytes(scene / "other.mac"));

    RunResult result = run.Wait();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(Printed(result.err), Printed(c.err));
    ExpectHolds(scene, "out/good.png", "good.mac");
    if (c.replaced)
        ExpectHolds(scene, "out/pipe.png", "other.mac");
    else
        EXPECT_EQ(ReadBytes(scene / "out/pipe.png"), (Bytes{'n', 'e', 'w'}));
    for (const auto &entry : fs::directory_iterator(scene / "out"))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

const AppearingCase kAppearingCases[] = {
    {"Replaced", {}, 0, "", true},
    {"KeptWithNoClobber", {"-n"}, 1, Msg("out/pipe.png", "not written: it exists already"), false},
};

INSTANTIATE_TEST_SUITE_P(AppearingOutput, AppearingOutputTest, ::testing::ValuesIn(kAppearingCases),
                         [](const auto &row) { return std::string(row.param.name); });

// The calls on the new file of one conversion to out/good.png, from its
// making (a temporary name, or no name: madeNamed tells) to its taking the name
// ("write", "fsync", "close", "other", "in place"): empty when strace cannot
// run here.
std::vector<std::string> TracedCallsOnTheOutput(Scene &scene, bool *madeNamed = nullptr)
{
    fs::path trace = scene / "trace";
    Launch launch = scene.launch;
    // LeakSanitizer cannot run under a tracer.
    launch.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-f", "-o", trace.string(), "-e",
                      "trace=open,openat,write,fsync,fdatasync,close,rename,renameat,renameat2,link,linkat"};
    RunResult run = ConverterProcess({"good.mac", "-o", "out/good.png"}, scene.dir.path(), launch).Wait();
    if (run.status != 0 && run.err.find("PTRACE") != std::string::npos)
        return {};
    EXPECT_EQ(run.status, 0) << run.err;

    // openat(AT_FDCWD, "out/.good.png.AbC123", O_RDWR|O_CREAT|O_EXCL, 0600) = 3
    // openat(AT_FDCWD, "out", O_WRONLY|O_CLOEXEC|O_TMPFILE, 0666) = 3
    std::ifstream in(trace);
    std::regex named(R"re(open(at)?\(.*"(out/\.good\.png\.\w{6})".*O_CREAT.*\) = (\d+))re");
    std::regex unnamed(R"re(open(at)?\(.*"out/?".*O_TMPFILE.*\) = (\d+))re");
    std::string temporary, fd, line;
    std::vector<std::string> after;
    while (std::getline(in, line)) {
        std::smatch match;
        if (fd.empty() && std::regex_search(line, match, named)) {
            temporary = match[2];
            fd = match[3];
        } else if (fd.empty() && std::regex_search(line, match, unnamed)) {
            fd = match[2];
        } else if (!fd.empty()) {
            // linkat(3, "", AT_FDCWD, "out/good.png", AT_EMPTY_PATH) = 0, or by /proc/self/fd/3
            const bool linked = line.find("link") != std::string::npos && line.find("good.png") != std::string::npos &&
                                (line.find("(" + fd + ",") != std::string::npos ||
                                 line.find("/proc/self/fd/" + fd + "\"") != std::string::npos);
            const bool renamed = !temporary.empty() && line.find("rename") != std::string::npos &&
                                 line.find(temporary) != std::string::npos;
            if (linked || renamed) {
                after.push_back("in place");
                break;
            }
            if (line.find("(" + fd + ",") != std::string::npos || line.find("(" + fd + ")") != std::string::npos)
                after.push_back(line.find("sync(") != std::string::npos ? "fsync"
                                : line.find("write(") != std::string::npos ? "write"
                                : line.find("close(") != std::string::npos ? "close" : "other");
        }
    }
    if (madeNamed)
        *madeNamed = !temporary.empty();
    EXPECT_FALSE(fd.empty()) << "no new file in the trace";
    EXPECT_FALSE(after.empty() || after.back() != "in place") << "the new file never took the output's name";
    return after;
}

// After a crash, a replaced output's name holds the old picture or the whole
// new one: the new data reaches the disk before the rename puts it in the
// old one's place.  A new output replaces nothing, and is not flushed.
TEST(Writing, FlushesAnOutputBeforeItReplacesAnother)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    Scene scene;
    WriteCommonFiles(scene);
    fs::remove(scene / "out/good.png");

    std::vector<std::string> created = TracedCallsOnTheOutput(scene);
    if (created.empty())
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(std::count(created.begin(), created.end(), "fsync"), 0) << "a new output was flushed";
    EXPECT_NE(std::find(created.begin(), created.end(), "write"), created.end());

    std::vector<std::string> replaced = TracedCallsOnTheOutput(scene);
    ASSERT_FALSE(replaced.empty());
    // Written, flushed, closed, renamed; nothing more is written once flushed.
    auto flushed = std::find(replaced.begin(), replaced.end(), "fsync");
    ASSERT_NE(flushed, replaced.end()) << "the replacing output was never flushed";
    EXPECT_NE(std::find(replaced.begin(), flushed, "write"), flushed) << "flushed before it was written";
    EXPECT_EQ(std::find(flushed, replaced.end(), "write"), replaced.end()) << "written after the flush";
}

// Where linkat cannot give a file a name by its descriptor alone (before
// Linux 6.10, without CAP_DAC_READ_SEARCH: ENOENT, as strace makes the first
// call fail here), the descriptor's name in /proc is linked instead, for
// that output and the next.  (One thread: strace counts calls a thread.)
TEST(Writing, NewOutputLinkedThroughProcWhereItsDescriptorCannotBe)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    Scene scene;
    WriteCommonFiles(scene);
    if (!MakesUnnamedFiles(scene / "out"))
        GTEST_SKIP() << "the file system here makes no file without a name";
    fs::path trace = scene / "trace";
    Launch launch;
    launch.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-f", "-o", trace.string(), "-e",
                      "trace=linkat", "-e", "inject=linkat:error=ENOENT:when=1"};
    RunResult run = ConverterProcess({"-j", "1", "good.mac", "other.mac", "-o", "out"}, scene.dir.path(), launch).Wait();
    if (run.status != 0 && run.err.find("PTRACE") != std::string::npos)
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectHolds(scene, "out/good.png", "good.mac");
    ExpectHolds(scene, "out/other.png", "other.mac");
    std::ifstream in(trace);
    int injected = 0, throughProc = 0;
    for (std::string line; std::getline(in, line);) {
        injected += line.find("(INJECTED)") != std::string::npos;
        throughProc += line.find("\"/proc/self/fd/") != std::string::npos && line.find(") = 0") != std::string::npos;
    }
    EXPECT_EQ(injected, 1);
    EXPECT_EQ(throughProc, 2);
    for (const auto &entry : fs::directory_iterator(scene / "out"))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
}

// Where the file system can make a file without a name, a new output has
// none until it is whole: a kill at any moment leaves nothing behind.
TEST(Writing, NewOutputHasNoNameUntilItIsWritten)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    Scene scene;
    WriteCommonFiles(scene);
    if (!MakesUnnamedFiles(scene / "out"))
        GTEST_SKIP() << "the file system here makes no file without a name";
    bool named = true;
    std::vector<std::string> calls = TracedCallsOnTheOutput(scene, &named);
    if (calls.empty())
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_FALSE(named) << "made under a temporary name";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "write"), calls.end());
}

}   // namespace
