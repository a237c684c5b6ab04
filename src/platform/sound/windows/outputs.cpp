// outputs.cpp (Windows) — the outputs in the order they are tried: WASAPI's
// default endpoint, whose clock says what is being heard, then SDL's audio
// for whatever else SDL knows. SDL_AUDIODRIVER, SDL's own setting, asks for
// SDL's driver by name (dummy and disk for the tests): the layer then goes
// straight to SDL (fsound.cpp).
#include "platform/sound/sound_output.h"

extern const SoundOutput wasapiOutput;  // output_wasapi.cpp

const SoundOutput* const soundOutputs[] = {&wasapiOutput, &sdlOutput, nullptr};
