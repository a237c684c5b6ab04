// The two scenes that draw an effect into the render target and show the
// captured picture inside the frame: metaball tiles (2) and tunnel picture (3).
#include <GL/gl.h>

#include "assets/embedded_meshes.h"
#include "director/demo_setup.h"
#include "director/scenes.h"
#include "effects/flares.h"
#include "effects/harmonic_surface.h"
#include "effects/metaballs.h"
#include "effects/render_to_texture.h"
#include "effects/tunnel.h"

// ---- scene 2: metaball object, framed tiles, flare field and the shiny ball ----

struct MetaballTile {
    float shownFrom;  // SceneTime from which the tile stays
    float x, y, z;
};

static const MetaballTile metaballTiles[] = {
    {2.5f, -4.3f, 3.0f, -10.0f},
    {3.5f, -4.3f, -3.0f, -10.0f},
    {4.1f, 4.3f, 3.0f, -10.0f},
    {5.0f, 4.3f, -3.0f, -10.0f},
    {6.0f, 4.3f, 0.0f, -10.0f},
    {6.7f, -4.3f, 0.0f, -10.0f},
};

void DrawMetaballTilesScene(float sceneTime, float frameSeconds)
{
    BeginRenderToTexture();
    glEnable(GL_NORMALIZE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    DrawMetaballObject(sceneTime * 1000, metaTexture.textureId);
    glDisable(GL_NORMALIZE);
    glDisable(GL_CULL_FACE);
    EndRenderToTexture();

    // The tiles leave lighting off until the shiny ball turns it on again.
    for (const MetaballTile& tile : metaballTiles) {
        if (sceneTime >= tile.shownFrom)
            DrawFramedTile(tile.x, tile.y, tile.z, renderTargetTextures[0]);
    }

    DrawFlareField(2 * frameSeconds);

    glLoadIdentity();
    SpectrumPush();

    DrawShinyMesh(ballMeshList, true, true);
}

// ---- scene 3: tunnel picture, harmonic surface, backdrop -----------------------

// The captured tunnel, a quarter turn round in its frame.
static void DrawTunnelPictureQuad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1); glVertex3f(-0.3f, 0.3f, 0);
    glTexCoord2f(0, 0); glVertex3f(0.3f, 0.3f, 0);
    glTexCoord2f(1, 0); glVertex3f(0.3f, -0.3f, 0);
    glTexCoord2f(1, 1); glVertex3f(-0.3f, -0.3f, 0);
    glEnd();
}

// Everything after the tunnel draws unlit and fogged, as the tunnel leaves it,
// until lighting comes back on at the end.
void DrawTunnelPictureScene(float sceneTime, float frameSeconds)
{
    BeginRenderToTexture();
    DrawWindingTunnel(frameSeconds, gogoTexture.textureId);
    EndRenderToTexture();

    glLoadIdentity();
    glPushMatrix();
    glTranslatef(0.03f, 0, -0.1f);
    glRotatef(sceneTime / 10, 0.5f, 0.2f, 0.6f);
    glScalef(0.0125f, 0.0125f, 0.0125f);
    DrawHarmonicSurface(50);
    glDisable(GL_BLEND);
    glPopMatrix();

    glPushMatrix();
    glScalef(1.7f, 1, 1);
    glTranslatef(0, 0, -2);
    glBindTexture(GL_TEXTURE_2D, powerlineTexture.textureId);
    DrawUnitSquare();
    glPopMatrix();

    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(-0.6f, 0, -1.9f);
    glBindTexture(GL_TEXTURE_2D, renderTargetTextures[0]);
    DrawTunnelPictureQuad();
    glPopMatrix();

    // White frame around the picture.
    glPushMatrix();
    glDisable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_LINE);
    glLineWidth(2);
    glTranslatef(-0.6f, 0, -1.9f);
    glColor3f(1, 1, 1);
    DrawTunnelPictureQuad();
    glLineWidth(1);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glPopMatrix();

    glEnable(GL_LIGHTING);
}
