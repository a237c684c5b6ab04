// Scene dispatch, the procedures several scenes share, and the scenes of the
// opening (logo, title) and the two empty ones.
//
// GL state is never saved per scene: each scene starts from what the previous
// frame or scene left, and the comments say where a scene relies on it.
#include "director/scenes.h"

#include <cmath>

#include "assets/music_player.h"
#include "director/demo_setup.h"
#include "director/timeline.h"
#include "effects/flares.h"
#include "text/logo_letters.h"
#include "text/outline_font.h"
#include "text/projection_2d.h"

#include <GL/gl.h>

void DrawScene(int scene, float sceneTime, float frameSeconds)
{
    switch (scene) {
    case 0: DrawLogoScene(sceneTime, frameSeconds); break;
    case 1: DrawTitleScene(sceneTime); break;
    case 2: DrawMetaballTilesScene(sceneTime, frameSeconds); break;
    case 3: DrawTunnelPictureScene(sceneTime, frameSeconds); break;
    case 4: DrawCorridorScene(sceneTime); break;
    case 5: DrawRustAndSteamScene(sceneTime); break;
    case 6: DrawButterflyScene(sceneTime); break;
    case 7: DrawCorridorScene(sceneTime); break;
    case 9: DrawGreetingsScene(sceneTime); break;
    case 10: DrawCreditsScene(sceneTime); break;
    default: break;  // 8 and 11: the cleared frame
    }
}

// ---- shared procedures ---------------------------------------------------------

void DrawUnitSquare()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1); glVertex3f(-1, 1, 0);
    glTexCoord2f(0, 0); glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0); glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1); glVertex3f(1, 1, 0);
    glEnd();
}

// Any caption clock from 1 to 5 is inside the shown phase for every glyph of any
// caption: the scenes never play an arrival or a departure.
const float captionShownTime = 3.0f;

void DrawSceneCaption(const char* text, float x, float y)
{
    captionFont->DrawCaption(6, captionShownTime, -1, 1, 5, 7, x, y, captionScale, 0.6f, 0.2f,
                             text);
}

// Uses SceneTime for its turn, whatever the scene passes around.
void DrawShinyMesh(unsigned int list, bool overlay, bool restoreTexGenMode)
{
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);

    static const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    static const GLfloat diffuse[] = {1.2f, 1.2f, 1.2f, 1.0f};
    static const GLfloat specular[] = {0.9f, 0.9f, 0.9f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);

    // Left on for the scenes that follow (greetings and credits draw lit).
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    glTranslatef(0, 0, -2);
    glRotatef(30, 1, 0, 0);
    glRotatef(SceneTime * 20, 0, 1, 0);
    glRotatef(SceneTime * 20, 1, 0, 0);

    glBindTexture(GL_TEXTURE_2D, gooTexture.textureId);
    glCallList(list);

    if (overlay) {
        glScalef(1.02f, 1.02f, 1.02f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3f(1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, whiteTexture.textureId);
        glCallList(list);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }

    if (restoreTexGenMode) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The spectrum steps read the music's spectrum of this frame; the array belongs to
// the sound library and is never kept across frames.
const int spectrumBinsUsed = 255;

const float* spectrumOverride = nullptr;

static const float* ReadSpectrum()
{
    return spectrumOverride ? spectrumOverride : musicPlayer.GetSpectrum();
}

// Translations and turns interleave and accumulate on the modelview.
void SpectrumSway()
{
    const float* spectrum = ReadSpectrum();
    for (int i = 0; i < spectrumBinsUsed; i++) {
        glTranslatef(0, 0, sinf(spectrum[i] / 15));
        glRotatef(spectrum[i] / 4, 0, 1, 0);
    }
}

void SpectrumPush()
{
    const float* spectrum = ReadSpectrum();
    for (int i = 0; i < spectrumBinsUsed; i++)
        glTranslatef(0, 0, sinf(spectrum[i] / 30));
}

// Only the last bin decides; the mode stays set into the next frame.
void SpectrumSwitch()
{
    const float* spectrum = ReadSpectrum();
    if (spectrum[spectrumBinsUsed - 1] * 100 > 1.5f)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    else
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// ---- scene 0: group logo and logo letters ------------------------------------

void DrawLogoScene(float sceneTime, float frameSeconds)
{
    glPushMatrix();
    glDisable(GL_LIGHTING);
    DrawTexturedQuad(4.3f, -3.0f, -10.0f, logoTexture.textureId);
    glColor3f(1, 1, 1);
    glPopMatrix();

    // The sway stays on the modelview for the letters.
    if (sceneTime > 7.0f)
        SpectrumSway();

    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    DrawLogo(frameSeconds);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

// ---- scene 1: title caption over a backdrop ----------------------------------
// Lighting is on (left by scene 0), so neither colour here tints what is drawn.

void DrawTitleScene(float sceneTime)
{
    Begin2D();
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 0, 0);
    DrawSceneCaption("OSTRAVEN-HALLS", screenWidth / 1.905f, screenHeight * 0.7);
    End2D();
    glEnable(GL_TEXTURE_2D);

    glPushMatrix();
    glScalef(2, 1, 1);
    glTranslatef(0, 0, -2);
    glColor3f(0, 0, sinf(sceneTime));
    glBindTexture(GL_TEXTURE_2D, powerline5Texture.textureId);
    DrawUnitSquare();
    glPopMatrix();
}
