// Fuzzed bytes as the music file: opened as a stream through the sound layer's
// public calls and played to the end through the non-real-time output (as the
// capture tool plays it), with the spectrum read as the scenes read it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fsound.h"
#include "scratch_files.h"

namespace {

const int mixRate = 44100;
const int framesPerStep = mixRate / 60;  // one video frame of audio
const int maxSteps = 60 * 30;            // 30 s: far more than a fuzz input holds
short pcm[framesPerStep * 2];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!FSOUND_SetOutput(FSOUND_OUTPUT_NOSOUND_NONREALTIME) || !FSOUND_Init(mixRate, 32, 0))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = WriteScratchFile("music.mp3", data, size);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), FSOUND_NORMAL, 0, 0);
    if (!stream)
        return 0;
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0);
    if (channel == -1)
        abort();  // a fresh stream on an idle mixer always finds a channel
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);

    // A channel whose stream has ended is free again: pausing it then fails.
    for (int step = 0; step < maxSteps && FSOUND_SetPaused(channel, 0); step++) {
        SoundMixNonRealtime(pcm, framesPerStep);
        const float* spectrum = FSOUND_DSP_GetSpectrum();
        for (int i = 0; i < 512; i++)
            if (!(spectrum[i] >= 0 && spectrum[i] <= 1)) {
                fprintf(stderr, "spectrum[%d] = %f\n", i, spectrum[i]);
                abort();
            }
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 0);
    FSOUND_Stream_Close(stream);
    return 0;
}
