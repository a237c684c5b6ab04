// sound_mix.cpp — the software mixer: every unpaused channel's stream is
// decoded and summed, clipped to 16 bits, and the mono mix of the result is
// kept in a history ring that the spectrum reads at the position being heard.
#include <cstring>

#include "platform/sound_internal.h"

// Sums one block of every playing channel into mix; frees channels whose stream ended.
static void MixChannels(float* mix, int frames)
{
    short decoded[soundMixBlock * 2];
    for (int c = 0; c < soundMaxChannels; c++) {
        SoundChannel& channel = sound.channels[c];
        if (!channel.stream || channel.paused)
            continue;
        int got = DecodeStream(channel.stream, decoded, frames);
        for (int i = 0; i < got * 2; i++)
            mix[i] += decoded[i];
        if (got < frames) {  // played once: the channel falls silent and is free again
            channel.stream->channel = -1;
            channel.stream = nullptr;
        }
    }
}

void MixSound(short* pcm, int frames, Uint64 now)
{
    std::lock_guard<std::mutex> mixGuard(sound.mixLock);
    long long position;
    {
        std::lock_guard<std::mutex> historyGuard(sound.historyLock);
        position = sound.mixedFrames;
    }
    for (int start = 0; start < frames; start += soundMixBlock) {
        int n = frames - start < soundMixBlock ? frames - start : soundMixBlock;
        float mix[soundMixBlock * 2];
        memset(mix, 0, sizeof(float) * n * 2);
        MixChannels(mix, n);

        float mono[soundMixBlock];
        for (int i = 0; i < n; i++) {
            float left = mix[i * 2] > 32767 ? 32767 : mix[i * 2] < -32768 ? -32768 : mix[i * 2];
            float right = mix[i * 2 + 1] > 32767 ? 32767 : mix[i * 2 + 1] < -32768 ? -32768 : mix[i * 2 + 1];
            if (pcm) {
                pcm[(start + i) * 2] = (short) left;
                pcm[(start + i) * 2 + 1] = (short) right;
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
    sound.mixedAt = now;
}
