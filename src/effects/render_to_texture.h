// Drawing an effect into the lower-left 512 x 512 of the frame, copying it into
// the render target and showing it on framed tiles.
#pragma once

#include "assets/texture_image.h"

const int renderTargetSize = 512;

void BeginRenderToTexture();
void EndRenderToTexture();
void DrawFramedTile(float x, float y, float z, TextureId outlineTexture);
