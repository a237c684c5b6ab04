#include "assets/texture_image.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

const int bitmapResourceIds[bitmapResourceCount] = {105};
TextureId bitmapResourceTextures[bitmapResourceCount];

TextureImage::~TextureImage()
{
    free(pixels);
}

bool TextureImage::LoadTga(MemoryFile file)
{
    // This loader is the last reader of the file's bytes: release them however
    // the decode ends, so a repeated set-up does not pile up copies.
    struct ReleaseFileData {
        MemoryFile& file;
        ~ReleaseFileData() { free(file.data); }
    } release{file};

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (!DecodeTga(file, maxSize))
        return false;

    glGenTextures(1, &textureId);
    glBindTexture(GL_TEXTURE_2D, textureId);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLenum format = bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
    // The pixel rows are packed tight, whatever row alignment the caller uses:
    // at the default of 4 a 24-bit row of odd width would be read past its end.
    GLint callerAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &callerAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, callerAlignment);
    return true;
}

bool TextureImage::DecodeTga(MemoryFile& file, int maxTextureSize)
{
    unsigned char header[12];
    int got = 0;
    ReadMemoryFile(file, header, 12, got);
    if (got < 12 || header[0] != 0)
        return false;
    // Only uncompressed true-colour images are decoded; colour-mapped or
    // run-length encoded data would be read as garbage pixels.
    if (header[1] != 0 || header[2] != 2)
        return false;

    unsigned char info[6];
    ReadMemoryFile(file, info, 6, got);
    if (got < 6)
        return false;
    width = info[0] + 256 * info[1];
    height = info[2] + 256 * info[3];
    if (width == 0 || height == 0)
        return false;
    if (info[4] != 24 && info[4] != 32)
        return false;
    bitsPerPixel = info[4];

    // Refuse what OpenGL cannot hold, and what no file could hold (a file is
    // at most INT_MAX bytes), before allocating anything for it: an 18-byte
    // header may claim gigabytes.
    if (width > maxTextureSize || height > maxTextureSize)
        return false;
    size_t bytesPerPixel = bitsPerPixel / 8;
    size_t imageSize = (size_t)width * height * bytesPerPixel;
    if (imageSize > INT_MAX)
        return false;

    free(pixels);  // the copy of an earlier set-up run
    // Zero-filled: a file that ends early leaves black texels, not stale memory.
    pixels = (unsigned char*)calloc(imageSize, 1);
    if (!pixels)
        return false;
    ReadMemoryFile(file, pixels, (int)imageSize, got);

    // Past the bytes that arrived there are only zeros, which need no swap.
    for (size_t i = 0; i < (size_t)got; i += bytesPerPixel) {
        unsigned char blue = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = blue;
    }
    return true;
}

void CreateEmptyTexture(TextureId* ids, int size, int channels, unsigned int format, int index)
{
    // Four bytes per component: the data is handed over as GL_UNSIGNED_INT.
    unsigned int* buffer = (unsigned int*)calloc((size_t)size * size * channels, 4);
    glGenTextures(1, &ids[index]);
    glBindTexture(GL_TEXTURE_2D, ids[index]);
    glTexImage2D(GL_TEXTURE_2D, 0, channels, size, size, 0, format, GL_UNSIGNED_INT, buffer);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    free(buffer);
}

void LoadBitmapResourceTextures()
{
    glGenTextures(bitmapResourceCount, bitmapResourceTextures);
    for (int i = 0; i < bitmapResourceCount; i++) {
        HANDLE handle = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(bitmapResourceIds[i]),
                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        if (!handle)
            continue;
        BITMAP bitmap;
        GetObjectA(handle, sizeof(BITMAP), &bitmap);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glBindTexture(GL_TEXTURE_2D, bitmapResourceTextures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // One component: OpenGL keeps the red channel as luminance.
        gluBuild2DMipmaps(GL_TEXTURE_2D, 1, bitmap.bmWidth, bitmap.bmHeight, GL_BGR_EXT,
                          GL_UNSIGNED_BYTE, bitmap.bmBits);
        DeleteObject(handle);
    }
}
