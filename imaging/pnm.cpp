// The netpbm formats: PBM, PGM and PPM, raw and plain, and PAM.
//
// Tolerance policy: the first picture of the stream is read and anything after
// it is ignored; a header that breaks the format, a sample above the maxval and
// data that ends before the last row are refused.  Samples are taken as
// gamma-encoded (as netpbm takes them) and scaled from the maxval to 8 bits.
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging.h"

namespace imaging {

namespace {

// Buffers the input so that the header parsers can take single bytes and look one ahead, while raw
// rows are copied in blocks. Get, Peek and Read share one buffer and position, so pixel data is
// picked up exactly where the header parser stopped.
class Reader {
public:
    explicit Reader(ByteInput &input) : input_(input) {}
    // The next byte, or -1 at the end.
    int Get()
    {
        // The end is not remembered: with the buffer empty, each further call asks the input
        // again.
        if (position_ == filled_) {
            filled_ = input_.Read(buffer_, sizeof buffer_);
            position_ = 0;
            if (filled_ == 0)
                return -1;
        }
        return buffer_[position_++];
    }
    int Peek()
    {
        const int next = Get();
        // Stepping back cannot go below 0, since Get has just moved past a byte of this same
        // buffer, even when it refilled. At the end Get moves nothing, so nothing is undone.
        if (next >= 0)
            --position_;
        return next;
    }
    // count bytes, or false at the end first.
    bool Read(unsigned char *out, std::size_t count)
    {
        // Each turn copies what the buffer still holds, then refills it, so a row may span several
        // buffers. When the end comes first, out has already been partly written.
        while (count > 0) {
            if (position_ == filled_) {
                filled_ = input_.Read(buffer_, sizeof buffer_);
                position_ = 0;
                if (filled_ == 0)
                    return false;
            }
            const std::size_t taken = std::min(count, filled_ - position_);
            std::memcpy(out, buffer_ + position_, taken);
            position_ += taken;
            out += taken;
            count -= taken;
        }
        return true;
    }

private:
    // Held by reference, so the input must outlive the reader.
    ByteInput &input_;
    unsigned char buffer_[65536];
    // The unread bytes are those from position_ up to filled_; equal values mean that a refill is
    // due.
    std::size_t position_ = 0, filled_ = 0;
};

// Takes the -1 of Get and Peek too, which counts as no space, so loops over spaces stop at the
// end.
bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from '#' to the end of the line).
void SkipSpace(Reader &in)
{
    for (int c = in.Peek(); c >= 0; c = in.Peek()) {
        if (c == '#') {
            // The first Get returns the '#' that was only peeked at; the loop then eats the line
            // and its end.
            while (c >= 0 && c != '\n' && c != '\r')
                c = in.Get();
        } else if (IsSpace(c)) {
            in.Get();
        } else {
            return;
        }
    }
}

// A decimal number after white space, or -1; at most 10 digits (an absurd
// header is refused by its size, not by an overflow).
std::int64_t Number(Reader &in)
{
    SkipSpace(in);
    // Stays -1 when no digit follows, which tells a missing number from a 0.
    std::int64_t value = -1;
    int digits = 0;
    // Ten digits give at most 9,999,999,999, far inside 64 bits but beyond 32, so callers check
    // the range before narrowing.
    for (int c = in.Peek(); c >= '0' && c <= '9' && digits < 10; c = in.Peek(), ++digits) {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        in.Get();
    }
    bool longer = false;   // too large, whatever it says
    // The surplus digits are consumed as well, or the next call would read them as a number of its
    // own.
    for (int c = in.Peek(); c >= '0' && c <= '9'; c = in.Peek()) {
        longer = true;
        in.Get();
    }
    // 2^40 is above anything ten digits can give, so an overlong number such as 00000000001 counts
    // as huge, not as 1.
    return longer ? std::int64_t{1} << 40 : value;
}

// A width or height of -1 means not given. The maxval of 1 stands for bitmaps, whose headers have
// none, and for a PAM header without a MAXVAL line.
struct Header {
    char kind = '0';          // '1' to '7'
    std::int64_t width = -1, height = -1, maxval = 1;
    int depth = 1;
    PixelLayout layout = PixelLayout::Grey;
};

const char *KindName(char kind)
{
    switch (kind) {
    case '1': case '4': return "PBM";
    case '2': case '5': return "PGM";
    case '3': case '6': return "PPM";
    default: return "PAM";
    }
}

// A PAM header after its "P7": lines of a keyword and a value, up to ENDHDR.
std::string ReadPamHeader(Reader &in, Header &header)
{
    std::string tupleType;
    int depth = -1;
    // The bound on lines stops a header that repeats valid lines without ever reaching ENDHDR.
    for (int lines = 0; lines < 1000; ++lines) {
        SkipSpace(in);
        std::string keyword;
        // The longest keyword known here has 8 letters, so the cap of 16 only limits what a stray
        // word can store and put in the error text.
        for (int c = in.Peek(); c >= 0 && !IsSpace(c) && keyword.size() < 16; c = in.Peek())
            keyword += static_cast<char>(in.Get());
        if (keyword == "ENDHDR") {
            // The rest of the line ends the header.
            for (int c = in.Get(); c >= 0 && c != '\n'; c = in.Get()) {
            }
            if (header.width < 0 || header.height < 0 || depth < 0)
                return "the header lacks WIDTH, HEIGHT or DEPTH";
            if (depth < 1 || depth > 4)
                return "DEPTH " + std::to_string(depth) + " is not 1 to 4";
            header.depth = depth;
            // The suffix is split off so that GRAYSCALE and GRAYSCALE_ALPHA pass the same test of
            // the base name.
            const bool alpha = tupleType.size() > 6 && tupleType.compare(tupleType.size() - 6, 6, "_ALPHA") == 0;
            const std::string base = alpha ? tupleType.substr(0, tupleType.size() - 6) : tupleType;
            if (!tupleType.empty() && base != "BLACKANDWHITE" && base != "GRAYSCALE" && base != "RGB")
                return "tuple type " + tupleType.substr(0, 40) + " is not taken";
            static constexpr PixelLayout kByDepth[] = {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb,
                                                       PixelLayout::Rgba};
            header.layout = kByDepth[depth - 1];
            // Colour types need 3 or 4 samples and the others 1 or 2: RGB with DEPTH 1 is refused.
            // Without a TUPLTYPE line the depth alone decides the layout.
            if (!tupleType.empty() && (base == "RGB") != (depth >= 3))
                return "tuple type " + tupleType + " does not go with DEPTH " + std::to_string(depth);
            return {};
        }
        if (keyword == "TUPLTYPE") {
            SkipSpace(in);
            for (int c = in.Peek(); c >= 0 && c != '\n' && c != '\r' && tupleType.size() < 64; c = in.Peek())
                tupleType += static_cast<char>(in.Get());
            while (!tupleType.empty() && IsSpace(tupleType.back()))
                tupleType.pop_back();
            continue;
        }
        // At the end of the input the keyword is empty and this gives -1; the empty keyword is
        // then reported ahead of the missing number.
        const std::int64_t value = Number(in);
        if (keyword == "WIDTH")
            header.width = value;
        else if (keyword == "HEIGHT")
            header.height = value;
        else if (keyword == "DEPTH")
            depth = static_cast<int>(std::min<std::int64_t>(value, 1000));
        else if (keyword == "MAXVAL")
            header.maxval = value;
        else
            return keyword.empty() ? "the header ends before ENDHDR" : "unknown header line " + keyword;
        if (value < 0)
            return keyword + " has no number";
    }
    return "the header has no end";
}

// Returns an empty string when the header was read, leaving the reader on the first byte of the
// picture data. Ranges are left to DecodePnm.
std::string ReadHeader(Reader &in, Header &header)
{
    if (in.Get() != 'P')
        return "not a netpbm file";
    header.kind = static_cast<char>(in.Get());
    if (header.kind == '7')
        return ReadPamHeader(in, header);
    header.width = Number(in);
    header.height = Number(in);
    // Bitmaps have no maxval; asking for one would swallow the first pixels of a plain file.
    if (header.kind != '1' && header.kind != '4')
        header.maxval = Number(in);
    if (header.width < 0 || header.height < 0 || header.maxval < 0)
        return "the header is cut short or not made of numbers";
    const bool colour = header.kind == '3' || header.kind == '6';
    header.depth = colour ? 3 : 1;
    header.layout = colour ? PixelLayout::Rgb : PixelLayout::Grey;
    // One white space character ends the header of a raw file.
    if (!IsSpace(in.Get()))
        return "the header does not end in white space";
    return {};
}

}   // namespace

std::string DecodePnm(ByteInput &input, RowSink &sink)
{
    Reader in(input);
    Header header;
    std::string error = ReadHeader(in, header);
    const std::string kind = KindName(header.kind);
    // Width and height are narrowed to int further down, so this check has to come first. The sink
    // hears of the picture only once the whole header has passed.
    if (error.empty())
        error = CheckImageSize(header.width, header.height);
    if (error.empty() && (header.maxval < 1 || header.maxval > 65535))
        error = "maxval " + std::to_string(header.maxval) + " is not 1 to 65535";
    if (!error.empty())
        return kind + ": " + error;
    if (std::string refusal = sink.Begin(static_cast<int>(header.width), static_cast<int>(header.height),
                                         header.layout, 1);
        !refusal.empty())
        return refusal;

    const int width = static_cast<int>(header.width);
    const std::size_t samples = std::size_t(width) * header.depth;
    const bool bits = header.kind == '4', plain = header.kind <= '3', wide = header.maxval > 255;
    const bool bitmap = header.kind == '1' || header.kind == '4';   // 1 is black
    const unsigned maxval = static_cast<unsigned>(header.maxval);
    // Bitmap rows are padded to whole bytes: a width of 10 takes 2. Samples above 8 bits take two
    // bytes, high byte first.
    std::vector<unsigned char> raw(bits ? (std::size_t(width) + 7) / 8 : samples * (wide ? 2 : 1));
    std::vector<unsigned char> row(samples);
    for (std::int64_t y = 0; y < header.height; ++y) {
        const auto cut = [&] {
            return kind + (input.Failed() ? ": the data could not be read in row " : ": the data ends in row ") +
                   std::to_string(y + 1) + " of " + std::to_string(header.height);
        };
        if (plain) {
            for (std::size_t k = 0; k < samples; ++k) {
                std::int64_t value;
                // Plain bitmap digits may stand without spaces between them, so "0110" is four
                // pixels; Number would read it as 110.
                if (bitmap) {
                    SkipSpace(in);
                    const int c = in.Get();
                    value = c == '0' || c == '1' ? c - '0' : -1;
                } else {
                    value = Number(in);
                }
                if (value < 0)
                    return cut();
                // Refused before scaling, since a larger sample would scale beyond 255 and wrap in
                // the cast.
                if (value > header.maxval)
                    return kind + ": a sample is above the maxval " + std::to_string(header.maxval);
                // Adding half the maxval rounds to nearest: 3 of 31 gives (765 + 15) / 31 = 25,
                // where plain division gives 24.
                row[k] = bitmap ? (value ? 0 : 255)
                                : static_cast<unsigned char>((unsigned(value) * 255 + maxval / 2) / maxval);
            }
        } else {
            if (!in.Read(raw.data(), raw.size()))
                return cut();
            for (std::size_t k = 0; k < samples; ++k) {
                unsigned value;
                // The leftmost pixel is the top bit: pixel 10 is bit 5 of byte 1. A set bit
                // becomes 0 and a clear one 1, which the scaling below turns into black and 255.
                if (bits)
                    value = (raw[k / 8] >> (7 - k % 8)) & 1 ? 0 : 1;
                else
                    value = wide ? unsigned(raw[2 * k]) << 8 | raw[2 * k + 1] : raw[k];
                if (value > maxval)
                    return kind + ": a sample is above the maxval " + std::to_string(header.maxval);
                row[k] = static_cast<unsigned char>((value * 255 + maxval / 2) / maxval);
            }
        }
        // The same buffer is refilled for the next row.
        sink.Row(row.data());
    }
    // A failed read can pass for the end of a plain file's last number, so that "12" broken off
    // after the 1 would count as 1. Every row is then complete and only this check notices.
    if (input.Failed())
        return kind + ": the data could not be read";
    return {};
}

}   // namespace imaging
