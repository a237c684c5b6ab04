#include "effects/tunnel.h"

#include <GL/gl.h>

#include <cmath>

float tunnelPhase = 0;
float tunnelTexCoords[tunnelGridSize][tunnelGridSize][2];
Vec3 tunnelVertices[tunnelGridSize][tunnelGridSize];

// Set once at set-up; enabling fog is left to the effects that want it.
void SetUpFog()
{
    const GLfloat fogColor[4] = {0, 0, 0, 1};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogf(GL_FOG_DENSITY, 0.25f);  // unused in linear mode
    glHint(GL_FOG_HINT, GL_NICEST);
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 30);
}

static void EmitTunnelVertex(int i, int j)
{
    const Vec3& p = tunnelVertices[i][j];
    glTexCoord2fv(tunnelTexCoords[i][j]);
    glVertex3f(p.x, p.y, p.z);
}

// Rings shrink into the depth while their centres sway; the sway at the mouth
// is subtracted so the mouth stays on the axis. The texture streams towards
// the viewer and twists with depth and time. Leaves fog on, lighting off and
// `texture` bound.
void DrawWindingTunnel(float frameSeconds, TextureId texture)
{
    tunnelPhase += frameSeconds * 50;
    float T = tunnelPhase;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glTranslatef(0, 0, -4.2f);

    for (int i = 0; i < tunnelGridSize; i++) {
        for (int j = 0; j < tunnelGridSize; j++) {
            tunnelTexCoords[i][j][0] = i / 32.0f + std::cos((3 * T + 8 * j) / 60) / 2;
            tunnelTexCoords[i][j][1] = j / 32.0f + (3 * T + j) / 120;
        }
    }

    glEnable(GL_FOG);

    for (int i = 0; i < tunnelGridSize; i++) {
        for (int j = 0; j < tunnelGridSize; j++) {
            float a = 3 - j / 12.0f;
            float theta = i * 0.19634955f;
            float w = 2 * j + T;
            Vec3& p = tunnelVertices[i][j];
            p.x = a * (std::cos(theta) + 2 * std::sin(w / 29) + std::cos(w / 13) -
                       2 * std::sin(T / 29) - std::cos(T / 13));
            p.y = a * (std::sin(theta) + 2 * std::cos(w / 33) + std::sin(w / 17) -
                       2 * std::cos(T / 33) - std::sin(T / 17));
            p.z = (float)-j;
        }
    }

    for (int i = 0; i < tunnelGridSize - 1; i++) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glBegin(GL_QUADS);
        for (int j = 0; j < tunnelGridSize - 1; j++) {
            EmitTunnelVertex(i, j);
            EmitTunnelVertex(i + 1, j);
            EmitTunnelVertex(i + 1, j + 1);
            EmitTunnelVertex(i, j + 1);
        }
        glEnd();
    }
    glPopMatrix();
}
