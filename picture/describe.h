// Why the lenient reading refused a file, in the words the converter uses
// for the viewer's refusals, so that every program reading through the
// picture library says the same thing.  Only the standard library is used.
#pragma once

#include <string>

#include "lenient.h"

// "Invalid File: ..." for a reading that decoded nothing, without the file
// name; empty when a picture was decoded.  header is the 640 bytes the
// reading filled in.
std::string DescribeLenientRefusal(const LenientReading &reading, const unsigned char *fileHeader);
