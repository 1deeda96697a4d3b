// --list: one line for each file of a disk image or archive.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

#include "containers.h"
#include "escape.h"
#include "info.h"
#include "macroman.h"
#include "sink.h"

namespace {

// A listing's line, path included, for the room made for an image's lines.
constexpr std::size_t kTypicalLineBytes = 100;
// How much of a long listing's text is held before it is printed.
constexpr std::size_t kListingTextHeld = 16 << 10;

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

// The last date formatted, for the next file's: the files of a folder
// copied at once share their dates.
class DateCache {
public:
    const char *Formatted(std::uint32_t when)
    {
        if (!known_ || when != when_) {
            FormatMacDate(when, text_);
            when_ = when;
            known_ = true;
        }
        return text_;
    }

private:
    char text_[kMacDateBytes];
    std::uint32_t when_ = 0;
    bool known_ = false;
};

// The listing's columns are built by hand into one line, printed at once:
// a printf, or a string's append, for each would cost more than the rest
// of the listing.
class Line {
public:
    // text, then blanks up to width, then the two blanks between columns.
    void Column(std::string_view text, std::size_t width)
    {
        text = text.substr(0, kLongestColumn);
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
        Blanks((width > text.size() ? width - text.size() : 0) + 2);
    }
    // A number right-aligned in width, then the two blanks.
    void Number(std::uint64_t value, std::size_t width)
    {
        char digits[20];
        char *first = std::end(digits);
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        const auto count = static_cast<std::size_t>(std::end(digits) - first);
        Blanks(width > count ? width - count : 0);
        std::memcpy(at_, first, count);
        at_ += count;
        Blanks(2);
    }
    void Date(const std::optional<std::uint32_t> &when, DateCache &cache)
    {
        if (!when)
            return Column("-", kMacDateBytes);
        std::memcpy(at_, cache.Formatted(*when), kMacDateBytes);
        at_ += kMacDateBytes;
        Blanks(2);
    }
    // The last column, and the line's end: the line printed.
    void End(std::string_view last, Delivery &delivery)
    {
        if (last.size() < static_cast<std::size_t>(std::end(text_) - at_)) {
            std::memcpy(at_, last.data(), last.size());
            at_ += last.size();
            *at_++ = '\n';
            delivery.Print({text_, static_cast<std::size_t>(at_ - text_)});
            return;
        }
        delivery.Print({text_, static_cast<std::size_t>(at_ - text_)});
        delivery.Print(last);
        delivery.Print("\n");
    }

private:
    // Room for the longest columns: 7, 33 (four escaped bytes each side),
    // 20, 20, 19 and 19, with their blanks; and for most paths after them.
    static constexpr std::size_t kLongestColumn = 40;

    void Blanks(std::size_t count)
    {
        std::memset(at_, ' ', count);
        at_ += count;
    }

    char text_[512];
    char *at_ = text_;
};

// Whether both codes are printable ASCII, shown as they are.
bool PlainCodes(const Entry::MacFields &fields)
{
    bool plain = true;
    for (std::size_t k = 0; k < 4; ++k)
        plain &= fields.type[k] >= 0x20 && fields.type[k] < 0x7F && fields.creator[k] >= 0x20 && fields.creator[k] < 0x7F;
    return plain;
}

// "TYPE/CREATOR" as the user's terminal may show it: the codes' bytes are
// Mac OS Roman, printable ASCII in almost every file.
std::string Codes(const Entry::MacFields &fields)
{
    if (PlainCodes(fields)) {
        std::string codes(9, '/');
        std::memcpy(codes.data(), fields.type.data(), 4);
        std::memcpy(codes.data() + 5, fields.creator.data(), 4);
        return codes;
    }
    return Printable(Code(fields.type)) + "/" + Printable(Code(fields.creator));
}

// The line of a file whose every column fits its width, as nearly every
// file's does, printed: what Line makes of it, each column set in its place
// in a line of blanks.  False, with nothing printed, where one is wider.
bool PrintFittingLine(const char (&mark)[8], bool untyped, const Entry::MacFields &fields, DateCache &created,
                      DateCache &modified, Delivery &delivery)
{
    constexpr std::size_t kMarkWidth = 7, kCodesWidth = 9, kSizeWidth = 9, kGap = 2;
    constexpr std::size_t kCodesAt = kMarkWidth + kGap, kDataAt = kCodesAt + kCodesWidth + kGap,
                          kResourceAt = kDataAt + kSizeWidth + kGap, kCreatedAt = kResourceAt + kSizeWidth + kGap,
                          kModifiedAt = kCreatedAt + kMacDateBytes + kGap, kPathAt = kModifiedAt + kMacDateBytes + kGap;
    constexpr std::uint64_t kMostFitting = 999'999'999;
    char line[512];
    if (fields.dataFork > kMostFitting || fields.resourceFork > kMostFitting || fields.path.size() >= sizeof line - kPathAt ||
        (!untyped && !PlainCodes(fields)))
        return false;
    std::memset(line, ' ', kPathAt);
    std::memcpy(line, mark, kMarkWidth);
    if (untyped) {
        line[kCodesAt] = '-';
    } else {
        std::memcpy(line + kCodesAt, fields.type.data(), 4);
        line[kCodesAt + 4] = '/';
        std::memcpy(line + kCodesAt + 5, fields.creator.data(), 4);
    }
    for (const auto &[value, end] : {std::pair{fields.dataFork, kDataAt + kSizeWidth},
                                     std::pair{fields.resourceFork, kResourceAt + kSizeWidth}}) {
        char *at = line + end;
        std::uint64_t rest = value;
        do {
            *--at = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
    }
    for (const auto &[when, cache, at] : {std::tuple{fields.created, &created, kCreatedAt},
                                          std::tuple{fields.modified, &modified, kModifiedAt}}) {
        if (when)
            std::memcpy(line + at, cache->Formatted(*when), kMacDateBytes);
        else
            line[at] = '-';
    }
    std::memcpy(line + kPathAt, fields.path.data(), fields.path.size());
    line[kPathAt + fields.path.size()] = '\n';
    delivery.Print({line, kPathAt + fields.path.size() + 1});
    return true;
}

// One file's line, or JSON object, with a warning for a damaged one.
void WriteFile(const Entry &entry, const Entry::MacFields &fields, bool json, Delivery &delivery, DateCache &created,
               DateCache &modified)
{
    const bool untyped = fields.type == std::array<unsigned char, 4>{};
    if (!fields.problem.empty())
        delivery.Warn(fields.problem);
    if (json) {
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
    if (PrintFittingLine(!fields.problem.empty() ? "damaged" : fields.picture ? "picture" : "-      ", untyped, fields,
                         created, modified, delivery))
        return;
    Line line;
    line.Column(!fields.problem.empty() ? "damaged" : fields.picture ? "picture" : "-", 7);
    line.Column(untyped ? "-" : Codes(fields), 9);
    line.Number(fields.dataFork, 9);
    line.Number(fields.resourceFork, 9);
    line.Date(fields.created, created);
    line.Date(fields.modified, modified);
    line.End(fields.path, delivery);
}

void WriteFile(const Entry &entry, const Entry::MacFields &fields, bool json, Delivery &delivery)
{
    DateCache created, modified;
    WriteFile(entry, fields, json, delivery, created, modified);
}

}   // namespace

void ListSink::Write(const Entry &entry, Picture &, Delivery &delivery) const
{
    // The first line of an image makes room for all of them.
    if (entry.image && entry.firstOfImage)
        delivery.ExpectText(entry.image->files * kTypicalLineBytes);
    if (entry.eachFile) {
        DateCache created, modified;
        return entry.eachFile([&](const Entry::MacFields &fields) {
            WriteFile(entry, fields, json_, delivery, created, modified);
            delivery.PrintSoFar(kListingTextHeld);
        });
    }
    if (entry.container)
        return WriteFile(entry, *entry.container, json_, delivery);
    WriteFile(entry, PlainFields(entry), json_, delivery);
}

void ListSink::Unreadable(const std::string &path, const std::string &reason, Delivery &delivery) const
{
    delivery.Refuse(reason);
    if (json_)
        delivery.Print("{\"image\": " + JsonString(path) + ", \"error\": " + JsonString(reason) + "}\n");
}
