// Placeholder until render-to-texture is built.
#include "effects/render_to_texture.h"

void BeginRenderToTexture() {}
void EndRenderToTexture() {}
void DrawFramedTile(float, float, float, TextureId) {}
