#include "effects/butterflies.h"

#include "platform/win32.h"

#include <GL/gl.h>

#include "assets/texture_image.h"
#include "effects/flares.h"

Butterfly butterflies[butterflyCount];

// Six draws in this order; the divisions are floating point.
void RespawnButterfly(int index)
{
    Butterfly& b = butterflies[index];
    b.textureIndex = PseudoRandom() % 1;
    b.x = (float)(PseudoRandom() % 34 - 17);
    b.y = 18;
    b.z = -(PseudoRandom() % 30000 / 1000.0f + 10);
    b.spinRate = PseudoRandom() % 10000 / 5000.0f - 1;
    b.fold = 0;
    b.foldRate = PseudoRandom() % 100 / 1000.0f + 0.05f;
    b.fallSpeed = PseudoRandom() % 1000 / 10000.0f + 0.001f;
}

void SetUpButterflies()
{
    for (int i = 0; i < butterflyCount; i++)
        RespawnButterfly(i);
    LoadBitmapResourceTextures();
}

// Clears the frame. Leaves additive blending on, the butterfly texture bound and
// the last butterfly's transform on the modelview.
void DrawButterflies()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < butterflyCount; i++) {
        Butterfly& b = butterflies[i];
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, bitmapResourceTextures[b.textureIndex]);
        glTranslatef(b.x, b.y, b.z);
        glRotatef(45, 1, 0, 0);
        glRotatef(b.angle, 0, 0, 1);

        // Folded along the diagonal from (1, 1) to (-1, -1); the wing tips lift.
        glBegin(GL_TRIANGLES);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, 0);
        glTexCoord2f(0, 1);
        glVertex3f(-1, 1, 2 * b.fold);
        glTexCoord2f(0, 0);
        glVertex3f(-1, -1, 0);

        glTexCoord2f(1, 1);
        glVertex3f(1, 1, 0);
        glTexCoord2f(0, 0);
        glVertex3f(-1, -1, 0);
        glTexCoord2f(1, 0);
        glVertex3f(1, -1, 2 * b.fold);
        glEnd();

        b.y -= b.fallSpeed;
        b.angle += b.spinRate;
        b.fold += b.foldRate;
        if (b.y < -18)
            RespawnButterfly(i);
        if (b.fold > 1 || b.fold < -1)
            b.foldRate = -b.foldRate;
    }
    Sleep(15);
}
