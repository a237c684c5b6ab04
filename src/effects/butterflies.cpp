// Placeholder until the butterflies are built.
#include "effects/butterflies.h"

Butterfly butterflies[butterflyCount];

void RespawnButterfly(int) {}
void SetUpButterflies() {}
void DrawButterflies() {}
