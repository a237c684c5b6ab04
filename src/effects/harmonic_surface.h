// The lobed surface whose radius is a sum of powers of sines and cosines.
#pragma once

struct SurfacePoint {
    double x, y, z;
};

SurfacePoint HarmonicSurfacePoint(double u, double v);
void DrawHarmonicSurface(double segments);
