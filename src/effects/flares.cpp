#include "effects/flares.h"

#include <GL/gl.h>

#include "director/demo_setup.h"
#include "effects/vec3.h"

uint32_t randomState = 1;
FlareParticle flareParticles[flareParticleCount];
float flareFieldOffset = 0;
float flareFieldAngle = 0;

const float flareHalfSize = 0.2f;

void SeedPseudoRandom(uint32_t seed)
{
    randomState = seed;
}

int PseudoRandom()
{
    randomState = randomState * 214013u + 2531011u;  // wraps modulo 2^32
    return (int)((randomState >> 16) & 0x7FFF);
}

// A 2 x 2 textured square at an eye-space point, whatever camera is set.
void DrawTexturedQuad(float x, float y, float z, TextureId texture)
{
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(x, y, z);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1); glVertex3f(-1, 1, 0);
    glTexCoord2f(0, 0); glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0); glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1); glVertex3f(1, 1, 0);
    glEnd();
    glPopMatrix();
}

// The field lives in eye space: it streams towards the viewer and tumbles.
// The dolly steps per call, so it follows the frame rate; the particles and
// the tumbling follow `seconds`. Every wrap draws from the shared sequence.
void DrawFlareField(float seconds)
{
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, flareFieldOffset);
    glRotatef(flareFieldAngle, 1, 0, 0);
    glRotatef(flareFieldAngle / 20, 0, 1, 0);
    glRotatef(flareFieldAngle / 2, 0, 0, 1);

    flareFieldOffset += 0.5f;  // stepped, then tested: 0, -10, -9.5, ..., 0
    if (flareFieldOffset > 0)
        flareFieldOffset = -10;
    flareFieldAngle += seconds * 40;

    for (int i = 0; i < flareParticleCount; i++) {
        FlareParticle& p = flareParticles[i];
        p.z += seconds;
        if (p.z > 40) {
            p.z -= 100;  // the overshoot carries over
            p.y = (float)(PseudoRandom() % 80 - 40);
            p.x = (float)(PseudoRandom() % 80 - 40);
            // Keep flares off the eye's axis, where they would fly through
            // the camera; a second zero pair is let through.
            if (p.x == 0 && p.y == 0) {
                p.y = (float)(PseudoRandom() % 20 - 10);
                p.x = (float)(PseudoRandom() % 20 - 10);
            }
        }
        DrawFlareBillboard(p.x, p.y, p.z);
    }
    glPopMatrix();
}

// A camera-facing square: the eye's x and y axes, expressed in the current
// frame, are the first two rows of the modelview's rotation part.
void DrawFlareBillboard(float x, float y, float z)
{
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);

    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    Vec3 right(m[0], m[4], m[8]);
    Vec3 up(m[1], m[5], m[9]);

    Vec3 p(x, y, z);
    float s = flareHalfSize;

    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, flareTexture.textureId);
    glColor4f(1, 1, 1, 0.7f);

    Vec3 corner;
    glBegin(GL_QUADS);
    corner = p - (right + up) * s;
    glTexCoord2f(0, 0); glVertex3f(corner.x, corner.y, corner.z);
    corner = p + (right - up) * s;
    glTexCoord2f(1, 0); glVertex3f(corner.x, corner.y, corner.z);
    corner = p + (right + up) * s;
    glTexCoord2f(1, 1); glVertex3f(corner.x, corner.y, corner.z);
    corner = p + (up - right) * s;
    glTexCoord2f(0, 1); glVertex3f(corner.x, corner.y, corner.z);
    glEnd();

    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}
