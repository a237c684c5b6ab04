// The bitmap-font overlay printer: printf-style text in window pixels from a
// 16 x 16 glyph atlas, with inline colour, bold and italic codes.
#pragma once

#include "assets/texture_image.h"

extern TextureId fontTexture;

int LoadPrinterFont(const char* fileName);  // result of LoadFontTga: 1, or -13 .. -17
void PrintText(int x, int y, const char* format, ...);
