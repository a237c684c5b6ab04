/*
 * Exercises the synthesizer's oscillators, state-variable filter, drum and pad voices, envelope,
 * stereo mixer, peak limiter and loudness meter, almost entirely by rendering audio and then
 * measuring it. Frequency checks read the demo's own spectrum routine through the helpers below,
 * and tones are placed exactly on bin centres so that a single bin carries the whole tone. Level
 * checks use the absolute peak or the summed energy of the samples. The tests share no state; each
 * one renders fresh buffers.
 */
#include "synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "music_master.h"
#include "platform/spectrum.h"

namespace {

// The demo's spectrum of the 1024 samples of mono starting at frame.
std::vector<float> SpectrumAt(const std::vector<float>& mono, int frame)
{
    // The caller must leave enough samples after frame; nothing here checks the length of mono.
    std::vector<float> bins(spectrumBinCount);
    ComputeSpectrum(&mono[frame], bins.data());
    return bins;
}

int LoudestBin(const std::vector<float>& bins)
{
    // Ties go to the lowest bin, because max_element returns the first maximum.
    return (int)(std::max_element(bins.begin(), bins.end()) - bins.begin());
}

float BinHz(int bin)
{
    // The bin spacing is 44100 / 1024 ≈ 43.07 Hz, so bin 4 is 172.27 Hz and bin 254 is about 10939
    // Hz.
    return bin * 44100.0f / 1024.0f;
}

float Peak(const std::vector<float>& x)
{
    // Returns the largest absolute sample, or 0 for an empty buffer.
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

}  // namespace

TEST(SynthOscillator, SineReadsItsAmplitudeOnItsBin)
{
    for (int bin : {5, 40, 254, 400}) {
        // The tone lies exactly on a bin centre, so leakage into a neighbour three bins away
        // should be near zero.
        std::vector<float> tone = RenderSine(BinHz(bin), 0.1f, 0.5f);
        std::vector<float> bins = SpectrumAt(tone, 0);
        EXPECT_EQ(LoudestBin(bins), bin);
        EXPECT_NEAR(bins[bin], 0.5f, 0.01f) << "bin " << bin;
        EXPECT_LT(bins[bin + 3], 0.005f) << "bin " << bin;
    }
}

TEST(SynthOscillator, SawHarmonicsFallAsOneOverN)
{
    // 172.27 Hz sits on bin 4, so its harmonics sit on bins 8, 12, ...
    double hz = BinHz(4), step = hz / synthRate;
    std::vector<float> saw(4096);
    for (size_t i = 0; i < saw.size(); i++)
        saw[i] = 0.5f * SawWave(step * i, step);
    std::vector<float> bins = SpectrumAt(saw, 0);
    for (int n = 1; n <= 6; n++)
        EXPECT_NEAR(bins[4 * n] * n, bins[4], 0.03f * bins[4]) << "harmonic " << n;
    // With amplitude 0.5, this allows at most 20% overshoot at the edges of the wave.
    EXPECT_LE(Peak(saw), 0.6f);
}

TEST(SynthOscillator, NoDirectCurrent)
{
    // Whole cycles of every wave average to zero, whatever the pulse width.
    const double hz = 441.0, step = hz / synthRate;  // 100 samples a cycle
    struct Case {
        const char* name;
        float (*wave)(double, double, float);
        float width;
    } cases[] = {
        {"saw", [](double p, double s, float) { return SawWave(p, s); }, 0},
        {"square", SquareWave, 0.5f},
        {"narrow pulse", SquareWave, 0.35f},
        {"thin pulse", SquareWave, 0.1f},
    };
    for (const Case& c : cases) {
        double sum = 0;
        // 1000 samples are exactly ten 100-sample cycles, so any offset shows as a nonzero mean.
        for (int i = 0; i < 1000; i++)
            sum += c.wave(step * i, step, c.width);
        EXPECT_NEAR(sum / 1000, 0.0, 0.01) << c.name;
    }
}

TEST(SynthFilter, LowPassKeepsTheBassAndTakesTheTreble)
{
    struct Case {
        float hz;
        float minGain, maxGain;
    } cases[] = {{100.0f, 0.9f, 1.1f}, {2000.0f, 0.03f, 0.08f}, {8000.0f, 0.0f, 0.005f}};
    for (const Case& c : cases) {
        // Zeroed state, so each case starts without carrying over the previous tone.
        Svf filter = {};
        std::vector<float> tone = RenderSine(c.hz, 0.5f, 1.0f), out(tone.size());
        for (size_t i = 0; i < tone.size(); i++)
            out[i] = RunSvf(filter, tone[i], 500.0f, 0.0f).low;
        // The first quarter second is dropped so that the filter's start-up transient does not
        // count.
        std::vector<float> settled(out.begin() + synthRate / 4, out.end());
        float gain = Peak(settled);
        EXPECT_GE(gain, c.minGain) << c.hz << " Hz";
        EXPECT_LE(gain, c.maxGain) << c.hz << " Hz";
    }
}

TEST(SynthFilter, ResonanceLiftsTheCutoff)
{
    auto GainAt = [](float resonance) {
        Svf filter = {};
        std::vector<float> tone = RenderSine(1000.0f, 0.3f, 1.0f);
        float peak = 0;
        for (size_t i = 0; i < tone.size(); i++) {
            float y = RunSvf(filter, tone[i], 1000.0f, resonance).low;
            // Only the second half of the tone is measured, after the resonant filter has settled.
            if (i > tone.size() / 2)
                peak = std::max(peak, std::fabs(y));
        }
        return peak;
    };
    EXPECT_NEAR(GainAt(0.0f), 0.5f, 0.02f);  // k = 2: -6 dB at the cutoff
    EXPECT_GT(GainAt(0.8f), 2.0f);
}

TEST(SynthVoices, KickSitsOnItsTuningAndEndsSilent)
{
    std::vector<float> kick = RenderKick(1.0f, 55.0f);
    std::vector<float> bins = SpectrumAt(kick, 4096);  // after the pitch drop
    // The 15 Hz tolerance only admits bin 1 (43.07 Hz); bin 2 at 86 Hz would fail.
    EXPECT_NEAR(BinHz(LoudestBin(bins)), 55.0f, 15.0f);
    EXPECT_LE(Peak(kick), 1.0f);
    EXPECT_LT(std::fabs(kick.back()), 0.01f);
}

TEST(SynthVoices, OpenHatRingsLongerThanClosed)
{
    auto TailEnergy = [](const std::vector<float>& x) {
        double sum = 0;
        // Energy is summed from a tenth of a second onward, 4410 samples, so the shared attack is
        // left out.
        for (size_t i = synthRate / 10; i < x.size(); i++)
            sum += x[i] * x[i];
        return sum;
    };
    std::vector<float> open = RenderHat(1.0f, true, 7), closed = RenderHat(1.0f, false, 7);
    EXPECT_GT(TailEnergy(open), 1000.0 * TailEnergy(closed));
    // A hi-hat is treble: next to nothing below 1 kHz.
    std::vector<float> bins = SpectrumAt(open, 0);
    float low = 0, high = 0;
    // Bins 1 to 22 reach about 947 Hz, skipping the DC bin, and bins 170 to 399 span roughly 7.3
    // to 17.2 kHz.
    for (int k = 1; k < 23; k++)
        low = std::max(low, bins[k]);
    for (int k = 170; k < 400; k++)
        high = std::max(high, bins[k]);
    EXPECT_GT(high, 10.0f * low);
}

TEST(SynthVoices, MetalRingsOnBin254AndDecays)
{
    std::vector<float> metal = RenderMetal(1.0f, 254.0f * 44100.0f / 1024.0f, 0.05f);
    float early = SpectrumAt(metal, 0)[254];
    // 0.3 s later (13230 frames) the bin must have fallen by at least 40 dB.
    float late = SpectrumAt(metal, synthRate * 3 / 10)[254];
    EXPECT_GT(early, 0.2f);
    EXPECT_LT(late, early * 0.01f);
}

TEST(SynthVoices, SameNoteSameSamples)
{
    // Equal arguments must give bit-identical buffers; changing only the last argument must change
    // the samples.
    EXPECT_EQ(RenderClap(0.8f, 42), RenderClap(0.8f, 42));
    EXPECT_NE(RenderClap(0.8f, 42), RenderClap(0.8f, 43));
    EXPECT_EQ(RenderPadNote(220.0f, 0.5f, 1200.0f, 9.0f), RenderPadNote(220.0f, 0.5f, 1200.0f, 9.0f));
}

TEST(SynthEnvelope, AttackDecaySustainRelease)
{
    Adsr env = {0.1f, 0.2f, 0.5f, 0.4f};
    struct Case {
        float t, gate, level;
    } cases[] = {
        {-0.01f, 1.0f, 0.0f}, {0.05f, 1.0f, 0.5f}, {0.1f, 1.0f, 1.0f}, {0.2f, 1.0f, 0.75f},
        {0.5f, 1.0f, 0.5f},   {1.2f, 1.0f, 0.25f}, {1.5f, 1.0f, 0.0f},
        {0.25f, 0.05f, 0.25f},  // released in the attack: falls from where it was
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AdsrLevel(env, c.t, c.gate), c.level, 1e-5f) << "t " << c.t << " gate " << c.gate;
}

TEST(SynthMix, PanningIsConstantPower)
{
    SynthMix mix;
    ResizeMix(mix, 4);
    std::vector<float> one(1, 1.0f);
    // Full left, centre and half right. Centre gives 1 in each channel, so the power sum is 2 and
    // a hard-panned side carries √2.
    AddVoice(mix, busDrums, 0, one, 1.0f, -1.0f, 0, 0);
    AddVoice(mix, busDrums, 1, one, 1.0f, 0.0f, 0, 0);
    AddVoice(mix, busDrums, 2, one, 1.0f, 0.5f, 0, 0);
    for (int n = 0; n < 3; n++) {
        float l = mix.drums.left[n], r = mix.drums.right[n];
        EXPECT_NEAR(l * l + r * r, 2.0f, 1e-5f) << n;
    }
    EXPECT_NEAR(mix.drums.right[0], 0.0f, 1e-6f);
    EXPECT_NEAR(mix.drums.left[1], 1.0f, 1e-6f);
    // A voice reaching past either end of the track is cut, not written outside.
    AddVoice(mix, busMusic, -2, std::vector<float>(8, 1.0f), 1.0f, 0.0f, 0, 0);
    EXPECT_NEAR(mix.music.left[3], 1.0f, 1e-6f);
}

// Each case: where the loud part is; the limiter must hold every sample under
// the ceiling, leave far-off quiet samples alone and not pump them to silence.
TEST(SynthLimiter, NoSampleAboveTheCeiling)
{
    const float ceiling = 0.8f;
    struct Case {
        const char* name;
        int from, to;
        float level;
    } cases[] = {
        {"spike at the first frame", 0, 1, 4.0f},
        {"spike mid track", 30000, 30001, 10.0f},
        {"spike at the last frame", 44099, 44100, 3.0f},
        {"loud burst", 10000, 20000, 2.5f},
        {"just over", 20000, 20100, 0.81f},
    };
    for (const Case& c : cases) {
        StereoTrack track;
        std::vector<float> tone = RenderSine(440.0f, 1.0f, 0.3f);
        track.left = tone;
        track.right = tone;
        for (int n = c.from; n < c.to; n++) {
            // An alternating-sign burst with the right channel inverted, so both polarities and
            // both channels reach the level.
            track.left[n] = c.level * (n % 2 ? 1.0f : -1.0f);
            track.right[n] = -track.left[n];
        }
        StereoTrack limited = track;
        LimitPeaks(limited, ceiling, 88, 0.05f);
        for (int n = 0; n < TrackFrames(limited); n++) {
            ASSERT_LE(std::fabs(limited.left[n]), ceiling) << c.name << " frame " << n;
            ASSERT_LE(std::fabs(limited.right[n]), ceiling) << c.name << " frame " << n;
        }
        // Well before the loud part (look-ahead) and long after (release) it is untouched.
        int before = c.from - 200, after = c.to + synthRate / 2;
        if (before > 0) {
            EXPECT_EQ(limited.left[before], track.left[before]) << c.name;
        }
        if (after < TrackFrames(track)) {
            EXPECT_NEAR(limited.left[after], track.left[after], 0.001f) << c.name;
        }
    }
}

TEST(SynthLimiter, QuietTrackUnchanged)
{
    StereoTrack track;
    track.left = RenderSine(440.0f, 0.5f, 0.5f);
    track.right = RenderSine(660.0f, 0.5f, 0.7f);
    StereoTrack limited = track;
    LimitPeaks(limited, 0.8f, 88, 0.05f);
    // Peaks of 0.5 and 0.7 never reach the 0.8 ceiling, so the output must be bit-identical.
    EXPECT_EQ(limited.left, track.left);
    EXPECT_EQ(limited.right, track.right);
}

TEST(MusicLoudness, StereoSineReadsItsLevel)
{
    // BS.1770: a 1 kHz sine at -X dBFS in both channels measures -X LUFS.
    for (double db : {-10.0, -23.0, -40.0}) {
        StereoTrack track;
        // Converts dBFS to amplitude, for example -23 dB gives about 0.0708.
        track.left = RenderSine(1000.0f, 5.0f, (float)std::pow(10.0, db / 20.0));
        track.right = track.left;
        EXPECT_NEAR(IntegratedLoudness(track), db, 0.1) << db;
    }
    StereoTrack silent;
    ResizeTrack(silent, synthRate * 2);
    EXPECT_LE(IntegratedLoudness(silent), -70.0);
}

TEST(MusicLoudness, GateIgnoresSilence)
{
    // Ten seconds of tone, twenty of silence: the silence is gated out.
    StereoTrack track;
    ResizeTrack(track, synthRate * 30);
    std::vector<float> tone = RenderSine(1000.0f, 10.0f, 0.1f);
    std::copy(tone.begin(), tone.end(), track.left.begin());
    std::copy(tone.begin(), tone.end(), track.right.begin());
    // A 0.1 amplitude is -20 dBFS. Averaged over all 30 s without the gate, it would read about
    // 4.8 dB lower, near -24.8.
    EXPECT_NEAR(IntegratedLoudness(track), -20.0, 0.2);
}
