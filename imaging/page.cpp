// Placing a decoded picture on the MacPaint page.
//
// Rows arrive top first and are made grey, scaled and kept only for the part
// of the picture that lands on the page, so memory stays a few rows of the
// source and one page, whatever the source's size.  Scaling averages areas in
// linear light with exact overlaps (integer units of 1 / the other side's
// size), so that a one-pel checkerboard halved is an even grey.  A picture
// placed one pel a pixel is copied as encoded, so that black and white stay
// exactly black and white.
#include "imaging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

double SrgbToLinear(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}


}   // namespace

GammaTables::GammaTables()
{
    for (int k = 0; k < 256; ++k)
        toLinear[k] = static_cast<float>(SrgbToLinear(k / 255.0));
    toLinear[0] = 0;
    toLinear[255] = 1;
    for (int k = 0; k < 255; ++k)
        above[k] = static_cast<float>(SrgbToLinear((k + 0.5) / 255.0));
    above[255] = 2;   // past any clamped value
    int code = 0;
    for (int step = 0; step <= kCoarseSteps; ++step) {
        const float linear = static_cast<float>(step) / kCoarseSteps;
        while (linear >= above[code])
            ++code;
        guess[step] = static_cast<unsigned char>(code);
    }
}

const GammaTables &Gamma()
{
    static const GammaTables tables;
    return tables;
}

namespace {

// One channel of a pel with alpha, laid onto white in linear light.
unsigned char OntoWhite(const GammaTables &gamma, unsigned char encoded, float alpha)
{
    return EncodedFromLinear(gamma, gamma.toLinear[encoded] * alpha + (1 - alpha));
}

#if defined(__SSE2__)
// Luma of four opaque RGBA pels, exactly as Luma has it: 38470 G, too large
// for a signed 16-bit weight, is taken as 5702 G + G << 15.
void LumaOfFourOpaque(const unsigned char *p, unsigned char *out)
{
    const __m128i pels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(19595, 5702, 7471, 0, 19595, 5702, 7471, 0);
    const __m128i greenHigh = _mm_setr_epi32(-65536, 0, -65536, 0);
    const auto sums = [&](__m128i two) {
        // [19595 R + 5702 G + G << 15, 7471 B] for each of two pels, then the pair added.
        const __m128i products = _mm_add_epi32(_mm_madd_epi16(two, weights), _mm_srli_epi32(_mm_and_si128(two, greenHigh), 1));
        return _mm_shuffle_epi32(_mm_add_epi32(products, _mm_srli_epi64(products, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    };
    __m128i luma = _mm_unpacklo_epi64(sums(_mm_unpacklo_epi8(pels, zero)), sums(_mm_unpackhi_epi8(pels, zero)));
    luma = _mm_srli_epi32(_mm_add_epi32(luma, _mm_set1_epi32(32768)), 16);
    luma = _mm_packus_epi16(_mm_packs_epi32(luma, luma), zero);
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(luma));
    std::memcpy(out, &word, 4);
}

bool FourOpaque(const unsigned char *p)
{
    const __m128i pels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i notAlpha = _mm_set1_epi32(0x00FFFFFF);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(pels, notAlpha), _mm_set1_epi8(-1))) == 0xFFFF;
}
#endif

}   // namespace

int SamplesPerPel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey: return 1;
    case PixelLayout::GreyAlpha: return 2;
    case PixelLayout::Rgb: return 3;
    case PixelLayout::Rgba: return 4;
    }
    return 1;
}

std::string CheckImageSize(std::int64_t width, std::int64_t height)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        return "image has no pels (" + size + ")";
    if (width > kMostImageSide || height > kMostImageSide || width * height > kMostImagePels)
        return "image too large: " + size + " pels (at most " + std::to_string(kMostImageSide) + " on a side and " +
               std::to_string(kMostImagePels) + " in all)";
    return {};
}

std::string PageBuilder::Begin(int width, int height, PixelLayout layout, int orientation)
{
    if (std::string refusal = CheckImageSize(width, height); !refusal.empty())
        return refusal;
    width_ = width;
    height_ = height;
    layout_ = layout;
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
    const bool transposed = orientation_ >= 5;
    const int uprightWidth = transposed ? height : width;
    const int uprightHeight = transposed ? width : height;

    // The scaled size, upright.
    const double across = double(kPageWidth) / uprightWidth, down = double(kPageHeight) / uprightHeight;
    double scale = 1;
    if (placement_ == Placement::Fit)
        scale = std::min({across, down, 1.0});
    else if (placement_ == Placement::Fill)
        scale = std::max(across, down);
    if (scale == 1) {
        destWidth_ = uprightWidth;
        destHeight_ = uprightHeight;
    } else if (placement_ == Placement::Fit) {
        // The side that limits is the page's exactly; the other rounds.
        destWidth_ = across <= down ? kPageWidth : std::clamp(static_cast<int>(std::lround(uprightWidth * scale)), 1, kPageWidth);
        destHeight_ = across <= down ? std::clamp(static_cast<int>(std::lround(uprightHeight * scale)), 1, kPageHeight) : kPageHeight;
    } else {
        destWidth_ = across >= down ? kPageWidth : std::max(kPageWidth, static_cast<int>(std::lround(uprightWidth * scale)));
        destHeight_ = across >= down ? std::max(kPageHeight, static_cast<int>(std::lround(uprightHeight * scale))) : kPageHeight;
    }
    // Centred; an odd overflow leaves its extra pel on the left or top.
    destX_ = (kPageWidth - destWidth_) >> 1;
    destY_ = (kPageHeight - destHeight_) >> 1;
    scaledWidth_ = transposed ? destHeight_ : destWidth_;
    scaledHeight_ = transposed ? destWidth_ : destHeight_;
    copy_ = scaledWidth_ == width && scaledHeight_ == height;

    // What of it lands on the page, upright, then as stored.
    const int visibleLeft = std::max(0, -destX_), visibleTop = std::max(0, -destY_);
    const int visibleRight = std::min(destWidth_, kPageWidth - destX_), visibleBottom = std::min(destHeight_, kPageHeight - destY_);
    int x0, y0, x1, y1;
    StoredFromOriented(visibleLeft, visibleTop, x0, y0);
    StoredFromOriented(visibleRight - 1, visibleBottom - 1, x1, y1);
    windowX_ = std::min(x0, x1);
    windowY_ = std::min(y0, y1);
    windowWidth_ = std::abs(x1 - x0) + 1;
    windowHeight_ = std::abs(y1 - y0) + 1;
    window_.assign(static_cast<std::size_t>(windowWidth_) * windowHeight_, 255);
    grey_.resize(static_cast<std::size_t>(width));
    inputRow_ = 0;
    outputRow_ = windowY_;
    if (copy_)
        return {};

    // Column k of the window covers [X w, (X + 1) w) in units of 1 / scaledWidth_
    // of a source pel, X = windowX_ + k; source pel x covers [x sw, (x + 1) sw).
    const std::int64_t w = width, sw = scaledWidth_;
    // Every column takes the same number of source pels, the most any
    // needs, the ones past its own weighted 0: the sums are the same, and
    // the loop over them has no test.  The columns go in fours (the last
    // four filled out with columns of no weight), each tap's four weights
    // together, so that four columns are summed at once.
    const int columns = (windowWidth_ + 3) / 4 * 4;
    columnFirst_.assign(static_cast<std::size_t>(columns), 0);
    columnTaps_ = 0;
    for (int k = 0; k < windowWidth_; ++k) {
        const std::int64_t start = (windowX_ + k) * w, end = start + w;
        columnTaps_ = std::max(columnTaps_, static_cast<int>((end - 1) / sw - start / sw + 1));
    }
    columnWeights_.assign(static_cast<std::size_t>(columns) * columnTaps_, 0.0f);
    for (int k = 0; k < windowWidth_; ++k) {
        const std::int64_t start = (windowX_ + k) * w, end = start + w;
        const std::int64_t first = start / sw, last = (end - 1) / sw;
        columnFirst_[k] = static_cast<int>(first);
        for (std::int64_t x = first; x <= last; ++x)
            columnWeights_[(std::size_t(k / 4) * columnTaps_ + std::size_t(x - first)) * 4 + k % 4] =
                static_cast<float>(double(std::min(end, (x + 1) * sw) - std::max(start, x * sw)) / double(w));
    }
    // Room past the row for the last column's unweighted taps.
    linear_.assign(static_cast<std::size_t>(width) + columnTaps_, 0.0f);
    horizontal_.assign(static_cast<std::size_t>(columns), 0);
    sum_.assign(static_cast<std::size_t>(columns), 0);
    return {};
}

void PageBuilder::StoredFromOriented(int X, int Y, int &x, int &y) const
{
    const int W = destWidth_, H = destHeight_;
    switch (orientation_) {
    case 2: x = W - 1 - X; y = Y; break;
    case 3: x = W - 1 - X; y = H - 1 - Y; break;
    case 4: x = X; y = H - 1 - Y; break;
    case 5: x = Y; y = X; break;
    case 6: x = Y; y = W - 1 - X; break;
    case 7: x = H - 1 - Y; y = W - 1 - X; break;
    case 8: x = H - 1 - Y; y = X; break;
    default: x = X; y = Y; break;
    }
}

const unsigned char *PageBuilder::OntoWhiteRow(unsigned alpha)
{
    if (ontoWhite_.empty())
        ontoWhite_.resize(256 * 256);
    unsigned char *row = ontoWhite_.data() + alpha * 256;
    if (!ontoWhiteMade_[alpha]) {
        const GammaTables &gamma = Gamma();
        const float a = alpha / 255.0f;
        for (int encoded = 0; encoded < 256; ++encoded)
            row[encoded] = OntoWhite(gamma, static_cast<unsigned char>(encoded), a);
        ontoWhiteMade_[alpha] = true;
    }
    return row;
}

unsigned char PageBuilder::GreyOfRgba(const unsigned char *p)
{
    const unsigned a = p[3];
    if (a == 255)
        return Luma(p[0], p[1], p[2]);
    if (a == 0)
        return 255;
    const unsigned char *ontoWhite = ontoWhiteMade_[a] ? ontoWhite_.data() + a * 256 : OntoWhiteRow(a);
    return Luma(ontoWhite[p[0]], ontoWhite[p[1]], ontoWhite[p[2]]);
}

void PageBuilder::GreyRow(const unsigned char *samples)
{
    const int n = width_;
    unsigned char *out = grey_.data();
    switch (layout_) {
    case PixelLayout::Grey:
        std::copy(samples, samples + n, out);
        break;
    case PixelLayout::GreyAlpha:
        for (int x = 0; x < n; ++x, samples += 2) {
            const unsigned a = samples[1];
            out[x] = a == 255 ? samples[0] : a == 0 ? 255 : OntoWhiteRow(a)[samples[0]];
        }
        break;
    case PixelLayout::Rgb:
        for (int x = 0; x < n; ++x, samples += 3)
            out[x] = Luma(samples[0], samples[1], samples[2]);
        break;
    case PixelLayout::Rgba: {
        int x = 0;
#if defined(__SSE2__)
        // Four at a time where all four are opaque, as most of a photograph is.
        for (; x + 4 <= n; x += 4, samples += 16) {
            if (FourOpaque(samples)) {
                LumaOfFourOpaque(samples, out + x);
            } else {
                for (int k = 0; k < 4; ++k)
                    out[x + k] = GreyOfRgba(samples + 4 * k);
            }
        }
#endif
        for (; x < n; ++x, samples += 4)
            out[x] = GreyOfRgba(samples);
        break;
    }
    }
}

void PageBuilder::Row(const unsigned char *samples)
{
    if (inputRow_ >= height_)
        return;
    const int y = inputRow_++;
    if (copy_) {
        if (y >= windowY_ && y < windowY_ + windowHeight_) {
            GreyRow(samples);
            std::copy_n(grey_.begin() + windowX_, windowWidth_, window_.begin() + std::ptrdiff_t(y - windowY_) * windowWidth_);
        }
        return;
    }
    // Source row y covers [y sh, (y + 1) sh) in units of 1 / scaledHeight_; the
    // scaled row Y covers [Y h, (Y + 1) h).
    const std::int64_t h = height_, sh = scaledHeight_;
    const std::int64_t top = y * sh, bottom = top + sh;
    const int windowEnd = windowY_ + windowHeight_;
    if (outputRow_ >= windowEnd || bottom <= outputRow_ * h)
        return;
    GreyRow(samples);
    const GammaTables &gamma = Gamma();
    for (int x = 0; x < width_; ++x)
        linear_[x] = gamma.toLinear[grey_[x]];
    switch (columnTaps_) {
    case 1: SumColumns<1>(); break;
    case 2: SumColumns<2>(); break;
    case 3: SumColumns<3>(); break;
    case 4: SumColumns<4>(); break;
    default: SumColumns<0>(); break;
    }
    while (outputRow_ < windowEnd) {
        const std::int64_t rowTop = outputRow_ * h, rowBottom = rowTop + h;
        if (rowTop >= bottom)
            break;
        const float share = static_cast<float>(double(std::min(rowBottom, bottom) - std::max(rowTop, top)) / double(h));
        const int columns = static_cast<int>(sum_.size());
#if defined(__SSE2__)
        const __m128 shares = _mm_set1_ps(share);
        for (int k = 0; k < columns; k += 4)
            _mm_storeu_ps(&sum_[k], _mm_add_ps(_mm_loadu_ps(&sum_[k]), _mm_mul_ps(_mm_loadu_ps(&horizontal_[k]), shares)));
#else
        for (int k = 0; k < columns; ++k)
            sum_[k] += horizontal_[k] * share;
#endif
        if (rowBottom > bottom)
            break;
        unsigned char *out = window_.data() + std::ptrdiff_t(outputRow_ - windowY_) * windowWidth_;
        for (int k = 0; k < windowWidth_; ++k)
            out[k] = EncodedFromLinear(gamma, sum_[k]);
        std::fill(sum_.begin(), sum_.end(), 0.0f);
        ++outputRow_;
    }
}

template <int kTaps>
void PageBuilder::SumColumns()
{
    const int taps = kTaps > 0 ? kTaps : columnTaps_;
    const float *weight = columnWeights_.data();
    const float *linear = linear_.data();
    const int columns = static_cast<int>(horizontal_.size());
    for (int k = 0; k < columns; k += 4, weight += 4 * taps) {
        const int *first = &columnFirst_[k];
#if defined(__SSE2__)
        __m128 total = _mm_setzero_ps();
        for (int j = 0; j < taps; ++j) {
            const __m128 in = _mm_setr_ps(linear[first[0] + j], linear[first[1] + j], linear[first[2] + j], linear[first[3] + j]);
            total = _mm_add_ps(total, _mm_mul_ps(in, _mm_loadu_ps(weight + 4 * j)));
        }
        _mm_storeu_ps(&horizontal_[k], total);
#else
        for (int lane = 0; lane < 4; ++lane) {
            float total = 0;
            for (int j = 0; j < taps; ++j)
                total += linear[first[lane] + j] * weight[4 * j + lane];
            horizontal_[k + lane] = total;
        }
#endif
    }
}

GreyPage PageBuilder::Page() const
{
    GreyPage page(static_cast<std::size_t>(kPageWidth) * kPageHeight, 255);
    const int left = std::max(0, destX_), right = std::min(kPageWidth, destX_ + destWidth_);
    const int top = std::max(0, destY_), bottom = std::min(kPageHeight, destY_ + destHeight_);
    if (orientation_ == 1) {
        // As stored: the window's rows are the page's.
        for (int py = top; py < bottom; ++py)
            std::copy_n(window_.begin() + std::ptrdiff_t(py - destY_ - windowY_) * windowWidth_ + (left - destX_ - windowX_),
                        right - left, page.begin() + std::ptrdiff_t(py) * kPageWidth + left);
        return page;
    }
    for (int py = top; py < bottom; ++py) {
        for (int px = left; px < right; ++px) {
            int x, y;
            StoredFromOriented(px - destX_, py - destY_, x, y);
            page[std::size_t(py) * kPageWidth + px] = window_[std::size_t(y - windowY_) * windowWidth_ + (x - windowX_)];
        }
    }
    return page;
}

}   // namespace imaging
