#include "effects/corridor.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

CorridorRing corridorRings[corridorRingCount];
float corridorRoll = 0;
float corridorSpeed = 0;

static const double pi = 3.14159265358979323846;

void SetUpCorridor()
{
    for (int k = 0; k < corridorRingCount; k++) {
        corridorRings[k].z = -3.0f * k;
        corridorRings[k].x = (float)(5 * cos(pi / 4));
        corridorRings[k].y = (float)(5 * sin(pi / 4));
    }
    corridorSpeed = 0.8f;
}

// Leaves the look-at on the modelview (the blob drawn after the corridor relies
// on it) and the fog mode, colour and density as set here.
void DrawFoggedCorridor(TextureId texture, float fogRed, float fogGreen, float fogBlue)
{
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    GLfloat fogColor[4] = {fogRed, fogGreen, fogBlue, 1};
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogf(GL_FOG_DENSITY, 0.05f);
    glEnable(GL_CULL_FACE);
    glDrawBuffer(GL_BACK);
    gluLookAt(0, 0, -2, 0, 0, -3, 0, 1, 0);
    DrawCorridor(texture);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
}

// Octagon corner v (0..7) of a ring: the axis-aligned corners are fixed, the
// diagonal ones come from the ring.
static void CorridorVertex(const CorridorRing& ring, int v)
{
    switch (v & 7) {
    case 0: glVertex3f(5, 0, ring.z); break;
    case 1: glVertex3f(ring.x, ring.y, ring.z); break;
    case 2: glVertex3f(0, 5, ring.z); break;
    case 3: glVertex3f(-ring.x, ring.y, ring.z); break;
    case 4: glVertex3f(-5, 0, ring.z); break;
    case 5: glVertex3f(-ring.x, -ring.y, ring.z); break;
    case 6: glVertex3f(0, -5, ring.z); break;
    case 7: glVertex3f(ring.x, -ring.y, ring.z); break;
    }
}

void DrawCorridor(TextureId texture)
{
    glPushMatrix();
    glRotatef(corridorRoll, 0, 0, 1);
    corridorRoll += 1;
    glBindTexture(GL_TEXTURE_2D, texture);

    for (int s = 0; s < corridorRingCount - 1; s++) {
        const CorridorRing& nearRing = corridorRings[s];
        const CorridorRing& farRing = corridorRings[s + 1];
        glBegin(GL_QUADS);
        for (int p = 0; p < 8; p++) {
            glTexCoord2f(1, 0);
            CorridorVertex(nearRing, p);
            glTexCoord2f(1, 1);
            CorridorVertex(nearRing, p + 1);
            glTexCoord2f(0, 1);
            CorridorVertex(farRing, p + 1);
            glTexCoord2f(0, 0);
            CorridorVertex(farRing, p);
        }
        glEnd();
    }

    // The end wall has no texture coordinate of its own: the last one, (0, 0), holds.
    glBegin(GL_QUADS);
    glVertex3f(-5, -5, -45);
    glVertex3f(5, -5, -45);
    glVertex3f(5, 5, -45);
    glVertex3f(-5, 5, -45);
    glEnd();

    int passed = 0;
    for (int k = 0; k < corridorRingCount; k++) {
        corridorRings[k].z += corridorSpeed;
        if (corridorRings[k].z > 0)
            passed++;
    }
    if (passed > 0) {
        // The first new ring goes behind the deepest old one, which has moved down
        // to index 29 - passed, or is gone when every ring passed in this call.
        float behind = corridorRings[corridorRingCount - 1].z;
        for (int k = passed; k < corridorRingCount; k++)
            corridorRings[k - passed] = corridorRings[k];
        for (int k = corridorRingCount - passed; k < corridorRingCount; k++) {
            behind -= 3;
            corridorRings[k].z = behind;
            corridorRings[k].x = (float)(5 * cos(pi / 4));
            corridorRings[k].y = (float)(5 * sin(pi / 4));
        }
    }

    glPopMatrix();
}
