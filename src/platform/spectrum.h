// The spectrum analysis shared by the sound layer (what the demo sees) and the
// music generator (which tunes the track against exactly the same numbers).
#pragma once

const int spectrumWindowSize = 1024;  // samples of the mono mix
const int spectrumBinCount = 512;     // bin k at k * 44100 / 1024 Hz

// mono: the spectrumWindowSize samples ending at the sample heard now.
// out: spectrumBinCount magnitudes 2|X[k]| / sum(w) under a Hann window w,
// clamped to 0..1, so a full-scale sine centred on a bin reads 1.0.
void ComputeSpectrum(const float* mono, float* out);
