// PNG read whole in memory, for the kinds nearly every file is: not
// interlaced, 8-bit grey, grey with alpha, RGB and RGBA, palettes and grey
// of 1 to 8 bits, with or without tRNS, in sRGB (nothing said, an sRGB
// chunk, or gAMA 1/2.2).  The file is held, its image data inflated in one
// call by libdeflate (two to three times zlib's speed, Adler-32 checked),
// every chunk's CRC checked, and the rows unfiltered one at a time into the
// sink's layout while they are still in the cache.
//
// Anything else (another kind, a chunk out of place, a CRC or checksum that
// fails, data cut short, a picture too large to hold) is left to libpng with
// the bytes held so far handed over first, so that it reads the same file and
// says what is wrong in its words: this path changes the speed, never what a
// file makes or the message it gets.
#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "pngwhole.h"

namespace imaging {

namespace {

// The inflated image data held at once; larger pictures are streamed by
// libpng, so that memory stays bounded whatever the file.
constexpr std::size_t kMostRawBytes = std::size_t{16} << 20;
// gAMA of 1/2.2, as nearly every writer stores it: what libpng takes as sRGB.
constexpr std::uint32_t kSrgbLikeGamma = 45455;

std::uint32_t Be32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

constexpr std::uint32_t ChunkName(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

bool Letters(std::uint32_t name)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned c = (name >> shift) & 0xFF;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// The file as read so far, in blocks.
class Held {
public:
    Held(ByteInput &input, HeldBytes &bytes) : input_(input), bytes_(bytes) {}
    // At least count bytes from offset held; false at the data's end or past most.
    bool Need(std::size_t offset, std::size_t count, std::size_t most)
    {
        if (count > most || offset > most - count)
            return false;
        const std::size_t want = offset + count;
        while (bytes_.size() < want) {
            if (!bytes_.Reserve(std::min(most, std::max(want + (std::size_t{64} << 10), bytes_.size() * 2))) ||
                bytes_.ReadMore(input_) == 0)
                return false;
        }
        return true;
    }
    const unsigned char *At(std::size_t offset) const { return bytes_.data() + offset; }

private:
    ByteInput &input_;
    HeldBytes &bytes_;
};

// The image data's chunks moved together in place, for one call to inflate
// them, and moved back (with the bytes between them) if libpng is to read the
// file after all: no copy of the data, and no pages of memory for one.
class JoinedData {
public:
    JoinedData(HeldBytes &bytes, std::vector<std::pair<std::size_t, std::size_t>> pieces)
        : bytes_(bytes), pieces_(std::move(pieces))
    {
        if (pieces_.empty())
            return;
        std::size_t put = pieces_.front().first + pieces_.front().second;
        for (std::size_t k = 1; k < pieces_.size(); ++k) {
            const auto [offset, count] = pieces_[k];
            const std::size_t gapStart = pieces_[k - 1].first + pieces_[k - 1].second;
            between_.insert(between_.end(), bytes_.data() + gapStart, bytes_.data() + offset);
            std::memmove(bytes_.data() + put, bytes_.data() + offset, count);
            put += count;
        }
        size_ = put - pieces_.front().first;
    }
    const unsigned char *data() const { return bytes_.data() + (pieces_.empty() ? 0 : pieces_.front().first); }
    std::size_t size() const { return size_; }
    void Undo()
    {
        if (pieces_.empty())
            return;
        std::size_t joinedEnd = pieces_.front().first + size_;
        for (std::size_t k = pieces_.size() - 1; k >= 1; --k) {
            const auto [offset, count] = pieces_[k];
            joinedEnd -= count;
            std::memmove(bytes_.data() + offset, bytes_.data() + joinedEnd, count);
        }
        const unsigned char *gap = between_.data();
        for (std::size_t k = 1; k < pieces_.size(); ++k) {
            const std::size_t gapStart = pieces_[k - 1].first + pieces_[k - 1].second;
            const std::size_t gapSize = pieces_[k].first - gapStart;
            std::memcpy(bytes_.data() + gapStart, gap, gapSize);
            gap += gapSize;
        }
        pieces_.clear();
    }

private:
    HeldBytes &bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> pieces_;   // offset and size of each, as in the file
    std::vector<unsigned char> between_;
    std::size_t size_ = 0;
};

struct Header {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    int channels = 0;          // samples a pel as stored
    std::size_t rowBytes = 0;  // without the filter byte
    int filterStep = 0;        // bytes a pel, at least 1, for the filters
};

// A kind this path reads, and its sizes; false for libpng's kinds.
bool ReadHeader(const unsigned char *data, Header &header)
{
    header.width = Be32(data);
    header.height = Be32(data + 4);
    header.bitDepth = data[8];
    header.colourType = data[9];
    if (data[10] != 0 || data[11] != 0 || data[12] != 0)   // compression, filtering, interlacing
        return false;
    if (!CheckImageSize(header.width, header.height).empty())
        return false;
    switch (header.colourType) {
    case 0: header.channels = 1; break;
    case 3: header.channels = 1; break;
    case 2: header.channels = 3; break;
    case 4: header.channels = 2; break;
    case 6: header.channels = 4; break;
    default: return false;
    }
    const int depth = header.bitDepth;
    if (header.colourType == 0 || header.colourType == 3) {
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
            return false;
    } else if (depth != 8) {
        return false;
    }
    header.rowBytes = (std::size_t(header.width) * header.channels * depth + 7) / 8;
    header.filterStep = std::max(1, header.channels * depth / 8);
    return (header.rowBytes + 1) * header.height <= kMostRawBytes;
}

// ------------------------------------------------------------ unfiltering

unsigned char PaethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if defined(__SSE2__)
// Pels of 3 or 4 bytes, a pel at a time in 16-bit lanes: the filters that
// depend on the pel to the left can go no wider, but all of its bytes at once.
__m128i LoadPel(const unsigned char *p, int step)
{
    std::uint32_t word = 0;
    std::memcpy(&word, p, static_cast<std::size_t>(step));
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_setzero_si128());
}

void StorePel(unsigned char *p, __m128i pel, int step)
{
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(pel, pel)));
    std::memcpy(p, &word, static_cast<std::size_t>(step));
}

__m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

__m128i LoadBytes(const unsigned char *p, int step)
{
    std::uint32_t word = 0;
    std::memcpy(&word, p, static_cast<std::size_t>(step));
    return _mm_cvtsi32_si128(static_cast<int>(word));
}

void StoreBytes(unsigned char *p, __m128i bytes, int step)
{
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(p, &word, static_cast<std::size_t>(step));
}

template <int kStep>
void UnfilterPels(int filter, unsigned char *row, const unsigned char *prior, std::size_t count)
{
    if (filter == 4) {
        // Paeth's distances need 16 bits.
        const __m128i low = _mm_set1_epi16(0xFF);
        __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
        for (std::size_t i = 0; i < count; i += kStep) {
            const __m128i x = LoadPel(row + i, kStep), b = LoadPel(prior + i, kStep);
            const __m128i pa = Abs16(_mm_sub_epi16(b, c)), pb = Abs16(_mm_sub_epi16(a, c));
            const __m128i pc = Abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
            const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i useC = _mm_cmpgt_epi16(pb, pc);
            const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, b));
            const __m128i predicted = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
            a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
            c = b;
            StorePel(row + i, a, kStep);
        }
        return;
    }
    // Sub and Average in bytes, wrapping as the filters do; the average
    // rounded down: the rounded-up one less the odd bit.
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < count; i += kStep) {
        const __m128i x = LoadBytes(row + i, kStep);
        if (filter == 1) {
            a = _mm_add_epi8(x, a);
        } else {
            const __m128i b = LoadBytes(prior + i, kStep);
            a = _mm_add_epi8(x, _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one)));
        }
        StoreBytes(row + i, a, kStep);
    }
}
#endif

// Undoes the row's filter; prior is the row above, unfiltered (zeros above
// the first).
void Unfilter(int filter, unsigned char *row, const unsigned char *prior, std::size_t count, int step)
{
    switch (filter) {
    case 0:
        return;
    case 2:
        for (std::size_t i = 0; i < count; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prior[i]);
        return;
    default:
        break;
    }
#if defined(__SSE2__)
    if (step == 4)
        return UnfilterPels<4>(filter, row, prior, count);
    if (step == 3)
        return UnfilterPels<3>(filter, row, prior, count);
#endif
    const auto s = static_cast<std::size_t>(step);
    // The first pel has nothing to its left.
    for (std::size_t i = 0; i < std::min(s, count); ++i) {
        if (filter == 3)
            row[i] = static_cast<unsigned char>(row[i] + (prior[i] >> 1));
        else if (filter == 4)
            row[i] = static_cast<unsigned char>(row[i] + prior[i]);
    }
    for (std::size_t i = s; i < count; ++i) {
        if (filter == 1)
            row[i] = static_cast<unsigned char>(row[i] + row[i - s]);
        else if (filter == 3)
            row[i] = static_cast<unsigned char>(row[i] + ((row[i - s] + prior[i]) >> 1));
        else
            row[i] = static_cast<unsigned char>(row[i] + PaethPredictor(row[i - s], prior[i], prior[i - s]));
    }
}

// ------------------------------------------------------------ the sink's layout

struct Expansion {
    PixelLayout layout = PixelLayout::Grey;
    std::array<std::array<unsigned char, 4>, 256> palette{};   // RGBA; entries past PLTE black and opaque
    bool transparentKey = false;
    std::uint16_t key[3] = {};   // tRNS of grey or RGB, as stored
};

// Sub-byte samples, most significant first, as 8-bit values.
template <int kDepth>
void Unpack(const unsigned char *packed, std::uint32_t width, unsigned char *out, bool scale)
{
    constexpr int kPerByte = 8 / kDepth;
    constexpr unsigned kMask = (1u << kDepth) - 1;
    constexpr unsigned kScale = 255 / kMask;
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - kDepth * (x % kPerByte + 1);
        const unsigned v = (packed[x / kPerByte] >> shift) & kMask;
        out[x] = static_cast<unsigned char>(scale ? v * kScale : v);
    }
}

void UnpackAny(int depth, const unsigned char *packed, std::uint32_t width, unsigned char *out, bool scale)
{
    switch (depth) {
    case 1: return Unpack<1>(packed, width, out, scale);
    case 2: return Unpack<2>(packed, width, out, scale);
    case 4: return Unpack<4>(packed, width, out, scale);
    default: std::memcpy(out, packed, width); return;
    }
}

// One unfiltered row as the sink takes it; out has room for width RGBA pels.
// Returns what to hand on (row itself where nothing changes).
const unsigned char *Expand(const Header &header, const Expansion &expansion, const unsigned char *row,
                            unsigned char *out, unsigned char *scratch)
{
    const std::uint32_t width = header.width;
    switch (header.colourType) {
    case 3: {
        UnpackAny(header.bitDepth, row, width, scratch, false);
        const bool alpha = expansion.layout == PixelLayout::Rgba;
        unsigned char *o = out;
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto &entry = expansion.palette[scratch[x]];
            *o++ = entry[0];
            *o++ = entry[1];
            *o++ = entry[2];
            if (alpha)
                *o++ = entry[3];
        }
        return out;
    }
    case 0: {
        const unsigned char *grey = row;
        if (header.bitDepth != 8) {
            UnpackAny(header.bitDepth, row, width, scratch, true);
            grey = scratch;
        }
        if (!expansion.transparentKey)
            return grey;
        // The key compared as stored: scaling sub-byte values keeps them apart.
        const unsigned key = expansion.key[0] * (255 / ((1u << header.bitDepth) - 1));
        for (std::uint32_t x = 0; x < width; ++x) {
            out[2 * x] = grey[x];
            out[2 * x + 1] = grey[x] == key ? 0 : 255;
        }
        return out;
    }
    case 2:
        if (!expansion.transparentKey)
            return row;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char *p = row + 3 * x;
            std::memcpy(out + 4 * x, p, 3);
            out[4 * x + 3] = p[0] == expansion.key[0] && p[1] == expansion.key[1] && p[2] == expansion.key[2] ? 0 : 255;
        }
        return out;
    default:
        return row;   // grey with alpha, RGBA: as stored
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

}   // namespace

bool HeldBytes::Reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return true;
    auto *grown = static_cast<unsigned char *>(std::realloc(data_.get(), capacity));
    if (!grown)
        return false;
    (void)data_.release();
    data_.reset(grown);
    capacity_ = capacity;
    return true;
}

std::size_t HeldBytes::ReadMore(ByteInput &input)
{
    const std::size_t got = input.Read(data_.get() + size_, capacity_ - size_);
    size_ += got;
    return got;
}

WholePngOutcome DecodePngWhole(ByteInput &input, RowSink &sink, HeldBytes &held, std::string &error)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    held.Empty(kMostKeptBytes);
    Held file(input, held);
    // Until the header says more: the signature, IHDR and a little.
    std::size_t most = std::size_t{1} << 20;
    const auto toLibpng = [] { return WholePngOutcome::LeftToLibpng; };
    if (!file.Need(0, 8 + 8 + 13 + 4, most) || std::memcmp(file.At(0), kSignature, 8) != 0)
        return toLibpng();

    Header header;
    Expansion expansion;
    int paletteEntries = 0;
    bool sawPalette = false, sawTransparency = false, inData = false, afterData = false;
    std::vector<std::pair<std::size_t, std::size_t>> data;   // where each IDAT's bytes are
    std::size_t at = 8;
    for (bool first = true;; first = false) {
        if (!file.Need(at, 8, most))
            return toLibpng();
        const std::uint32_t length = Be32(file.At(at)), name = Be32(file.At(at + 4));
        if (length > 0x7FFFFFFF || !Letters(name) || (first != (name == ChunkName("IHDR"))) ||
            !file.Need(at, std::size_t{12} + length, most))
            return toLibpng();
        const unsigned char *body = file.At(at + 8);
        if (libdeflate_crc32(0, file.At(at + 4), std::size_t{4} + length) != Be32(body + length))
            return toLibpng();
        if (inData && name != ChunkName("IDAT")) {
            inData = false;
            afterData = true;
        }
        const bool critical = !(name & 0x20000000);
        if (name == ChunkName("IHDR")) {
            if (!first || length != 13 || !ReadHeader(body, header))
                return toLibpng();
            // The file may be a little larger than its inflated rows (stored
            // blocks), and carry other chunks.
            const std::size_t raw = (header.rowBytes + 1) * header.height;
            most = raw + raw / 64 + (std::size_t{1} << 20);
        } else if (name == ChunkName("PLTE")) {
            if (header.colourType != 3 || sawPalette || inData || afterData || length % 3 != 0 || length == 0 ||
                length / 3 > (1u << header.bitDepth))
                return toLibpng();
            sawPalette = true;
            paletteEntries = static_cast<int>(length / 3);
            for (int k = 0; k < 256; ++k)
                expansion.palette[k] = k < paletteEntries ? std::array<unsigned char, 4>{body[3 * k], body[3 * k + 1], body[3 * k + 2], 255}
                                                          : std::array<unsigned char, 4>{0, 0, 0, 255};
        } else if (name == ChunkName("tRNS")) {
            if (sawTransparency || inData || afterData)
                return toLibpng();
            sawTransparency = true;
            const unsigned mostSample = (1u << header.bitDepth) - 1;
            if (header.colourType == 3) {
                if (!sawPalette || length == 0 || length > std::uint32_t(paletteEntries))
                    return toLibpng();
                for (std::uint32_t k = 0; k < length; ++k)
                    expansion.palette[k][3] = body[k];
            } else if (header.colourType == 0 && length == 2) {
                expansion.key[0] = static_cast<std::uint16_t>(body[0] << 8 | body[1]);
                if (expansion.key[0] > mostSample)
                    return toLibpng();
            } else if (header.colourType == 2 && length == 6) {
                for (int k = 0; k < 3; ++k) {
                    expansion.key[k] = static_cast<std::uint16_t>(body[2 * k] << 8 | body[2 * k + 1]);
                    if (expansion.key[k] > mostSample)
                        return toLibpng();
                }
            } else {
                return toLibpng();
            }
            expansion.transparentKey = header.colourType != 3;
        } else if (name == ChunkName("gAMA")) {
            // Any other gamma is converted, which libpng does.
            if (length != 4 || Be32(body) != kSrgbLikeGamma)
                return toLibpng();
        } else if (name == ChunkName("IDAT")) {
            if (afterData || (header.colourType == 3 && !sawPalette))
                return toLibpng();
            inData = true;
            if (length > 0)
                data.emplace_back(at + 8, length);
                    } else if (name == ChunkName("IEND")) {
            if (length != 0 || !afterData)
                return toLibpng();
            break;
        } else if (critical) {
            return toLibpng();
        }
        // Other ancillary chunks (sRGB, iCCP, text, ...) change nothing read here.
        at += std::size_t{12} + length;
    }
    // zlib keeps to the window its header declares, and libpng lets it;
    // libdeflate takes any distance.  They agree when the window is 32 KiB,
    // or holds the whole picture (as libpng declares it for small ones).
    const std::size_t stride = header.rowBytes + 1;
    const unsigned window = data.empty() ? 8 : held.data()[data.front().first] >> 4;
    if (window > 7 || (window < 7 && (std::size_t{256} << window) < stride * header.height))
        return toLibpng();
    // The image data in one piece, and room for it inflated.
    JoinedData compressed(held, std::move(data));
    thread_local HeldBytes rawBlock;
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
    rawBlock.Empty(kMostKeptBytes);
    unsigned char *raw = rawBlock.Reserve(stride * header.height) ? rawBlock.data() : nullptr;
    // Bytes after the zlib stream's end are let be, as libpng lets them.
    std::size_t used = 0;
    bool good = raw && inflater &&
                libdeflate_zlib_decompress_ex(inflater.get(), compressed.data(), compressed.size(), raw,
                                              stride * header.height, &used, nullptr) == LIBDEFLATE_SUCCESS;
    for (std::uint32_t y = 0; good && y < header.height; ++y)
        good = raw[y * stride] <= 4;
    if (!good) {
        rawBlock.Empty(kMostKeptBytes);
        compressed.Undo();
        return WholePngOutcome::LeftToLibpng;
    }
    if (header.colourType == 3)
        expansion.layout = sawTransparency ? PixelLayout::Rgba : PixelLayout::Rgb;
    else if (header.colourType == 0)
        expansion.layout = expansion.transparentKey ? PixelLayout::GreyAlpha : PixelLayout::Grey;
    else if (header.colourType == 2)
        expansion.layout = expansion.transparentKey ? PixelLayout::Rgba : PixelLayout::Rgb;
    else
        expansion.layout = header.colourType == 4 ? PixelLayout::GreyAlpha : PixelLayout::Rgba;
    error = sink.Begin(static_cast<int>(header.width), static_cast<int>(header.height), expansion.layout, 1);
    if (!error.empty()) {
        rawBlock.Empty(kMostKeptBytes);
        return WholePngOutcome::Refused;
    }
    held.Empty(kMostKeptBytes);   // nothing more to hand on

    const std::vector<unsigned char> zeros(header.rowBytes, 0);
    std::vector<unsigned char> out(std::size_t(header.width) * 4), scratch(header.width);
    const unsigned char *prior = zeros.data();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        unsigned char *row = raw + y * stride + 1;
        Unfilter(raw[y * stride], row, prior, header.rowBytes, header.filterStep);
        sink.Row(Expand(header, expansion, row, out.data(), scratch.data()));
        prior = row;
    }
    rawBlock.Empty(kMostKeptBytes);
    return WholePngOutcome::Decoded;
}

}   // namespace imaging
