/*
 * Measures, masters, analyses and encodes the rendered stereo track. MasterTrack works on trial
 * copies, alternating a gain with the peak limiter and the BS.1770 loudness measure until the gain
 * settles, and only then scales and limits the real track. PrintMusicReport runs AnalyseSection
 * over every score section; it feeds 1024-sample mono windows to the demo's own ComputeSpectrum
 * and also reports the whole-track loudness and peak. EncodeMp3 hands the samples to LAME in
 * blocks, then writes the Info tag into the first frame and writes the file.
 */
#include "music_master.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "music_score.h"
#include "platform/spectrum.h"

// The K-weighting pre-filter of BS.1770 (a shelf, then a high-pass), derived
// for our rate from the standard's analogue prototype, as libebur128 does.
static void KWeighting(Biquad* shelf, Biquad* high)
{
    // Shelf stage: k is the pre-warped tangent of the prototype's corner frequency, vh and vb set
    // the shelf's gain, and every coefficient is divided by a0 so that the leading feedback term
    // is 1.
    double k = std::tan(M_PI * 1681.974450955533 / synthRate), q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    *shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0, 0, 0};
    // The high-pass reuses k, q and a0 for its own corner, and its feed-forward part stays
    // unnormalised at 1, -2, 1.
    k = std::tan(M_PI * 38.13547087602444 / synthRate);
    q = 0.5003270373238773;
    a0 = 1.0 + k / q + k * k;
    *high = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0, 0, 0};
}

double IntegratedLoudness(const StereoTrack& track)
{
    // Energy is summed in 100 ms chunks, and four chunks make a 400 ms block, so consecutive
    // blocks overlap by 300 ms. Samples after the last whole chunk are not measured.
    const int step = synthRate / 10, blockSteps = 4;
    int frames = TrackFrames(track);
    int chunks = frames / step;
    std::vector<double> energy(chunks, 0.0);  // K-weighted, both channels, per 100 ms
    for (int side = 0; side < 2; side++) {
        const std::vector<float>& x = side == 0 ? track.left : track.right;
        // Each channel gets freshly zeroed filters, which then run on across all chunks, so the
        // filter state never resets at a chunk edge.
        Biquad shelf, high;
        KWeighting(&shelf, &high);
        for (int c = 0; c < chunks; c++) {
            double sum = 0;
            for (int n = c * step; n < (c + 1) * step; n++) {
                double y = RunBiquad(high, RunBiquad(shelf, x[n]));
                sum += y * y;
            }
            energy[c] += sum;
        }
    }
    std::vector<double> blocks;
    for (int c = 0; c + blockSteps <= chunks; c++) {
        double sum = 0;
        for (int i = 0; i < blockSteps; i++)
            sum += energy[c + i];
        // Mean square per sample of one channel, with both channels' energy added at equal weight.
        blocks.push_back(sum / (step * blockSteps));
    }
    auto lufs = [](double power) { return -0.691 + 10.0 * std::log10(power); };
    double gate = -70.0;
    for (int pass = 0; pass < 2; pass++) {
        double sum = 0;
        int count = 0;
        for (double b : blocks)
            if (b > 0 && lufs(b) > gate) {
                sum += b;
                count++;
            }
        if (count == 0)
            return -70.0;
        if (pass == 1)
            return lufs(sum / count);
        // Relative gate: if the ungated mean is -12 LUFS, the second pass keeps only blocks above
        // -22 LUFS.
        gate = lufs(sum / count) - 10.0;
    }
    return -70.0;
}

static void ScaleTrack(StereoTrack& track, float gain)
{
    // Walks left's length and scales right at the same index, so right must be at least as long as
    // left.
    for (size_t n = 0; n < track.left.size(); n++) {
        track.left[n] *= gain;
        track.right[n] *= gain;
    }
}

float MasterTrack(StereoTrack& track, double targetLufs, float ceiling)
{
    const int lookahead = synthRate / 500;  // 2 ms
    const float release = 0.06f;
    // The limiter takes some loudness back, so converge on the gain in a few rounds.
    float gain = 1.0f;
    // Each round corrects by the loudness shortfall in dB. For example, a trial measuring -16 LUFS
    // against a -14 target multiplies the gain by 10^(2/20), about 1.26.
    for (int round = 0; round < 4; round++) {
        // Every round starts from the unscaled track, so gains never compound on the samples
        // themselves.
        StereoTrack trial = track;
        ScaleTrack(trial, gain);
        LimitPeaks(trial, ceiling, lookahead, release);
        gain *= (float)std::pow(10.0, (targetLufs - IntegratedLoudness(trial)) / 20.0);
    }
    ScaleTrack(track, gain);
    LimitPeaks(track, ceiling, lookahead, release);
    // The linear gain, before limiting; the caller converts it to dB.
    return gain;
}

SectionSpectrum AnalyseSection(const StereoTrack& track, double start, double end)
{
    SectionSpectrum result = {};
    float mono[spectrumWindowSize], bins[spectrumBinCount];
    double sumBins = 0, sumLow = 0, sumSquares = 0;
    int crossings = 0;
    // Frames every 25 ms of the track; each sees the 1024 samples that end there.
    for (int k = (int)std::ceil(start / 0.025); k * 0.025 < end; k++) {
        // Sample index at which this 25 ms frame's window ends. Frames with less than one window
        // of history, or reaching past the track, are skipped.
        int last = MusicFrame(k * 0.025);
        if (last < spectrumWindowSize || last > TrackFrames(track))
            continue;
        for (int i = 0; i < spectrumWindowSize; i++) {
            int n = last - spectrumWindowSize + i;
            mono[i] = (track.left[n] + track.right[n]) * 0.5f;
        }
        ComputeSpectrum(mono, bins);
        double mean = 0, low = 0;
        // Bins 0..254 are 255 values, hence the division by 255 below; the low mean takes bins
        // 0..4 as 5 values.
        for (int b = 0; b <= 254; b++)
            mean += bins[b];
        for (int b = 0; b <= 4; b++)
            low += bins[b];
        sumBins += mean / 255.0;
        sumLow += low / 5.0;
        if (bins[254] * 100.0f > 1.5f)
            crossings++;
        result.frames++;
    }
    for (int n = MusicFrame(start); n < MusicFrame(end) && n < TrackFrames(track); n++)
        sumSquares += 0.5 * ((double)track.left[n] * track.left[n] + (double)track.right[n] * track.right[n]);
    if (result.frames > 0) {
        result.meanBins = sumBins / result.frames;
        result.meanLowBins = sumLow / result.frames;
        result.switchShare = (double)crossings / result.frames;
    }
    int samples = MusicFrame(end) - MusicFrame(start);
    // -200 dB stands in for an empty range or pure silence, where log10 would fail.
    result.rmsDb = samples > 0 && sumSquares > 0 ? 10.0 * std::log10(sumSquares / samples) : -200.0;
    return result;
}

void PrintMusicReport(const StereoTrack& track, FILE* out)
{
    fprintf(out, "music: section                  start      bpm  beats  rms dB  bins 0-254  bins 0-4  s254>1.5%%\n");
    for (int i = 0; i < musicSectionCount; i++) {
        const MusicSection& s = musicSections[i];
        SectionSpectrum a = AnalyseSection(track, s.start, s.end);
        fprintf(out, "music: %-22s %9.6f %8.3f %5d %7.1f %11.4f %9.4f %9.1f%%\n", s.name, s.start,
                SectionTempo(s), s.beats, a.rmsDb, a.meanBins, a.meanLowBins, 100.0 * a.switchShare);
    }
    float peak = 0;
    // Sample peak over both channels, which the limiter's ceiling should bound.
    for (size_t n = 0; n < track.left.size(); n++)
        peak = std::fmax(peak, std::fmax(std::fabs(track.left[n]), std::fabs(track.right[n])));
    fprintf(out, "music: loudness %.1f LUFS, peak %.2f dBFS\n", IntegratedLoudness(track),
            20.0 * std::log10(peak));
}

bool EncodeMp3(const StereoTrack& track, const std::string& path)
{
    lame_global_flags* lame = lame_init();
    if (!lame)
        return false;
    lame_set_in_samplerate(lame, synthRate);
    lame_set_out_samplerate(lame, synthRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    std::vector<unsigned char> mp3;
    const int chunk = 8192;
    // LAME's worst-case output for a block: 1.25 bytes per sample plus 7200, which is 17440 bytes
    // here.
    std::vector<unsigned char> buffer(chunk * 5 / 4 + 7200);
    int frames = TrackFrames(track);
    bool ok = true;
    for (int at = 0; at < frames && ok; at += chunk) {
        int n = frames - at < chunk ? frames - at : chunk;
        int bytes = lame_encode_buffer_ieee_float(lame, &track.left[at], &track.right[at], n, buffer.data(),
                                                  (int)buffer.size());
        ok = bytes >= 0;
        if (ok)
            mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + bytes);
    }
    // After a failed block the flush is skipped, and bytes = -1 carries the failure through.
    int bytes = ok ? lame_encode_flush(lame, buffer.data(), (int)buffer.size()) : -1;
    ok = bytes >= 0;
    if (ok) {
        mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + bytes);
        // The first frame was reserved for the tag; now that the length is known, fill it in.
        unsigned char tag[2880];
        // Only valid after the flush, once the frame count and padding are final. The size check
        // keeps the copy inside the encoded data.
        size_t tagBytes = lame_get_lametag_frame(lame, tag, sizeof tag);
        ok = tagBytes > 0 && tagBytes <= mp3.size();
        if (ok)
            std::copy(tag, tag + tagBytes, mp3.begin());
    }
    // The encoder is closed on every path after a successful init, before any file is touched.
    lame_close(lame);
    if (!ok)
        return false;
    // The file is opened only once the whole MP3 is built in memory, so a failed encode never
    // leaves a partial file.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    ok = fwrite(mp3.data(), 1, mp3.size(), f) == mp3.size();
    // A failed close can mean lost buffered data, so it counts as failure too.
    return fclose(f) == 0 && ok;
}
