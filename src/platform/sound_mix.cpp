// sound_mix.cpp — the software mixer: every unpaused channel's ring is summed,
// clipped to 16 bits, and the mono mix of the result is kept in a history ring
// that the spectrum reads at the frame being heard. Everything here works from
// memory: the decoder fills the rings on its own thread.
#include <cstring>

#include "platform/sound_internal.h"

// Sums `frames` frames of every playing channel into mix; frees channels whose stream ended.
static void MixChannels(float* mix, int frames)
{
    for (int c = 0; c < soundMaxChannels; c++) {
        SoundChannel& channel = sound.channels[c];
        FSOUND_STREAM* stream = channel.stream;
        if (!stream || channel.paused)
            continue;
        long long available = stream->writeFrame - stream->readFrame;
        int n = available < frames ? (int) available : frames;
        for (int i = 0; i < n; i++) {
            long long at = (stream->readFrame + i) & (soundRingFrames - 1);
            mix[i * 2] += stream->ring[at * 2];
            mix[i * 2 + 1] += stream->ring[at * 2 + 1];
        }
        stream->readFrame += n;
        stream->flowing = stream->flowing || n > 0;
        if (n == frames)
            continue;
        if (stream->ended) {  // played once: the channel falls silent and is free again
            stream->channel = -1;
            channel.stream = nullptr;
        } else if (stream->flowing) {
            // The decoder is late: the music keeps time with the clock and the
            // frames it owes are dropped when they come. (Before the first frame
            // of a run the start just waits for them.)
            stream->behind += frames - n;
            sound.missedFrames += frames - n;
        }
    }
}

// A callback runs shortly after the device asked for the next buffer; the
// buffer's first frame is heard latencyFrames after that request. A callback
// that ran late makes the frame heard look earlier than it is, never later, so
// the clock follows the latest of the recent observations carried forward in
// time: it keeps the pace of the device and ignores scheduling delays. Only
// the last half second counts, so that a device that fell behind (an
// underrun on the server) is followed within that.
static const int clockObservations = 32;
static double observedFrame[clockObservations];
static Uint64 observedAt[clockObservations];
static int observedCount = 0, observedNext = 0;

static void ObserveHeardClock(long long bufferStart, Uint64 now)
{
    observedFrame[observedNext] = (double) (bufferStart - sound.latencyFrames);
    observedAt[observedNext] = now;
    observedNext = (observedNext + 1) % clockObservations;
    if (observedCount < clockObservations)
        observedCount++;

    double framesPerTick = (double) sound.mixRate / (double) SDL_GetPerformanceFrequency();
    Uint64 maxAge = SDL_GetPerformanceFrequency() / 2;
    double best = -1e300;
    for (int i = 0; i < observedCount; i++) {
        Uint64 age = now - observedAt[i];
        if (age > maxAge)
            continue;
        double projected = observedFrame[i] + age * framesPerTick;
        if (projected > best)
            best = projected;
    }
    sound.clockFrame = best;
    sound.clockAt = now;
    sound.clockSet = true;
}

void ResetHeardClock()
{
    std::lock_guard<std::mutex> guard(sound.historyLock);
    sound.clockSet = false;
    observedCount = observedNext = 0;
}

long long HeardFrame(Uint64 now)
{
    if (!sound.clockSet)
        return sound.output == FSOUND_OUTPUT_NOSOUND_NONREALTIME ? sound.mixedFrames : 0;
    double framesPerTick = (double) sound.mixRate / (double) SDL_GetPerformanceFrequency();
    double heard = sound.clockFrame + (double) (now - sound.clockAt) * framesPerTick;
    // Never past what was mixed (a device that stopped asking has stopped playing).
    if (heard > (double) sound.mixedFrames)
        heard = (double) sound.mixedFrames;
    return heard < 0 ? 0 : (long long) heard;
}

void MixSound(short* pcm, int frames, Uint64 now)
{
    std::lock_guard<std::mutex> mixGuard(sound.mixLock);
    long long start;
    {
        std::lock_guard<std::mutex> historyGuard(sound.historyLock);
        start = sound.mixedFrames;
    }
    long long position = start;
    for (int done = 0; done < frames; done += soundMixBlock) {
        int n = frames - done < soundMixBlock ? frames - done : soundMixBlock;
        float mix[soundMixBlock * 2];
        memset(mix, 0, sizeof(float) * n * 2);
        MixChannels(mix, n);

        float mono[soundMixBlock];
        for (int i = 0; i < n; i++) {
            float left = mix[i * 2] > 32767 ? 32767 : mix[i * 2] < -32768 ? -32768 : mix[i * 2];
            float right = mix[i * 2 + 1] > 32767 ? 32767 : mix[i * 2 + 1] < -32768 ? -32768 : mix[i * 2 + 1];
            if (pcm) {
                pcm[(done + i) * 2] = (short) left;
                pcm[(done + i) * 2 + 1] = (short) right;
            }
            mono[i] = (left + right) * (0.5f / 32768.0f);
        }

        std::lock_guard<std::mutex> historyGuard(sound.historyLock);
        for (int i = 0; i < n; i++)
            sound.history[(position + i) & (soundHistoryFrames - 1)] = mono[i];
        position += n;
    }

    std::lock_guard<std::mutex> historyGuard(sound.historyLock);
    sound.mixedFrames = position;
    if (now)
        ObserveHeardClock(start, now);
}
