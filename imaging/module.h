// The shared object that reads pictures of other formats for the converter,
// loaded only by a run that writes MacPaint files: libpng and libjpeg come
// with it, so that no other run pays for finding, mapping and binding them.
// Its one entry is plain C, so that no C++ object crosses from one copy of
// the run time to the other.
#pragma once

#include <cstddef>

extern "C" {

// Where the module's decoder reads from.  read gives up to count bytes into
// buffer, 0 at the end; failed says whether an end was a read error.
struct PelorinImagingInput {
    void *user;
    std::size_t (*read)(void *user, unsigned char *buffer, std::size_t count);
    int (*failed)(void *user);
};

// imaging::ImageToPage: 1 with the page's 51,840 bytes in bits; 0 with why
// not in message (cut to messageBytes, zero-terminated).  placement and
// method are imaging::Placement and imaging::Dither as numbers.
typedef int (*PelorinImageToPageFunction)(const PelorinImagingInput *input, int placement, int method,
                                          unsigned char *bits, char *message, std::size_t messageBytes);

// The name of the entry, for dlsym.
#define PELORIN_IMAGE_TO_PAGE "PelorinImageToPage"

// The module's file name.
#define PELORIN_IMAGING_MODULE "pelorin-imaging.so"

}
