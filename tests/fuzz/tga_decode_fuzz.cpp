// A fuzzed picture through LoadTga's decode: header checks, blue/red swap,
// zero-fill of a short file, the size limits. The upload that follows it in
// LoadTga only hands the result to OpenGL.
#include <cstdlib>
#include <cstring>

#include "assets/texture_image.h"
#include "fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As the archive hands files out: a malloc'd copy the receiver owns.
    MemoryFile file = {"fuzz.tga", nullptr, (int)size, 0};
    if (size > 0) {
        file.data = (unsigned char*)malloc(size);
        memcpy(file.data, data, size);
    }
    TextureImage image;
    if (image.DecodeTga(file, fuzzMaxTextureSize)) {
        // The upload reads exactly this many bytes: touch the last of them.
        size_t bytes = (size_t)image.width * image.height * (image.bitsPerPixel / 8);
        volatile unsigned char last = image.pixels[bytes - 1];
        (void)last;
    }
    free(file.data);
    return 0;
}
