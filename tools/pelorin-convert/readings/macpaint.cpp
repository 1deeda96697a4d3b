// The MacPaint readings: the viewer's, and the lenient one on top of it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "describe.h"
#include "lenient.h"
#include "reading.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ValidateMacFile fills the library's one `header`: the check and the copy
// of its bytes must not interleave with another thread's.  Decoding needs
// no lock, it keeps its state on the stream.
std::mutex headerLock;

// Replays the decoder line by line from byte 640 to find the first line that
// is not whole.  The picture reader's results alone say it: 0 means the data
// ended inside the line, 73 and above that its last packet ran past the end.
void TraceFailedLine(std::FILE *fp, StrictRefusal &refusal)
{
    refusal.kind = StrictRefusal::Kind::Undecodable;
    if (std::fseek(fp, kMacHeaderBytes, SEEK_SET) != 0)
        return;
    std::clearerr(fp);
    unsigned char row[kMacLineBytes];
    for (int line = 0; line < kMacPictureHeight; ++line) {
        std::int16_t result = ReadMacLine(row, fp);
        if (result == kMacLineBytes)
            continue;
        refusal.failedLine = line + 1;
        refusal.kind = result == 0 ? StrictRefusal::Kind::EndsEarly : StrictRefusal::Kind::RunsPast;
        return;
    }
}

std::vector<unsigned char> PictureBuffer()
{
    std::vector<unsigned char> bits;
    bits.reserve(kMacPictureBytes + kBitsHeadRoom);
    bits.assign(kMacPictureBytes, 0);
    return bits;
}

// Decodes the 720 lines as UnpackMacFile does, the same line decoder
// stopping at the same failed line, but each line into its row top first,
// where the sinks want it: turning the bottom-up rows round afterwards
// costs as much as decoding them.
std::int16_t UnpackTopFirst(unsigned char *p, std::FILE *fp)
{
    std::int16_t n = 0;
    flockfile(fp);   // once, not per line
    for (int line = 0; line < kMacPictureHeight; ++line) {
        n = ReadMacLine(p + line * kMacLineBytes, fp);
        if (n != kMacLineBytes)
            break;
    }
    funlockfile(fp);
    return n;
}

// The viewer's own decoder over the entry's bytes, through a stream, as
// the viewer reads a file; the refusal, if any, is the viewer's too.
Picture ReadThroughTheViewersDecoder(const Entry &entry)
{
    Picture picture;
    StrictRefusal refusal;
    // fmemopen refuses an empty buffer.
    File fp(entry.bytes.empty() ? nullptr
                                : fmemopen(const_cast<unsigned char *>(entry.bytes.data()), entry.bytes.size(), "rb"));
    if (!fp && !entry.bytes.empty())
        throw std::bad_alloc();   // fmemopen fails only for want of memory here
    std::int16_t valid = 0;
    if (fp) {
        std::lock_guard<std::mutex> lock(headerLock);
        valid = ValidateMacFile(fp.get());
        long position = std::ftell(fp.get());
        refusal.headerBytes =
            position < 0 ? 0 : static_cast<std::size_t>(std::min<long>(position, kMacHeaderBytes));
        std::memcpy(picture.header.data(), header, refusal.headerBytes);
    }
    if (valid != 1) {
        refusal.kind = refusal.headerBytes < kMacHeaderBytes ? StrictRefusal::Kind::TooShort
                                                            : StrictRefusal::Kind::NotPicture;
        picture.refusal = DescribeStrictRefusal(refusal, picture.header.data());
        picture.viewerRefusal = picture.refusal;
        return picture;
    }
    std::vector<unsigned char> bits = PictureBuffer();
    if (UnpackTopFirst(bits.data(), fp.get()) != kMacLineBytes) {
        TraceFailedLine(fp.get(), refusal);
        picture.refusal = DescribeStrictRefusal(refusal, picture.header.data());
        picture.viewerRefusal = picture.refusal;
        return picture;
    }
    picture.image = BilevelImage{kMacPictureWidth, kMacPictureHeight, std::move(bits)};
    return picture;
}

// The picture library's lenient reading of the bytes.
LenientReading ReadLeniently(const Entry &entry, Picture &picture, std::vector<unsigned char> &rows)
{
    return ReadMacPictureLenient(entry.bytes.data(), entry.bytes.size(), picture.header.data(), rows.data());
}

// The viewer's reading of the entry's bytes.  The files the viewer takes
// are exactly those the lenient reading takes whole as wrapped files, with
// the same header bytes and rows (the lenient reader's tests and fuzz
// target hold the two readings to that): its decoder, a packet at a time
// from memory, without a stream and the stream's buffer, goes first (in a
// new process it takes half the time).  The viewer's decoder runs only on
// a file that one does not take whole, to refuse it as the viewer would.
Picture ReadAsTheViewer(const Entry &entry)
{
    if (DetectMacLayout(entry.bytes.data(), entry.bytes.size()) == MacLayout::Wrapped) {
        Picture picture;
        std::vector<unsigned char> rows = PictureBuffer();
        if (ReadLeniently(entry, picture, rows).Whole()) {
            picture.image = BilevelImage{kMacPictureWidth, kMacPictureHeight, std::move(rows)};
            return picture;
        }
    }
    return ReadThroughTheViewersDecoder(entry);
}

}   // namespace

Picture StrictMacPaintReading::Read(const Entry &entry) const
{
    Picture picture = ReadAsTheViewer(entry);
    if (!picture.Read()) {
        // Say when the other reading would have taken it.
        Picture other;
        std::vector<unsigned char> rows(kMacPictureBytes);
        if (ReadLeniently(entry, other, rows).Decoded())
            picture.refusal += " (--lenient reads it)";
    }
    return picture;
}

Picture LenientMacPaintReading::Read(const Entry &entry) const
{
    Picture picture = ReadAsTheViewer(entry);
    if (picture.Read())
        return picture;
    std::vector<unsigned char> rows = PictureBuffer();
    const LenientReading reading = ReadLeniently(entry, picture, rows);
    if (!reading.Decoded()) {
        picture.refusal = DescribeLenientRefusal(reading, picture.header.data());
        return picture;
    }
    picture.refusal.clear();
    picture.repairs = DescribeRepairs(reading);
    if (picture.repairs.empty())
        picture.repairs.push_back("read leniently: " + picture.viewerRefusal);
    picture.image = BilevelImage{kMacPictureWidth, kMacPictureHeight, std::move(rows)};
    return picture;
}
