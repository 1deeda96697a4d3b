// Header check and packed scan-line decoder for MacPaint pictures.
//
// Tolerance policy: bytes after the 720th line are never read, so trailing
// data (padding, a resource fork) is ignored.  End of data (EOF from the stream)
// inside a line makes that line return 0 and the picture is refused; a
// cut-off literal packet is refused too, never padded out.  A packet that
// runs past the end of its line is read whole but only the first 72 bytes
// are stored; the line then returns its full decoded length (73 to 200) and
// the picture is refused.  Decoding stops at the first line that is not whole.
//
// Bytes are read one at a time from the stream's buffer with getc_unlocked,
// the stream locked once per call instead of once per byte: the same bytes in
// the same order as fgetc, at a fraction of the cost.
#include "macpaint.h"

#include <algorithm>
#include <cstring>

unsigned char header[kMacHeaderBytes];

std::int16_t ValidateMacFile(std::FILE *fp)
{
    std::int16_t Valid = 0;

    // One read of the whole header: a short file leaves the type unexamined.
    if (std::fread(header, 1, kMacHeaderBytes, fp) == kMacHeaderBytes &&
        std::strncmp(reinterpret_cast<const char *>(header) + kMacFileTypeOffset, kMacPictureType,
                     kMacFileTypeBytes) == 0)
        Valid = 1;
    return Valid;
}

namespace {

// ReadMacLine's body, for a stream its caller has locked.
std::int16_t ReadLockedLine(unsigned char *p, std::FILE *fp)
{
    std::int16_t c;   // count byte; EOF once a packet's data met end of file
    std::int16_t i;   // bytes still to produce in this packet
    std::int16_t n = 0;   // bytes of the line decoded so far, and the result

    do {
        // A count byte at end of file reads as 0xFF, a run of 2 whose value
        // is then missing too, so the line ends with c == EOF.
        c = static_cast<std::int16_t>(getc_unlocked(fp) & 0xFF);
        if (c & 0x80) {
            // Run of 257 - c; 0x80 counts as a run of 129.  Only the part
            // before the line's end is stored.
            i = static_cast<std::int16_t>((~c & 0xFF) + 2);
            c = static_cast<std::int16_t>(getc_unlocked(fp));   // EOF stays -1
            const std::int16_t stored = std::min<std::int16_t>(i, static_cast<std::int16_t>(kMacLineBytes - n));
            std::memset(p + n, static_cast<unsigned char>(c), static_cast<std::size_t>(stored));
            n = static_cast<std::int16_t>(n + i);
        } else {
            // Literal of c + 1 bytes, read whole even past the line's end.
            for (i = static_cast<std::int16_t>(c + 1); i > 0; --i, ++n) {
                std::int16_t b = static_cast<std::int16_t>(getc_unlocked(fp));
                if (b == EOF)
                    c = EOF;   // a cut-off literal fails its line like a run does
                if (n < kMacLineBytes)
                    p[n] = static_cast<unsigned char>(b);
            }
        }
    } while (n < kMacLineBytes);

    if (c == EOF)
        n = 0;
    return n;
}

}   // namespace

std::int16_t ReadMacLine(unsigned char *p, std::FILE *fp)
{
    flockfile(fp);
    std::int16_t n = ReadLockedLine(p, fp);
    funlockfile(fp);
    return n;
}

std::int16_t UnpackMacFile(unsigned char *p, std::FILE *fp)
{
    std::int16_t n = 0;

    flockfile(fp);
    // File line i goes to row 719 - i: the buffer holds the bottom row first.
    for (std::int16_t i = 0; i < kMacPictureHeight; ++i) {
        n = ReadLockedLine(p + (kMacPictureHeight - 1 - i) * kMacLineBytes, fp);
        if (n != kMacLineBytes)
            break;
    }
    funlockfile(fp);
    return n;
}
