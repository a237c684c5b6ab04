// sound_internal.h — the sound layer's one state struct, shared by its files:
// fsound.cpp (the FSOUND_ calls, the SDL device and its loss, the spectrum),
// sound_mix.cpp (mixing from memory, the history of mixed samples and the
// clock of the sample being heard) and sound_stream.cpp (MP3 decoding with
// libmpg123, resampling with libsoxr, the decoder thread).
//
// Threads: the main thread makes the FSOUND_ calls; SDL's audio thread runs the
// device callback, which only mixes what is already decoded; the layer's own
// sound thread decodes ahead into each stream's ring and, while the device is
// lost, moves the music on with the clock and tries to reopen the device.
// `mixLock` guards channels, rings and stream flags and is never held during
// file reads, decoding or a call into SDL's device; `historyLock` guards what
// the spectrum reads. The state is constant-initialised and trivially
// destructible, so the audio thread may run before main() starts and after
// static destructors have begun. Where std::mutex itself needs a constructor
// and a destructor (mingw's winpthreads) the state is constructed before and
// destroyed after every other static object (fsound.cpp), and the device is
// closed before static destruction begins.
#pragma once

#include <SDL.h>
#include <mpg123.h>
#include <soxr.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "platform/fsound.h"

const int soundMaxChannels = 32;
const int soundMaxStreams = 16;
// The device buffer is a power of two, 256 to 2048 frames (5.8 to 46 ms at
// 44.1 kHz), whatever buffer length is asked for: short enough that the
// sample being heard can be told within a few milliseconds on a real server.
// (SDL's dummy and disk drivers, which no one hears, get longer ones: fsound.cpp.)
const int soundMinDeviceFrames = 256;
const int soundMaxDeviceFrames = 2048;
// Decoded ahead of each stream: 0.74 s at 44.1 kHz, so that the decoder may be
// late by a few hundred milliseconds without a gap.
const int soundRingFrames = 32768;  // power of two
const int soundDecodeBlock = 2048;  // frames the decoder adds to a ring at a time
const int soundHistoryFrames = 65536;  // power of two, > 2 device buffers (at most 8192 frames) + window
const int soundMixBlock = 512;  // frames mixed per pass (the audio thread's stack is small)
const int soundPendingFrames = 1152;  // one MP3 frame of decoded audio waiting for the resampler

struct FSOUND_STREAM {
    // slot (mixLock)
    bool inUse = false;      // handed out by Stream_Open and not closed
    bool releasing = false;  // closed; the sound thread releases the decoder and frees the slot

    // the decoder: touched only by the thread that decodes (the sound thread, or
    // the caller of SoundMixNonRealtime), and by Open/Close when none does
    mpg123_handle* decoder = nullptr;
    FILE* file = nullptr;
    soxr_t resampler = nullptr;  // null while the file's rate is the mixing rate
    long fileRate = 0;
    int fileChannels = 0;  // 1 or 2, as decoded
    bool decoderDone = false;
    short pending[soundPendingFrames * 2] = {};  // decoded at the file's rate, not yet resampled
    int pendingAt = 0, pendingFrames = 0;
    unsigned decodedGeneration = 0;  // the generation the decoder's position belongs to

    // playback (mixLock)
    int channel = -1;         // channel it plays on, or -1
    bool played = false;      // has been on a channel: playing it again starts it over
    unsigned generation = 0;  // counts restarts: blocks decoded for an older one are dropped
    bool ended = false;       // the ring holds the rest of the file
    bool flowing = false;     // the mixer has taken frames of this run
    long long behind = 0;     // frames the clock moved on while the ring was empty: dropped on arrival
    long long readFrame = 0, writeFrame = 0;
    short ring[soundRingFrames * 2] = {};
};

struct FSOUND_DSPUNIT {
    int unused = 0;
};

struct SoundChannel {
    FSOUND_STREAM* stream = nullptr;  // null: the channel is free
    bool paused = false;
};

struct SoundThread;  // sound_stream.cpp

struct SoundState {
    // settings and library state (main thread)
    int bufferMs = 200;
    int output = FSOUND_OUTPUT_DSOUND;
    int error = FMOD_ERR_NONE;
    bool initialised = false;
    int mixRate = 44100;
    int channelCount = 0;
    SoundThread* thread = nullptr;  // decodes ahead; null in the non-real-time output

    // the device (deviceLock; SDL calls on it are made without mixLock)
    std::mutex deviceLock;
    SDL_AudioDeviceID device = 0;    // 0: none (not initialised, a no-sound output, or lost)
    int deviceFrames = 0;            // frames per device buffer
    bool deviceStarted = false;      // unpaused; stays so until closed
    std::atomic<bool> playWanted{false};  // something was played: a reopened device starts at once
    std::atomic<bool> deviceLost{false};  // SDL stopped the device; the sound thread keeps time
    std::atomic<bool> deviceAnswered{false};  // a reopened device has asked for frames
    std::atomic<bool> paceByClock{false};  // a driver with no clock of its own: the callback keeps time

    // channels and streams (mixLock; held by the audio thread for a whole mix, from memory only)
    std::mutex mixLock;
    SoundChannel channels[soundMaxChannels] = {};
    FSOUND_STREAM streams[soundMaxStreams] = {};
    long long missedFrames = 0;  // frames a playing channel lacked because the decoder was late

    // mono mix of what was mixed, and the clock of the sample being heard (historyLock)
    std::mutex historyLock;
    float history[soundHistoryFrames] = {};
    long long mixedFrames = 0;    // frames handed to the output so far
    int latencyFrames = 0;        // from the start of a callback to its first frame being heard
    bool clockSet = false;
    double clockFrame = 0;        // the frame being heard at clockAt
    Uint64 clockAt = 0;           // performance counter

    // spectrum analyser (main thread)
    FSOUND_DSPUNIT fftUnit;
    bool fftActive = false;
    bool spectrumValid = false;
    long long spectrumFrame = 0;  // heard position the spectrum was computed at
    float spectrum[512] = {};

    // test seam: the next decode stalls this long with the decoder in use (as a slow disk would)
    std::atomic<int> testDecodeStallMs{0};
};

static_assert(std::is_trivially_destructible<SoundState>::value ||
                  !std::is_trivially_destructible<std::mutex>::value,
              "the audio thread may outlive static destruction");

extern SoundState sound;

// sound_mix.cpp: mixes `frames` stereo frames of every playing channel from the
// rings into `pcm` (interleaved 16-bit, may be null) and appends them to the
// history. `now` is the performance counter when the device asked for them
// (0: no device; the sample heard is the last one mixed).
void MixSound(short* pcm, int frames, Uint64 now);
// The frame being heard now, on the clock the callbacks keep (historyLock held).
long long HeardFrame(Uint64 now);
// Forgets the heard clock: the next callback sets it afresh (a new device).
void ResetHeardClock();

// sound_stream.cpp: open a file for decoding (FMOD error code on failure);
// add at most one block of decoded audio to the stream's ring (returns false
// when there was nothing to do); release the decoder.
int OpenStreamDecoder(FSOUND_STREAM* stream, const char* path);
bool DecodeAhead(FSOUND_STREAM* stream);
void CloseStreamDecoder(FSOUND_STREAM* stream);
// The sound thread: started by FSOUND_Init for a real-time output, stopped
// (joined) by FSOUND_Close and at exit. WakeSoundThread makes it look at once.
void StartSoundThread();
void StopSoundThread();
void WakeSoundThread();

// fsound.cpp: called by the sound thread between decodes: notices a lost
// device, keeps the music moving meanwhile, reopens the device at most once a second.
void WatchDevice();
