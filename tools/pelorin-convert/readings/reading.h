// Readings: turning an entry's bytes into a picture.
//
// A reading takes the bytes a source handed on and gives one Picture: the
// image, rows top first, and the MacPaint header that goes with it; or why
// it refused the bytes; and what it repaired on the way, one text a repair.
// Two read MacPaint files: the strict reading, which is the viewer's, and
// the lenient one, which salvages what the strict one refuses.
//
// To add a reading (another image format, for pictures made into MacPaint
// files): derive from Reading in a file of its own in this folder, give the
// image in Picture::image (a MacPaint sink takes 576 x 720; others any
// size), word refusals "Invalid File: ..." and repairs as picture/describe.h
// does, and have main.cpp pick it.  A reading never opens anything: all it
// sees is the entry.  Give it a fuzz target and a table of bad inputs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "images.h"
#include "imaging.h"
#include "module.h"
#include "macpaint.h"
#include "sources/source.h"

// The bytes that a decoded picture's buffer has to spare, so that a header
// (PBM's) can go in front of its rows, or a filter byte in front of each row
// (PNG's), without copying them to a new buffer, 13 more pages for a
// short-lived process to fault in.
constexpr std::size_t kBitsHeadRoom = kMacPictureHeight;

struct Picture {
    // The picture, rows top first, its buffer with kBitsHeadRoom to spare;
    // empty when refused.
    BilevelImage image;
    // The 640 header bytes as a wrapped file lays them out (the patterns
    // from kMacPatternsOffset), as far as the file had them; filled in
    // whether or not the picture was read.
    std::array<unsigned char, kMacHeaderBytes> header{};
    // Why the picture was not read, for the user: "Invalid File: ...";
    // empty when it was.
    std::string refusal;
    // What was repaired to read it, one text a repair; empty when read as
    // the viewer reads it.
    std::vector<std::string> repairs;
    // Why the viewer's own reading refuses these bytes, where this reading
    // went on past it; empty when the viewer reads them.  For --info.
    std::string viewerRefusal;

    bool Read() const { return refusal.empty(); }
};

class Reading {
public:
    virtual ~Reading() = default;
    // Safe to call from several threads at once.
    virtual Picture Read(const Entry &entry) const = 0;
};

// The two MacPaint readings (macpaint.cpp).

// The viewer's reading: ValidateMacFile and UnpackMacFile over the bytes.
// A refusal says when the lenient reading would take the file.
class StrictMacPaintReading : public Reading {
public:
    Picture Read(const Entry &entry) const override;
};

// The strict reading first, and where it refuses, the picture library's
// lenient reading (lenient.h), whose repairs are reported.  A file typed
// "PNTG" that the viewer reads is read exactly as the viewer reads it.
class LenientMacPaintReading : public Reading {
public:
    Picture Read(const Entry &entry) const override;
};

// Pictures of other formats (imaging.cpp): PNG, JPEG and the netpbm formats,
// known by their first bytes, read to the end through the entry's `more`,
// placed on the 576 x 720 page and dithered to one bit by the imaging module
// (imaging/module.h).  Bytes of no such format go to the MacPaint reading
// given, as they are.  The header stays zero: such a picture has no Mac
// name, dates or patterns of its own.
class ImageReading : public Reading {
public:
    ImageReading(const Reading &macPaint, imaging::Placement placement, imaging::Dither dither)
        : macPaint_(macPaint), placement_(placement), dither_(dither)
    {
    }
    // Loads the module, before any input is opened, for a run that writes
    // MacPaint files; without it, pictures of other formats are refused,
    // saying why.
    void LoadModule();
    Picture Read(const Entry &entry) const override;

private:
    const Reading &macPaint_;
    imaging::Placement placement_;
    imaging::Dither dither_;
    PelorinImageToPageFunction imageToPage_ = nullptr;
    std::string moduleError_ = "they are read only to be made MacPaint files (--format macpaint, or -o NAME.mac)";
};
