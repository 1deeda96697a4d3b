// Helpers for the converter's tests: a scratch folder, running the converter
// as a separate process (in the background, too), building picture files, and reading images back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "macpaint.h"

namespace tooltest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "pelorin-tools-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() { fs::remove_all(path_); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

    // Every file and folder below, relative, hidden ones included.
    std::set<std::string> Entries() const
    {
        std::set<std::string> entries;
        for (const auto &entry : fs::recursive_directory_iterator(path_))
            entries.insert(fs::relative(entry.path(), path_).string());
        return entries;
    }

private:
    fs::path path_;
};

struct RunResult {
    int status = -1;   // the exit status; 128 + N when ended by signal N; -1 when it did not end in time
    std::string out;
    std::string err;
    // -v's line on the confinement in force, which depends on the kernel,
    // taken out of err for the tests of it.
    std::string confinement;
};

// How a converter is started, beyond its arguments and folder.
struct Launch {
    fs::path pipedInput;                 // a file whose bytes come on standard input, through a pipe
    std::optional<uid_t> user;           // run as this user and its group (root dropping its rights)
    std::optional<mode_t> umask;
    std::vector<std::string> wrapper;    // a program the converter runs under, with its arguments
};

// A converter running by itself, in folder cwd; its standard output and
// error go to files, so that large outputs cannot block it.  Standard input
// is /dev/null unless the launch pipes a file in.  Killed and reaped if
// still running when this ends.
class ConverterProcess {
public:
    ConverterProcess(const std::vector<std::string> &args, const fs::path &cwd, const Launch &launch = {})
    {
        int pipeEnds[2] = {-1, -1};
        if (!launch.pipedInput.empty()) {
            // Filled before the converter starts: the bytes must fit in the pipe.
            Bytes data = ReadBytes(launch.pipedInput);
            if (::pipe2(pipeEnds, O_NONBLOCK) != 0 ||
                ::write(pipeEnds[1], data.data(), data.size()) != static_cast<ssize_t>(data.size()))
                throw std::runtime_error("cannot fill the input pipe");
            ::close(pipeEnds[1]);
            ::fcntl(pipeEnds[0], F_SETFL, 0);
        }
        std::vector<std::string> command = launch.wrapper;
        command.push_back(PELORIN_CONVERT);
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &arg : command)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        fs::path outPath = capture_ / "stdout", errPath = capture_ / "stderr";

        pid_ = ::fork();
        if (pid_ == 0) {
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = pipeEnds[0] >= 0 ? pipeEnds[0] : ::open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0 ||
                ::chdir(cwd.c_str()) != 0)
                ::_exit(127);
            if (launch.umask)
                ::umask(*launch.umask);
            if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 ||
                                ::setuid(*launch.user) != 0))
                ::_exit(127);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
        if (pid_ < 0)
            throw std::runtime_error("cannot run the converter");
    }
    ~ConverterProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ConverterProcess(const ConverterProcess &) = delete;
    ConverterProcess &operator=(const ConverterProcess &) = delete;

    pid_t pid() const { return pid_; }
    bool Signal(int signal) const { return pid_ > 0 && ::kill(pid_, signal) == 0; }

    // Whether it has ended, without waiting.
    bool Ended()
    {
        if (pid_ > 0 && ::waitpid(pid_, &wait_, WNOHANG) == pid_)
            pid_ = 0;
        return pid_ == 0;
    }

    // Waits for it to end, at most timeoutSeconds: a run that takes longer is
    // killed and reported with status -1 and a note on its standard error.
    RunResult Wait(int timeoutSeconds = 120)
    {
        if (pid_ > 0) {
            int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
            pollfd ended{pidFd, POLLIN, 0};
            bool inTime = pidFd < 0 || ::poll(&ended, 1, timeoutSeconds * 1000) == 1;
            if (pidFd >= 0)
                ::close(pidFd);
            if (!inTime)
                ::kill(pid_, SIGKILL);
            if (::waitpid(pid_, &wait_, 0) != pid_)
                throw std::runtime_error("cannot wait for the converter");
            pid_ = 0;
            timedOut_ = !inTime;
        }
        RunResult result;
        result.status = timedOut_ ? -1 : WIFEXITED(wait_) ? WEXITSTATUS(wait_) : 128 + WTERMSIG(wait_);
        Bytes out = ReadBytes(capture_ / "stdout"), err = ReadBytes(capture_ / "stderr");
        result.out.assign(out.begin(), out.end());
        result.err.assign(err.begin(), err.end());
        for (const char *line : {"pelorin-convert: confined: ", "pelorin-convert: not confined"}) {
            const std::size_t at = result.err.starts_with(line) ? 0 : result.err.find(std::string("\n") + line);
            if (at == std::string::npos)
                continue;
            const std::size_t begin = at == 0 ? 0 : at + 1, end = result.err.find('\n', begin);
            result.confinement = result.err.substr(begin, end == std::string::npos ? end : end - begin);
            result.err.erase(begin, end == std::string::npos ? end : end + 1 - begin);
        }
        if (timedOut_)
            result.err += "(killed: still running after " + std::to_string(timeoutSeconds) + " seconds)\n";
        return result;
    }

private:
    ScratchDir capture_;
    pid_t pid_ = -1;
    int wait_ = 0;
    bool timedOut_ = false;
};

// Runs the converter with args in folder cwd and waits for it.  Standard
// input is /dev/null, or a pipe holding the bytes of the file pipedInput when
// named.
inline RunResult RunConverter(const std::vector<std::string> &args, const fs::path &cwd,
                              const fs::path &pipedInput = {})
{
    Launch launch;
    launch.pipedInput = pipedInput;
    return ConverterProcess(args, cwd, launch).Wait();
}

// A MacBinary header and MacPaint header with the fields the tests set; all
// else zero.
struct Wrapper {
    Bytes name{'T', 'e', 's', 't'};
    std::string type = "PNTG";
    std::string creator = "MPNT";
    std::uint32_t dataFork = 0, resourceFork = 0, created = 0, modified = 0;
    std::uint32_t version = 2;
    unsigned char patterns[kMacPatternCount][kMacPatternBytes] = {};
    int nameLengthByte = -1;   // the name's own length when -1
    int macBinary = 1;         // 2 and 3 set the version bytes and the CRC, 3 "mBIN" too
    bool damagedCrc = false;   // a CRC one off the header's

    Bytes Header() const
    {
        Bytes h(kMacHeaderBytes, 0);
        h[1] = static_cast<unsigned char>(nameLengthByte < 0 ? name.size() : nameLengthByte);
        std::copy(name.begin(), name.begin() + std::min<std::size_t>(name.size(), 63), h.begin() + 2);
        std::copy(type.begin(), type.end(), h.begin() + 65);
        std::copy(creator.begin(), creator.end(), h.begin() + 69);
        auto put = [&](int offset, std::uint32_t value) {
            for (int k = 0; k < 4; ++k)
                h[offset + k] = static_cast<unsigned char>(value >> (24 - 8 * k));
        };
        put(83, dataFork);
        put(87, resourceFork);
        put(91, created);
        put(95, modified);
        put(128, version);
        for (int i = 0; i < kMacPatternCount; ++i)
            for (int j = 0; j < kMacPatternBytes; ++j)
                h[kMacPatternsOffset + 8 * i + j] = patterns[i][j];
        if (macBinary >= 2) {
            if (macBinary == 3)
                std::copy_n("mBIN", 4, h.begin() + 102);
            h[122] = macBinary == 3 ? 130 : 129;
            h[123] = 129;
            const std::uint16_t crc = Crc16(h.data(), 124) ^ (damagedCrc ? 1 : 0);
            h[124] = static_cast<unsigned char>(crc >> 8);
            h[125] = static_cast<unsigned char>(crc);
        }
        return h;
    }

    // CRC-16/XMODEM, the MacBinary II header CRC; table-driven here, unlike
    // the converter's bitwise form.
    static std::uint16_t Crc16(const unsigned char *data, std::size_t size)
    {
        std::uint16_t table[256];
        for (int n = 0; n < 256; ++n) {
            auto value = static_cast<std::uint16_t>(n << 8);
            for (int bit = 0; bit < 8; ++bit)
                value = static_cast<std::uint16_t>(value & 0x8000 ? (value << 1) ^ 0x1021 : value << 1);
            table[n] = value;
        }
        std::uint16_t crc = 0;
        for (std::size_t k = 0; k < size; ++k)
            crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[k]) & 0xFF]);
        return crc;
    }
};

// One scan line, packed as a literal of 72 bytes.
inline Bytes LiteralLine(const unsigned char *row)
{
    Bytes line{71};
    line.insert(line.end(), row, row + kMacLineBytes);
    return line;
}

// The packed form of a picture given top row first, 72 bytes a row.
inline Bytes PackPicture(const Bytes &topDownRows)
{
    Bytes packed;
    for (int y = 0; y < kMacPictureHeight; ++y) {
        Bytes line = LiteralLine(&topDownRows[static_cast<std::size_t>(y) * kMacLineBytes]);
        packed.insert(packed.end(), line.begin(), line.end());
    }
    return packed;
}

inline Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The picture as the library decodes it, turned top row first: what every
// output of the converter has to show.  Empty when the library refuses it.
inline Bytes DecodeWithLibrary(const fs::path &path)
{
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return {};
    Bytes bottomUp(kMacPictureBytes);
    bool ok = ValidateMacFile(fp) == 1 && UnpackMacFile(bottomUp.data(), fp) == kMacLineBytes;
    std::fclose(fp);
    if (!ok)
        return {};
    Bytes topDown(kMacPictureBytes);
    for (int y = 0; y < kMacPictureHeight; ++y)
        std::copy_n(&bottomUp[static_cast<std::size_t>(kMacPictureHeight - 1 - y) * kMacLineBytes], kMacLineBytes,
                    &topDown[static_cast<std::size_t>(y) * kMacLineBytes]);
    return topDown;
}

// A PNG read back with libpng, expanded to 8-bit grey, one byte a pel.
struct GreyPicture {
    int width = 0, height = 0, bitDepth = 0, colourType = -1;
    Bytes pels;
    int At(int x, int y) const { return pels[static_cast<std::size_t>(y) * width + x]; }
};

inline GreyPicture ReadPng(const fs::path &path)
{
    GreyPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    image.format = PNG_FORMAT_GRAY;
    picture.pels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pels.data(), 0, nullptr)) {
        png_image_free(&image);
        return GreyPicture{};
    }
    // The header's own description, to tell a one-bit PNG from an 8-bit one.
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    unsigned char ihdr[26] = {};
    if (fp && std::fread(ihdr, 1, sizeof ihdr, fp) == sizeof ihdr) {
        picture.bitDepth = ihdr[24];
        picture.colourType = ihdr[25];
    }
    if (fp)
        std::fclose(fp);
    return picture;
}

// Bilevel rows (1 = black, 72 bytes a row) from grey pels, 0 = black.
inline Bytes BitsFromGrey(const GreyPicture &picture)
{
    Bytes bits(static_cast<std::size_t>((picture.width + 7) / 8) * picture.height, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.At(x, y) == 0)
                bits[static_cast<std::size_t>(y) * ((picture.width + 7) / 8) + x / 8] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
    return bits;
}

}   // namespace tooltest
