// Writes the pictures of the MacPaint-out benchmark rows:
//   pelorin-mkphotos png FOLDER COUNT      COUNT 1000 x 700 colour PNGs with alpha, photo0000.png ...
//   pelorin-mkphotos jpeg FILE WIDTH HEIGHT [progressive]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "photo.h"

namespace {

bool Write(const std::string &path, const photo::Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}   // namespace

int main(int argc, char **argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "png" && argc == 4) {
        const int count = std::atoi(argv[3]);
        for (int k = 0; k < count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/photo%04d.png", k);
            if (!Write(argv[2] + std::string(name), photo::Png(1000, 700, static_cast<unsigned>(k))))
                return 1;
        }
        return 0;
    }
    if (kind == "jpeg" && (argc == 5 || argc == 6))
        return Write(argv[2], photo::Jpeg(std::atoi(argv[3]), std::atoi(argv[4]), 1, argc == 6)) ? 0 : 1;
    std::fprintf(stderr, "usage: %s png FOLDER COUNT | jpeg FILE WIDTH HEIGHT [progressive]\n", argv[0]);
    return 2;
}
