// The lenient reading's table of files, built by the tests' own packer: what
// each file is, how the lenient reading should take it, and the picture it
// should give.  Shared by the reader's tests and the converter's.
#pragma once

#include <algorithm>
#include <vector>

#include "lenient.h"
#include "macpaint.h"
#include "packer.h"

namespace lenientcases {

using namespace packer;

// The test picture's lines, top line first, as the decoder should give them.
inline Bytes TestRows()
{
    Bytes rows;
    for (int k = 0; k < kMacPictureHeight; ++k) {
        const Bytes line = TestLine(k);
        rows.insert(rows.end(), line.begin(), line.end());
    }
    return rows;
}

// The test picture's rows with lines `line` and `line + 1` made to share a
// run of 0xAA across their common end.
inline Bytes RowsCrossingAt(int line)
{
    Bytes rows = TestRows();
    std::fill_n(rows.begin() + (line + 1) * kMacLineBytes - 10, 20, 0xAA);
    return rows;
}

// Packs rows line by line, except that each line in `joined` is packed
// together with the next one, so a packet crosses their common end.
inline Bytes PackRows(const Bytes &rows, const std::vector<int> &joined = {})
{
    Bytes packed;
    for (int k = 0; k < kMacPictureHeight; ++k) {
        const bool join = std::find(joined.begin(), joined.end(), k) != joined.end();
        const auto first = rows.begin() + k * kMacLineBytes;
        const Bytes lines(first, first + (join ? 2 : 1) * kMacLineBytes);
        const Bytes line = PackLine(lines);
        packed.insert(packed.end(), line.begin(), line.end());
        if (join)
            ++k;
    }
    return packed;
}

// A bare document's 512-byte header: version, then the same patterns as Header().
inline Bytes BareHeader(unsigned char version)
{
    Bytes header = Header();
    Bytes bare(header.begin() + kMacBinaryHeaderBytes, header.end());
    bare[3] = version;
    return bare;
}

inline Bytes Repeat(const Bytes &part, int times)
{
    Bytes all;
    for (int k = 0; k < times; ++k)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes WithByte(Bytes data, std::size_t offset, unsigned char value)
{
    data[offset] = value;
    return data;
}

struct Case {
    const char *name;
    Bytes file;
    MacLayout layout;
    bool decoded;
    int linesCrossed;
    int firstMissingLine;
    Bytes rows;   // expected picture, top row first, when it decodes
    bool runsPastPicture = false;
};

inline std::vector<Case> Cases()
{
    const Bytes rows = TestRows();
    const Bytes packed = PackRows(rows);
    const Bytes wrapped = Cat({Header(), packed});
    const std::size_t midLine300 = kMacHeaderBytes + PackRows(rows).size() / 2;
    Bytes lastLineRows = rows;
    std::fill(lastLineRows.end() - kMacLineBytes, lastLineRows.end(), 0x33);
    Bytes lastLineRun = PackRows(lastLineRows);
    lastLineRun.resize(lastLineRun.size() - PackLine(Fill(kMacLineBytes, 0x33)).size());
    lastLineRun = Cat({lastLineRun, Run(129, 0x33)});
    Bytes lastLiteralRows = rows;
    const Bytes sequence = Sequence(128);
    std::copy_n(sequence.begin(), kMacLineBytes, lastLiteralRows.end() - kMacLineBytes);
    Bytes lastLineLiteral = packed;
    lastLineLiteral.resize(packed.size() - PackLine(TestLine(kMacPictureHeight - 1)).size());
    lastLineLiteral = Cat({lastLineLiteral, Literal(sequence)});
    std::vector<Case> cases{
        {"wrapped", wrapped, MacLayout::Wrapped, true, 0, 0, rows},
        {"bare version 2", Cat({BareHeader(2), packed}), MacLayout::Bare, true, 0, 0, rows},
        {"bare version 0", Cat({BareHeader(0), packed}), MacLayout::Bare, true, 0, 0, rows},
        {"bare version 3", Cat({BareHeader(3), packed}), MacLayout::Bare, true, 0, 0, rows},
        // The type alone decides: a wrapper whose other fields make no sense.
        {"wrapper byte 0 set", WithByte(wrapped, 0, 0x7F), MacLayout::Wrapped, true, 0, 0, rows},
        {"wrapper name length 0", WithByte(wrapped, kMacNameLengthOffset, 0), MacLayout::Wrapped, true, 0, 0, rows},
        {"wrapper name length 200", WithByte(wrapped, kMacNameLengthOffset, 200), MacLayout::Wrapped, true, 0, 0,
         rows},
        {"crossing after the first line", Cat({Header(), PackRows(RowsCrossingAt(0), {0})}), MacLayout::Wrapped,
         true, 1, 0, RowsCrossingAt(0)},
        {"crossing in the middle", Cat({Header(), PackRows(RowsCrossingAt(359), {359})}), MacLayout::Wrapped, true,
         1, 0, RowsCrossingAt(359)},
        {"crossing into the last line", Cat({BareHeader(2), PackRows(RowsCrossingAt(718), {718})}),
         MacLayout::Bare, true, 1, 0, RowsCrossingAt(718)},
        // Runs of 129 from start to end: of the 719 line ends, all but the
        // 16 where a run happens to begin are crossed; what the last run
        // describes past the picture is dropped.
        {"runs as one stream", Cat({Header(), Repeat(Run(129, 0x55), 402)}), MacLayout::Wrapped, true, 703, 0,
         Fill(kMacPictureBytes, 0x55), true},
        {"last run past the picture", Cat({Header(), lastLineRun}), MacLayout::Wrapped, true, 0, 0, lastLineRows,
         true},
        {"last literal past the picture", Cat({Header(), lastLineLiteral}), MacLayout::Wrapped, true, 0, 0,
         lastLiteralRows, true},
        {"trailing data", Cat({Header(), PackRows(rows), Literal(Sequence(100))}), MacLayout::Wrapped, true, 0, 0,
         rows},
        {"no type, no version", WithByte(wrapped, kMacFileTypeOffset, 'X'), MacLayout::Unknown, false, 0, 0, {}},
        {"wrapped other type", Cat({Header("TEXT"), packed}), MacLayout::Unknown, false, 0, 0, {}},
        {"bare version 1", Cat({BareHeader(1), packed}), MacLayout::Unknown, false, 0, 0, {}},
        {"wrapped, header cut", Cut(wrapped, 639), MacLayout::Wrapped, false, 0, 0, {}},
        {"wrapped, no data", Cut(wrapped, 640), MacLayout::Wrapped, false, 0, 0, {}},
        {"bare, header cut", Cut(Cat({BareHeader(2), packed}), 511), MacLayout::Bare, false, 0, 0, {}},
        {"empty", {}, MacLayout::Unknown, false, 0, 0, {}},
        // The file ends inside a short packet, fewer bytes from its end than
        // a packet can hold.
        {"short literal cut by the end", Cat({Header(), Cut(Literal(Sequence(10)), 5)}), MacLayout::Wrapped, true,
         0, 1, Cat({Sequence(4), Fill(kMacPictureBytes - 4, 0)})},
        {"short run at the end", Cat({Header(), Run(4, 0x77)}), MacLayout::Wrapped, true, 0, 1,
         Cat({Fill(4, 0x77), Fill(kMacPictureBytes - 4, 0)})},
        {"run without its byte", Cat({Header(), Literal(Sequence(3)), Cut(Run(4, 0x77), 1)}), MacLayout::Wrapped,
         true, 0, 1, Cat({Sequence(3), Fill(kMacPictureBytes - 3, 0)})},
    };

    // Data that ends in the middle: the lines decoded so far, then white.
    // The cut falls inside a packet of some line; find which by decoding
    // the strict way, line by line.
    {
        Bytes file = Cut(wrapped, midLine300);
        std::size_t used = kMacHeaderBytes;
        int line = 0;
        while (used + PackLine(TestLine(line)).size() <= file.size())
            used += PackLine(TestLine(line++)).size();
        // The part of line `line` that the cut packet still delivers.
        Bytes expected(rows.begin(), rows.begin() + line * kMacLineBytes);
        Bytes partial = PackLine(TestLine(line));
        partial.resize(file.size() - used);
        Bytes lineRows;
        for (std::size_t k = 0; k < partial.size();) {
            const unsigned count = partial[k++];
            if (count & 0x80) {
                if (k < partial.size())
                    lineRows.insert(lineRows.end(), 257 - count, partial[k++]);
            } else {
                const std::size_t n = std::min<std::size_t>(count + 1, partial.size() - k);
                lineRows.insert(lineRows.end(), partial.begin() + k, partial.begin() + k + n);
                k += n;
            }
        }
        expected.insert(expected.end(), lineRows.begin(), lineRows.end());
        expected.resize(kMacPictureBytes, 0);
        cases.push_back({"data ends in the middle", file, MacLayout::Wrapped, true, 0, line + 1, expected});
    }
    return cases;
}

}  // namespace lenientcases
