// Placeholder until textures are built.
#include "assets/texture_image.h"

const int bitmapResourceIds[bitmapResourceCount] = {105};
TextureId bitmapResourceTextures[bitmapResourceCount];

TextureImage::~TextureImage() {}
bool TextureImage::LoadTga(MemoryFile) { return false; }
void CreateEmptyTexture(TextureId*, int, int, unsigned int, int) {}
void LoadBitmapResourceTextures() {}
