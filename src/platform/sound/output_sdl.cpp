// output_sdl.cpp — SDL2's audio as an output: the last one tried, the only one
// on Windows, and the one that SDL_AUDIODRIVER selects (its dummy and disk
// drivers serve the tests and the capture). SDL does not say when a frame is
// heard, so the heard position comes from a measured model: a buffer's first
// frame is heard a fixed share of a device buffer after its callback (below).
// Drivers with no clock of their own (dummy, disk) are paced by the callback.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"

static SDL_AudioDeviceID sdlDevice = 0;  // the device thread's; 0 when closed
static int sdlLatencyFrames = 0;         // from a callback to its first frame being heard
static bool sdlPaceByClock = false;      // a driver with no clock: the callback keeps time

// The device buffer is a power of two, 256 to 2048 frames (5.8 to 46 ms at
// 44.1 kHz), whatever buffer length is asked for: short enough that the
// sample being heard can be told within a few milliseconds on a real server.
const int sdlMinDeviceFrames = 256;
const int sdlMaxDeviceFrames = 2048;

static int DeviceFramesFor(int milliseconds, int rate)
{
    long long asked = (long long) milliseconds * rate / 1000;
    long long most = (long long) sdlMaxDeviceFrames * rate / 44100;
    int frames = sdlMinDeviceFrames;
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

// The measured model, for want of anything the output reports: from a
// callback to the moment its first frame is heard, as measured with the sound
// bench (a tone's onset in the spectrum against the sink's monitor of a
// PulseAudio null sink) through SDL's pulseaudio driver, 0.7 of a device
// buffer (3.4 to 8, 10, 15.6 and 32.8 ms at 256, 512, 1024 and 2048 frames).
// Other drivers are taken to behave as the one we could measure (measured
// since: SDL's ALSA driver through ALSA's pulse plugin is 105 ms later, which
// is why PulseAudio has an output of its own). Drivers without a real output
// hear a buffer when it is taken.
static int LatencyFramesFor(const char* driver, int deviceFrames)
{
    if (!driver || DriverWithoutClock(driver))
        return 0;
    return deviceFrames * 7 / 10;
}

// Clockless drivers: the callback waits until the clock reaches the frames it
// is asked for. Both sleep a whole buffer between callbacks themselves (SDL
// 2.26's SDL_RunAudio), so on a starved machine, where each sleep runs long,
// they fall behind the clock and cannot catch up: the dummy driver, which no
// one hears, then moves the music on by what it fell behind (the music keeps
// the clock); the disk driver writes every frame (its file is compared with
// the decoder's whole output) and stays behind. The wait is cut short when
// the device closes, so that closing never waits for it.
static Uint64 paceStart = 0;  // audio thread only
static long long paceFrames = 0;
static bool sdlSkipWhenBehind = false;
static std::atomic<bool> sdlClosing{false};

static void KeepPace(int frames)
{
    Uint64 frequency = SDL_GetPerformanceFrequency();
    if (paceFrames == 0)
        paceStart = SDL_GetPerformanceCounter();
    Uint64 due = paceStart + (Uint64) ((double) paceFrames * frequency / sound.mixRate);
    Uint64 now = SDL_GetPerformanceCounter();
    for (; now < due && !sdlClosing; now = SDL_GetPerformanceCounter()) {
        long long us = (long long) ((due - now) * 1e6 / frequency);
        std::this_thread::sleep_for(std::chrono::microseconds(us < 5000 ? us : 5000));
    }
    long long behind = now > due ? (long long) ((double) (now - due) * sound.mixRate / frequency) : 0;
    if (sdlSkipWhenBehind && behind > sound.mixRate / 100) {
        MixSound(nullptr, (int) behind);
        paceFrames += behind;
    }
    paceFrames += frames;
}

static Uint64 lastSilentCallback = 0;  // audio thread only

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
    if (sdlPaceByClock)
        KeepPace(frames);
    Uint64 now = SDL_GetPerformanceCounter();
    long long start = MixSound((short*) buffer, frames);
    ObserveHeardClock(start - sdlLatencyFrames, now);
    if (!sdlPaceByClock)
        KeepMusicOnTheClock();
}

// SDL's audio subsystem is started and stopped with the library, on the
// thread that calls FSOUND_Init and FSOUND_Close, never on the sound thread
// that reopens a lost device: SDL's subsystem counts are not thread-safe.
static bool sdlAudioStarted = false;

void StartSdlAudio()
{
    if (!sdlAudioStarted)
        sdlAudioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopSdlAudio()
{
    if (sdlAudioStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioStarted = false;
}

// Opens the default device, paused (SDL plays silence without calling us);
// false where there is none.
static bool SdlOpen(int rate, int bufferMs)
{
    if (!sdlAudioStarted)
        return false;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    const char* driver = SDL_GetCurrentAudioDriver();
    want.samples = (Uint16) (DriverWithoutClock(driver) ? clocklessDeviceFrames : DeviceFramesFor(bufferMs, rate));
    want.callback = DeviceCallback;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device)
        return false;
    // The new device's audio thread does not call us before it is started.
    paceStart = 0;
    paceFrames = 0;
    lastSilentCallback = 0;
    sdlPaceByClock = DriverWithoutClock(driver);
    sdlSkipWhenBehind = driver && strcmp(driver, "dummy") == 0;
    sdlLatencyFrames = LatencyFramesFor(driver, have.samples);
    sdlDevice = device;
    return true;
}

static void SdlStart()
{
    SDL_PauseAudioDevice(sdlDevice, 0);
}

static bool SdlLost()
{
    return SDL_GetAudioDeviceStatus(sdlDevice) == SDL_AUDIO_STOPPED;
}

static void SdlClose()
{
    sdlClosing = true;
    SDL_PauseAudioDevice(sdlDevice, 1);
    SDL_CloseAudioDevice(sdlDevice);  // waits for the audio thread to end
    sdlDevice = 0;
    sdlClosing = false;
}

const SoundOutput sdlOutput = {"sdl", SdlOpen, SdlStart, SdlLost, SdlClose};
