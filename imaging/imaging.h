// Pictures of other formats made into MacPaint pages: decoding (PNG, the
// netpbm formats, JPEG), placing on the 576 x 720 page, and dithering to one
// bit.  A decoder hands its rows, top first, to a RowSink as it decodes them,
// so that no format needs its whole picture in memory (but interlaced PNG and
// progressive JPEG, whose last rows come last).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imaging {

// Where a decoder's bytes come from: a file, a pipe or memory.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    // Up to count bytes into buffer; 0 only at the end of the data.  A read
    // error is an end too, and Failed() then says so.
    virtual std::size_t Read(unsigned char *buffer, std::size_t count) = 0;
    virtual bool Failed() const { return false; }
};

// Bytes held in memory by the caller.
class MemoryInput final : public ByteInput {
public:
    MemoryInput(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Read(unsigned char *buffer, std::size_t count) override;

private:
    const unsigned char *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// An open descriptor, read from where it stands; not closed.
class DescriptorInput final : public ByteInput {
public:
    explicit DescriptorInput(int fd) : fd_(fd) {}
    std::size_t Read(unsigned char *buffer, std::size_t count) override;
    bool Failed() const override { return error_ != 0; }
    int Error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// Bytes already taken from an input (held by the caller), then the rest of it.
class PrefixedInput final : public ByteInput {
public:
    PrefixedInput(const unsigned char *first, std::size_t count, ByteInput &rest)
        : first_(first), count_(count), rest_(rest) {}
    std::size_t Read(unsigned char *buffer, std::size_t count) override;
    bool Failed() const override { return rest_.Failed(); }

private:
    const unsigned char *first_;
    std::size_t count_, position_ = 0;
    ByteInput &rest_;
};

enum class ImageFormat { Png, Pnm, Jpeg, Unknown };

// The format the first bytes show (at least 8 are needed); never the name.
inline ImageFormat SniffImageFormat(const unsigned char *data, std::size_t size)
{
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0)
        return ImageFormat::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageFormat::Jpeg;
    // "P1" to "P7" and the white space (or comment) that must follow.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
        (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '#'))
        return ImageFormat::Pnm;
    return ImageFormat::Unknown;
}

// Eight bits a sample, gamma-encoded as sRGB is (a decoder converts the
// file's own gamma), alpha not premultiplied.
enum class PixelLayout { Grey, GreyAlpha, Rgb, Rgba };
int SamplesPerPel(PixelLayout layout);

// The largest picture taken: its rows are read one at a time, but a larger
// one would take minutes to read, or is a header that lies.
constexpr std::int64_t kMostImageSide = 65535;
constexpr std::int64_t kMostImagePels = std::int64_t{1} << 28;

// Empty when width x height can be read, else why not ("image too large: ...").
std::string CheckImageSize(std::int64_t width, std::int64_t height);

// Receives a decoded picture row by row, top first.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Before the first row.  orientation is EXIF's (1 to 8; 1 as stored).
    // A non-empty result refuses the picture and the decoder stops.
    virtual std::string Begin(int width, int height, PixelLayout layout, int orientation) = 0;
    // One row of width pels.
    virtual void Row(const unsigned char *samples) = 0;
};

// Each decoder reads one picture from input into sink; empty on success,
// else a message for the user ("PNG: ...").  A refusal of Begin's is passed on.
std::string DecodePng(ByteInput &input, RowSink &sink);
// The same by libpng alone, which DecodePng leaves the rarer kinds to.
std::string DecodePngByLibpng(ByteInput &input, RowSink &sink);
std::string DecodePnm(ByteInput &input, RowSink &sink);
std::string DecodeJpeg(ByteInput &input, RowSink &sink);

// The page and how a picture goes onto it.
constexpr int kPageWidth = 576;
constexpr int kPageHeight = 720;
constexpr int kPageLineBytes = kPageWidth / 8;

enum class Placement {
    Fit,       // the whole picture, as large as fits, never enlarged; centred on white
    Fill,      // the page covered, enlarged if need be, the overflow cropped evenly
    NoScale,   // one pel a pixel, centred, cropped when larger
};

enum class Dither { Atkinson, FloydSteinberg, Ordered, Threshold };

// The page in grey: 576 x 720, rows top first, 0 black and 255 white,
// gamma-encoded.
using GreyPage = std::vector<unsigned char>;
// The page in one bit a pel: 720 rows of 72 bytes, top first, the most
// significant bit the leftmost pel, 1 black (as MacPaint stores it).
using BitPage = std::vector<unsigned char>;

// A RowSink that places the picture on the page as it comes: grey by Rec. 601
// luma of the encoded values, alpha composited onto white in linear light,
// scaled by averaging areas in linear light (one pel a pixel is copied as it
// is), turned upright by its orientation.
class PageBuilder final : public RowSink {
public:
    explicit PageBuilder(Placement placement) : placement_(placement) {}
    std::string Begin(int width, int height, PixelLayout layout, int orientation) override;
    void Row(const unsigned char *samples) override;
    // The page, once every row has come (rows that did not come stay white).
    GreyPage Page() const;

private:
    void GreyRow(const unsigned char *samples);
    unsigned char GreyOfRgba(const unsigned char *pel);
    // Encoded values laid onto white in linear light at the given alpha.
    const unsigned char *OntoWhiteRow(unsigned alpha);
    template <int kTaps> void SumColumns();   // kTaps 0: columnTaps_
    void StoredFromOriented(int X, int Y, int &x, int &y) const;

    Placement placement_;
    PixelLayout layout_ = PixelLayout::Grey;
    int width_ = 0, height_ = 0, orientation_ = 1;
    // The whole picture as scaled and turned upright, and where its top left
    // corner lies on the page (negative when cropped).
    int destWidth_ = 0, destHeight_ = 0, destX_ = 0, destY_ = 0;
    // The same before it is turned: what the rows are scaled to, and the
    // part of it that lands on the page.
    int scaledWidth_ = 0, scaledHeight_ = 0;
    int windowX_ = 0, windowY_ = 0, windowWidth_ = 0, windowHeight_ = 0;
    bool copy_ = false;   // one pel a pixel: encoded values copied, never converted
    std::vector<unsigned char> window_;   // encoded grey, windowWidth_ x windowHeight_
    std::vector<unsigned char> grey_;     // the current row in encoded grey
    // Area averaging, in units of 1 / scaled size of a source pel, so that
    // every overlap is a whole number: column k of the window takes
    // columnTaps_ source pels from columnFirst_[k] with their weights.
    std::vector<int> columnFirst_;
    int columnTaps_ = 0;
    std::vector<float> columnWeights_;
    std::vector<float> linear_, horizontal_, sum_;
    // OntoWhiteRow's answers, 256 a row, each row made when its alpha first
    // comes: a photograph fading out at its edges asks the same few often.
    std::vector<unsigned char> ontoWhite_;
    std::array<bool, 256> ontoWhiteMade_{};
    int inputRow_ = 0;    // rows received
    int outputRow_ = 0;   // the scaled row being summed
};

// The page to one bit.  A page of only black and white pels comes out the
// same under every method.
BitPage DitherPage(const GreyPage &page, Dither method);

// Gamma-encoded value (0 to 255) to linear light (0 to 1) and back, as sRGB
// defines them; the way back rounds to the nearest encoded value.
struct GammaTables {
    static constexpr int kCoarseSteps = 4096;   // of linear light, for the way back's first guess
    float toLinear[256];
    // Linear light half way between encoded k and k + 1, for k = 0 to 254,
    // and a value above every linear one at 255.
    float above[256];
    // The encoded value of the least linear light in each coarse step: the
    // answer, or a few values short of it.
    unsigned char guess[kCoarseSteps + 1];
    GammaTables();
};
// Made when first needed: a run that reads only MacPaint files pays nothing.
const GammaTables &Gamma();

// The same with the tables at hand, for loops over a row.
inline unsigned char EncodedFromLinear(const GammaTables &gamma, float linear)
{
    const float clamped = linear < 0 ? 0 : linear > 1 ? 1 : linear;
    unsigned code = gamma.guess[static_cast<int>(clamped * GammaTables::kCoarseSteps)];
    while (clamped >= gamma.above[code])
        ++code;
    return static_cast<unsigned char>(code);
}
inline float LinearFromEncoded(unsigned char encoded) { return Gamma().toLinear[encoded]; }
inline unsigned char EncodedFromLinear(float linear) { return EncodedFromLinear(Gamma(), linear); }

// Rec. 601 luma of gamma-encoded red, green and blue, as ppmtopgm takes it.
inline unsigned char Luma(unsigned r, unsigned g, unsigned b)
{
    return static_cast<unsigned char>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
}

}   // namespace imaging

namespace imaging {

// Reads the picture input holds, whichever of the formats it is, into sink.
// Empty on success, else a message for the user.
std::string DecodeImage(ByteInput &input, RowSink &sink);

struct PageResult {
    std::string error;   // empty on success
    BitPage bits;        // on success
};

// The picture as a MacPaint page: decoded, placed and dithered.
PageResult ImageToPage(ByteInput &input, Placement placement, Dither method);

}   // namespace imaging
