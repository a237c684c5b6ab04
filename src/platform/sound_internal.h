// sound_internal.h — the sound layer's one state struct, shared by its files:
// fsound.cpp (the FSOUND_ calls, the SDL device, the spectrum), sound_mix.cpp
// (mixing and the history of mixed samples) and sound_stream.cpp (MP3 decoding
// with libmpg123).
//
// Threads: the main thread owns everything but `mixLock`'s and `historyLock`'s
// fields; the audio thread (SDL's callback) touches only those, under the lock.
// The state is constant-initialised and trivially destructible, so the audio
// thread may run before main() starts and after static destructors have begun.
#pragma once

#include <SDL.h>
#include <mpg123.h>

#include <mutex>
#include <type_traits>

#include "platform/fsound.h"

const int soundMaxChannels = 32;
const int soundMaxStreams = 16;
// Longest device buffer (SDL 2.26 stops pacing its drivers above 32767 frames);
// the history must hold two of them and a window.
const int soundMaxDeviceFrames = 32767;
const int soundHistoryFrames = 131072;   // power of two, > 2 * soundMaxDeviceFrames + window
const int soundMixBlock = 512;           // frames mixed per pass (the audio thread's stack is small)

struct FSOUND_STREAM {
    bool inUse = false;
    mpg123_handle* decoder = nullptr;
    int fd = -1;
    int channels = 0;      // 1 or 2, as decoded
    int channel = -1;      // channel it plays on, or -1
    bool played = false;   // has been on a channel: playing it again rewinds
    bool rewind = false;   // seek to the start before the next mix
};

struct FSOUND_DSPUNIT {
    int unused = 0;
};

struct SoundChannel {
    FSOUND_STREAM* stream = nullptr;  // null: the channel is free
    bool paused = false;
};

struct SoundState {
    // settings and library state (main thread)
    int bufferMs = 200;
    int output = FSOUND_OUTPUT_DSOUND;
    int error = FMOD_ERR_NONE;
    bool initialised = false;
    int mixRate = 44100;
    int channelCount = 0;
    SDL_AudioDeviceID device = 0;  // 0: no device (not initialised, or a no-sound output)
    int deviceFrames = 0;          // frames per device buffer, the output latency
    bool deviceRunning = false;    // unpaused at the first play, never paused again until closed

    // channels and streams (mixLock; held by the audio thread for a whole mix)
    std::mutex mixLock;
    SoundChannel channels[soundMaxChannels] = {};
    FSOUND_STREAM streams[soundMaxStreams] = {};

    // mono mix of what was mixed (historyLock)
    std::mutex historyLock;
    float history[soundHistoryFrames] = {};
    long long mixedFrames = 0;  // frames handed to the output so far
    Uint64 mixedAt = 0;         // performance counter when the latest device buffer was handed over

    // spectrum analyser (main thread)
    FSOUND_DSPUNIT fftUnit;
    bool fftActive = false;
    bool spectrumValid = false;
    long long spectrumFrame = 0;  // heard position the spectrum was computed at
    float spectrum[512] = {};
};

static_assert(std::is_trivially_destructible<SoundState>::value,
              "the audio thread may outlive static destruction");

extern SoundState sound;

// sound_mix.cpp: mixes `frames` stereo frames of every playing channel into
// `pcm` (interleaved 16-bit, may be null), appends them to the history and
// publishes the new position with the time `now`. Takes both locks.
void MixSound(short* pcm, int frames, Uint64 now);

// sound_stream.cpp: open a file for progressive decoding (FMOD error code on failure),
// decode up to `frames` stereo frames into `out` (returns fewer at the end), release.
int OpenStreamDecoder(FSOUND_STREAM* stream, const char* path, int mixRate);
int DecodeStream(FSOUND_STREAM* stream, short* out, int frames);
void CloseStreamDecoder(FSOUND_STREAM* stream);
