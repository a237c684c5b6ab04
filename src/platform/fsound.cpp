// fsound.cpp — the FSOUND_ calls the music player makes, on an SDL2 audio
// device (stereo 16-bit at the mixing rate, a short buffer whatever length is
// asked for), with streams decoded ahead on the layer's sound thread
// (sound_stream.cpp), mixed from memory on SDL's audio thread (sound_mix.cpp)
// and the spectrum analysed on the caller's thread at the frame being heard.
//
// Start-up and exit: FSOUND_Init may run during static initialisation; the
// device it opens stays paused (SDL feeds silence, our callback never runs)
// until the first play. RegisterSoundShutdown's atexit handler, registered by
// the entry or at the latest by that first play, closes the device before the
// static objects of the program are destroyed.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/sound_internal.h"
#include "platform/spectrum.h"

// First of the static objects to be constructed and last to go, for the
// platforms where its mutexes are not constant-initialised (sound_internal.h):
// the music player's constructor calls FSOUND_Init during static initialisation.
SoundState sound __attribute__((init_priority(101)));

// ---- the device -------------------------------------------------------------------

// A power of two, as near the asked length as the limits allow.
static int DeviceFramesFor(int milliseconds, int rate)
{
    long long asked = (long long) milliseconds * rate / 1000;
    long long most = (long long) soundMaxDeviceFrames * rate / 44100;
    int frames = soundMinDeviceFrames;
    while (frames * 2 <= asked && frames * 2 <= most)
        frames *= 2;
    return frames;
}

// SDL's dummy and disk drivers keep no real time of their own: measured over
// 10 s with 2048-frame buffers they play at 0.984 to 0.994 and 0.989 to 0.997
// of it (dummy at 0.54 with 8820 frames), and at 1.003 with 8192 or 16384
// frames, on an idle and on a loaded machine. They get 8192-frame buffers (no
// one hears them, so their length hides nothing) and the callback holds them
// back to the clock.
const int clocklessDeviceFrames = 8192;

static bool DriverWithoutClock(const char* driver)
{
    return driver && (strcmp(driver, "dummy") == 0 || strcmp(driver, "disk") == 0);
}

// From a callback to the moment its first frame is heard, by driver, as
// measured with the sound bench (a tone's onset in the spectrum against the
// sink's monitor of a PulseAudio null sink): through SDL's pulseaudio driver
// 0.7 of a device buffer (3.4 to 8, 10, 15.6 and 32.8 ms at 256, 512, 1024 and
// 2048 frames). Drivers without a real output hear a buffer when it is taken;
// others are taken to behave as the one we could measure.
static int LatencyFramesFor(const char* driver, int deviceFrames)
{
    if (!driver || DriverWithoutClock(driver))
        return 0;
    return deviceFrames * 7 / 10;
}

static Uint64 paceStart = 0;    // audio thread only
static long long paceFrames = 0;

static void KeepPace(int frames)
{
    Uint64 now = SDL_GetPerformanceCounter(), frequency = SDL_GetPerformanceFrequency();
    if (paceFrames == 0)
        paceStart = now;
    Uint64 due = paceStart + (Uint64) ((double) paceFrames * frequency / sound.mixRate);
    if (now < due) {
        std::this_thread::sleep_for(std::chrono::microseconds((long long) ((due - now) * 1e6 / frequency)));
    } else if ((double) (now - due) / frequency > 0.25) {
        paceStart = now;  // far behind (the machine stalled): carry on from here, without a burst
        paceFrames = 0;
    }
    paceFrames += frames;
}

// A real device asks for frames at its own pace; where the machine was too
// busy to answer in time, the server played silence and never asks for those
// frames again, so the music would fall behind the clock for good (measured
// under load: 10 s of wall time played 9.56 s of the file). What it fell
// behind by more than 0.1 s is skipped. Not in a device's first two seconds:
// a new stream on PulseAudio may take one buffer and then wait about 1.6 s
// before it plays it (measured), which delays the music but loses nothing.
static Uint64 askedSince = 0;  // audio thread only; reset when a device opens
static long long askedFrames = 0;
static Uint64 lastSilentCallback = 0;

static void KeepUpWithTheClock(int frames, Uint64 now)
{
    Uint64 frequency = SDL_GetPerformanceFrequency();
    if (askedFrames == 0)
        askedSince = now;
    long long behind = (long long) ((double) (now - askedSince) * sound.mixRate / frequency) - askedFrames;
    if (behind > sound.mixRate / 10) {
        if (now - askedSince < 2 * frequency) {
            askedSince = now;  // starting up: count from here
            askedFrames = 0;
        } else {
            MixSound(nullptr, (int) behind, 0);
            askedFrames += behind;
        }
    }
    askedFrames += frames;
}

static void SDLCALL DeviceCallback(void*, Uint8* buffer, int bytes)
{
    int frames = bytes / (int) (2 * sizeof(short));
    if (sound.deviceLost) {
        // A reopened device counts once it asks steadily (two calls within
        // three buffers): until then the sound thread keeps the clock.
        Uint64 now = SDL_GetPerformanceCounter();
        if (lastSilentCallback &&
            now - lastSilentCallback < 3 * (Uint64) frames * SDL_GetPerformanceFrequency() / sound.mixRate)
            sound.deviceAnswered = true;
        lastSilentCallback = now;
        memset(buffer, 0, bytes);
        return;
    }
    Uint64 now = SDL_GetPerformanceCounter();
    if (sound.paceByClock)
        KeepPace(frames);
    else
        KeepUpWithTheClock(frames, now);
    MixSound((short*) buffer, frames, sound.paceByClock ? SDL_GetPerformanceCounter() : now);
}

// Starts SDL's audio and opens the default device, paused (SDL plays silence
// without calling us); 0 on failure, with SDL's audio stopped again.
static SDL_AudioDeviceID OpenDevice(int* frames)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = sound.mixRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    const char* driver = SDL_GetCurrentAudioDriver();
    want.samples = (Uint16) (DriverWithoutClock(driver) ? clocklessDeviceFrames
                                                        : DeviceFramesFor(sound.bufferMs, sound.mixRate));
    want.callback = DeviceCallback;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    *frames = have.samples;
    paceStart = 0;  // the new device's audio thread is not running yet
    paceFrames = 0;
    askedFrames = 0;
    lastSilentCallback = 0;
    sound.paceByClock = DriverWithoutClock(driver);
    std::lock_guard<std::mutex> guard(sound.historyLock);
    sound.latencyFrames = LatencyFramesFor(driver, have.samples);
    return device;
}

static void ReleaseDevice(SDL_AudioDeviceID device)
{
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);  // waits for the audio thread to end
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Makes `device` the output; starts it if something was played.
static void InstallDevice(SDL_AudioDeviceID device, int frames)
{
    std::lock_guard<std::mutex> guard(sound.deviceLock);
    sound.device = device;
    sound.deviceFrames = frames;
    sound.deviceStarted = false;
    if (device && sound.playWanted) {
        SDL_PauseAudioDevice(device, 0);
        sound.deviceStarted = true;
    }
}

// Must not be called with mixLock held: SDL takes its own device lock around our callback.
static void StartDevice()
{
    RegisterSoundShutdown();
    sound.playWanted = true;
    std::lock_guard<std::mutex> guard(sound.deviceLock);
    if (sound.device && !sound.deviceStarted) {
        SDL_PauseAudioDevice(sound.device, 0);
        sound.deviceStarted = true;
    }
}

static void CloseDevice()
{
    StopSoundThread();
    SDL_AudioDeviceID device = sound.device;
    InstallDevice(0, 0);
    if (device)
        ReleaseDevice(device);
    sound.deviceLost = false;
    sound.playWanted = false;
}

// The sound thread's: SDL stops a device whose output went away (unplugged,
// the sound server ended). The music then moves on with the clock, heard by
// nobody, while the default device is reopened at most once a second; a new
// device plays on from where the clock has got to.
static Uint64 lostAt = 0, lastTry = 0;  // sound thread only
static long long keptFrames = 0;

// Mixes into nothing as many frames as the clock says have passed since the loss.
static void KeepTime()
{
    Uint64 now = SDL_GetPerformanceCounter();
    long long due = (long long) ((double) (now - lostAt) * sound.mixRate / SDL_GetPerformanceFrequency()) -
                    keptFrames;
    while (due > 0) {
        int n = due < soundMaxDeviceFrames ? (int) due : soundMaxDeviceFrames;
        MixSound(nullptr, n, 0);
        keptFrames += n;
        due -= n;
    }
}

void WatchDevice()
{
    if (sound.output != FSOUND_OUTPUT_DSOUND)
        return;
    SDL_AudioDeviceID device = sound.device;  // only this thread changes it while it runs
    if (device && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
        if (!sound.deviceLost) {
            sound.deviceLost = true;
            lostAt = lastTry = SDL_GetPerformanceCounter();
            keptFrames = 0;
        }
        InstallDevice(0, 0);
        ReleaseDevice(device);
        return;
    }
    if (!sound.deviceLost)
        return;

    KeepTime();
    if (device) {
        // Reopened: a new stream on a server may take a second or two to start.
        // The clock keeps the time until the device asks for frames steadily.
        if (sound.deviceAnswered) {
            KeepTime();
            ResetHeardClock();
            sound.deviceLost = false;
        }
        return;
    }
    if (SDL_GetPerformanceCounter() - lastTry < SDL_GetPerformanceFrequency())
        return;
    int frames = 0;
    device = OpenDevice(&frames);  // may take a while when nothing answers
    lastTry = SDL_GetPerformanceCounter();
    if (!device)
        return;
    KeepTime();
    sound.deviceAnswered = false;
    InstallDevice(device, frames);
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
    std::lock_guard<std::mutex> guard(sound.mixLock);
    return stream->inUse;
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

    // No audio or sound thread is running: no lock needed to reset what they touch.
    for (SoundChannel& channel : sound.channels)
        channel = SoundChannel();
    memset(sound.history, 0, sizeof(sound.history));
    sound.mixedFrames = 0;
    sound.missedFrames = 0;
    sound.mixRate = mixRate;
    sound.channelCount = maxSoftwareChannels;
    sound.fftActive = false;
    sound.spectrumValid = false;
    sound.latencyFrames = 0;
    sound.paceByClock = false;
    ResetHeardClock();

    if (sound.output == FSOUND_OUTPUT_DSOUND) {
        int frames = 0;
        SDL_AudioDeviceID device = OpenDevice(&frames);
        if (!device)
            return Fail(FMOD_ERR_INIT);
        InstallDevice(device, frames);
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
    for (FSOUND_STREAM& stream : sound.streams) {
        if (stream.inUse) {
            CloseStreamDecoder(&stream);
            stream = FSOUND_STREAM();
        }
    }
    for (SoundChannel& channel : sound.channels)
        channel = SoundChannel();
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
    {
        std::lock_guard<std::mutex> guard(sound.mixLock);
        for (FSOUND_STREAM& slot : sound.streams) {
            if (!slot.inUse && !slot.releasing) {
                stream = &slot;
                break;
            }
        }
        if (!stream) {
            Fail(FMOD_ERR_MEMORY);
            return nullptr;
        }
        *stream = FSOUND_STREAM();
    }
    // A free slot is the main thread's alone until it is marked in use.
    int error = OpenStreamDecoder(stream, name);
    if (error != FMOD_ERR_NONE) {
        Fail(error);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(sound.mixLock);
        stream->inUse = true;
    }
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
    {
        std::lock_guard<std::mutex> guard(sound.mixLock);
        // One decoder per stream: playing it again moves it and starts it over.
        if (stream->channel >= 0)
            sound.channels[stream->channel].stream = nullptr;
        stream->channel = -1;
        if (channel == FSOUND_FREE) {
            for (int c = 0; c < sound.channelCount; c++) {
                if (!sound.channels[c].stream) {
                    channel = c;
                    break;
                }
            }
            if (channel == FSOUND_FREE) {
                Fail(FMOD_ERR_CHANNEL_ALLOC);
                return -1;
            }
        } else if (sound.channels[channel].stream) {
            sound.channels[channel].stream->channel = -1;
        }
        if (stream->played) {  // drop what was decoded ahead; the decoder goes back to the start
            stream->generation++;
            stream->readFrame = stream->writeFrame;
            stream->ended = false;
            stream->behind = 0;
        }
        stream->flowing = false;
        stream->played = true;
        stream->channel = channel;
        sound.channels[channel].stream = stream;
        sound.channels[channel].paused = startPaused;
    }
    WakeSoundThread();
    if (!startPaused)
        StartDevice();
    return channel;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream)
{
    if (!ValidStream(stream))
        return Fail(FMOD_ERR_INVALID_PARAM);
    {
        std::lock_guard<std::mutex> guard(sound.mixLock);
        if (stream->channel >= 0)
            sound.channels[stream->channel].stream = nullptr;
        stream->channel = -1;
        stream->inUse = false;
        if (sound.thread) {
            // The sound thread may be decoding it: it releases the decoder when done.
            stream->releasing = true;
        }
    }
    if (sound.thread) {
        WakeSoundThread();
        return true;
    }
    CloseStreamDecoder(stream);
    std::lock_guard<std::mutex> guard(sound.mixLock);
    *stream = FSOUND_STREAM();
    return true;
}

signed char FSOUND_SetPaused(int channel, signed char paused)
{
    if (!sound.initialised)
        return Fail(FMOD_ERR_UNINITIALIZED);
    if (channel < 0 || channel >= sound.channelCount)
        return Fail(FMOD_ERR_INVALID_PARAM);
    {
        std::lock_guard<std::mutex> guard(sound.mixLock);
        if (!sound.channels[channel].stream)
            return Fail(FMOD_ERR_INVALID_PARAM);  // never played, or its stream ended
        sound.channels[channel].paused = paused;
    }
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
    float window[spectrumWindowSize];
    {
        std::lock_guard<std::mutex> guard(sound.historyLock);
        long long heard = HeardFrame(SDL_GetPerformanceCounter());
        long long age = heard - sound.spectrumFrame;
        if (sound.spectrumValid && age >= 0 && age < sound.mixRate / 40)
            return sound.spectrum;  // recomputed at most every 25 ms of audio
        sound.spectrumFrame = heard;
        for (int i = 0; i < spectrumWindowSize; i++) {
            long long frame = heard - spectrumWindowSize + i;
            window[i] = frame < 0 ? 0.0f : sound.history[frame & (soundHistoryFrames - 1)];
        }
    }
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
    const int most = soundRingFrames - soundDecodeBlock;
    for (int done = 0; done < frames; done += most) {
        int n = frames - done < most ? frames - done : most;
        for (FSOUND_STREAM& stream : sound.streams) {
            for (;;) {
                {
                    std::lock_guard<std::mutex> guard(sound.mixLock);
                    if (stream.writeFrame - stream.readFrame >= n)
                        break;
                }
                if (!DecodeAhead(&stream))
                    break;
            }
        }
        MixSound(pcm ? pcm + done * 2 : nullptr, n, 0);
    }
    return frames;
}

static void ShutdownSound()
{
    CloseDevice();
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
