// A PNG writer for the converter's greyscale images: rows filtered as libpng
// would filter them, compressed in one piece into a single IDAT chunk (one
// bit a pel by deflate.h, eight by libdeflate), the checksums by libdeflate.
#pragma once

#include <cstddef>
#include <vector>

// Greyscale PNG of width x height pels, bitDepth 1 or 8, from rows top first,
// `stride` bytes apart.  With invert set every bit is flipped on the way
// (the bilevel images have 1 for black, PNG has 0).  Empty when memory runs
// out.  Each thread keeps its buffers and the compressor's tables, so that a
// batch does not allocate and fault them in again for every file.
std::vector<unsigned char> EncodeGreyPng(int width, int height, int bitDepth, bool invert,
                                         const unsigned char *rows, std::size_t stride);

// The same PNG of a one-bit image, 1 for black, its rows packed top first in
// bits: filtered within bits where it has the capacity for a filter byte a
// row (a second buffer would be as many pages again for a short-lived
// process to fault in), otherwise copied.
std::vector<unsigned char> EncodeBilevelPng(int width, int height, std::vector<unsigned char> &&bits);
