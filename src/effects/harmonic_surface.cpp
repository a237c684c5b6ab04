#include "effects/harmonic_surface.h"

#include <GL/gl.h>

#include <cmath>

#include "director/demo_setup.h"
#include "director/timeline.h"

// The phase swings slowly but by up to 72 radians, so the lobes roll many turns.
SurfacePoint HarmonicSurfacePoint(double u, double v)
{
    double c = 72 * sin(SceneTime / 40.0);
    double a = sin(2 * v + c);
    double b = cos(2 * v + c);
    double d = sin(2 * u + c);
    double e = cos(2 * u + c);
    // Odd powers keep the sign; where r < 0 the surface passes through the centre.
    double r = a * a * a * a * a + b * b * b * b + d * d * d + e * e * e * e;
    SurfacePoint p;
    p.x = cos(u) * sin(v) * r;
    p.y = cos(v) * r;
    p.z = sin(u) * sin(v) * r;
    return p;
}

static void EmitSurfaceVertex(double s, double t, double u, double v)
{
    SurfacePoint p = HarmonicSurfacePoint(u, v);
    glTexCoord2f((float)s, (float)t);
    glVertex3f((float)p.x, (float)p.y, (float)p.z);
}

// Additive quads, one texture column each, the texture repeating twice from
// pole to pole. The loops compare as floating point: a fractional count draws
// one more ring, overlapping the first.
void DrawHarmonicSurface(double segments)
{
    const double pi = 3.141592653589793;
    double n = segments;
    double du = 2 * pi / n;
    double dv = pi / n;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_FILL);
    glBindTexture(GL_TEXTURE_2D, surfaceTexture.textureId);

    glBegin(GL_QUADS);
    for (double i = 0; i < n; i++) {
        double u = i * du;
        for (double j = 0; j < n; j++) {
            double v = j * dv;
            EmitSurfaceVertex(i / n, (2 * j + 2) / n, u, v);
            EmitSurfaceVertex(i / n, 2 * j / n, u + du, v);
            EmitSurfaceVertex(i / n, (2 * j + 2) / n, u + du, v + dv);
            EmitSurfaceVertex(i / n, 2 * j / n, u, v + dv);
        }
    }
    glEnd();
    glDisable(GL_BLEND);
}
