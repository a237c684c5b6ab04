#include "effects/flares.h"

uint32_t randomState = 1;
FlareParticle flareParticles[flareParticleCount];
float flareFieldOffset = 0;
float flareFieldAngle = 0;

void SeedPseudoRandom(uint32_t seed)
{
    randomState = seed;
}

int PseudoRandom()
{
    randomState = randomState * 214013u + 2531011u;  // wraps modulo 2^32
    return (int)((randomState >> 16) & 0x7FFF);
}

// Placeholders until the flare field is built.
void DrawTexturedQuad(float, float, float, TextureId) {}
void DrawFlareField(float) {}
void DrawFlareBillboard(float, float, float) {}
