// fsound.cpp — the FSOUND_ calls the music player makes, on the first output
// that opens (sound/sound_output.h: on Linux a PulseAudio server, else ALSA's
// default device, else SDL2's audio; stereo 16-bit at the mixing rate), with
// streams decoded ahead on the layer's sound thread (sound_stream.cpp), mixed
// from memory on the output's thread (sound_mix.cpp) and the spectrum
// analysed on the caller's thread at the frame being heard.
//
// Start-up and exit: FSOUND_Init may run during static initialisation; the
// output it opens stays paused (it never asks us for frames) until the first
// play. RegisterSoundShutdown's atexit handler, registered by
// the entry or at the latest by that first play, closes the device before the
// static objects of the program are destroyed.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"
#include "platform/spectrum.h"

// First of the static objects to be constructed and last to go, for the
// platforms where its mutexes are not constant-initialised (sound_internal.h):
// the music player's constructor calls FSOUND_Init during static initialisation.
SoundState sound __attribute__((init_priority(101)));

// ---- the device -------------------------------------------------------------------

// The first output in the list that opens (sound/sound_output.h); SDL's alone
// where SDL_AUDIODRIVER names one of its drivers. Null where none opens.
// SDL's audio subsystem is started only where SDL's output is tried at
// FSOUND_Init (`fromInit`, the caller's thread): a reopen on the sound thread
// finds it started or passes SDL by, and a PulseAudio output is never joined
// by SDL's own connection to the same server.
static const SoundOutput* OpenOutput(bool fromInit)
{
    if (sound.testDevice)
        return sound.testDevice->Open(sound.mixRate, sound.bufferMs) ? sound.testDevice : nullptr;
    const char* asked = getenv("SDL_AUDIODRIVER");
    bool sdlAsked = asked && *asked;
    for (int i = 0; soundOutputs[i]; i++) {
        const SoundOutput* out = soundOutputs[i];
        if ((sdlAsked && out != &sdlOutput) || (sound.testOutput && strcmp(sound.testOutput, out->name) != 0))
            continue;
        if (out == &sdlOutput && fromInit)
            StartSdlAudio();
        if (out->Open(sound.mixRate, sound.bufferMs))
            return out;
    }
    return nullptr;
}

// Makes `out` the output; starts it if something was played.
static void InstallDevice(const SoundOutput* out)
{
    std::lock_guard<std::mutex> guard(sound.deviceLock);
    sound.device = out;
    sound.deviceStarted = false;
    if (out && sound.playWanted) {
        out->Start();
        sound.deviceStarted = true;
    }
}

// From here on the output's thread mixes (or the sound thread, while the device is lost).
static void StartDevice()
{
    RegisterSoundShutdown();
    sound.playWanted = true;
    std::lock_guard<std::mutex> guard(sound.deviceLock);
    if (sound.device && !sound.deviceStarted) {
        sound.device->Start();
        sound.deviceStarted = true;
    }
}

// One line per event on standard error, where the demo's boxes are also
// written, so that a listener (or a test) can tell what a skip in the music
// was: the output's own underrun, what it lost made good by skipping, or the
// decoder not keeping up. Nothing when nothing happened. The main thread's,
// once no other thread mixes.
static void ReportSoundEvents()
{
    for (int i = 0; i < sound.eventCount; i++) {
        const SoundEvent& event = sound.events[i];
        double at = event.musicFrame / (double) sound.mixRate, ms = event.frames * 1000.0 / sound.mixRate;
        if (event.kind == soundOutputUnderran)
            fprintf(stderr, "sound: %.3f s into the music the output underran\n", at);
        else if (event.kind == soundMusicSkipped)
            fprintf(stderr, "sound: %.3f s into the music %.1f ms the output had lost were skipped\n", at, ms);
        else
            fprintf(stderr, "sound: %.3f s into the music the decoder was late: %.1f ms left out\n", at, ms);
    }
    if (sound.eventsDropped)
        fprintf(stderr, "sound: %d more events not kept\n", sound.eventsDropped);
    sound.eventCount = 0;
    sound.eventsDropped = 0;
}

static void CloseDevice()
{
    StopSoundThread();
    const SoundOutput* out = sound.device;
    InstallDevice(nullptr);
    if (out)
        out->Close();
    sound.deviceLost = false;
    sound.playWanted = false;
    ReportSoundEvents();
}

// The sound thread's: an output may go away (unplugged, the sound server
// ended). The music then moves on with the clock, heard by nobody, while the
// outputs are tried again at most once a second; a new one plays on from
// where the clock has got to.
static Uint64 lostAt = 0, lastTry = 0;  // sound thread only
static long long keptFrames = 0;

// Mixes into nothing what the music's clock says has passed (what the lost
// output held but never played is not played again), or, where it was not
// set yet, as many frames as have passed since the loss. Before the first
// play the main thread is the mixer: the time until then does not count.
static void KeepTime()
{
    Uint64 now = SDL_GetPerformanceCounter();
    if (!sound.playWanted) {
        lostAt = now;
        keptFrames = 0;
        return;
    }
    ApplySoundCommands();  // also where nothing is due: the decoder may wait for a restart
    long long due = MusicBehindTheClock(now);
    if (due < 0)
        due = (long long) ((double) (now - lostAt) * sound.mixRate / SDL_GetPerformanceFrequency()) - keptFrames;
    while (due > 0) {
        int n = due < 4096 ? (int) due : 4096;
        MixSound(nullptr, n);
        keptFrames += n;
        due -= n;
    }
}

void WatchDevice()
{
    if (sound.output != FSOUND_OUTPUT_DSOUND)
        return;
    const SoundOutput* out = sound.device;  // only this thread changes it while it runs
    if (out && out->Lost()) {
        if (!sound.deviceLost) {
            sound.deviceLost = true;
            lostAt = lastTry = SDL_GetPerformanceCounter();
            keptFrames = 0;
        }
        InstallDevice(nullptr);
        out->Close();
        return;
    }
    if (!sound.deviceLost)
        return;

    KeepTime();
    if (out) {
        // Reopened: a new stream on a server may take a second or two to start.
        // The clock keeps the time until the output asks for frames.
        if (sound.deviceAnswered) {
            KeepTime();
            ResetHeardClock();
            ForgetMusicClock(true);
            sound.deviceLost = false;
        }
        return;
    }
    if (SDL_GetPerformanceCounter() - lastTry < SDL_GetPerformanceFrequency())
        return;
    out = OpenOutput(false);  // may take a while when nothing answers
    lastTry = SDL_GetPerformanceCounter();
    if (!out)
        return;
    KeepTime();
    sound.deviceAnswered = false;
    InstallDevice(out);
}

// ---- the FSOUND_ calls ------------------------------------------------------------

static bool Fail(int error)
{
    sound.error = error;
    return false;
}

static bool ValidStream(FSOUND_STREAM* stream)
{
    if (stream < sound.streams || stream >= sound.streams + soundMaxStreams)
        return false;
    return stream->open;
}

// The main thread's view of a channel: what it last played there, unless that ended.
static FSOUND_STREAM* ChannelStream(int channel)
{
    SoundChannel& c = sound.channels[channel];
    if (c.assigned && c.playedOut.load(std::memory_order_acquire) == c.assignedPlay)
        return nullptr;
    return c.assigned;
}

static void ResetChannel(SoundChannel& c)
{
    c.stream = nullptr;
    c.paused = false;
    c.play = 0;
    c.playedOut = 0;
    c.assigned = nullptr;
    c.assignedPlay = 0;
}

// Every other thread is stopped: what the mixer and the decoder held is let go.
static void ResetStreamsAndChannels()
{
    for (FSOUND_STREAM& stream : sound.streams) {
        if (stream.taken) {
            CloseStreamDecoder(&stream);
            ResetStream(&stream);
            stream.taken = false;
        }
    }
    for (SoundChannel& channel : sound.channels)
        ResetChannel(channel);
    sound.commandsSent = 0;
    sound.commandsApplied = 0;
}

signed char FSOUND_SetBufferSize(int milliseconds)
{
    if (sound.initialised)
        return Fail(FMOD_ERR_BUSY);
    if (milliseconds < 1 || milliseconds > 1000)
        return Fail(FMOD_ERR_INVALID_PARAM);
    sound.bufferMs = milliseconds;
    return true;
}

signed char FSOUND_SetOutput(int outputType)
{
    if (sound.initialised)
        return Fail(FMOD_ERR_BUSY);
    if (outputType != FSOUND_OUTPUT_NOSOUND && outputType != FSOUND_OUTPUT_DSOUND &&
        outputType != FSOUND_OUTPUT_NOSOUND_NONREALTIME)
        return Fail(FMOD_ERR_INVALID_PARAM);
    sound.output = outputType;
    return true;
}

// Only the default device (0) exists here.
signed char FSOUND_SetDriver(int driver)
{
    if (sound.initialised)
        return Fail(FMOD_ERR_BUSY);
    if (driver != 0)
        return Fail(FMOD_ERR_INVALID_PARAM);
    return true;
}

// One mixer for every choice: floating-point sum, clipped to 16 bits.
signed char FSOUND_SetMixer(int mixer)
{
    if (sound.initialised)
        return Fail(FMOD_ERR_BUSY);
    if (mixer < 0 || mixer > 6)
        return Fail(FMOD_ERR_INVALID_PARAM);
    return true;
}

signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int)
{
    if (sound.initialised)
        return Fail(FMOD_ERR_BUSY);
    if (mixRate < 8000 || mixRate > 96000 || maxSoftwareChannels < 1 ||
        maxSoftwareChannels > soundMaxChannels)
        return Fail(FMOD_ERR_INVALID_PARAM);

    // No audio or sound thread is running: the main thread is the mixer.
    ResetStreamsAndChannels();
    for (std::atomic<float>& sample : sound.history)
        sample.store(0, std::memory_order_relaxed);
    sound.mixedFrames = 0;
    sound.missedFrames = 0;
    sound.musicSkip = 0;
    sound.musicShift = 0;
    sound.skippedFrames = 0;
    sound.plays = 0;
    sound.musicRate = 1.0;
    sound.musicPhase = 0.0;
    sound.mixRate = mixRate;
    sound.channelCount = maxSoftwareChannels;
    sound.fftActive = false;
    sound.spectrumValid = false;
    ResetHeardClock();
    ForgetMusicClock(false);

    if (sound.output == FSOUND_OUTPUT_DSOUND) {
        const SoundOutput* out = OpenOutput(true);
        if (!out) {
            StopSdlAudio();
            return Fail(FMOD_ERR_INIT);
        }
        InstallDevice(out);
        StartSoundThread();
    }
    sound.initialised = true;
    sound.error = FMOD_ERR_NONE;
    return true;
}

int FSOUND_GetError()
{
    return sound.error;
}

void FSOUND_Close()
{
    CloseDevice();
    StopSdlAudio();
    ResetStreamsAndChannels();
    sound.initialised = false;
    sound.fftActive = false;
    sound.spectrumValid = false;
}

FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned int, int, int)
{
    if (!sound.initialised) {
        Fail(FMOD_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (!name) {
        Fail(FMOD_ERR_INVALID_PARAM);
        return nullptr;
    }
    FSOUND_STREAM* stream = nullptr;
    for (FSOUND_STREAM& slot : sound.streams) {
        if (!slot.taken.load(std::memory_order_acquire)) {  // released: no other thread touches it
            stream = &slot;
            break;
        }
    }
    if (!stream) {
        Fail(FMOD_ERR_MEMORY);
        return nullptr;
    }
    ResetStream(stream);
    int error = OpenStreamDecoder(stream, name);
    if (error != FMOD_ERR_NONE) {
        Fail(error);
        return nullptr;
    }
    stream->taken = true;
    stream->open.store(true, std::memory_order_release);  // the decoder's from here on
    WakeSoundThread();  // decoding starts now, so that playing starts at once
    return stream;
}

int FSOUND_Stream_PlayEx(int channel, FSOUND_STREAM* stream, FSOUND_DSPUNIT*, signed char startPaused)
{
    if (!sound.initialised) {
        Fail(FMOD_ERR_UNINITIALIZED);
        return -1;
    }
    if (!ValidStream(stream) || channel < FSOUND_FREE || channel >= sound.channelCount) {
        Fail(FMOD_ERR_INVALID_PARAM);
        return -1;
    }
    // One decoder per stream: playing it again moves it and starts it over.
    if (stream->channel >= 0 && sound.channels[stream->channel].assigned == stream)
        sound.channels[stream->channel].assigned = nullptr;
    stream->channel = -1;
    if (channel == FSOUND_FREE) {
        for (int c = 0; c < sound.channelCount; c++) {
            if (!ChannelStream(c)) {
                channel = c;
                break;
            }
        }
        if (channel == FSOUND_FREE) {
            Fail(FMOD_ERR_CHANNEL_ALLOC);
            return -1;
        }
    } else if (sound.channels[channel].assigned) {
        sound.channels[channel].assigned->channel = -1;
    }
    if (stream->played)  // what was decoded ahead is dropped; the decoder goes back to the start
        stream->generation.store(stream->generation.load() + 1, std::memory_order_release);
    stream->played = true;
    stream->channel = channel;
    sound.channels[channel].assigned = stream;
    sound.channels[channel].assignedPlay = ++sound.plays;
    SendSoundCommand({soundPlay, channel, stream, startPaused != 0, stream->generation.load(), sound.plays});
    WakeSoundThread();
    if (!startPaused)
        StartDevice();
    return channel;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream)
{
    if (!ValidStream(stream))
        return Fail(FMOD_ERR_INVALID_PARAM);
    if (stream->channel >= 0 && sound.channels[stream->channel].assigned == stream)
        sound.channels[stream->channel].assigned = nullptr;
    stream->channel = -1;
    stream->open = false;
    // The mixer lets go of it (at once where the main thread mixes); then
    // whoever decodes releases the decoder and frees the slot.
    SendSoundCommand({soundClose, 0, stream, false, 0, 0});
    if (sound.thread)
        WakeSoundThread();
    else
        ReleaseClosedStreams();
    return true;
}

signed char FSOUND_SetPaused(int channel, signed char paused)
{
    if (!sound.initialised)
        return Fail(FMOD_ERR_UNINITIALIZED);
    if (channel < 0 || channel >= sound.channelCount)
        return Fail(FMOD_ERR_INVALID_PARAM);
    if (!ChannelStream(channel))
        return Fail(FMOD_ERR_INVALID_PARAM);  // never played, or its stream ended
    SendSoundCommand({soundPause, channel, nullptr, paused != 0, 0, 0});
    if (!paused)
        StartDevice();
    return true;
}

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit()
{
    if (!sound.initialised) {
        Fail(FMOD_ERR_UNINITIALIZED);
        return nullptr;
    }
    return &sound.fftUnit;
}

void FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active)
{
    if (unit != &sound.fftUnit)
        return;
    sound.fftActive = active;
    sound.spectrumValid = false;
}

// The analyser is built in: freeing it only switches it off.
void FSOUND_DSP_Free(FSOUND_DSPUNIT* unit)
{
    FSOUND_DSP_SetActive(unit, false);
}

float* FSOUND_DSP_GetSpectrum()
{
    if (!sound.initialised || !sound.fftActive || sound.deviceLost) {
        memset(sound.spectrum, 0, sizeof(sound.spectrum));
        sound.spectrumValid = false;
        return sound.spectrum;
    }
    long long heard = HeardFrame(SDL_GetPerformanceCounter());
    long long age = heard - sound.spectrumFrame;
    if (sound.spectrumValid && age >= 0 && age < sound.mixRate / 40)
        return sound.spectrum;  // recomputed at most every 25 ms of audio
    sound.spectrumFrame = heard;
    float window[spectrumWindowSize];
    for (int i = 0; i < spectrumWindowSize; i++) {
        long long frame = heard - spectrumWindowSize + i;
        window[i] = frame < 0 ? 0.0f : sound.history[frame & (soundHistoryFrames - 1)].load(std::memory_order_acquire);
    }
    // The mixer writes a block at a time past mixedFrames, over the oldest
    // frames of the history: what it may have written over during the copy
    // was older than the history holds, silence.
    long long oldest = sound.mixedFrames.load(std::memory_order_relaxed) + soundMixBlock - soundHistoryFrames;
    for (int i = 0; i < spectrumWindowSize && heard - spectrumWindowSize + i < oldest; i++)
        window[i] = 0.0f;
    ComputeSpectrum(window, sound.spectrum);
    sound.spectrumValid = true;
    return sound.spectrum;
}

// Decodes on the caller's thread just what the next frames need, so that the
// off-line mix is the same in every run, however fast it goes.
int SoundMixNonRealtime(short* pcm, int frames)
{
    if (!sound.initialised || sound.output != FSOUND_OUTPUT_NOSOUND_NONREALTIME || frames <= 0)
        return 0;
    const int most = soundRingFrames - soundRewindFrames - soundDecodeBlock;
    for (int done = 0; done < frames; done += most) {
        int n = frames - done < most ? frames - done : most;
        // A little more than n where the music is read faster, and past what
        // the music's clock asked to skip (sound_mix.cpp).
        long long needed = n + n / 100 + 2 + (sound.musicSkip > 0 ? sound.musicSkip : 0);
        for (FSOUND_STREAM& stream : sound.streams) {
            while (stream.ringGeneration != stream.generation || stream.writeFrame - stream.readFrame < needed) {
                if (!DecodeAhead(&stream))
                    break;
            }
        }
        MixSound(pcm ? pcm + done * 2 : nullptr, n);
    }
    return frames;
}

static void ShutdownSound()
{
    CloseDevice();
    StopSdlAudio();
}

// Registered once. The Linux entry does it as soon as SDL runs; on Windows the
// system calls WinMain itself, so the first play does it, which always comes
// after every static object has been constructed.
void RegisterSoundShutdown()
{
    static bool registered = false;
    if (!registered)
        atexit(ShutdownSound);
    registered = true;
}
