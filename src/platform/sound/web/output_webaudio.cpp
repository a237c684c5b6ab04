// output_webaudio.cpp — Web Audio as the page's output: an AudioContext at the
// mixing rate (the music's, so nothing is resampled here; the browser
// converts to the device's rate) plays an AudioWorklet that reads the mix
// from a ring in the module's own memory, which the page's threads share.
// A thread of this output keeps the ring about a buffer length ahead of the
// worklet with MixSound, as libpulse's loop does on Linux: what the demo's
// main thread does in a frame (a slow one takes 100 ms under SwiftShader)
// never reaches the sound. The worklet cannot run the module's code
// (emscripten 3.1.6 has no wasm audio worklets), only copy.
//
// The frame being heard: the worklet publishes which context frame it played
// each ring frame at (their difference, which only an underrun changes), and
// the context's output timestamp (getOutputTimestamp: the context frame the
// device is playing at a time of the page's clock, its output latency
// counted) turns that into the ring frame heard at that time. Only the main
// thread may ask the context, so it does that once a frame (the end of each
// frame, kernel.cpp) and sets the heard clock (SetHeardClock), as the
// PulseAudio output does from the stream's playback time.
//
// A page on a frame clock (the tests' pictures, kernel.cpp) draws frame n at
// n / fps however long it takes, as the Linux capture program does: its music
// is no more heard in real time than the capture's. There the output opens no
// context and mixes at each frame's end up to the next frame's time, as the
// capture mixes off-line, so that the spectrum moves the scenes as in the
// capture's frames.
#include <emscripten.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/sound/sound_output.h"
#include "platform/sound/web/web_sound.h"
#include "platform/sound_internal.h"
#include "platform/web/web_layer.h"

// The layer's clock is the page's (performance.now(), in microseconds), in
// every thread: emscripten corrects each worker's clock to the page's.
Uint64 SDL_GetPerformanceCounter()
{
    return (Uint64) (emscripten_get_now() * 1000.0);
}

Uint64 SDL_GetPerformanceFrequency()
{
    return 1000000;
}

namespace {

// Power of two; 0.74 s at 44.1 kHz, more than the longest buffer the layer asks for.
const int webRingFrames = 32768;
// Read by the worklet straight from the module's memory.
float webRing[webRingFrames * 2];
// [0] frames written (this output's thread), [1] frames read (the worklet),
// [2] the context frame minus the ring frame of what the worklet last played,
// [3] frames the worklet found missing once the music had begun (underruns).
alignas(16) std::atomic<int32_t> webIndices[4];

// Made by a pointer: the music player opens the output during static
// initialisation, perhaps before a std::thread here would be constructed.
std::thread* webThread = nullptr;
std::atomic<bool> webStop{false};
std::atomic<bool> webStarted{false};  // the first play came: the ring gets the mix
std::atomic<long long> webBase{0};    // the mixed frame at ring frame 0
int webRate = 44100;
int webAheadFrames = 8820;
int webFrameClock = 0;        // frames a second where the page runs on a frame clock
long long webFirstFrame = 0;  // the frames shown when the music started, on a frame clock
long long webPaced = 0;       // frames mixed, on a frame clock

EM_JS(int, OpenAudioContext, (int rate, float* samples, int frames, void* indices), {
    var Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    // The ring is shared memory: only a cross-origin isolated page has it
    // (the page would not have started its threads without).
    if (!Context || typeof AudioWorkletNode === 'undefined' || !globalThis.crossOriginIsolated)
        return 0;
    var context;
    try {
        // The browser's larger buffers: on the loaded test machine the sink
        // then played gaps in 6 of 100 fifths of a second, not in 30 to 65.
        context = new Context({sampleRate : rate, latencyHint : 'playback'});
    } catch (e) {
        return 0;
    }
    var audio = {context : context, node : null};
    Module['webAudio'] = audio;
    // The worklet's code, from this function's own text: it sees nothing of the page.
    var worklet = function() {
        class RingPlayer extends AudioWorkletProcessor {
            constructor() {
                super();
                this.port.onmessage = (event) => {
                    var d = event.data;
                    this.samples = new Float32Array(d.memory, d.samples, d.frames * 2);
                    this.indices = new Int32Array(d.memory, d.indices, 4);
                    this.mask = d.frames - 1;
                };
            }
            process(inputs, outputs) {
                var left = outputs[0][0], right = outputs[0][1];
                if (!this.samples)
                    return true;
                var read = Atomics.load(this.indices, 1);
                var ready = (Atomics.load(this.indices, 0) - read) | 0;
                var n = Math.min(left.length, ready);
                for (var i = 0; i < n; i++) {
                    var at = ((read + i) & this.mask) * 2;
                    left[i] = this.samples[at];
                    right[i] = this.samples[at + 1];
                }
                // What is missing stays silent (the outputs come zeroed), and is counted.
                if (n < left.length && (read | 0) > 0)
                    Atomics.add(this.indices, 3, left.length - n);
                if (n > 0) {
                    Atomics.store(this.indices, 2, (currentFrame - read) | 0);
                    Atomics.store(this.indices, 1, (read + n) | 0);
                }
                return true;
            }
        }
        registerProcessor('ostraven-ring', RingPlayer);
    };
    var url = URL.createObjectURL(new Blob([ '(' + worklet.toString() + ')();' ], {type : 'text/javascript'}));
    context.audioWorklet.addModule(url)
        .then(function() {
            if (Module['webAudio'] !== audio)
                return;  // closed meanwhile
            var node = new AudioWorkletNode(context, 'ostraven-ring',
                                            {numberOfInputs : 0, numberOfOutputs : 1, outputChannelCount : [2]});
            node.port.postMessage({memory : HEAPF32.buffer, samples : samples, frames : frames, indices : indices});
            node.connect(context.destination);
            audio.node = node;
        })
        .catch(function(e) { console.error('no sound: the worklet did not load: ' + e); });
    return 1;
});

// A context made before the click that started the page waits for it.
EM_JS(void, ResumeAudioContext, (), {
    var audio = Module['webAudio'];
    if (audio && audio.context.state === 'suspended')
        audio.context.resume().catch(function() {});
});

// For the tests: frames of silence the worklet played for want of the mix.
EM_JS(void, ReportUnderruns, (int frames), { Module['webAudioMissing'] = frames; });

EM_JS(void, CloseAudioContext, (), {
    var audio = Module['webAudio'];
    Module['webAudio'] = null;
    if (audio)
        audio.context.close().catch(function() {});
});

// The context frame the device plays at the page's time `at` (ms), from the
// context's output timestamp; negative while it plays nothing yet.
EM_JS(double, OutputTimestamp, (double* at), {
    var audio = Module['webAudio'];
    if (!audio || !audio.node || audio.context.state !== 'running')
        return -1;
    var stamp = audio.context.getOutputTimestamp();
    if (!(stamp.contextTime > 0) || !(stamp.performanceTime > 0))
        return -1;
    HEAPF64[at >> 3] = stamp.performanceTime;
    return stamp.contextTime * audio.context.sampleRate;
});

// Keeps the ring about webAheadFrames ahead of the worklet once the music plays.
void RunOutput()
{
    short pcm[soundMixBlock * 2];
    while (!webStop) {
        if (webStarted) {
            int32_t written = webIndices[0].load(std::memory_order_relaxed);
            int32_t queued = written - webIndices[1].load(std::memory_order_acquire);
            while (queued < webAheadFrames) {
                int n = webAheadFrames - queued < soundMixBlock ? webAheadFrames - queued : soundMixBlock;
                webBase = MixSound(pcm, n) - written;
                for (int i = 0; i < n; i++) {
                    int at = ((written + i) & (webRingFrames - 1)) * 2;
                    webRing[at] = pcm[i * 2] * (1.0f / 32768.0f);
                    webRing[at + 1] = pcm[i * 2 + 1] * (1.0f / 32768.0f);
                }
                written += n;
                webIndices[0].store(written, std::memory_order_release);
                queued = written - webIndices[1].load(std::memory_order_acquire);
            }
            // The main thread sets the heard clock (only it may ask the
            // context); the music's clock is the mixer's, so it is kept here.
            KeepMusicOnTheClock();
        }
        // The worklet takes 128 frames (2.9 ms) at a time: 2 ms is well inside the buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool WebAudioOpen(int rate, int bufferMs)
{
    webRate = rate;
    int ms = bufferMs < 50 ? 50 : bufferMs > 500 ? 500 : bufferMs;
    webAheadFrames = (int) ((long long) rate * ms / 1000);
    for (std::atomic<int32_t>& index : webIndices)
        index = 0;
    webStarted = false;
    webStop = false;
    webBase = 0;
    webFrameClock = WebFrameClock();
    if (webFrameClock)
        return true;
    if (!OpenAudioContext(rate, webRing, webRingFrames, webIndices))
        return false;
    webThread = new std::thread(RunOutput);
    return true;
}

void WebAudioStart()
{
    webFirstFrame = WebFramesShown();
    webPaced = 0;
    webStarted = true;
    if (!webFrameClock)
        ResumeAudioContext();
}

// Whether every stream played has `frames` decoded ahead, or its end. (On
// the frame clock the main thread is the mixer, and what it played may not
// have reached a channel yet: the play is applied at the next mix.)
bool DecodedAhead(int frames)
{
    for (const SoundChannel& channel : sound.channels) {
        const FSOUND_STREAM* stream = channel.assigned;
        if (stream && !stream->ended && stream->writeFrame - stream->readFrame < frames)
            return false;
    }
    return true;
}

// On a frame clock: the mix up to the next frame's time (music time 0 is the
// frame the music started in), which the spectrum then reads as heard. The
// capture decodes what it mixes before it mixes; here the decoder thread
// does, and is waited for (a second at most), so that the music is never
// late nor skips, however the threads were scheduled.
void MixToNextFrame()
{
    long long due = (WebFramesShown() + 1 - webFirstFrame) * webRate / webFrameClock;
    while (webPaced < due) {
        int n = due - webPaced < 4096 ? (int) (due - webPaced) : 4096;
        for (int waited = 0; waited < 1000 && !DecodedAhead(n); waited++) {
            WakeSoundThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        MixSound(nullptr, n);
        webPaced += n;
    }
    SetHeardClock((double) webPaced, SDL_GetPerformanceCounter());
}

bool WebAudioLost()
{
    return false;  // a context is closed only by us
}

void WebAudioClose()
{
    webStop = true;
    if (webThread) {
        webThread->join();
        delete webThread;
        webThread = nullptr;
    }
    webStarted = false;
    CloseAudioContext();
}

}  // namespace

void UpdateWebSoundClock()
{
    if (!webStarted)
        return;
    if (webFrameClock) {
        MixToNextFrame();
        return;
    }
    ReportUnderruns(webIndices[3].load());
    double at = 0;
    double contextFrame = OutputTimestamp(&at);
    if (contextFrame < 0 || webIndices[1].load() == 0)
        return;  // nothing of the music played yet
    double ringFrame = contextFrame - (double) webIndices[2].load();
    SetHeardClock((double) webBase + ringFrame, (Uint64) (at * 1000.0));
}

// For the spectrum's timing test (tests/web/spectrum_offset_test.py), which
// polls from the page between frames: one bin of the spectrum of what is
// heard now, computed now (the layer keeps a spectrum up to 25 ms of audio,
// which the demo may have asked for at any time in its frame).
extern "C" EMSCRIPTEN_KEEPALIVE float WebSpectrumBinNow(int bin)
{
    sound.spectrumValid = false;
    return FSOUND_DSP_GetSpectrum()[bin & 511];
}

extern const SoundOutput webAudioOutput;  // listed in outputs.cpp
const SoundOutput webAudioOutput = {"webaudio", WebAudioOpen, WebAudioStart, WebAudioLost, WebAudioClose};
