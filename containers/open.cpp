// Layers recognised by their content and opened one inside the other.
#include <algorithm>
#include <cstring>

#include "bytes.h"

namespace containers {
namespace {

using Kind = Layer::Kind;

// Fixed-offset signatures first (a Disk Copy header, a partition map, the
// two volumes), then the wrappers; no two of them can take the same bytes.
std::optional<Reading> Recognise(Bytes bytes)
{
    for (auto reader : {ReadDiskCopy, ReadPartitionMap, ReadHfs, ReadMfs, ReadAppleSingle, ReadMacBinary, ReadBinHex})
        if (auto reading = reader(bytes))
            return reading;
    return std::nullopt;
}

// A layer that holds one thing (a wrapper, a disk image): what is inside
// it continues the chain of layers instead of becoming an entry.
bool HoldsOneThing(const Reading &reading)
{
    const Kind kind = reading.layers.back().kind;
    return kind == Kind::MacBinary || kind == Kind::BinHex || kind == Kind::AppleSingle || kind == Kind::AppleDouble ||
           kind == Kind::DiskCopy || (kind == Kind::PartitionMap && reading.files.size() == 1);
}

bool IsWrapper(Kind kind)
{
    return kind == Kind::MacBinary || kind == Kind::BinHex || kind == Kind::AppleSingle || kind == Kind::AppleDouble;
}

template <typename T>
void Append(std::vector<T> &to, std::vector<T> &&from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Whether a file found inside is looked into for a container of its own.
// A file typed as a picture is one, whatever its bytes look like.
bool Openable(std::string_view type, std::uint64_t dataSize)
{
    return dataSize != 0 && type != "PNTG";
}

bool Openable(const MacFile &file)
{
    return file.problem.empty() && Openable(file.type, file.data.size);
}

Reading Read(Bytes bytes, int depth)
{
    std::optional<Reading> found = Recognise(bytes);
    if (!found)
        return {};
    Reading outer = std::move(*found);
    if (!outer.refusal.empty() || depth + 1 >= kMostLayers)
        return outer;
    const bool chain = HoldsOneThing(outer);
    Reading result;
    result.layers = std::move(outer.layers);
    result.warnings = std::move(outer.warnings);
    result.storage = std::move(outer.storage);
    // Which files hold a container of their own, read first: a volume of
    // plain files (the most of them) keeps its files where they are.
    struct Inner {
        std::size_t index;
        Reading reading;
        std::shared_ptr<std::vector<std::uint8_t>> joined;
    };
    std::vector<Inner> inners;
    for (std::size_t k = 0; k < outer.files.size(); ++k) {
        const MacFile &file = outer.files[k];
        if (!Openable(file))
            continue;
        std::shared_ptr<std::vector<std::uint8_t>> joined;
        Bytes inner = file.data.pieces.empty() ? Bytes{} : file.data.pieces.front();
        if (file.data.pieces.size() > 1) {
            joined = std::make_shared<std::vector<std::uint8_t>>(file.data.Read());
            inner = *joined;
        }
        Reading nested = Read(inner, depth + 1);
        if (nested.Recognised())
            inners.push_back({k, std::move(nested), std::move(joined)});
    }
    if (inners.empty()) {
        result.files = std::move(outer.files);
        return result;
    }
    result.files.reserve(outer.files.size());
    auto next = inners.begin();
    for (std::size_t k = 0; k < outer.files.size(); ++k) {
        MacFile &file = outer.files[k];
        if (next == inners.end() || next->index != k) {
            result.files.push_back(std::move(file));
            continue;
        }
        Reading nested = std::move(next->reading);
        if (next->joined)
            result.storage.push_back(std::move(next->joined));
        ++next;
        Append(result.storage, std::move(nested.storage));
        if (chain) {
            Append(result.layers, std::move(nested.layers));
            Append(result.warnings, std::move(nested.warnings));
            result.refusal = std::move(nested.refusal);
            Append(result.files, std::move(nested.files));
            continue;
        }
        // Inside a volume: the entries keep the volume's path, and a wrapped
        // file keeps the volume's name for it.
        const std::string where = SlashPath(file.path) + ": ";
        for (std::string &warning : nested.warnings)
            result.warnings.push_back(where + warning);
        if (!nested.refusal.empty()) {
            file.problem = nested.refusal;
            file.layers = std::move(nested.layers);
            result.files.push_back(std::move(file));
            continue;
        }
        const bool wrapped = IsWrapper(nested.layers.front().kind) && nested.files.size() == 1;
        for (MacFile &entry : nested.files) {
            std::vector<Layer> layers = nested.layers;
            Append(layers, std::move(entry.layers));
            entry.layers = std::move(layers);
            if (wrapped && nested.layers.size() == 1) {
                entry.path = file.path;
            } else {
                std::vector<std::string> path = file.path;
                Append(path, std::move(entry.path));
                entry.path = std::move(path);
            }
            result.files.push_back(std::move(entry));
        }
    }
    return result;
}

}   // namespace

namespace detail {

bool MayHoldContainer(std::string_view type, const Fork &data)
{
    if (!Openable(type, data.size))
        return false;
    if (data.pieces.size() > 1)
        return true;
    const Bytes bytes = data.pieces.empty() ? Bytes{} : data.pieces.front();
    return MaySign(bytes) && Recognise(bytes).has_value();
}

bool MaySign(Bytes bytes)
{
    const std::uint32_t magic = U32(bytes, 0);
    return U16(bytes, kDiskCopyPrivateOffset) == kDiskCopyPrivateValue || Holds(bytes, 0, "ER") ||
           Holds(bytes, kMdbOffset, "BD") || U16(bytes, kMdbOffset) == kMfsSignature ||
           magic == kAppleSingleMagic || magic == kAppleDoubleMagic ||
           (bytes.size() >= 128 && bytes[0] == 0) ||   // MacBinary's header
           (!bytes.empty() && std::memchr(bytes.data(), ':', bytes.size()) != nullptr);   // BinHex's start
}

bool NoOuterLayer(Bytes bytes) { return !ReadDiskCopy(bytes) && !ReadPartitionMap(bytes); }

}   // namespace detail

bool LooksLikeContainer(Bytes start)
{
    using namespace detail;
    for (int depth = 0; depth < kMostLayers; ++depth) {
        const bool diskCopy = U16(start, kDiskCopyPrivateOffset) == kDiskCopyPrivateValue && Has(start, 0, 84) && U8(start, 0) <= 63 && U8(start, 80) <= 3;
        const bool partitioned = Text(start, 0, 2) == "ER" && (Text(start, 512, 2) == "PM" || Text(start, U16(start, 2), 2) == "PM");
        const bool volume = Text(start, kMdbOffset, 2) == "BD" || U16(start, kMdbOffset) == kMfsSignature;
        const std::uint32_t magic = U32(start, 0), version = U32(start, 4);
        const bool appleSingle = (magic == kAppleSingleMagic || magic == kAppleDoubleMagic) && (version == 0x00010000 || version == 0x00020000);
        if (diskCopy || partitioned || volume || appleSingle)
            return true;
        // A MacBinary file that holds no picture: a container if its data fork begins as one.
        const std::optional<Reading> wrapped = ReadMacBinary(start);
        if (wrapped) {
            const MacFile &file = wrapped->files.front();
            if (file.type == "PNTG" || file.data.pieces.empty())
                return false;
            start = file.data.pieces.front();
            continue;
        }
        return ReadBinHex(start).has_value();
    }
    return false;
}

bool LooksLikeWrappedFile(Bytes start)
{
    return detail::U32(start, 0) == detail::kAppleSingleMagic || ReadBinHex(start).has_value();
}

std::optional<std::vector<std::uint8_t>> WrappedPicture(Bytes bytes)
{
    if (!LooksLikeWrappedFile(bytes))
        return std::nullopt;
    const Reading reading = ReadContainer(bytes);
    const bool wrappersOnly = std::all_of(reading.layers.begin(), reading.layers.end(), [](const Layer &layer) {
        return layer.kind == Kind::BinHex || layer.kind == Kind::AppleSingle || layer.kind == Kind::MacBinary;
    });
    if (!reading.Recognised() || !wrappersOnly || !reading.refusal.empty() || reading.files.size() != 1)
        return std::nullopt;
    const MacFile &file = reading.files.front();
    if (file.type != "PNTG" || !file.problem.empty() || !file.data.Whole())
        return std::nullopt;
    std::vector<std::uint8_t> wrapped = MacBinaryHeader(file);
    for (Bytes piece : file.data.pieces)
        wrapped.insert(wrapped.end(), piece.begin(), piece.end());
    return wrapped;
}

Reading ReadContainer(Bytes bytes)
{
    Reading reading = Read(bytes, 0);
    // A MacBinary file that holds no container (but perhaps another
    // MacBinary file) is a wrapped file like any other, the pictures' own
    // reading's to take.
    if (std::all_of(reading.layers.begin(), reading.layers.end(),
                    [](const Layer &layer) { return layer.kind == Kind::MacBinary; }))
        return {};
    return reading;
}

}   // namespace containers
