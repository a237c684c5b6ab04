// Placeholder atlas: a blank 256 x 256 8-bit image.
#include <cstdio>
#include <vector>

#include "assetgen.h"

bool WriteFontAtlas(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    unsigned char header[18] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 8, 0};
    std::vector<unsigned char> pixels(256 * 256, 0);
    fwrite(header, 1, sizeof header, f);
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    return true;
}
