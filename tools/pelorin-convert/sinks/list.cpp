// --list: one line for each file of a disk image or archive.
#include <cstdio>

#include "containers.h"
#include "escape.h"
#include "info.h"
#include "macroman.h"
#include "sink.h"

namespace {

// What a plain input is, as a listing line needs it: a MacBinary file's
// header fields, or nothing but its size.
Entry::MacFields PlainFields(const Entry &entry)
{
    Entry::MacFields fields;
    fields.path = Printable(entry.path);
    fields.dataFork = entry.size.value_or(entry.bytes.size());
    const auto wrapped = containers::ReadMacBinary(containers::Bytes(entry.bytes.data(), entry.bytes.size()));
    if (!wrapped || wrapped->files.empty())
        return fields;
    const containers::MacFile &file = wrapped->files.front();
    for (std::size_t k = 0; k < 4 && k < file.type.size(); ++k) {
        fields.type[k] = static_cast<unsigned char>(file.type[k]);
        fields.creator[k] = static_cast<unsigned char>(file.creator[k]);
    }
    fields.dataFork = file.data.size;
    fields.resourceFork = file.resource.size;
    if (file.created)
        fields.created = file.created;
    if (file.modified)
        fields.modified = file.modified;
    fields.layers.push_back(wrapped->layers.front().format);
    fields.picture = file.type == "PNTG";
    return fields;
}

std::string Code(const std::array<unsigned char, 4> &code)
{
    return MacRomanToUtf8(code.data(), code.size());
}

std::string Date(const std::optional<std::uint32_t> &when)
{
    return when ? MacDateToIso8601(*when) : "-";
}

}   // namespace

void ListSink::Write(const Entry &entry, Picture &, Delivery &delivery) const
{
    const Entry::MacFields fields = entry.container ? *entry.container : PlainFields(entry);
    const bool untyped = fields.type == std::array<unsigned char, 4>{};
    if (!fields.problem.empty())
        delivery.Warn(fields.problem);
    if (json_) {
        auto date = [](const std::optional<std::uint32_t> &when) {
            return when ? JsonString(MacDateToIso8601(*when)) : std::string("null");
        };
        std::string line = "{\"image\": " + JsonString(entry.image ? entry.image->path : entry.path) +
                           ", \"path\": " + JsonString(fields.path) + ", \"type\": " +
                           (untyped ? "null" : JsonString(Code(fields.type))) + ", \"creator\": " +
                           (untyped ? "null" : JsonString(Code(fields.creator))) +
                           ", \"data_fork\": " + std::to_string(fields.dataFork) +
                           ", \"resource_fork\": " + std::to_string(fields.resourceFork) +
                           ", \"created\": " + date(fields.created) + ", \"modified\": " + date(fields.modified) +
                           ", \"picture\": " + (fields.picture ? "true" : "false") + ", \"layers\": [";
        for (std::size_t k = 0; k < fields.layers.size(); ++k)
            line += (k ? ", " : "") + JsonString(fields.layers[k]);
        line += "], \"problem\": " + (fields.problem.empty() ? std::string("null") : JsonString(fields.problem));
        delivery.Print(line + "}\n");
        return;
    }
    // Mark, type/creator, data and resource fork sizes, dates, then the
    // path, which may hold spaces, last.
    const char *mark = !fields.problem.empty() ? "damaged" : fields.picture ? "picture" : "-";
    const std::string codes = untyped ? "-" : Printable(Code(fields.type)) + "/" + Printable(Code(fields.creator));
    char line[160];
    std::snprintf(line, sizeof line, "%-7s  %-9s  %9llu  %9llu  %-19s  %-19s  ", mark, codes.c_str(),
                  static_cast<unsigned long long>(fields.dataFork),
                  static_cast<unsigned long long>(fields.resourceFork), Date(fields.created).c_str(),
                  Date(fields.modified).c_str());
    delivery.Print(line + fields.path + "\n");
}

void ListSink::Unreadable(const std::string &path, const std::string &reason, Delivery &delivery) const
{
    delivery.Refuse(reason);
    if (json_)
        delivery.Print("{\"image\": " + JsonString(path) + ", \"error\": " + JsonString(reason) + "}\n");
}
