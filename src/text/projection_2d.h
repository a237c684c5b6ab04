// A fixed 800 x 600 screen space, origin top left, y down, for captions.
#pragma once

void Begin2D();
void End2D();
