// The spectrum analysis the sound layer and the music generator share, against
// numpy's FFT of the same window.
#include <cstdio>
#include <fstream>

#include "platform/fsound_test_files.h"
#include "platform/spectrum.h"

using namespace soundtest;

// Checks ComputeSpectrum against a numpy script run on the same samples: a Hann window, a real
// FFT, magnitudes scaled by 2 over the window's sum and clipped to 0..1.
TEST(ComputeSpectrum, AgreesWithNumpy)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.2f, 0.2f);
    float window[spectrumWindowSize];
    // Noise plus a sine of exactly 23 cycles per 1024 samples at 0.5 and one of 101.37 cycles,
    // which falls between bins and so also tests leakage.
    for (int i = 0; i < spectrumWindowSize; i++)
        window[i] = uniform(random) + 0.5f * std::sin(2 * M_PI * 23 * i / 1024.0) +
                    0.3f * std::sin(2 * M_PI * 101.37 * i / 1024.0 + 1.0);
    std::string in = TempPath("window.txt"), out = TempPath("numpy.txt");
    {
        std::ofstream file(in);
        // Nine significant digits let each float reach numpy without rounding.
        file.precision(9);
        for (float v : window)
            file << v << "\n";
    }
    std::string script =
        "import numpy as np, sys\n"
        "x = np.loadtxt(sys.argv[1])\n"
        "n = len(x)\n"
        "w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)\n"
        "m = np.clip(2 * np.abs(np.fft.rfft(x * w))[:n // 2] / w.sum(), 0, 1)\n"
        "np.savetxt(sys.argv[2], m)\n";
    std::string scriptPath = TempPath("spectrum.py");
    {
        std::ofstream file(scriptPath);
        file << script;
    }
    ASSERT_EQ(soundtest::Run("/usr/bin/python3 '" + scriptPath + "' '" + in + "' '" + out + "'"), 0);

    float ours[spectrumBinCount];
    ComputeSpectrum(window, ours);
    std::ifstream expected(out);
    for (int k = 0; k < spectrumBinCount; k++) {
        double value = -1;
        expected >> value;
        ASSERT_NEAR(ours[k], value, 1e-3) << "bin " << k;
    }
    // With that scaling, the on-bin sine of amplitude 0.5 reads about 0.5 in bin 23.
    EXPECT_NEAR(ours[23], 0.5, 0.02);
}
