// Corridor flights with the shiny blob (4 and 7), "Rust and Steam" with the
// music-switched blob (5), and the butterflies (6).
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "assets/embedded_meshes.h"
#include "director/demo_setup.h"
#include "director/scenes.h"
#include "effects/butterflies.h"
#include "effects/corridor.h"
#include "effects/flares.h"
#include "text/printer.h"
#include "text/projection_2d.h"

// ---- scenes 4 and 7: corridor flight with the shiny blob -----------------------

void DrawCorridorScene(float sceneTime)
{
    gluLookAt(sin(sceneTime), cos(sceneTime), 2, 0, 0, 0, sin(sceneTime), 1, 0);
    DrawFoggedCorridor(wallTexture.textureId, 1.0f, 1.0f, 1.0f);

    // Drawn in the camera the corridor leaves on the modelview.
    glPushMatrix();
    DrawShinyMesh(blobMeshList, true, true);
    glPopMatrix();
}

// ---- scene 5: backdrop, caption, music-switched blob ---------------------------

void DrawRustAndSteamScene(float)
{
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glPushMatrix();
    DrawTexturedQuad(0, 0, -2.0f, powerline3Texture.textureId);
    glPopMatrix();

    glPushMatrix();
    Begin2D();
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    DrawSceneCaption("Rust and Steam", screenWidth / 2, screenHeight * 0.9);
    End2D();
    glEnable(GL_TEXTURE_2D);
    glPopMatrix();

    // Solid or wireframe as the last spectrum bin says; the mode carries into the
    // next frame, and the generation mode stays sphere-mapped.
    glPushMatrix();
    glEnable(GL_TEXTURE_2D);
    SpectrumSwitch();
    DrawShinyMesh(blobMeshList, false, false);
    glPopMatrix();

    // Scene 6 starts unlit, without depth test and with culling on.
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

// ---- scene 6: butterflies, picture and a pulsing overlay -----------------------

// The butterflies clear the frame, wiping the printed dot, and leave additive
// blending on for the picture.
void DrawButterflyScene(float sceneTime)
{
    PrintText(0, 100, ".");
    DrawButterflies();
    DrawTexturedQuad(0, 0, -1.5f, soluetteTexture.textureId);

    // Invisible while the sine is not positive.
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1.4f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_FILL);
    glColor4f(1, 1, 1, sinf(sceneTime));
    glBindTexture(GL_TEXTURE_2D, powerline2Texture.textureId);
    DrawUnitSquare();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPopMatrix();
}
