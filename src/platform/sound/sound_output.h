// sound_output.h — what the sound layer needs of an output, one file per
// output: output_sdl.cpp here (SDL2's audio, on every system), and in the
// system's own folder the outputs only it has (linux/output_pulse.cpp,
// linux/output_alsa.cpp). Each
// system's outputs.cpp lists them in the order they are tried; the mixer,
// decoder, resampler and spectrum (src/platform/) are shared by all.
//
// An output asks for frames on a thread of its own and mixes them with
// MixSound; it tells the layer which frame is being heard, from what the
// output itself reports where it can (SetHeardClock), or from a measured model
// where it reports nothing (ObserveHeardClock). It never opens or closes
// itself: the layer calls Open and Close, on the thread that owns the device.
#pragma once

struct SoundOutput {
    const char* name;
    // Opens the default output at `rate` (stereo, 16-bit), paused, holding
    // about `bufferMs` of audio; false, with nothing left open, where there is none.
    bool (*Open)(int rate, int bufferMs);
    // Starts playing (after the first play): frames are asked for from now on.
    void (*Start)();
    // The output went away (the server ended, the device was unplugged).
    bool (*Lost)();
    // Stops and closes; no frame is asked for after it returns.
    void (*Close)();
};

extern const SoundOutput sdlOutput;  // output_sdl.cpp
// SDL's audio subsystem, for the life of the library (output_sdl.cpp).
void StartSdlAudio();
void StopSdlAudio();
// The outputs in the order they are tried, ending with a null; SDL's last
// (outputs.cpp of each system).
extern const SoundOutput* const soundOutputs[];
