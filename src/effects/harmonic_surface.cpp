// Placeholder until the harmonic surface is built.
#include "effects/harmonic_surface.h"

SurfacePoint HarmonicSurfacePoint(double, double)
{
    return {0, 0, 0};
}
void DrawHarmonicSurface(double) {}
