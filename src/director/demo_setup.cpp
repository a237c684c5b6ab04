// The demo set-up. Placeholder body until the director is built.
#include "director/demo_setup.h"

TextureImage flareTexture, logoTexture, whiteTexture, gooTexture, surfaceTexture,
    powerlineTexture, powerline2Texture, wallTexture, soluetteTexture, metaTexture,
    powerline3Texture, gogoTexture, farmTexture, factoryTexture, powerline5Texture;

TextureId renderTargetTextures[1];

bool SetUpDemo()
{
    return true;
}
