// Tells whether PNG files hold the same pels, decoded by libpng to 8-bit
// grey, whatever their bit depth or compression:
//
//   pelorin-pngsame A.png B.png          one pair
//   pelorin-pngsame -d DIR_A DIR_B       every *.png of DIR_A against DIR_B's
//
// Prints one line for each pair that differs and a summary; exits 0 when all
// are the same, 1 otherwise.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Grey {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> pels;
};

bool Read(const std::string &path, Grey &grey)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_GRAY;
    grey.width = image.width;
    grey.height = image.height;
    grey.pels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.pels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool Same(const std::string &a, const std::string &b)
{
    Grey ga, gb;
    if (!Read(a, ga) || !Read(b, gb)) {
        std::printf("%s / %s: cannot read\n", a.c_str(), b.c_str());
        return false;
    }
    if (ga.width != gb.width || ga.height != gb.height || ga.pels != gb.pels) {
        std::printf("%s / %s: differ\n", a.c_str(), b.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int pairs = 0, differing = 0;
    if (argc == 4 && std::strcmp(argv[1], "-d") == 0) {
        for (const auto &entry : std::filesystem::directory_iterator(argv[2])) {
            if (entry.path().extension() != ".png")
                continue;
            ++pairs;
            if (!Same(entry.path().string(), (std::filesystem::path(argv[3]) / entry.path().filename()).string()))
                ++differing;
        }
    } else if (argc == 3) {
        pairs = 1;
        differing = Same(argv[1], argv[2]) ? 0 : 1;
    } else {
        std::fprintf(stderr, "usage: %s A.png B.png | -d DIR_A DIR_B\n", argv[0]);
        return 2;
    }
    std::printf("%d of %d pairs hold the same pels\n", pairs - differing, pairs);
    return differing == 0 && pairs > 0 ? 0 : 1;
}
