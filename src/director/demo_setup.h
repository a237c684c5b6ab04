// The demo set-up and the resources it makes for the scenes.
#pragma once

#include "assets/texture_image.h"

extern TextureImage flareTexture, logoTexture, whiteTexture, gooTexture, surfaceTexture,
    powerlineTexture, powerline2Texture, wallTexture, soluetteTexture, metaTexture,
    powerline3Texture, gogoTexture, farmTexture, factoryTexture, powerline5Texture;

extern TextureId renderTargetTextures[1];

bool SetUpDemo();

// When set, called at the end of each of SetUpDemo's seventeen steps with the
// step's number, and with 0 as it begins (the bench times them).
extern void (*setUpStepDone)(int step);
