// output_pulse.cpp — a PulseAudio server (or PipeWire's pipewire-pulse) as an
// output, tried first on Linux: one playback stream on libpulse's threaded
// main loop, whose write requests mix the next frames. The frame being heard
// is the stream's own playback position as the server last reported it (its
// read index less the sink's latency), moved on by the report's age while
// the stream plays: it counts the server's buffer and the sink's latency as
// the server knows them; nothing is modelled here. libpulse's interpolated
// time (pa_stream_get_time) agrees with it on PulseAudio, but on PipeWire's
// pipewire-pulse it wandered 5 to 10 ms over a new stream's first seconds
// while the report held within 3 ms (measured), and the spectrum then drifted
// by tens of milliseconds.
//
// The stream opens with the output and plays silence until the first play,
// so that a server's slow start (a new stream on a null sink may wait a
// second or two after its first buffer: measured) passes before the music.
// Where the server underruns, the stream waits for its buffer to fill again
// and its position falls behind the clock: the layer skips exactly that
// (KeepMusicOnTheClock).
#include <pulse/pulseaudio.h>

#include <sys/time.h>

#include <atomic>
#include <cstring>

#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"

static pa_threaded_mainloop* pulseLoop = nullptr;  // the device thread's, with the two below
static pa_context* pulseContext = nullptr;
static pa_stream* pulseStream = nullptr;
static std::atomic<bool> pulseFailed{false};  // the server went away or dropped the stream
// Set without the loop's lock, which the loop holds while it asks us for frames.
static std::atomic<bool> pulseStarted{false};  // the first play came: the mix is written
// The loop's (its lock held):
static int pulseRate = 44100;
static long long pulseWritten = 0; // frames written to the stream
static long long pulseBase = 0;    // the mixed frame at the stream's frame 0, as of the last mix
static bool pulseMixed = false;    // pulseBase holds: a mix was written since the first play

static void ContextState(pa_context* context, void*)
{
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        pulseFailed = true;
}

static void StreamState(pa_stream* stream, void*)
{
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pulseFailed = true;
}

// The stream's playback position, as the server last reported it (the
// frame at its read index less the sink's latency, at the report's time) and
// moved on to now while it plays, is the frame being heard now. The report's
// time is the server's wall clock, so ours is read beside the counter. A
// reading during which this thread was held up (a loaded machine) has no
// known time and is passed over: taken, it would make the sound look late
// until the next one.
static void PublishHeardPosition(pa_stream* stream)
{
    // Before the first play the clocks are not ours; while the device is lost
    // they are the sound thread's; and until the first mix is written no
    // frame of the stream is known to be any frame of the mix (a timing
    // report may come between the play and the first write).
    if (!pulseStarted || !pulseMixed || sound.deviceLost)
        return;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    Uint64 before = SDL_GetPerformanceCounter();
    timeval now;
    gettimeofday(&now, nullptr);
    Uint64 after = SDL_GetPerformanceCounter();
    if (!timing || after - before > SDL_GetPerformanceFrequency() / 1000)
        return;
    double age = (double) (now.tv_sec - timing->timestamp.tv_sec) +
                 (double) (now.tv_usec - timing->timestamp.tv_usec) / 1e6;
    double heard = (double) timing->read_index / 4 - (double) timing->sink_usec * pulseRate / 1e6 +
                   (timing->playing ? age * pulseRate : 0);
    SetHeardClock((double) pulseBase + heard, before + (after - before) / 2);
    KeepMusicOnTheClock();
}

static void TimingUpdated(pa_stream* stream, void*)
{
    PublishHeardPosition(stream);
}

// The server ran out of our frames and plays silence until the stream's
// buffer fills again: noted for the report, the clock makes it good.
static void Underflowed(pa_stream*, void*)
{
    if (pulseStarted && !sound.deviceLost)
        NoteSoundEvent(soundOutputUnderran, 0);
}

// Writes `bytes` of the mix (silence while the layer keeps time without us).
static void WriteFrames(pa_stream* stream, size_t bytes)
{
    while (bytes >= 4) {
        void* data = nullptr;
        size_t n = bytes;
        if (pa_stream_begin_write(stream, &data, &n) != 0 || !data || n < 4)
            return;
        n -= n % 4;
        int frames = (int) (n / 4);
        if (!pulseStarted || sound.deviceLost) {
            // Silence before the first play (this may run before main starts:
            // only the layer's state, constructed first, is touched), and
            // while the layer keeps time after a loss (it counts this output
            // once it asks).
            memset(data, 0, n);
            sound.deviceAnswered = pulseStarted.load();
        } else {
            pulseBase = MixSound((short*) data, frames) - pulseWritten;
            pulseMixed = true;
        }
        pulseWritten += frames;
        if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) != 0)
            return;
        bytes -= n;
    }
}

static void WriteRequested(pa_stream* stream, size_t bytes, void*)
{
    WriteFrames(stream, bytes);
    PublishHeardPosition(stream);
}

// Waits with the loop's lock held, letting the loop run, until `ready` is
// true or false; false after 2 s.
template <typename Ready>
static bool WaitUntil(Ready ready)
{
    for (int i = 0; i < 2000; i++) {
        int state = ready();
        if (state >= 0)
            return state == 1;
        pa_threaded_mainloop_unlock(pulseLoop);
        SDL_Delay(1);
        pa_threaded_mainloop_lock(pulseLoop);
    }
    return false;
}

static void PulseClose();

static bool PulseOpen(int rate, int bufferMs)
{
    pulseFailed = false;
    pulseStarted = false;
    pulseRate = rate;
    pulseBase = 0;
    pulseMixed = false;
    pulseWritten = 0;
    pulseLoop = pa_threaded_mainloop_new();
    if (!pulseLoop)
        return false;
    pulseContext = pa_context_new(pa_threaded_mainloop_get_api(pulseLoop), "ostraven-halls");
    if (!pulseContext || pa_threaded_mainloop_start(pulseLoop) != 0) {
        PulseClose();
        return false;
    }
    pa_threaded_mainloop_lock(pulseLoop);
    pa_context_set_state_callback(pulseContext, ContextState, nullptr);
    // Never starts a server of its own: where none runs, the next output is tried.
    bool ready = pa_context_connect(pulseContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
                 WaitUntil([] {
                     pa_context_state_t state = pa_context_get_state(pulseContext);
                     return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? -1 : 0;
                 });
    pa_sample_spec format = {PA_SAMPLE_S16NE, (uint32_t) rate, 2};
    if (ready) {
        pulseStream = pa_stream_new(pulseContext, "music", &format, nullptr);
    }
    if (pulseStream) {
        pa_stream_set_state_callback(pulseStream, StreamState, nullptr);
        pa_stream_set_write_callback(pulseStream, WriteRequested, nullptr);
        pa_stream_set_latency_update_callback(pulseStream, TimingUpdated, nullptr);
        pa_stream_set_underflow_callback(pulseStream, Underflowed, nullptr);
        // The asked buffer length is what the server holds; the history of
        // the mix (soundHistoryFrames) must outlast it.
        int ms = bufferMs < 10 ? 10 : bufferMs > 500 ? 500 : bufferMs;
        pa_buffer_attr attr;
        attr.maxlength = (uint32_t) -1;
        attr.tlength = (uint32_t) pa_usec_to_bytes((pa_usec_t) ms * 1000, &format);
        attr.prebuf = (uint32_t) -1;
        attr.minreq = (uint32_t) -1;
        attr.fragsize = (uint32_t) -1;
        pa_stream_flags_t flags = (pa_stream_flags_t) (PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        ready = pa_stream_connect_playback(pulseStream, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
                WaitUntil([] {
                    pa_stream_state_t state = pa_stream_get_state(pulseStream);
                    return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? -1 : 0;
                });
    }
    pa_threaded_mainloop_unlock(pulseLoop);
    if (!ready || !pulseStream) {
        PulseClose();
        return false;
    }
    return true;
}

// The stream has played silence since it opened: from the next request on it
// plays the mix.
static void PulseStart()
{
    pulseStarted = true;
}

static bool PulseLost()
{
    return pulseFailed;
}

static void PulseClose()
{
    if (pulseLoop)
        pa_threaded_mainloop_stop(pulseLoop);  // no callback runs after this
    if (pulseStream) {
        pa_stream_disconnect(pulseStream);
        pa_stream_unref(pulseStream);
    }
    if (pulseContext) {
        pa_context_disconnect(pulseContext);
        pa_context_unref(pulseContext);
    }
    if (pulseLoop)
        pa_threaded_mainloop_free(pulseLoop);
    pulseStream = nullptr;
    pulseContext = nullptr;
    pulseLoop = nullptr;
}

extern const SoundOutput pulseOutput;  // listed in outputs.cpp
const SoundOutput pulseOutput = {"pulse", PulseOpen, PulseStart, PulseLost, PulseClose};
