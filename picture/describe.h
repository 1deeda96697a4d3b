// Why the lenient reading refused a file, in the words the converter uses
// for the viewer's refusals, so that every program reading through the
// picture library says the same thing.  Only the standard library is used.
#pragma once

#include <string>
#include <vector>

#include "lenient.h"

// "Invalid File: ..." for a reading that decoded nothing, without the file
// name; empty when a picture was decoded.  header is the 640 bytes the
// reading filled in.
std::string DescribeLenientRefusal(const LenientReading &reading, const unsigned char *fileHeader);

// What a reading that decoded a picture repaired, one text a repair ("packed
// runs cross line ends on 610 lines; read as one stream"), in the order the
// reading met them; empty when nothing was repaired or nothing decoded.
std::vector<std::string> DescribeLenientRepairs(const LenientReading &reading);
