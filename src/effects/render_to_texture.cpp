#include "effects/render_to_texture.h"

#include <GL/gl.h>

#include "director/demo_setup.h"
#include "effects/flares.h"

// The projection stays as set for the 4:3 window, so the capture is squeezed
// into the square and regains its proportions only on a 4:3 surface.
void BeginRenderToTexture()
{
    glViewport(0, 0, renderTargetSize, renderTargetSize);
}

// Whatever the lower-left corner holds now is captured, then wiped from the
// frame. The render target stays bound.
void EndRenderToTexture()
{
    glBindTexture(GL_TEXTURE_2D, renderTargetTextures[0]);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, renderTargetSize, renderTargetSize, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, 800, 600);
    glClearColor(0, 0, 0, 0.5f);
}

// The capture on a 2 x 2 square, outlined in white. Leaves lighting off, the
// colour white and `outlineTexture` bound.
void DrawFramedTile(float x, float y, float z, TextureId outlineTexture)
{
    glPushMatrix();
    glDisable(GL_LIGHTING);
    DrawTexturedQuad(x, y, z, renderTargetTextures[0]);

    glDisable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_LINE);
    glLineWidth(2);
    glColor3f(1, 1, 1);
    DrawTexturedQuad(x, y, z, outlineTexture);

    glLineWidth(1);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glPopMatrix();
}
