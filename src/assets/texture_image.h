// TGA images decoded into OpenGL textures, the empty render target, and the
// textures of the program's own bitmap resources.
#pragma once

#include <cstdint>

#include "assets/data_archive.h"

typedef uint32_t TextureId;  // an OpenGL texture name; 0 is the default texture

class TextureImage {
public:
    TextureImage() = default;
    ~TextureImage();
    TextureImage(const TextureImage&) = delete;
    TextureImage& operator=(const TextureImage&) = delete;

    bool LoadTga(MemoryFile file);
    // The header checks and the pixels of LoadTga, without touching OpenGL:
    // sides above maxTextureSize are refused before anything is allocated.
    bool DecodeTga(MemoryFile& file, int maxTextureSize);

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    TextureId textureId = 0;
};

void CreateEmptyTexture(TextureId* ids, int size, int channels, unsigned int format, int index);

const int bitmapResourceCount = 1;
extern const int bitmapResourceIds[bitmapResourceCount];  // { 105 }
extern TextureId bitmapResourceTextures[bitmapResourceCount];
void LoadBitmapResourceTextures();
