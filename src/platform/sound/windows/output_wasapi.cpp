// output_wasapi.cpp — the default render endpoint through WASAPI in shared
// mode, tried first on Windows: one stream whose buffer a thread of its own
// fills as the engine's event says there is room. The frame being heard is
// the stream's own clock (IAudioClock::GetPosition: the position of the frame
// leaving the endpoint, with the performance counter at that moment), so the
// engine's period and the endpoint's own latency are counted as the system
// knows them; nothing is modelled here.
//
// Everything COM is done on that thread: it opens the stream, reports whether
// it could, and releases it all when told to stop. The stream plays silence
// from the moment it opens until the first play, as the Linux outputs do.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <thread>

#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"

static std::thread* wasapiThread = nullptr;  // a pointer: nothing to destroy at exit
static std::atomic<bool> wasapiStop{false};
static std::atomic<bool> wasapiStarted{false};  // the first play came: the mix is written
static std::atomic<bool> wasapiFailed{false};   // the endpoint went away
static std::atomic<int> wasapiOpened{0};        // the thread's answer: 1 open, -1 could not

// The thread's:
static IAudioClient* audioClient = nullptr;
static IAudioRenderClient* renderClient = nullptr;
static IAudioClock* audioClock = nullptr;
static HANDLE bufferEvent = nullptr;
static UINT32 bufferFrames = 0;
static UINT64 clockFrequency = 0;  // of GetPosition's positions, per second
static int wasapiRate = 44100;
static long long wasapiWritten = 0;  // frames written to the stream
static long long wasapiBase = 0;     // the mixed frame at the stream's frame 0, as of the last mix

template <typename T>
static void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

static void ReleaseStream()
{
    if (audioClient)
        audioClient->Stop();
    Release(audioClock);
    Release(renderClient);
    Release(audioClient);
    if (bufferEvent)
        CloseHandle(bufferEvent);
    bufferEvent = nullptr;
}

// The default endpoint, 16-bit stereo at `rate` (the engine converts to its
// own format and rate), holding about `bufferMs`.
static bool OpenStream(int rate, int bufferMs)
{
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* endpoint = nullptr;
    bool opened = false;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                   __uuidof(IMMDeviceEnumerator), (void**) &enumerator)) &&
        SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint)) &&
        SUCCEEDED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**) &audioClient))) {
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = (DWORD) rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        int ms = bufferMs < 20 ? 20 : bufferMs > 500 ? 500 : bufferMs;
        DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                      AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
        bufferEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        opened = bufferEvent &&
                 SUCCEEDED(audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, (REFERENCE_TIME) ms * 10000, 0,
                                                   &format, nullptr)) &&
                 SUCCEEDED(audioClient->SetEventHandle(bufferEvent)) &&
                 SUCCEEDED(audioClient->GetBufferSize(&bufferFrames)) &&
                 SUCCEEDED(audioClient->GetService(__uuidof(IAudioRenderClient), (void**) &renderClient)) &&
                 SUCCEEDED(audioClient->GetService(__uuidof(IAudioClock), (void**) &audioClock)) &&
                 SUCCEEDED(audioClock->GetFrequency(&clockFrequency)) && clockFrequency > 0;
    }
    Release(endpoint);
    Release(enumerator);
    wasapiRate = rate;
    wasapiWritten = 0;
    wasapiBase = 0;
    if (opened)
        opened = SUCCEEDED(audioClient->Start());
    if (!opened)
        ReleaseStream();
    return opened;
}

// The stream's position and the performance counter when that frame left the
// endpoint. A reading during which this thread was held up (a loaded machine)
// is passed over, as in the Linux outputs.
static void PublishHeardPosition()
{
    UINT64 position = 0, at = 0;  // `at` in 100 ns units of the performance counter
    Uint64 before = SDL_GetPerformanceCounter();
    HRESULT result = audioClock->GetPosition(&position, &at);
    Uint64 after = SDL_GetPerformanceCounter();
    Uint64 frequency = SDL_GetPerformanceFrequency();
    if (FAILED(result) || after - before > frequency / 1000)
        return;
    // SDL's counter is the performance counter itself on Windows.
    Uint64 now = at ? at / 10000000 * frequency + at % 10000000 * frequency / 10000000 : before + (after - before) / 2;
    SetHeardClock((double) wasapiBase + (double) position * wasapiRate / (double) clockFrequency, now);
    KeepMusicOnTheClock();
}

// Fills what the engine has made room for (silence while the layer keeps time
// without us). False when the endpoint went away.
static bool WriteFrames()
{
    UINT32 queued = 0;
    if (FAILED(audioClient->GetCurrentPadding(&queued)))
        return false;
    UINT32 frames = bufferFrames - queued;
    if (frames == 0)
        return true;
    BYTE* data = nullptr;
    if (FAILED(renderClient->GetBuffer(frames, &data)))
        return false;
    DWORD flags = 0;
    bool mixing = wasapiStarted && !sound.deviceLost;
    if (mixing) {
        wasapiBase = MixSound((short*) data, (int) frames) - wasapiWritten;
    } else {
        // Silence before the first play, and while the layer keeps time
        // after a loss (it counts this output once it asks).
        flags = AUDCLNT_BUFFERFLAGS_SILENT;
        sound.deviceAnswered = wasapiStarted.load();
    }
    wasapiWritten += frames;
    if (FAILED(renderClient->ReleaseBuffer(frames, flags)))
        return false;
    if (mixing)
        PublishHeardPosition();
    return true;
}

static void RenderLoop(int rate, int bufferMs)
{
    bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    bool opened = com && OpenStream(rate, bufferMs);
    wasapiOpened = opened ? 1 : -1;
    while (opened && !wasapiStop) {
        // Waits at most 50 ms, so that closing is never kept waiting.
        WaitForSingleObject(bufferEvent, 50);
        if (!wasapiStop && !WriteFrames()) {
            wasapiFailed = true;
            break;
        }
    }
    if (opened)
        ReleaseStream();
    if (com)
        CoUninitialize();
}

static void WasapiClose();

static bool WasapiOpen(int rate, int bufferMs)
{
    wasapiStop = false;
    wasapiStarted = false;
    wasapiFailed = false;
    wasapiOpened = 0;
    wasapiThread = new std::thread(RenderLoop, rate, bufferMs);
    while (wasapiOpened == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (wasapiOpened < 0) {
        WasapiClose();
        return false;
    }
    return true;
}

static void WasapiStart()
{
    wasapiStarted = true;
}

static bool WasapiLost()
{
    return wasapiFailed;
}

static void WasapiClose()
{
    wasapiStop = true;
    if (wasapiThread) {
        wasapiThread->join();
        delete wasapiThread;
        wasapiThread = nullptr;
    }
}

extern const SoundOutput wasapiOutput;  // listed in outputs.cpp
const SoundOutput wasapiOutput = {"wasapi", WasapiOpen, WasapiStart, WasapiLost, WasapiClose};
