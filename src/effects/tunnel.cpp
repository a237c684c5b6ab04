// Placeholder until the tunnel is built.
#include "effects/tunnel.h"

float tunnelPhase = 0;
float tunnelTexCoords[tunnelGridSize][tunnelGridSize][2];
Vec3 tunnelVertices[tunnelGridSize][tunnelGridSize];

void SetUpFog() {}
void DrawWindingTunnel(float, TextureId) {}
