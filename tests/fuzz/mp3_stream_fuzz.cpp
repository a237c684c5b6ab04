// Fuzzed bytes as the music file: opened as a stream through the sound layer's
// public calls and played to the end through the non-real-time output (as the
// capture tool plays it), with the spectrum read as the scenes read it. What
// was played is checked against what libmpg123 alone decodes from the same
// file: the same samples where the file is at the mixing rate, about as many
// frames as the rate change gives where it is not.
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fsound.h"
#include "platform/sound_internal.h"
#include "scratch_files.h"

namespace {

const int mixRate = 44100;
const int framesPerStep = mixRate / 60;  // one video frame of audio
const int maxSteps = 60 * 30;            // 30 s: far more than most fuzz inputs hold
short pcm[framesPerStep * 2];

// The file decoded by libmpg123 on its own, to 16-bit stereo (a mono file on
// both sides, the last channel on the right), until the decoder says the file
// is done: damage inside it is read past as the layer's rule allows (as far
// and as often), so that only the decoding itself is compared.
struct Reference {
    std::vector<short> frames;  // interleaved stereo
    long rate = 0;              // 0 when the rate changed in the file
};

Reference DecodeReference(const std::string& path)
{
    Reference ref;
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    // As the layer asks: quiet, ID3v2 tags skipped, 16-bit at any rate.
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    mpg123_param(decoder, MPG123_RESYNC_LIMIT, soundResyncBytes, 0);
    mpg123_format_none(decoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; i++)
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(decoder, path.c_str()) != MPG123_OK ||
        mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK) {
        mpg123_delete(decoder);
        return ref;
    }
    ref.rate = rate;
    std::vector<short> block(1152 * 2);
    int errors = 0;
    for (;;) {
        size_t bytes = 0;
        int result = mpg123_read(decoder, block.data(), block.size() * sizeof(short), &bytes);
        size_t got = bytes / (channels * sizeof(short));
        for (size_t i = 0; i < got; i++) {
            ref.frames.push_back(block[i * channels]);
            ref.frames.push_back(block[i * channels + channels - 1]);
        }
        if (result == MPG123_NEW_FORMAT) {
            long newRate = 0;
            mpg123_getformat(decoder, &newRate, &channels, &encoding);
            if (newRate != ref.rate)
                ref.rate = 0;
            continue;
        }
        if (result == MPG123_DONE)
            break;
        if ((result != MPG123_OK || got == 0) && ++errors > soundDecodeErrors)
            break;
    }
    mpg123_close(decoder);
    mpg123_delete(decoder);
    return ref;
}

void Fail(const char* what, long long a, long long b)
{
    fprintf(stderr, "%s: %lld against %lld\n", what, a, b);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!FSOUND_SetOutput(FSOUND_OUTPUT_NOSOUND_NONREALTIME) || !FSOUND_Init(mixRate, 32, 0))
        abort();
    mpg123_init();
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
    std::vector<short> played;
    int step = 0;
    for (; step < maxSteps && FSOUND_SetPaused(channel, 0); step++) {
        SoundMixNonRealtime(pcm, framesPerStep);
        played.insert(played.end(), pcm, pcm + framesPerStep * 2);
        const float* spectrum = FSOUND_DSP_GetSpectrum();
        for (int i = 0; i < 512; i++)
            if (!(spectrum[i] >= 0 && spectrum[i] <= 1)) {
                fprintf(stderr, "spectrum[%d] = %f\n", i, spectrum[i]);
                abort();
            }
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 0);
    FSOUND_Stream_Close(stream);

    // The channel is freed in the mix after its last frame: the steps mixed
    // hold what was played and less than two steps of silence after it.
    Reference ref = DecodeReference(path);
    long long playedFrames = (long long)played.size() / 2;
    bool cut = step == maxSteps;  // played for as long as the target listens
    if (ref.rate == mixRate) {
        long long refFrames = (long long)ref.frames.size() / 2;
        if (playedFrames < refFrames && !cut)
            Fail("frames played short of the file's", playedFrames, refFrames);
        if (playedFrames >= refFrames + 2 * framesPerStep)
            Fail("frames played past the file's end", playedFrames, refFrames);
        for (size_t i = 0; i < played.size(); i++) {
            short expected = i < ref.frames.size() ? ref.frames[i] : 0;
            if (played[i] != expected)
                Fail("sample played differs from libmpg123's", (long long)i, expected);
        }
    } else if (ref.rate > 0 && !cut) {
        // Resampled: about the same length in time, whatever libsoxr holds back.
        long long expected = (long long)llround((double)ref.frames.size() / 2 * mixRate / ref.rate);
        long long slack = 64 + expected / 100;
        if (playedFrames + slack < expected || playedFrames >= expected + 2 * framesPerStep + slack)
            Fail("frames played against the file's at the mixing rate", playedFrames, expected);
    }
    return 0;
}
