// The six letter tiles of the group logo, flipping into view.
#pragma once

#include "assets/texture_image.h"

const int logoLetterCount = 6;
extern TextureImage logoLetterTextures[logoLetterCount];  // K, O, R, L, O2, T
extern float letterAngles[logoLetterCount];

void LoadLogoLetters();
void DrawLogo(float frameSeconds);
void DrawLogoLetter(float frameSeconds, int i);
