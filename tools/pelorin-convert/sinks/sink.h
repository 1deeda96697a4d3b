// Sinks: what is made of a picture once it is read.
//
// A sink takes each entry's Picture and hands what it makes of it to its
// Delivery: an output file's bytes (Write), text for standard output in
// input order (Print), warnings and refusals for standard error.  Outputs
// (outputs.h) claim and write the files, the same way for every sink.
//
// To add a sink (another output format, MacPaint's): derive from Sink in a
// file of its own in this folder, encode in Write and leave every file
// operation to the Delivery, and have main.cpp pick it.  Sinks run on
// worker threads, several at once.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "macwriter.h"
#include "outputs.h"
#include "readings/reading.h"
#include "sources/source.h"

class Sink {
public:
    virtual ~Sink() = default;

    // What the picture read from entry makes.  picture.image is the sink's
    // to use up.
    virtual void Write(const Entry &entry, Picture &picture, Delivery &delivery) const = 0;

    // The input given as path could not be opened or read, for reason
    // ("cannot open: ..."): by default, the user is told.
    virtual void Unreadable(const std::string &path, const std::string &reason, Delivery &delivery) const;

    // Whether it takes a disk image's file that could not be read whole
    // (Entry::MacFields::problem); otherwise the user is told the problem.
    virtual bool TakesDamaged() const { return false; }

    // Whether it needs the entry read as a picture at all.
    virtual bool ReadsPictures() const { return true; }
};

// Whether the picture was read; if not the user is told why, and if so of
// each repair (images.cpp).
bool Readable(const Picture &picture, Delivery &delivery);

// The sinks of images (images.cpp): the picture as PNG or PBM (by the
// Delivery's format), its fill patterns as the Patterns dialog lays them
// out, a grey thumbnail.  Each refuses a picture that was not read, saying
// why, and warns of each repair.
class PictureSink : public Sink {
public:
    void Write(const Entry &entry, Picture &picture, Delivery &delivery) const override;
};

class PatternsSink : public Sink {
public:
    void Write(const Entry &entry, Picture &picture, Delivery &delivery) const override;
};

class ThumbnailSink : public Sink {
public:
    explicit ThumbnailSink(int size) : size_(size) {}
    void Write(const Entry &entry, Picture &picture, Delivery &delivery) const override;

private:
    int size_;
};

// --list and --list --json (list.cpp): one line for each file of a disk
// image or archive (for any other input, the one file it is), pictures
// marked.
class ListSink : public Sink {
public:
    explicit ListSink(bool json) : json_(json) {}
    void Write(const Entry &entry, Picture &picture, Delivery &delivery) const override;
    void Unreadable(const std::string &path, const std::string &reason, Delivery &delivery) const override;
    bool TakesDamaged() const override { return true; }
    bool ReadsPictures() const override { return false; }

private:
    bool json_;
};

// --info and --info --json (info.cpp): what the entry is and how each
// reading takes it.  Given the lenient reading's pictures, which carry the
// viewer's verdict as well; an entry fails when the reading the user chose
// (strictly, or leniently with --lenient) does not decode it.
class InfoSink : public Sink {
public:
    InfoSink(bool json, bool lenient) : json_(json), lenient_(lenient) {}
    void Write(const Entry &entry, Picture &picture, Delivery &delivery) const override;
    void Unreadable(const std::string &path, const std::string &reason, Delivery &delivery) const override;

private:
    bool json_, lenient_;
};

// MacPaint files (macpaint.cpp): the picture in a MacBinary II or III wrapper
// or as the bare document.  The Mac name, creator, dates and patterns are the
// picture's own where its file carries them (a MacPaint file rewrapped keeps
// them), else the container's, else the output's name, "MPNT" and the
// input's modification time; patterns, when given, replace the picture's.
class MacPaintSink : public Sink {
public:
    using Patterns = std::array<unsigned char, kMacPatternCount * kMacPatternBytes>;
    MacPaintSink(MacWrapper wrapper, std::optional<Patterns> patterns) : wrapper_(wrapper), patterns_(patterns) {}
    void Write(const Entry &entry, Picture &picture, Delivery &delivery) const override;

private:
    MacWrapper wrapper_;
    std::optional<Patterns> patterns_;
};
