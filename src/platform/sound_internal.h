// sound_internal.h — the sound layer's one state struct, shared by its files:
// fsound.cpp (the FSOUND_ calls, the output and its loss, the spectrum),
// sound_mix.cpp (mixing from memory, the history of mixed samples and the
// clock of the sample being heard) and sound_stream.cpp (MP3 decoding with
// libmpg123, resampling with libsoxr, the decoder thread).
//
// Threads: the main thread makes the FSOUND_ calls; the output's thread (SDL's
// audio thread, libpulse's loop) asks for frames, which only mixes what is
// already decoded; the layer's own
// sound thread decodes ahead into each stream's ring and, while the device is
// lost, moves the music on with the clock and tries to reopen the device.
// `mixLock` guards channels, rings and stream flags and is never held during
// file reads, decoding or a call into an output; `historyLock` guards what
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
// Decoded ahead of each stream: 0.74 s at 44.1 kHz, so that the decoder may be
// late by a few hundred milliseconds without a gap.
const int soundRingFrames = 32768;  // power of two
const int soundDecodeBlock = 2048;  // frames the decoder adds to a ring at a time
// Power of two, more than an output buffers (SDL's dummy 8192 frames, PulseAudio 0.5 s) and a window.
const int soundHistoryFrames = 65536;
const int soundMixBlock = 512;  // frames mixed per pass (the audio thread's stack is small)
const int soundPendingFrames = 1152;  // one MP3 frame of decoded audio waiting for the resampler
const int soundResyncBytes = 1 << 20;  // how far libmpg123 looks for the next frame past damage
const int soundDecodeErrors = 64;      // damaged places read past in one play of a file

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
    long startRate = 0;    // the rate at the file's start
    long nextRate = 0;     // the rate changes here: the resampler gives out what it holds first
    int fileChannels = 0;  // 1 or 2, as decoded
    int decodeErrors = 0;  // damaged places read past in this play
    bool decoderDone = false;  // the decoder reached the file's end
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

// Frees a slot: every field but the two buffers, which nothing reads past
// readFrame/writeFrame and pendingAt/pendingFrames. (Clearing them would fill
// 135 KB with zeros under mixLock, which the mixer waits for.)
inline void ResetStream(FSOUND_STREAM* s)
{
    s->inUse = s->releasing = false;
    s->decoder = nullptr;
    s->file = nullptr;
    s->resampler = nullptr;
    s->fileRate = s->startRate = s->nextRate = 0;
    s->fileChannels = s->decodeErrors = 0;
    s->decoderDone = false;
    s->pendingAt = s->pendingFrames = 0;
    s->decodedGeneration = 0;
    s->channel = -1;
    s->played = s->ended = s->flowing = false;
    s->generation = 0;
    s->behind = s->readFrame = s->writeFrame = 0;
}

struct FSOUND_DSPUNIT {
    int unused = 0;
};

struct SoundChannel {
    FSOUND_STREAM* stream = nullptr;  // null: the channel is free
    bool paused = false;
};

struct SoundThread;  // sound_stream.cpp
struct SoundOutput;  // sound/sound_output.h

struct SoundState {
    // settings and library state (main thread)
    int bufferMs = 200;
    int output = FSOUND_OUTPUT_DSOUND;
    int error = FMOD_ERR_NONE;
    bool initialised = false;
    int mixRate = 44100;
    int channelCount = 0;
    SoundThread* thread = nullptr;  // decodes ahead; null in the non-real-time output

    // the output (deviceLock; calls into it are made without mixLock)
    std::mutex deviceLock;
    const SoundOutput* device = nullptr;  // null: none (not initialised, a no-sound output, or lost)
    bool deviceStarted = false;      // unpaused; stays so until closed
    std::atomic<bool> playWanted{false};  // something was played: a reopened device starts at once
    std::atomic<bool> deviceLost{false};  // SDL stopped the device; the sound thread keeps time
    std::atomic<bool> deviceAnswered{false};  // a reopened device has asked for frames

    // channels and streams (mixLock; held by the audio thread for a whole mix, from memory only)
    std::mutex mixLock;
    SoundChannel channels[soundMaxChannels] = {};
    FSOUND_STREAM streams[soundMaxStreams] = {};
    long long missedFrames = 0;  // frames a playing channel lacked because the decoder was late
    // the music against the picture's clock (KeepMusicOnTheClock)
    long long musicSkip = 0;     // to move the music on by at the next mix (back where negative)
    long long musicShift = 0;    // frames the music was moved on by, as mixed
    long long skippedFrames = 0; // skipped for the output's losses, in all
    double musicRate = 1.0;      // music frames read per frame mixed, while a drift is followed
    double musicPhase = 0.0;     // where between two music frames the next frame is read
    bool musicFirstSeen = false; // the clock was seen once since the output started

    // mono mix of what was mixed, and the clock of the sample being heard (historyLock)
    std::mutex historyLock;
    float history[soundHistoryFrames] = {};
    long long mixedFrames = 0;    // frames handed to the output so far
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
    // test seam: only the output of this name is tried (null: every output in turn)
    const char* testOutput = nullptr;
};

static_assert(std::is_trivially_destructible<SoundState>::value ||
                  !std::is_trivially_destructible<std::mutex>::value,
              "the audio thread may outlive static destruction");

extern SoundState sound;

// sound_mix.cpp: mixes `frames` stereo frames of every playing channel from the
// rings into `pcm` (interleaved 16-bit, may be null) and appends them to the
// history; returns the mixed frame they start at.
long long MixSound(short* pcm, int frames);
// The clock of the frame being heard, kept by the output. An output that
// reports its position says which frame is heard at `now` (performance
// counter); one that does not observes at each request that `frame` is heard
// no earlier than `now` (a late request makes it look earlier, never later),
// and the clock follows the latest of the recent observations.
void SetHeardClock(double frame, Uint64 now);
void ObserveHeardClock(long long frame, Uint64 now);
// The frame being heard now (historyLock held). Without an output (the
// non-real-time mix) it is the last one mixed.
long long HeardFrame(Uint64 now);
// Forgets the heard clock: the output sets it afresh (a new device).
void ResetHeardClock();
// Called by an output that keeps its own clock after it set the heard clock:
// moves the music on by what the output lost, so that music time stays the
// picture's clock. ForgetMusicClock starts afresh for a new output, with the
// clock the lost one had where asked (the music moves once to it).
void KeepMusicOnTheClock();
void ForgetMusicClock(bool keepClock);
// How far what was mixed is behind the music's clock at `now`; -1 while the
// clock is not set (the output had not played steadily yet).
long long MusicBehindTheClock(Uint64 now);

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
