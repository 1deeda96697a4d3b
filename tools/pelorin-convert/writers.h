// Encoding images as PNG or PBM, and putting the bytes in place safely.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "images.h"

using Bytes = std::vector<unsigned char>;

// Binary PBM (P4): 1 is black, as in the image.
Bytes EncodePbm(const BilevelImage &image);

// One-bit greyscale PNG.  Empty when memory runs out.
Bytes EncodePng(const BilevelImage &image);

// Eight-bit greyscale PNG.  Empty when memory runs out.
Bytes EncodePng(const GreyImage &image);

// Writes data to path by way of a temporary file in the same directory,
// renamed over path only once it is complete, so that path never holds a
// half-written file.  Returns the reason on failure, with nothing left behind.
std::optional<std::string> WriteFileReplacing(const std::string &path, const Bytes &data);

// Writes data to the output file path: a regular file (or a new one) by way of
// WriteFileReplacing, following a symbolic link to the file it names; a
// device or pipe by writing into it.  Returns the reason on failure.
std::optional<std::string> WriteOutputFile(const std::string &path, const Bytes &data);

// Writes data to standard output.  Returns the reason on failure.
std::optional<std::string> WriteStandardOutput(const Bytes &data);
