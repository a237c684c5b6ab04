// Mastering of the rendered track: loudness, peak limit, the report of what
// the demo's analyser will see, and the MP3 encoding.
#pragma once

#include <cstdio>
#include <string>

#include "synth.h"

const double musicTargetLufs = -14.0;
const float musicCeiling = 0.794f;  // -2 dBFS: decoding overshoots the limiter a little

// Integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks, gated), LUFS.
double IntegratedLoudness(const StereoTrack& track);

// Gain towards the target loudness, then the peak limit; returns the gain.
float MasterTrack(StereoTrack& track, double targetLufs, float ceiling);

// The demo's view per section: mean of bins 0-254, the low bins, and the
// share of 25 ms analysis frames in which bin 254 x 100 exceeds 1.5.
struct SectionSpectrum {
    double meanBins;      // mean over frames of the mean of bins 0..254
    double meanLowBins;   // same over bins 0..4 (below ~200 Hz)
    double switchShare;   // frames with s254 * 100 > 1.5
    double rmsDb;
    int frames;
};
SectionSpectrum AnalyseSection(const StereoTrack& track, double start, double end);
void PrintMusicReport(const StereoTrack& track, FILE* out);

// 44.1 kHz joint stereo, 192 kbps CBR, with an Info tag carrying the
// encoder delay and padding so that decoders keep the track's timing.
bool EncodeMp3(const StereoTrack& track, const std::string& path);
