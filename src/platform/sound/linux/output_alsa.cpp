// output_alsa.cpp — ALSA's default device as an output, tried where no
// PulseAudio server answers: a bare sound card, or whatever the user's ALSA
// configuration routes "default" to (PipeWire's or PulseAudio's ALSA plugin).
// A thread of its own writes the mix as the device makes room for it. The
// frame being heard is what was written minus the device's delay
// (snd_pcm_delay: the frames written and not heard yet, as the driver or the
// plugin counts them), so a plugin's own buffering is counted too.
//
// The device plays silence from the moment it opens until the first play, as
// the PulseAudio output does; an underrun (the writer was not scheduled in
// time) is recovered at once, and the music's clock skips what it cost.
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/sound/sound_output.h"
#include "platform/sound_internal.h"

static snd_pcm_t* alsaPcm = nullptr;  // the writer's while it runs; Open's and Close's otherwise
static std::thread* alsaWriter = nullptr;  // a pointer: nothing to destroy at exit
static std::atomic<bool> alsaStop{false};
static std::atomic<bool> alsaStarted{false};  // the first play came: the mix is written
static std::atomic<bool> alsaFailed{false};   // the device went away
static int alsaPeriod = 0;  // frames written at a time

const int alsaMostPeriodFrames = 8192;
static short alsaBlock[alsaMostPeriodFrames * 2];  // the writer's

// An underrun or a suspended device is recovered; anything else loses the device.
static bool Recover(int error)
{
    if (error == -EPIPE && alsaStarted && !sound.deviceLost)
        NoteSoundEvent(soundOutputUnderran, 0);
    if (snd_pcm_recover(alsaPcm, error, 1) == 0)
        return true;
    alsaFailed = true;
    return false;
}

// The heard frame is the last one written less what the device still holds.
// A reading during which this thread was held up (a loaded machine) has no
// known time and is passed over, as in the PulseAudio output.
static void PublishHeardPosition(long long writtenTo)
{
    snd_pcm_sframes_t delay = 0;
    Uint64 before = SDL_GetPerformanceCounter();
    int failed = snd_pcm_delay(alsaPcm, &delay);
    Uint64 after = SDL_GetPerformanceCounter();
    if (failed || after - before > SDL_GetPerformanceFrequency() / 1000)
        return;
    SetHeardClock((double) (writtenTo - delay), before + (after - before) / 2);
    KeepMusicOnTheClock();
}

static void WriteLoop()
{
    while (!alsaStop) {
        // Waits at most 50 ms, so that closing is never kept waiting.
        int ready = snd_pcm_wait(alsaPcm, 50);
        if (ready < 0 && !Recover(ready))
            return;
        snd_pcm_sframes_t room = snd_pcm_avail_update(alsaPcm);
        if (room < 0 && !Recover((int) room))
            return;
        if (room < alsaPeriod)
            continue;
        long long start = 0;
        bool mixing = alsaStarted && !sound.deviceLost;
        if (mixing) {
            start = MixSound(alsaBlock, alsaPeriod);
        } else {
            // Silence before the first play, and while the layer keeps time
            // after a loss (it counts this output once it asks).
            memset(alsaBlock, 0, sizeof(short) * 2 * alsaPeriod);
            sound.deviceAnswered = alsaStarted.load();
        }
        for (int done = 0; done < alsaPeriod && !alsaStop;) {
            snd_pcm_sframes_t n = snd_pcm_writei(alsaPcm, alsaBlock + done * 2, alsaPeriod - done);
            if (n == -EAGAIN) {
                snd_pcm_wait(alsaPcm, 10);
                continue;
            }
            if (n < 0) {
                if (!Recover((int) n))
                    return;
                continue;
            }
            done += (int) n;
        }
        if (mixing)
            PublishHeardPosition(start + alsaPeriod);
    }
}

static void AlsaClose();

// The device holds about `bufferMs` (20 to 500 ms), written a quarter at a time.
static bool AlsaOpen(int rate, int bufferMs)
{
    alsaStop = false;
    alsaStarted = false;
    alsaFailed = false;
    if (snd_pcm_open(&alsaPcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0) {
        alsaPcm = nullptr;
        return false;
    }
    int ms = bufferMs < 20 ? 20 : bufferMs > 500 ? 500 : bufferMs;
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    if (snd_pcm_set_params(alsaPcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1,
                           (unsigned) ms * 1000) != 0 ||
        snd_pcm_get_params(alsaPcm, &bufferFrames, &periodFrames) != 0 || periodFrames == 0) {
        AlsaClose();
        return false;
    }
    alsaPeriod = periodFrames > (snd_pcm_uframes_t) alsaMostPeriodFrames ? alsaMostPeriodFrames : (int) periodFrames;
    alsaWriter = new std::thread(WriteLoop);
    return true;
}

static void AlsaStart()
{
    alsaStarted = true;
}

static bool AlsaLost()
{
    return alsaFailed;
}

static void AlsaClose()
{
    alsaStop = true;
    if (alsaWriter) {
        alsaWriter->join();
        delete alsaWriter;
        alsaWriter = nullptr;
    }
    if (alsaPcm) {
        snd_pcm_drop(alsaPcm);
        snd_pcm_close(alsaPcm);
    }
    alsaPcm = nullptr;
}

extern const SoundOutput alsaOutput;  // listed in outputs.cpp
const SoundOutput alsaOutput = {"alsa", AlsaOpen, AlsaStart, AlsaLost, AlsaClose};
