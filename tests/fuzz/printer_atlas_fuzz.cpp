// A fuzzed font.tga through the printer's own atlas reader and upload, then a
// print with it in the GL state the demo prints in, on a real Mesa context.
// The reader's answer and the texels it uploaded are checked against a decode
// of the same bytes written here from the TGA layout alone. Now and then a
// folder or a FIFO stands at font.tga instead: no atlas, and never opened.
#include <GL/gl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "gl_state_check.h"
#include "scratch_files.h"
#include "support/fifo_watch.h"
#include "support/gl_context.h"
#include "text/printer.h"

namespace {

struct ReferenceAtlas {
    int result;  // what LoadPrinterFont must answer
    int width, height;
    GLenum format;
    std::vector<unsigned char> texels;  // as GL hands them back, RGB order
};

bool IsAtlasSide(int side)
{
    return side >= 2 && side <= 512 && (side & (side - 1)) == 0;
}

// Header: ID length, colour-map type, image type, 9 bytes of colour map and
// origin, width and height (little-endian), bits per pixel, descriptor; the
// ID field, then the pixels row by row, blue before red.
ReferenceAtlas DecodeReference(const uint8_t* data, size_t size)
{
    ReferenceAtlas atlas = {1, 0, 0, 0, {}};
    uint8_t header[18] = {};
    for (size_t i = 0; i < 18 && i < size; i++)
        header[i] = data[i];
    atlas.width = header[12] | header[13] << 8;
    atlas.height = header[14] | header[15] << 8;
    int bits = header[16];
    if (header[1] != 0 || (header[2] != 2 && header[2] != 3))
        atlas.result = -14;
    else if (!IsAtlasSide(atlas.width) || !IsAtlasSide(atlas.height))
        atlas.result = -15;
    else if (bits != 8 && bits != 24 && bits != 32)
        atlas.result = -16;
    if (atlas.result != 1)
        return atlas;

    int channels = bits / 8;
    size_t pixelsAt = 18 + header[0];
    size_t bytes = (size_t)atlas.width * atlas.height * channels;
    if (size < pixelsAt + bytes) {
        atlas.result = -17;
        return atlas;
    }
    atlas.format = channels == 1 ? GL_ALPHA : channels == 3 ? GL_RGB : GL_RGBA;
    atlas.texels.assign(data + pixelsAt, data + pixelsAt + bytes);
    if (channels >= 3)
        for (size_t i = 0; i < bytes; i += channels)
            std::swap(atlas.texels[i], atlas.texels[i + 2]);
    return atlas;
}

// What stands at font.tga: mostly the input as a file; picked by the input's
// length, so that the fuzzer steers it, now and then a folder or a FIFO.
enum AtlasKind { atlasFile, atlasFolder, atlasFifo };

AtlasKind PlaceAtlas(const uint8_t* data, size_t size)
{
    AtlasKind kind = size % 16 == 1 ? atlasFolder : size % 16 == 2 ? atlasFifo : atlasFile;
    if (kind == atlasFile) {
        WriteScratchFile("font.tga", data, size);
        return kind;
    }
    unlink("font.tga");
    if (kind == atlasFolder ? mkdir("font.tga", 0700) != 0 : mkfifo("font.tga", 0600) != 0) {
        perror("fuzz: font.tga");
        abort();
    }
    return kind;
}

void ExpectUploaded(const ReferenceAtlas& atlas)
{
    GLint format = 0, width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if ((GLenum)format != atlas.format || width != atlas.width || height != atlas.height) {
        fprintf(stderr, "atlas uploaded as %#x %dx%d, expected %#x %dx%d\n", format, width, height,
                atlas.format, atlas.width, atlas.height);
        abort();
    }
    std::vector<unsigned char> texels(atlas.texels.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, atlas.format, GL_UNSIGNED_BYTE, texels.data());
    for (size_t i = 0; i < texels.size(); i++)
        if (texels[i] != atlas.texels[i]) {
            fprintf(stderr, "atlas byte %zu is %d, the file says %d\n", i, texels[i], atlas.texels[i]);
            abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RasteriseOnThisThread();
    if (!CreateTestGlContext(800, 600))
        abort();
    // The printer opens its atlas by plain name in the working directory.
    if (chdir(ScratchDir().c_str()) != 0)
        abort();
    PrintText(0, 100, "warm-up");  // Mesa compiles its shaders at the first draw
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AtlasKind kind = PlaceAtlas(data, size);
    ReferenceAtlas expected = DecodeReference(data, size);
    if (kind != atlasFile)
        expected.result = -13;  // as if missing
    int result;
    if (kind == atlasFifo) {
        FifoWatch watch("font.tga");
        result = LoadPrinterFont("font.tga");
        if (watch.Stop()) {
            fprintf(stderr, "LoadPrinterFont opened a FIFO\n");
            abort();
        }
        unlink("font.tga");
    } else {
        result = LoadPrinterFont("font.tga");
        if (kind == atlasFolder)
            rmdir("font.tga");
    }
    if (result != expected.result) {
        fprintf(stderr, "LoadPrinterFont gave %d, the file calls for %d\n", result, expected.result);
        abort();
    }
    if (result == 1)
        ExpectUploaded(expected);

    SetDemoPrintState((int)size);
    GlMatrixState matrices = GlMatrixState::Read();
    GlSwitchState switches = GlSwitchState::Read();
    PrintText(0, 100, "\\b+.\\c(255 0 0)A\\i+\xe9");
    matrices.ExpectUnchanged();
    switches.ExpectUnchanged();
    // Set-up makes one atlas per context; here every input makes one.
    glDeleteTextures(1, &fontTexture);
    glFlush();
    return 0;
}
