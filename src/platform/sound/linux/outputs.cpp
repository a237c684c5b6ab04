// outputs.cpp (Linux) — the outputs in the order they are tried: a PulseAudio
// server (PipeWire's pipewire-pulse answers as one), then SDL's audio, which
// reaches bare ALSA and whatever else SDL knows. SDL_AUDIODRIVER, SDL's own
// setting, asks for SDL's driver by name (dummy and disk for the tests and
// the capture): the layer then goes straight to SDL (fsound.cpp).
#include "platform/sound/sound_output.h"

extern const SoundOutput pulseOutput;  // output_pulse.cpp

const SoundOutput* const soundOutputs[] = {&pulseOutput, &sdlOutput, nullptr};
