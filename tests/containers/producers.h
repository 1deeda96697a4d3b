// Running the real producers and readers of Mac volumes and wrappers
// (hfsutils, macutils, unar) from the tests, each in a scratch folder with a
// HOME of its own: hfsutils keeps its mounted volume in ~/.hcwd.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace producers {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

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

// A single-quoted shell word.
inline std::string Quote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A scratch folder that is also HOME for the commands run in it.
class Workshop {
public:
    Workshop()
    {
        std::string pattern = (fs::temp_directory_path() / "pelorin-volumes-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
    }
    ~Workshop() { fs::remove_all(dir_); }
    Workshop(const Workshop &) = delete;
    Workshop &operator=(const Workshop &) = delete;

    const fs::path &Dir() const { return dir_; }
    fs::path operator/(const std::string &name) const { return dir_ / name; }

    // Runs command in the folder; its standard output, or an exception
    // naming the command when it fails.
    std::string Run(const std::string &command) const
    {
        const std::string full = "cd " + Quote(dir_.string()) + " && export HOME=" + Quote(dir_.string()) + " && " + command +
                                 " 2>" + Quote((dir_ / ".stderr").string());
        FILE *pipe = ::popen(full.c_str(), "r");
        if (!pipe)
            throw std::runtime_error("popen");
        std::string out;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        const int status = ::pclose(pipe);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream err(dir_ / ".stderr");
            throw std::runtime_error(command + " failed: " +
                                     std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()));
        }
        return out;
    }

    // A zero-filled file of size bytes, for hformat.
    fs::path Blank(const std::string &name, std::size_t size) const
    {
        WriteBytes(dir_ / name, Bytes(size, 0));
        return dir_ / name;
    }

private:
    fs::path dir_;
};

}   // namespace producers
