// A fuzzed picture through LoadTga's decode: header checks, blue/red swap,
// zero-fill of a short file, the size limits. The upload that follows it in
// LoadTga only hands the result to OpenGL. Each input is decoded twice: at the
// modelled driver's limit (fuzz_limits.h), and at the limit of the driver
// really here (llvmpipe: 16384, up to 1 GiB for one picture).
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "assets/texture_image.h"
#include "fuzz_limits.h"
#include "gl_state_check.h"
#include "support/gl_context.h"

namespace {

GLint driverMaxTextureSize = 0;

void Decode(const uint8_t* data, size_t size, int maxTextureSize)
{
    // As the archive hands files out: a malloc'd copy the receiver owns.
    MemoryFile file = {"fuzz.tga", nullptr, (int)size, 0};
    if (size > 0) {
        file.data = (unsigned char*)malloc(size);
        memcpy(file.data, data, size);
    }
    TextureImage image;
    if (image.DecodeTga(file, maxTextureSize)) {
        if (image.width > maxTextureSize || image.height > maxTextureSize)
            abort();
        // The upload reads exactly this many bytes. The last pixel, the one
        // read last, is the file's with red and blue swapped, or zeros past
        // the file's end.
        int bytesPerPixel = image.bitsPerPixel / 8;
        size_t bytes = (size_t)image.width * image.height * bytesPerPixel;
        size_t last = bytes - bytesPerPixel;
        size_t stored = size - 18;  // the header was read whole
        unsigned char expected[4] = {0, 0, 0, 0};
        for (int k = 0; k < bytesPerPixel; k++)
            if (last + k < stored)
                expected[k] = data[18 + last + k];
        if (last < stored)
            std::swap(expected[0], expected[2]);
        if (memcmp(image.pixels + last, expected, bytesPerPixel) != 0) {
            fprintf(stderr, "last pixel %02x%02x%02x, the file says %02x%02x%02x\n", image.pixels[last],
                    image.pixels[last + 1], image.pixels[last + 2], expected[0], expected[1], expected[2]);
            abort();
        }
    }
    free(file.data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RasteriseOnThisThread();
    if (!CreateTestGlContext(64, 64))
        abort();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMaxTextureSize);
    if (driverMaxTextureSize < fuzzMaxTextureSize)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Decode(data, size, fuzzMaxTextureSize);
    Decode(data, size, driverMaxTextureSize);
    return 0;
}
