// Fuzz targets for the container readers, one program for each: built with
// FUZZ_MFS, FUZZ_HFS, FUZZ_DISKCOPY, FUZZ_PARTITIONMAP, FUZZ_MACBINARY,
// FUZZ_BINHEX, FUZZ_APPLESINGLE, or FUZZ_NESTED for the whole recognition
// with its layers inside layers (and the quick looks at an input's start
// agreeing with it).  The HFS target also lists the volume the way a
// listing of a plain volume does, where it is one, and checks that listing
// against the whole reading.  Besides not crashing, every piece of every
// fork must lie inside the input or inside the reading's own decoded bytes,
// never beyond them, and a fork said whole must hold exactly its size.
#include <cstdint>
#include <memory>
#include <optional>

#include "bytes.h"
#include "check.h"
#include "containers.h"

namespace {

using containers::Bytes;
using containers::Reading;

FUZZ_NO_COVERAGE bool Inside(Bytes piece, Bytes within)
{
    return piece.data() >= within.data() && piece.size() <= within.size() &&
           piece.data() - within.data() <= static_cast<std::ptrdiff_t>(within.size() - piece.size());
}

FUZZ_NO_COVERAGE void CheckFork(const containers::Fork &fork, Bytes input, const Reading &reading)
{
    std::uint64_t held = 0;
    for (Bytes piece : fork.pieces) {
        bool inside = Inside(piece, input);
        for (const auto &stored : reading.storage)
            inside = inside || Inside(piece, Bytes(*stored));
        FUZZ_CHECK(inside);
        held += piece.size();
    }
    FUZZ_CHECK(held <= fork.size);
    FUZZ_CHECK(fork.Whole() == (held == fork.size));
}

FUZZ_NO_COVERAGE void CheckReading(const Reading &reading, Bytes input)
{
    FUZZ_CHECK(reading.layers.size() <= static_cast<std::size_t>(containers::kMostLayers));
    if (!reading.Recognised())
        FUZZ_CHECK(reading.files.empty() && reading.refusal.empty());
    for (const containers::MacFile &file : reading.files) {
        FUZZ_CHECK(!file.path.empty());
        FUZZ_CHECK(file.type.size() == 0 || file.type.size() == 4 || file.type == "Apple_HFS");
        CheckFork(file.data, input, reading);
        CheckFork(file.resource, input, reading);
    }
}

#if defined(FUZZ_HFS)
// A volume given for a listing is plain throughout: one layer, nothing
// wrong, no file inside a file; its listing is the whole reading's files.
FUZZ_NO_COVERAGE void CheckPlainListing(Bytes input)
{
    const std::unique_ptr<containers::PlainVolume> volume = containers::PlainVolume::Open(input);
    if (!volume)
        return;
    const Reading reading = containers::ReadContainer(input);
    FUZZ_CHECK(reading.layers.size() == 1 && reading.warnings.empty() && reading.refusal.empty());
    FUZZ_CHECK(volume->FileCount() == reading.files.size());
    std::size_t k = 0, pictures = 0;
    volume->ForEachFile([&](const containers::ListedFile &listed) {
        FUZZ_CHECK(k < reading.files.size());
        const containers::MacFile &file = reading.files[k++];
        FUZZ_CHECK(file.problem.empty() && file.layers.empty());
        FUZZ_CHECK(file.path.size() == listed.folders.size() + 1 && file.path.back() == listed.name);
        for (std::size_t j = 0; j < listed.folders.size(); ++j)
            FUZZ_CHECK(file.path[j] == listed.folders[j]);
        FUZZ_CHECK(file.type == listed.type && file.creator == listed.creator);
        FUZZ_CHECK(file.created == listed.created && file.modified == listed.modified);
        FUZZ_CHECK(file.data.size == listed.dataSize && file.resource.size == listed.resourceSize);
        pictures += file.type == "PNTG";
    });
    FUZZ_CHECK(k == reading.files.size() && pictures == volume->PictureCount());
}
#endif

std::optional<Reading> ReadAsIts(Bytes input)
{
#if defined(FUZZ_MFS)
    return containers::ReadMfs(input);
#elif defined(FUZZ_HFS)
    CheckPlainListing(input);
    return containers::ReadHfs(input);
#elif defined(FUZZ_DISKCOPY)
    return containers::ReadDiskCopy(input);
#elif defined(FUZZ_PARTITIONMAP)
    return containers::ReadPartitionMap(input);
#elif defined(FUZZ_MACBINARY)
    return containers::ReadMacBinary(input);
#elif defined(FUZZ_BINHEX)
    return containers::ReadBinHex(input);
#elif defined(FUZZ_APPLESINGLE)
    if (auto sidecar = containers::ReadAppleDoubleSidecar(input))
        FUZZ_CHECK(sidecar->data.size == 0 || !sidecar->data.pieces.empty() || !sidecar->problem.empty());
    return containers::ReadAppleSingle(input);
#elif defined(FUZZ_NESTED)
    // The quick look the converter takes before reading a whole input must
    // see every container the reading recognises.
    Reading reading = containers::ReadContainer(input);
    if (reading.Recognised())
        FUZZ_CHECK(containers::LooksLikeContainer(input));
    return reading;
#else
#error "build with one of FUZZ_MFS ... FUZZ_NESTED"
#endif
}

// The look at the signatures alone (which passes over a volume's plain
// files) may never miss what a reader takes.
std::optional<Reading> ReadAs(Bytes input)
{
    std::optional<Reading> reading = ReadAsIts(input);
#if !defined(FUZZ_NESTED)
    if (reading)
        FUZZ_CHECK(containers::detail::MaySign(input));
#endif
    return reading;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Bytes input(size > 0 ? data : nullptr, size);
    if (const std::optional<Reading> reading = ReadAs(input))
        CheckReading(*reading, input);
    return 0;
}
