// What the readers share: forks, their pieces and the blocks they lie in.
#include <algorithm>
#include <array>

#include "bytes.h"

namespace containers {

// Joins the pieces in order. A fork that was cut short gives fewer bytes than its size, since only
// what the pieces hold is copied.
std::vector<std::uint8_t> Fork::Read() const
{
    std::vector<std::uint8_t> joined;
    joined.reserve(static_cast<std::size_t>(size));
    for (Bytes piece : pieces)
        joined.insert(joined.end(), piece.begin(), piece.end());
    return joined;
}

// Compares the bytes held with the size declared; ForkAt keeps the declared size when it clips a
// piece, which is what makes this false.
bool Fork::Whole() const
{
    std::uint64_t held = 0;
    for (Bytes piece : pieces)
        held += piece.size();
    return held == size;
}

// A slash inside a name becomes a colon, so that it cannot pass for a separator: "a/b" then "c"
// gives "a:b/c".
std::string SlashPath(const std::vector<std::string> &path)
{
    std::string shown;
    for (const std::string &name : path) {
        if (!shown.empty())
            shown += '/';
        for (char c : name)
            shown += c == '/' ? ':' : c;
    }
    return shown;
}

namespace detail {

Fork ForkAt(Bytes bytes, std::uint64_t offset, std::uint64_t size)
{
    Fork fork;
    fork.size = size;
    // An offset past the end must stop here, or the subtraction below would wrap.
    if (size == 0 || offset >= bytes.size())
        return fork;
    // Clipped to the bytes there are: 512 asked for at 84 in a 100-byte image gives a piece of 16,
    // with size still 512.
    fork.pieces.push_back(bytes.subspan(static_cast<std::size_t>(offset),
                                        static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - offset))));
    return fork;
}

Reading OneFileReading(Layer layer, MacFile file)
{
    Reading reading;
    reading.layers.push_back(std::move(layer));
    reading.files.push_back(std::move(file));
    return reading;
}

// Returns the problem, or an empty string when the fork is filled. On failure, pieces already
// gathered and blocks already marked stay. fileNumber must not be 0, which marks a free block.
std::string ForkFromBlocks(const Volume &volume, const std::vector<BlockRun> &runs, std::uint64_t size, Fork &fork,
                           std::vector<std::uint32_t> &owner, std::uint32_t fileNumber, std::uint32_t &overlapWith)
{
    // A fork filled again keeps its room for pieces.
    fork.pieces.clear();
    fork.size = size;
    if (size == 0)
        return {};
    std::uint64_t left = size;
    for (std::size_t k = 0; k < runs.size() && left > 0; ++k) {
        const BlockRun run = runs[k];
        if (run.first >= volume.blockCount || run.count > volume.blockCount - run.first)
            return "its blocks " + std::to_string(run.first) + " to " + std::to_string(run.first + run.count - 1) +
                   " lie outside the volume's " + std::to_string(volume.blockCount);
        // The last run may hold more than is left: 700 bytes in three 512-byte blocks takes 700
        // and marks two blocks.
        const std::uint64_t bytes = std::min(left, run.count * volume.blockSize);
        const auto piece = Slice(volume.image, volume.firstBlockOffset + run.first * volume.blockSize, bytes);
        if (!piece)
            return "its blocks lie past the end of the image (cut short?)";
        // Only blocks inside the image get this far: owner need not cover more.
        const std::uint64_t blocksUsed = (bytes + volume.blockSize - 1) / volume.blockSize;
        for (std::uint64_t block = run.first; block < run.first + blocksUsed; ++block) {
            // A block already under the same number passes, so a file can be read again.
            if (owner[block] != 0 && owner[block] != fileNumber) {
                overlapWith = owner[block];
                return "its block " + std::to_string(block) + " belongs to another file too";
            }
            owner[block] = fileNumber;
        }
        // Runs that follow on from each other make one piece.
        if (!fork.pieces.empty() && fork.pieces.back().data() + fork.pieces.back().size() == piece->data())
            fork.pieces.back() = Bytes(fork.pieces.back().data(), fork.pieces.back().size() + piece->size());
        else
            fork.pieces.push_back(*piece);
        left -= bytes;
    }
    if (left > 0)
        return "its blocks hold " + std::to_string(size - left) + " of its " + std::to_string(size) + " bytes";
    return {};
}

}   // namespace detail
}   // namespace containers
