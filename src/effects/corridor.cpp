// Placeholder until the corridor is built.
#include "effects/corridor.h"

CorridorRing corridorRings[corridorRingCount];
float corridorRoll = 0;
float corridorSpeed = 0;

void SetUpCorridor() {}
void DrawFoggedCorridor(TextureId, float, float, float) {}
void DrawCorridor(TextureId) {}
