// The octagonal corridor: a queue of rings that rushes towards the viewer in fog.
#pragma once

#include "assets/texture_image.h"

struct CorridorRing {
    float z, x, y;
};

const int corridorRingCount = 30;
extern CorridorRing corridorRings[corridorRingCount];
extern float corridorRoll;   // degrees, +1 per call, never reset
extern float corridorSpeed;  // depth units per call

void SetUpCorridor();
void DrawFoggedCorridor(TextureId texture, float fogRed, float fogGreen, float fogBlue);
void DrawCorridor(TextureId texture);
