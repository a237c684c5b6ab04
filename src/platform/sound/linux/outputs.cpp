// outputs.cpp (Linux) — the outputs in the order they are tried: a PulseAudio
// server (PipeWire's pipewire-pulse answers as one), then ALSA's default device
// (a bare sound card, or what the user's ALSA configuration routes it to),
// then SDL's audio for whatever else SDL knows. SDL_AUDIODRIVER, SDL's own
// setting, asks for SDL's driver by name (dummy and disk for the tests and
// the capture): the layer then goes straight to SDL (fsound.cpp).
#include "platform/sound/sound_output.h"

extern const SoundOutput pulseOutput;  // output_pulse.cpp
extern const SoundOutput alsaOutput;   // output_alsa.cpp

const SoundOutput* const soundOutputs[] = {&pulseOutput, &alsaOutput, &sdlOutput, nullptr};
