// Placeholder until the logo letters are built.
#include "text/logo_letters.h"

TextureImage logoLetterTextures[logoLetterCount];
float letterAngles[logoLetterCount];

void LoadLogoLetters() {}
void DrawLogo(float) {}
void DrawLogoLetter(float, int) {}
