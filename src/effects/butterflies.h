// Seventy butterfly cards falling, spinning and flapping, blended additively.
#pragma once

struct Butterfly {
    int textureIndex;
    float x, y, z;
    float fallSpeed;
    float angle;
    float spinRate;
    float fold;
    float foldRate;
};

const int butterflyCount = 70;
extern Butterfly butterflies[butterflyCount];

void RespawnButterfly(int index);
void SetUpButterflies();
void DrawButterflies();
