// outputs.cpp (the page) — Web Audio is the only output. SDL's audio, which
// the layer starts and stops around its SDL output on Linux and Windows, is
// not in the page: the names the layer calls stand for nothing here, and
// the SDL output is never listed, so it is never opened.
#include "platform/sound/sound_output.h"

extern const SoundOutput webAudioOutput;  // output_webaudio.cpp

static bool NoSdlOpen(int, int)
{
    return false;
}
static void NoSdlStart() {}
static bool NoSdlLost()
{
    return false;
}
static void NoSdlClose() {}

const SoundOutput sdlOutput = {"sdl", NoSdlOpen, NoSdlStart, NoSdlLost, NoSdlClose};
void StartSdlAudio() {}
void StopSdlAudio() {}

const SoundOutput* const soundOutputs[] = {&webAudioOutput, nullptr};
