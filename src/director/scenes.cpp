// Placeholder until the scenes are built: every frame stays cleared.
#include "director/scenes.h"

void DrawScene(int, float, float) {}
