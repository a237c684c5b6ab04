// sound_internal.h — the sound layer's one state struct, shared by its files:
// fsound.cpp (the FSOUND_ calls, the output and its loss, the spectrum),
// sound_mix.cpp (mixing from memory, the history of mixed samples and the
// clock of the sample being heard) and sound_stream.cpp (MP3 decoding with
// libmpg123, resampling with libsoxr, the decoder thread).
//
// Threads: the main thread makes the FSOUND_ calls; the output's thread (SDL's
// audio thread, libpulse's loop, our ALSA writer) asks for frames, which only
// mixes what is already decoded; the layer's own sound thread decodes ahead
// into each stream's ring and, while the device is lost, moves the music on
// with the clock and tries to reopen the device.
//
// The output's thread never waits for another thread: no lock it takes is
// taken elsewhere, and it neither allocates nor fills more than a mix block.
// So the mixing state (the channels, each stream's read position and its
// `mix...` fields, musicSkip/Rate/Phase, the music clock's anchor, the heard
// clock's observations, the history and mixedFrames) belongs to the one thread
// that mixes at the time, "the mixer":
// - the main thread from FSOUND_Init until the first play starts the output
//   (nothing else mixes: the output is paused), and again from FSOUND_Close
//   (every other thread joined); always with the no-sound and non-real-time
//   outputs, where it mixes itself;
// - from the first play on, the output's thread;
// - while the device is lost, the sound thread, from the closing of the old
//   device (its thread joined) until a new one has asked for frames and the
//   sound thread clears deviceLost (the new device mixes only once it reads
//   it cleared: release and acquire).
// playWanted, set by the first play, tells the main thread that it is no
// longer the mixer. What the others ask of the mixer goes through queues and
// counters with atomic indices:
// - main thread to mixer: play, pause and close as commands in a fixed ring,
//   applied at the start of each mix (the main thread applies them itself
//   while it is the mixer); a close is acknowledged by letGo, a restart by
//   mixerGeneration;
// - decoder to mixer: each stream's ring, writeFrame stored by the decoder
//   (release), readFrame by the mixer. A restart empties the ring on the
//   decoder's side once the mixer acknowledged it reads no older run, and the
//   mixer reads again once ringGeneration says the ring holds the new one;
// - mixer to everyone: the history, read by the spectrum and checked against
//   mixedFrames after the copy; the heard clock behind a sequence count; the
//   counters as atomics.
// deviceLock (main and sound thread only) guards which output is installed;
// the sound thread's own lock is its wake-up. The state is constant-initialised
// and trivially destructible, so the audio thread may run before main() starts
// and after static destructors have begun. Where std::mutex itself needs a
// constructor and a destructor (mingw's winpthreads) the state is constructed
// before and destroyed after every other static object (fsound.cpp), and the
// device is closed before static destruction begins.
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
// Decoded ahead of each stream: 0.74 s at 44.1 kHz less soundRewindFrames, so
// that the decoder may be late by a few hundred milliseconds without a gap.
const int soundRingFrames = 32768;  // power of two
const int soundDecodeBlock = 2048;  // frames the decoder adds to a ring at a time
// Never written over by the decoder behind the mixer's read position: where
// the music's clock moves the music back (sound_mix.cpp), it plays these again.
const int soundRewindFrames = 4096;
// Power of two, more than an output buffers (SDL's dummy 8192 frames, PulseAudio 0.5 s) and a window.
const int soundHistoryFrames = 65536;
const int soundMixBlock = 512;  // frames mixed per pass (the audio thread's stack is small)
const int soundPendingFrames = 1152;  // one MP3 frame of decoded audio waiting for the resampler
const int soundResyncBytes = 1 << 20;  // how far libmpg123 looks for the next frame past damage
const int soundDecodeErrors = 64;      // damaged places read past in one play of a file
// Commands the main thread may have ahead of the mixer (a power of two). SDL's
// clockless drivers mix every 186 ms: far more than a player sends meanwhile.
const int soundCommandSlots = 1024;

struct FSOUND_STREAM {
    // the slot
    std::atomic<bool> taken{false};  // by Stream_Open; cleared by whoever releases the decoder of a closed one
    std::atomic<bool> open{false};   // handed out and not closed (main thread): decoded ahead
    std::atomic<bool> letGo{false};  // closed, and the mixer holds it no more: the decoder may go

    // the main thread's
    int channel = -1;         // channel it was last played on (it may have ended there since)
    bool played = false;      // has been on a channel: playing it again starts it over
    std::atomic<unsigned> generation{0};  // counts restarts: what the decoder decodes for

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

    // the ring: the decoder writes frames and then writeFrame, the mixer reads
    // them and then moves readFrame on
    std::atomic<unsigned> mixerGeneration{0};  // the mixer reads no older run than this (mixer)
    std::atomic<unsigned> ringGeneration{0};   // the run the ring holds (decoder, having emptied it)
    std::atomic<bool> ended{false};            // the ring holds the rest of the file (decoder)
    std::atomic<long long> readFrame{0}, writeFrame{0};
    short ring[soundRingFrames * 2] = {};

    // the mixer's
    int mixChannel = -1;         // channel it plays on, or -1
    unsigned mixGeneration = 0;  // the run it plays: read only once the ring holds it
    bool flowing = false;        // the mixer has taken frames of this run
    long long behind = 0;        // frames the clock moved on while the ring was empty: dropped on arrival
};

// Frees a slot (the caller holds it alone: taken and not open): every field but
// the two buffers, which nothing reads past readFrame/writeFrame and
// pendingAt/pendingFrames.
inline void ResetStream(FSOUND_STREAM* s)
{
    s->open = false;
    s->letGo = false;
    s->channel = -1;
    s->played = false;
    s->generation = 0;
    s->decoder = nullptr;
    s->file = nullptr;
    s->resampler = nullptr;
    s->fileRate = s->startRate = s->nextRate = 0;
    s->fileChannels = s->decodeErrors = 0;
    s->decoderDone = false;
    s->pendingAt = s->pendingFrames = 0;
    s->decodedGeneration = 0;
    s->mixerGeneration = 0;
    s->ringGeneration = 0;
    s->ended = false;
    s->readFrame = 0;
    s->writeFrame = 0;
    s->mixChannel = -1;
    s->mixGeneration = 0;
    s->flowing = false;
    s->behind = 0;
}

struct FSOUND_DSPUNIT {
    int unused = 0;
};

struct SoundChannel {
    // the mixer's
    FSOUND_STREAM* stream = nullptr;  // null: silent
    bool paused = false;
    unsigned play = 0;                // the play it sounds for
    std::atomic<unsigned> playedOut{0};  // the last play whose stream ended here (mixer stores)
    // the main thread's: what it last played here, free again once played out
    FSOUND_STREAM* assigned = nullptr;
    unsigned assignedPlay = 0;
};

enum SoundCommandKind { soundPlay, soundPause, soundClose };

// What the music went through that a listener would notice: kept by the mixer
// and reported on standard error when the output closes (CloseDevice), so
// that a skip in the music can be told from its cause.
enum SoundEventKind { soundOutputUnderran, soundMusicSkipped, soundDecoderLate };
struct SoundEvent {
    SoundEventKind kind;
    long long musicFrame;  // where in the playing music (-1: none was playing)
    long long frames;      // how much was skipped or left out (0 for an underrun)
};
const int soundEventSlots = 256;

struct SoundCommand {
    SoundCommandKind kind;
    int channel;
    FSOUND_STREAM* stream;
    bool paused;
    unsigned generation;  // of the stream, for a play
    unsigned play;        // counts plays, so that the main thread knows which one ended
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
    unsigned plays = 0;             // plays made so far
    SoundThread* thread = nullptr;  // decodes ahead; null in the non-real-time output

    // the output (deviceLock: main and sound thread; calls into it are made by them alone)
    std::mutex deviceLock;
    const SoundOutput* device = nullptr;  // null: none (not initialised, a no-sound output, or lost)
    bool deviceStarted = false;      // unpaused; stays so until closed
    std::atomic<bool> playWanted{false};  // something was played: the main thread no longer mixes
    std::atomic<bool> deviceLost{false};  // the output went away; the sound thread mixes and keeps time
    std::atomic<bool> deviceAnswered{false};  // a reopened device has asked for frames

    // main thread to mixer
    SoundCommand commands[soundCommandSlots] = {};
    std::atomic<unsigned> commandsSent{0}, commandsApplied{0};

    // channels and streams (the mixer's, but for the fields marked otherwise)
    SoundChannel channels[soundMaxChannels] = {};
    FSOUND_STREAM streams[soundMaxStreams] = {};
    std::atomic<long long> missedFrames{0};  // frames a playing channel lacked because the decoder was late
    // the music against the picture's clock (KeepMusicOnTheClock)
    long long musicSkip = 0;     // to move the music on by at the next mix (back where negative)
    std::atomic<long long> musicShift{0};     // frames the music was moved on by, as mixed
    std::atomic<long long> skippedFrames{0};  // skipped for the output's losses, in all
    double musicRate = 1.0;      // music frames read per frame mixed, while a drift is followed
    double musicPhase = 0.0;     // where between two music frames the next frame is read
    bool musicFirstSeen = false; // the clock was seen once since the output started
    // the mixer's, reported and emptied by the main thread once no one else mixes
    SoundEvent events[soundEventSlots] = {};
    int eventCount = 0;
    int eventsDropped = 0;       // past the last slot

    // mono mix of what was mixed (the mixer writes a block, then mixedFrames)
    std::atomic<float> history[soundHistoryFrames] = {};
    std::atomic<long long> mixedFrames{0};  // frames handed to the output so far
    // the clock of the sample being heard (the mixer writes it between two
    // steps of clockCount, odd while writing)
    std::atomic<unsigned> clockCount{0};
    std::atomic<bool> clockSet{false};
    std::atomic<double> clockFrame{0};  // the frame being heard at clockAt
    std::atomic<Uint64> clockAt{0};     // performance counter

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
    // test seam: this output alone is tried (the sound bench's own)
    const SoundOutput* testDevice = nullptr;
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
// The frame being heard now, never past what was mixed. Without an output (the
// non-real-time mix) it is the last one mixed.
long long HeardFrame(Uint64 now);
// Forgets the heard clock: the output sets it afresh (a new device).
void ResetHeardClock();
// The heard clock as last set, consistent: spins while the mixer writes it.
struct HeardClock {
    bool set;
    double frame;
    Uint64 at;
};
HeardClock ReadHeardClock();
// Called by an output that keeps its own clock after it set the heard clock:
// moves the music on by what the output lost, so that music time stays the
// picture's clock. ForgetMusicClock starts afresh for a new output, with the
// clock the lost one had where asked (the music moves once to it).
void KeepMusicOnTheClock();
// The mixer notes an event at the music's current place (the output's thread
// where it learns of an underrun: it is the mixer then). A decoder late over
// consecutive frames is one event.
void NoteSoundEvent(SoundEventKind kind, long long frames);
void ForgetMusicClock(bool keepClock);
// How far what was mixed is behind the music's clock at `now`; -1 while the
// clock is not set (the output had not played steadily yet).
long long MusicBehindTheClock(Uint64 now);

// Main thread: sends a command to the mixer, and applies it (with any left)
// where the main thread itself is the mixer. The mixer applies what was sent
// at the start of each mix.
void SendSoundCommand(const SoundCommand& command);
void ApplySoundCommands();
// Main thread: the mixer runs on another thread (the output's or the sound thread).
bool MixerElsewhere();

// sound_stream.cpp: open a file for decoding (FMOD error code on failure);
// add at most one block of decoded audio to the stream's ring (returns false
// when there was nothing to do); release the decoder.
int OpenStreamDecoder(FSOUND_STREAM* stream, const char* path);
bool DecodeAhead(FSOUND_STREAM* stream);
void CloseStreamDecoder(FSOUND_STREAM* stream);
// Releases the decoders of the streams the mixer let go and frees their slots
// (the thread that decodes, or the main thread where none does).
void ReleaseClosedStreams();
// The sound thread: started by FSOUND_Init for a real-time output, stopped
// (joined) by FSOUND_Close and at exit. WakeSoundThread makes it look at once.
void StartSoundThread();
void StopSoundThread();
void WakeSoundThread();

// fsound.cpp: called by the sound thread between decodes: notices a lost
// device, keeps the music moving meanwhile, reopens the device at most once a second.
void WatchDevice();
