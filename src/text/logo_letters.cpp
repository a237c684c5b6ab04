#include "text/logo_letters.h"

#include <GL/gl.h>

TextureImage logoLetterTextures[logoLetterCount];  // in loading order
float letterAngles[logoLetterCount];               // per tile position, degrees

namespace {

const char* const logoLetterFiles[logoLetterCount] = {"K.tga", "O.tga",  "R.tga",
                                                      "L.tga", "O2.tga", "T.tga"};

// Texture of each tile position: the second O file shows at position 1, the
// first at position 4.
const int tileTextures[logoLetterCount] = {0, 4, 2, 3, 1, 5};

}  // namespace

void LoadLogoLetters()
{
    for (int i = 0; i < logoLetterCount; i++) {
        MemoryFile file = dataArchive.LoadFile(logoLetterFiles[i]);
        logoLetterTextures[i].LoadTga(file);
    }
}

void DrawLogo(float frameSeconds)
{
    for (int i = 0; i < logoLetterCount; i++) {
        glBindTexture(GL_TEXTURE_2D, logoLetterTextures[tileTextures[i]].textureId);
        glPushMatrix();
        glTranslatef(2 * i - 5, 0, -11);
        DrawLogoLetter(frameSeconds, i);
        glPopMatrix();
    }
}

void DrawLogoLetter(float frameSeconds, int i)
{
    glRotatef(letterAngles[i] + 90, 1, 0, 0);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glEnd();

    // Advanced after drawing, so a tile shows last frame's angle; stops at the
    // first value past +-90, unclamped.
    if (i % 2 == 0) {
        if (letterAngles[i] > -90)
            letterAngles[i] -= 25 * frameSeconds;
    } else {
        if (letterAngles[i] < 90)
            letterAngles[i] += 25 * frameSeconds;
    }
}
