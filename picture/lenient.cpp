// Lenient reading of MacPaint files held in memory.
//
// Tolerance policy: the layout is taken from the file's first bytes (see
// DetectMacLayout); a file shorter than its headers, or with no packed byte
// after them, is refused.  The packed data is one stream of 51,840 bytes:
// packets may cross line ends (each line entered so is counted), what they
// describe beyond the picture is dropped (and noted), and bytes after the picture are
// never read.  Data that ends early, inside a packet or between packets,
// keeps every byte it delivered and leaves the rest of the picture white.
#include "lenient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The longest packet decoded by fixed-size stores (see the decoding loop).
constexpr std::size_t kShortPacket = 16;

bool IsBareVersion(const unsigned char *version)
{
    return version[0] == 0 && version[1] == 0 && version[2] == 0 &&
           (version[3] == 0 || version[3] == 2 || version[3] == 3);
}

}   // namespace

// A raw MFS, HFS or HFS+ volume: blank boot blocks (which a bare document's
// version would be read from), then a master directory block or volume
// header at byte 1024.  No bare document has 1024 zero bytes and then one.
bool IsVolume(const unsigned char *data, std::size_t size)
{
    constexpr std::size_t kVolumeHeaderOffset = 1024;
    if (size < kVolumeHeaderOffset + 2)
        return false;
    const unsigned char *signature = data + kVolumeHeaderOffset;
    const bool known = std::memcmp(signature, "BD", 2) == 0 || std::memcmp(signature, "H+", 2) == 0 ||
                       std::memcmp(signature, "HX", 2) == 0 || (signature[0] == 0xD2 && signature[1] == 0xD7);
    return known && std::all_of(data, signature, [](unsigned char byte) { return byte == 0; });
}

MacLayout DetectMacLayout(const unsigned char *data, std::size_t size)
{
    if (size >= kMacFileTypeOffset + kMacFileTypeBytes &&
        std::memcmp(data + kMacFileTypeOffset, kMacPictureType, kMacFileTypeBytes) == 0)
        return MacLayout::Wrapped;
    if (size >= kMacVersionBytes && IsBareVersion(data) && !IsVolume(data, size))
        return MacLayout::Bare;
    return MacLayout::Unknown;
}

LenientReading ReadMacPictureLenient(const unsigned char *data, std::size_t size,
                                     unsigned char *fileHeader, unsigned char *rows)
{
    LenientReading reading;
    std::memset(fileHeader, 0, kMacHeaderBytes);

    reading.layout = DetectMacLayout(data, size);
    if (reading.layout == MacLayout::Unknown || size <= kMacHeaderBytes)
        std::memset(rows, 0, kMacPictureBytes);   // white, as nothing (or little) will be decoded
    if (reading.layout == MacLayout::Unknown) {
        // An empty file may come as a null pointer, which memcpy must not see.
        if (size > 0)
            std::memcpy(fileHeader, data, std::min<std::size_t>(size, kMacHeaderBytes));
        reading.bytesUsed = std::min<std::size_t>(size, kMacHeaderBytes);
        return reading;
    }

    // A bare document's header goes where a wrapped file's would be, so that
    // every offset of macpaint.h holds for both.
    const std::size_t skip = reading.layout == MacLayout::Wrapped ? 0 : kMacBinaryHeaderBytes;
    const std::size_t headerBytes = kMacHeaderBytes - skip;
    std::memcpy(fileHeader + skip, data, std::min(size, headerBytes));
    if (size < headerBytes) {
        reading.tooShort = true;
        reading.bytesUsed = size;
        return reading;
    }
    if (size == headerBytes) {
        reading.noData = true;
        reading.bytesUsed = size;
        return reading;
    }

    const unsigned char *in = data + headerBytes;
    const unsigned char *const end = data + size;
    std::size_t produced = 0;
    while (produced < kMacPictureBytes && in < end) {
        const unsigned count = *in++;
        const std::size_t start = produced;
        const bool run = count & 0x80;
        const std::size_t described = run ? 257 - count : count + 1;
        if (described <= kShortPacket && kMacPictureBytes - produced >= kShortPacket &&
            static_cast<std::size_t>(end - in) >= kShortPacket) {
            // Most packets are short, and whole where the picture and the
            // file have kShortPacket bytes to spare: the run's byte repeated
            // or the literal's bytes chosen without a branch, and stored in
            // one go instead of a call.  What lands past the packet is
            // written over by the packets after it, or made white at the end.
            std::uint64_t first, second;
            std::memcpy(&first, in, sizeof first);
            std::memcpy(&second, in + sizeof first, sizeof second);
            const std::uint64_t repeated = *in * 0x0101010101010101u;
            const std::uint64_t fromRun = run ? ~std::uint64_t{0} : 0;
            first = (repeated & fromRun) | (first & ~fromRun);
            second = (repeated & fromRun) | (second & ~fromRun);
            std::memcpy(rows + produced, &first, sizeof first);
            std::memcpy(rows + produced + sizeof first, &second, sizeof second);
            in += run ? 1 : described;
            produced += described;
            reading.runsPastPicture = false;
            reading.linesCrossed += static_cast<int>((produced - 1) / kMacLineBytes - start / kMacLineBytes);
            continue;
        }
        std::size_t length;
        if (run) {
            // A run of 257 - count copies of the next byte; 0x80 is a run of 129.
            if (in == end)
                break;
            length = std::min<std::size_t>(257 - count, kMacPictureBytes - produced);
            reading.runsPastPicture = length < 257 - count;
            std::memset(rows + produced, *in++, length);
        } else {
            // A literal of count + 1 bytes, of which only those present count.
            length = std::min<std::size_t>({count + 1u, kMacPictureBytes - produced,
                                            static_cast<std::size_t>(end - in)});
            reading.runsPastPicture = count + 1u > kMacPictureBytes - produced;
            std::memcpy(rows + produced, in, length);
            in += length;
        }
        produced += length;
        // Line ends this packet went past: each line after the first it touched.
        if (length > 0)
            reading.linesCrossed += static_cast<int>((produced - 1) / kMacLineBytes - start / kMacLineBytes);
    }
    std::memset(rows + produced, 0, kMacPictureBytes - produced);
    if (produced < kMacPictureBytes)
        reading.firstMissingLine = static_cast<int>(produced / kMacLineBytes) + 1;
    reading.bytesUsed = static_cast<std::size_t>(in - data);
    return reading;
}
