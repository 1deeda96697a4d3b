// A deflate compressor for the filtered rows of a PNG image.
#pragma once

#include <cstddef>
#include <vector>

// Appends a zlib stream holding data's size bytes to out.  data is an
// image's rows of rowBytes bytes each, filter byte included: besides the
// usual search for repeated strings, the compressor tries the same place in
// the rows above, where drawings repeat themselves (a fill pattern every 8
// rows, a blank line, an edge), which a general-purpose compressor finds
// only by a long search.  size must be below 2 GiB.  Throws std::bad_alloc.
void DeflateRows(const unsigned char *data, std::size_t size, std::size_t rowBytes, std::vector<unsigned char> &out);
