/*
 * Builds the Hann window and the forward real-FFT plan once, in an analyser made on first use.
 * Each call then windows the samples, transforms them, and scales and clamps each bin's magnitude
 * into out.
 */
#include "platform/spectrum.h"

#include <kiss_fftr.h>

#include <cmath>

namespace {

struct SpectrumAnalyser {
    kiss_fftr_cfg config;
    float window[spectrumWindowSize];
    float windowSum;

    SpectrumAnalyser()
    {
        config = kiss_fftr_alloc(spectrumWindowSize, 0, nullptr, nullptr);
        windowSum = 0;
        for (int i = 0; i < spectrumWindowSize; i++) {
            // The Hann window is 0 at i = 0 and 1 at i = 512. Over a full period the cosines
            // cancel, so windowSum comes to 512.
            window[i] = 0.5f - 0.5f * std::cos(2.0 * M_PI * i / spectrumWindowSize);
            windowSum += window[i];
        }
    }
    ~SpectrumAnalyser() { kiss_fftr_free(config); }
};

// Function-local so that the audio thread never sees it half constructed.
SpectrumAnalyser& Analyser()
{
    static SpectrumAnalyser analyser;
    return analyser;
}

}  // namespace

void ComputeSpectrum(const float* mono, float* out)
{
    SpectrumAnalyser& a = Analyser();
    kiss_fft_scalar in[spectrumWindowSize];
    // A 1024-point real FFT gives 513 bins (0 to 512), and the loop below keeps bins 0 to 511.
    kiss_fft_cpx bins[spectrumWindowSize / 2 + 1];
    for (int i = 0; i < spectrumWindowSize; i++)
        in[i] = mono[i] * a.window[i];
    kiss_fftr(a.config, in, bins);
    for (int k = 0; k < spectrumBinCount; k++) {
        float magnitude = 2.0f * std::sqrt(bins[k].r * bins[k].r + bins[k].i * bins[k].i) / a.windowSum;
        out[k] = magnitude > 1.0f ? 1.0f : magnitude;
    }
}
