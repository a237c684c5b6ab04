// The shared pseudo-random sequence, textured quads in eye space, and the
// streaming flare field with its camera-facing billboards.
#pragma once

#include <cstdint>

#include "assets/texture_image.h"

// ---- the one random sequence of the program --------------------------------
extern uint32_t randomState;  // 1 until seeded

void SeedPseudoRandom(uint32_t seed);
int PseudoRandom();  // 0..32767

// ---- primitives and the flare field -----------------------------------------
struct FlareParticle {
    float x, y, z;
};

const int flareParticleCount = 2000;
extern FlareParticle flareParticles[flareParticleCount];
extern float flareFieldOffset;  // dolly along the eye's z, cycles -10 .. 0
extern float flareFieldAngle;   // tumbling angle in degrees, grows without bound

void DrawTexturedQuad(float x, float y, float z, TextureId texture);
void DrawFlareField(float seconds);
void DrawFlareBillboard(float x, float y, float z);
