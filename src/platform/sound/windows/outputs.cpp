// outputs.cpp (Windows) — SDL's audio is the only output (WASAPI under it).
#include "platform/sound/sound_output.h"

const SoundOutput* const soundOutputs[] = {&sdlOutput, nullptr};
