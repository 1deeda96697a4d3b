#include "folders.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

// Lookups of a folder answered by the file system before it is listed.
constexpr int kListedAfter = 8;

std::string Folded(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name;
}

struct Folder {
    int asked = 0;
    std::optional<std::unordered_set<std::string>> names;   // folded; none where it cannot be listed
    bool listed = false;
};

// The folder's names, folded; none where it cannot be read.
std::optional<std::unordered_set<std::string>> List(const std::string &folder)
{
    DIR *listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return std::nullopt;
    std::unordered_set<std::string> names;
    errno = 0;
    while (const dirent *entry = ::readdir(listing))
        names.insert(Folded(entry->d_name));
    const bool whole = errno == 0;   // a listing cut short says nothing of what is missing
    ::closedir(listing);
    if (!whole)
        return std::nullopt;
    return names;
}

}   // namespace

bool FolderMayHold(const std::string &folder, const std::string &name)
{
    static std::mutex lock;
    static std::unordered_map<std::string, Folder> folders;
    const std::lock_guard<std::mutex> held(lock);
    Folder &known = folders[folder];
    if (!known.listed && ++known.asked > kListedAfter) {
        known.names = List(folder);
        known.listed = true;
    }
    return !known.names || known.names->contains(Folded(name));
}
