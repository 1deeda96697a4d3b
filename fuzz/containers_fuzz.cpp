// Fuzz targets for the container readers, one program for each: built with
// FUZZ_MFS, FUZZ_HFS, FUZZ_DISKCOPY, FUZZ_PARTITIONMAP, FUZZ_MACBINARY,
// FUZZ_BINHEX, FUZZ_APPLESINGLE, or FUZZ_NESTED for the whole recognition
// with its layers inside layers (and the quick look at an input's start
// agreeing with it).  Besides not crashing, every piece of every
// fork must lie inside the input or inside the reading's own decoded bytes,
// never beyond them, and a fork said whole must hold exactly its size.
#include <cstdint>
#include <optional>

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

std::optional<Reading> ReadAs(Bytes input)
{
#if defined(FUZZ_MFS)
    return containers::ReadMfs(input);
#elif defined(FUZZ_HFS)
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

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Bytes input(size > 0 ? data : nullptr, size);
    if (const std::optional<Reading> reading = ReadAs(input))
        CheckReading(*reading, input);
    return 0;
}
