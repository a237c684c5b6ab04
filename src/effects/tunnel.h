// The demo's fog settings and the winding tunnel that relies on them.
#pragma once

#include "assets/texture_image.h"
#include "effects/vec3.h"

const int tunnelGridSize = 33;
extern float tunnelPhase;  // grows by 50 per second of frame time, never reset
extern float tunnelTexCoords[tunnelGridSize][tunnelGridSize][2];
extern Vec3 tunnelVertices[tunnelGridSize][tunnelGridSize];

void SetUpFog();
void DrawWindingTunnel(float frameSeconds, TextureId texture);
