// fsound.cpp — the FSOUND_ calls the music player makes, on an SDL2 audio
// device (44.1 kHz stereo 16-bit, one buffer of the requested length), with
// streams decoded and mixed on SDL's audio thread (sound_mix.cpp,
// sound_stream.cpp) and the spectrum analysed on the caller's thread.
//
// Start-up and exit: FSOUND_Init may run during static initialisation; the
// device it opens stays paused (SDL feeds silence, our callback never runs)
// until the first play. RegisterSoundShutdown's atexit handler closes the device
// before the static objects of the program are destroyed.
#include <cstdlib>
#include <cstring>

#include "platform/sound_internal.h"
#include "platform/spectrum.h"

SoundState sound;

static void SDLCALL DeviceCallback(void*, Uint8* buffer, int bytes)
{
    MixSound((short*) buffer, bytes / (int) (2 * sizeof(short)), SDL_GetPerformanceCounter());
}

// Must not be called with mixLock held: SDL takes its own device lock around our callback.
static void StartDevice()
{
    if (sound.device && !sound.deviceRunning) {
        SDL_PauseAudioDevice(sound.device, 0);
        sound.deviceRunning = true;
    }
}

static void CloseDevice()
{
    if (!sound.device)
        return;
    SDL_PauseAudioDevice(sound.device, 1);
    SDL_CloseAudioDevice(sound.device);  // waits for the audio thread to end
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sound.device = 0;
    sound.deviceRunning = false;
}

static bool Fail(int error)
{
    sound.error = error;
    return false;
}

static bool ValidStream(FSOUND_STREAM* stream)
{
    return stream >= sound.streams && stream < sound.streams + soundMaxStreams && stream->inUse;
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

    // The audio thread is not running: no lock needed to reset what it touches.
    for (SoundChannel& channel : sound.channels)
        channel = SoundChannel();
    memset(sound.history, 0, sizeof(sound.history));
    sound.mixedFrames = 0;
    sound.mixedAt = 0;
    sound.mixRate = mixRate;
    sound.channelCount = maxSoftwareChannels;
    sound.fftActive = false;
    sound.spectrumValid = false;
    sound.deviceFrames = 0;

    if (sound.output == FSOUND_OUTPUT_DSOUND) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Fail(FMOD_ERR_INIT);
        int frames = (int) ((long long) sound.bufferMs * mixRate / 1000);
        if (frames > soundMaxDeviceFrames)
            frames = soundMaxDeviceFrames;
        SDL_AudioSpec want, have;
        SDL_zero(want);
        want.freq = mixRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = (Uint16) frames;
        want.callback = DeviceCallback;
        // Opens paused: SDL plays silence without calling us until StartDevice.
        sound.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!sound.device) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return Fail(FMOD_ERR_INIT);
        }
        sound.deviceFrames = have.samples;
        sound.deviceRunning = false;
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
    // Slots on no channel are the main thread's alone.
    FSOUND_STREAM* stream = nullptr;
    for (FSOUND_STREAM& slot : sound.streams) {
        if (!slot.inUse) {
            stream = &slot;
            break;
        }
    }
    if (!stream) {
        Fail(FMOD_ERR_MEMORY);
        return nullptr;
    }
    *stream = FSOUND_STREAM();
    int error = OpenStreamDecoder(stream, name, sound.mixRate);
    if (error != FMOD_ERR_NONE) {
        Fail(error);
        return nullptr;
    }
    stream->inUse = true;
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
        stream->rewind = stream->played;
        stream->played = true;
        stream->channel = channel;
        sound.channels[channel].stream = stream;
        sound.channels[channel].paused = startPaused;
    }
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
    }
    // Off every channel: the audio thread no longer sees it.
    CloseStreamDecoder(stream);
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

// The sample being heard now: with a device, the start of the buffer handed over
// last (it is one buffer ahead of the ear), advanced by the time since then.
static long long HeardFrame()
{
    if (!sound.device)
        return sound.mixedFrames;
    if (sound.mixedFrames == 0)
        return 0;
    long long elapsed = (long long) ((SDL_GetPerformanceCounter() - sound.mixedAt) * (double) sound.mixRate /
                                     (double) SDL_GetPerformanceFrequency());
    if (elapsed > sound.deviceFrames)
        elapsed = sound.deviceFrames;
    return sound.mixedFrames - sound.deviceFrames + elapsed;
}

float* FSOUND_DSP_GetSpectrum()
{
    if (!sound.initialised || !sound.fftActive) {
        memset(sound.spectrum, 0, sizeof(sound.spectrum));
        return sound.spectrum;
    }
    float window[spectrumWindowSize];
    {
        std::lock_guard<std::mutex> guard(sound.historyLock);
        long long heard = HeardFrame();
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

int SoundMixNonRealtime(short* pcm, int frames)
{
    if (!sound.initialised || sound.output != FSOUND_OUTPUT_NOSOUND_NONREALTIME || frames <= 0)
        return 0;
    for (int done = 0; done < frames; done += soundMaxDeviceFrames) {
        int n = frames - done < soundMaxDeviceFrames ? frames - done : soundMaxDeviceFrames;
        MixSound(pcm ? pcm + done * 2 : nullptr, n, 0);
    }
    return frames;
}

static void ShutdownSound()
{
    CloseDevice();
}

void RegisterSoundShutdown()
{
    atexit(ShutdownSound);
}
