// Metaballs: a field sampled on a grid every frame and polygonised with
// marching cubes into a lit, sphere-mapped object.
#pragma once

#include "assets/texture_image.h"
#include "effects/vec3.h"

struct GridPoint {
    Vec3 position;
    float value;
    Vec3 normal;
};

struct GridCube {
    GridPoint* corners[8];
};

const int metaballMaxResolution = 60;
const int metaballResolution = 25;

struct MetaballGrid {
    int pointCount = 0;
    GridPoint* points = nullptr;  // storage for (metaballMaxResolution + 1)^3
    int cubeCount = 0;
    GridCube* cubes = nullptr;    // storage for metaballMaxResolution^3
    ~MetaballGrid();
};

struct Metaball {
    Vec3 position;
    float strength;
};

const int metaballCount = 6;
const float isoLevel = 3.0f;

extern MetaballGrid metaballGrid;
extern Metaball metaballs[metaballCount];

bool AllocateMetaballGrid();
bool BuildMetaballGrid(int resolution);
bool SetUpMetaballs();
void UpdateMetaballField(float t);
void PolygoniseMetaballGrid(float level);
void DrawMetaballObject(float angleTime, TextureId texture);
