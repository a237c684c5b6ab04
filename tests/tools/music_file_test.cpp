// The music file the build produced, decoded by ffmpeg (not by our code) and
// looked at through the demo's own spectrum analysis.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assetgen.h"
#include "music_score.h"
#include "platform/spectrum.h"
#include "support/temp_dir.h"

namespace {

const char* const musicPath = OSTRAVEN_RUNTIME_DIR "/data/dorvin_ombrel_clipped.mp3";
const double analysisStep = 0.025;  // the player recomputes the spectrum every 25 ms

// Interleaved stereo floats as ffmpeg decodes them.
std::vector<float> DecodeWithFfmpeg(const std::string& path)
{
    // ffmpeg resamples to 44100 Hz stereo and writes 32-bit little-endian floats to stdout. The
    // bytes are copied into floats, and any trailing partial sample is dropped.
    std::string raw = CommandOutput("ffmpeg -v error -i '" + path + "' -f f32le -ac 2 -ar 44100 -");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::copy(raw.data(), raw.data() + samples.size() * sizeof(float), (char*)samples.data());
    return samples;
}

// Looks a section up by exact name. A missing name records a failure and returns the first
// section, so the caller can carry on.
const MusicSection& Section(const char* name)
{
    for (int i = 0; i < musicSectionCount; i++)
        if (std::string(musicSections[i].name) == name)
            return musicSections[i];
    ADD_FAILURE() << "no section " << name;
    return musicSections[0];
}

// The file is decoded once per suite into the shared stereo buffer that every test reads. SetUp
// stops each test when less than one second, 44100 frames, came out.
class MusicFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        stereo = new std::vector<float>(DecodeWithFfmpeg(musicPath));
    }
    static void TearDownTestSuite()
    {
        delete stereo;
        stereo = nullptr;
    }

    void SetUp() override { ASSERT_GT(Frames(), 44100) << musicPath << " did not decode"; }

    static int Frames() { return (int)stereo->size() / 2; }

    // What GetSpectrum gives when the sample heard now is at `seconds`.
    static std::vector<float> SpectrumAt(double seconds)
    {
        // The window is the spectrumWindowSize mono samples ending just before sample last, each
        // the mean of left and right. Positions before 0 or past the end read as silence, so at 0
        // s the window is all zeros.
        int last = (int)std::lround(seconds * 44100);
        std::vector<float> mono(spectrumWindowSize), bins(spectrumBinCount);
        for (int i = 0; i < spectrumWindowSize; i++) {
            int n = last - spectrumWindowSize + i;
            mono[i] = n >= 0 && n < Frames() ? ((*stereo)[2 * n] + (*stereo)[2 * n + 1]) * 0.5f : 0.0f;
        }
        ComputeSpectrum(mono.data(), bins.data());
        return bins;
    }

    // Sum of bins 0 to 4, the measure used below for the kick and for the low pulses.
    static double LowBins(const std::vector<float>& bins)
    {
        double sum = 0;
        for (int k = 0; k <= 4; k++)
            sum += bins[k];
        return sum;
    }

    // The scene-5 switch for each analysis frame of [start, end).
    static std::vector<bool> Wireframe(double start, double end)
    {
        std::vector<bool> line;
        // One entry per analysis frame k with k × 0.025 in [start, end), starting at the first
        // whole frame not before start. A frame counts as true when bin 254 times 100 exceeds 1.5.
        for (int k = (int)std::ceil(start / analysisStep); k * analysisStep < end; k++)
            line.push_back(SpectrumAt(k * analysisStep)[254] * 100.0f > 1.5f);
        return line;
    }

    static double Share(const std::vector<bool>& line)
    {
        // Fraction of frames that are true.
        return (double)std::count(line.begin(), line.end(), true) / line.size();
    }

    static std::vector<float>* stereo;
};

std::vector<float>* MusicFile::stereo = nullptr;

TEST_F(MusicFile, FormatAndLength)
{
    // ffprobe prints key=value lines for the first audio stream, and each expected pair must
    // appear. The decoded length must be at least 156 s and under 158 s.
    std::string info = CommandOutput(std::string("ffprobe -v error -select_streams a:0 "
                                              "-show_entries stream=codec_name,sample_rate,channels,bit_rate "
                                              "-of default=nw=1 '") + musicPath + "'");
    EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
    EXPECT_NE(info.find("bit_rate=192000"), std::string::npos) << info;
    EXPECT_GE(Frames() / 44100.0, 156.0);
    EXPECT_LT(Frames() / 44100.0, 158.0);
}

TEST_F(MusicFile, PeakBelowMinusOneDecibelAndSilentAfterTheFade)
{
    float peak = 0, tail = 0;
    for (int n = 0; n < Frames(); n++) {
        // The peak is the largest absolute sample over both channels; the tail is the same measure
        // taken from 154.05 s on.
        float v = std::max(std::fabs((*stereo)[2 * n]), std::fabs((*stereo)[2 * n + 1]));
        peak = std::max(peak, v);
        if (n > 154.05 * 44100)
            tail = std::max(tail, v);
    }
    // Peak in dB full scale: 0.89 gives 20 log10 0.89 ≈ -1.01 dB and passes, while 0.9 gives ≈
    // -0.92 dB and fails.
    EXPECT_LE(20.0 * std::log10(peak), -1.0);
    EXPECT_GT(20.0 * std::log10(peak), -4.0) << "mastered far too quiet";
    EXPECT_LT(tail, 1e-3f) << "the outro has faded out by 154 s";
}

TEST_F(MusicFile, LoudnessAboutMinusFourteenLufs)
{
    // ebur128 writes its report to stderr, hence 2>&1. The last "I:" in the output is the
    // integrated loudness in the final summary, which atof reads.
    std::string out = CommandOutput(std::string("ffmpeg -hide_banner -nostats -i '") + musicPath +
                                 "' -af ebur128 -f null - 2>&1");
    size_t at = out.rfind("I:");
    ASSERT_NE(at, std::string::npos) << out;
    double lufs = atof(out.c_str() + at + 2);
    EXPECT_NEAR(lufs, -14.0, 1.0);
}

TEST_F(MusicFile, RustAndSteamFlickersOnTheHits)
{
    const MusicSection& s = Section("rust and steam");
    std::vector<bool> line = Wireframe(s.start, s.end);
    // Between 20 and 60 percent of the section's frames must be true.
    EXPECT_GE(Share(line), 0.20);
    EXPECT_LE(Share(line), 0.60);
    // Wire and solid alternate: no stretch of either lasts half a second.
    size_t run = 1, longest = 1;
    for (size_t i = 1; i < line.size(); i++) {
        run = line[i] == line[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    // With 25 ms frames, a run of 20 frames (0.5 s) fails, so the longest run allowed is 19
    // frames.
    EXPECT_LT(longest * analysisStep, 0.5) << "longest run " << longest << " frames";
}

TEST_F(MusicFile, QuietScenesStaySolid)
{
    struct Case {
        const char* name;
        double start, end;
    } cases[] = {
        {"intro before the sway", 0.0, 7.0},
        {"title breakdown", Section("title breakdown").start, Section("title breakdown").end},
        {"calm and airy", Section("calm and airy").start, Section("calm and airy").end},
    };
    // Each span must be under 5 percent true; the intro uses a fixed 0–7 s span instead of a
    // section.
    for (const Case& c : cases)
        EXPECT_LT(Share(Wireframe(c.start, c.end)), 0.05) << c.name;
}

TEST_F(MusicFile, KickEntersAtSevenSeconds)
{
    // before is the loudest low-bin sum from 0.05 s to just under 7 s, and after is the loudest
    // over the first frames past 7 s. The kick must lift after above 0.5 and to more than ten
    // times before.
    double before = 0;
    for (double t = 0.05; t <= 6.99; t += analysisStep)
        before = std::max(before, LowBins(SpectrumAt(t)));
    double after = 0;
    for (double t = 7.0 + analysisStep; t <= 7.0 + 2 * analysisStep; t += analysisStep)
        after = std::max(after, LowBins(SpectrumAt(t)));
    EXPECT_LT(before, 0.1) << "the intro is calm in the low bins";
    EXPECT_GT(after, 0.5);
    EXPECT_GT(after, 10.0 * before);
}

TEST_F(MusicFile, FullGroovePulsesInTheLowBins)
{
    // Every beat: a strong low hit right after it, and it dies down before the next.
    const MusicSection& s = Section("full groove");
    // At 120 bpm a beat lasts 0.5 s. The hit is then searched 20–150 ms after each beat and the
    // rest 0.3–0.475 s after it, both in 5 ms steps.
    double beat = 60.0 / SectionTempo(s);
    int pulses = 0;
    for (int b = 0; b < s.beats; b++) {
        double at = s.start + b * beat, hit = 0, rest = 1e9;
        for (double t = at + 0.02; t <= at + 0.15; t += 0.005)
            hit = std::max(hit, LowBins(SpectrumAt(t)));
        for (double t = at + 0.6 * beat; t <= at + 0.95 * beat; t += 0.005)
            rest = std::min(rest, LowBins(SpectrumAt(t)));
        // A beat counts as a pulse when its hit tops both 0.8 and three times the quietest rest;
        // each failing beat is reported with both values.
        if (hit > 0.8 && hit > 3.0 * rest)
            pulses++;
        else
            ADD_FAILURE() << "beat " << b << ": hit " << hit << ", rest " << rest;
    }
    EXPECT_EQ(pulses, s.beats);
}

TEST_F(MusicFile, BassFollowsTheChords)
{
    // Where no kick covers it, the loudest partial between 60 and 125 Hz over a
    // bar is the bass's root (or its octave): a bass line moving with the chords.
    static const char* const names[] = {"title breakdown", "calm and airy"};
    int bars = 0, matches = 0;
    for (const char* name : names) {
        const MusicSection& s = Section(name);
        double barSeconds = 4 * 60.0 / SectionTempo(s);
        std::vector<std::string> chords;
        std::string text = s.chords;
        // Splits the chord string on single spaces. Past the last space, find returns npos, which
        // is clamped to the end so the final symbol is kept.
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.find(' ', at), text.size());
            chords.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // Only the leading full four-beat bars are scanned; the first shorter bar ends the loop.
        for (int bar = 0; bar < SectionBars(s) && BarBeats(s, bar) == 4; bar++) {
            int first = (int)std::lround((s.start + bar * barSeconds) * 44100);
            int length = (int)(barSeconds * 44100);
            double bestPower = 0, bestHz = 0;
            // Frequencies step by 1/96 octave, eight steps per semitone. For each, a
            // single-frequency Fourier sum over every fourth sample of the bar gives its power,
            // and the strongest frequency wins. Mono here sums both channels; the scale does not
            // change which frequency is strongest.
            for (double hz = 60.0; hz <= 125.0; hz *= std::pow(2.0, 1.0 / 96)) {
                double re = 0, im = 0;
                for (int n = 0; n < length; n += 4) {  // well above Nyquist for 125 Hz
                    double mono = (*stereo)[2 * (first + n)] + (*stereo)[2 * (first + n) + 1];
                    double phase = 2.0 * M_PI * hz * n / 44100.0;
                    re += mono * std::cos(phase);
                    im += mono * std::sin(phase);
                }
                if (re * re + im * im > bestPower) {
                    bestPower = re * re + im * im;
                    bestHz = hz;
                }
            }
            // The count is semitones from A 440, plus 9 to count from C, plus 120 to keep the
            // remainder non-negative. 110 Hz gives -24 + 9 + 120 = 105, and 105 mod 12 = 9, the
            // root ParseChord gives for "Am"; any octave of the root lands on the same class.
            int pitchClass = ((int)std::lround(12.0 * std::log2(bestHz / 440.0)) + 9 + 120) % 12;
            int root;
            bool minor;
            ASSERT_TRUE(ParseChord(chords[bar].c_str(), &root, &minor));
            bars++;
            if (pitchClass == root)
                matches++;
            else
                printf("%s bar %d: %s, heard %.1f Hz\n", name, bar, chords[bar].c_str(), bestHz);
        }
    }
    // At least 80 percent in integer arithmetic, so 15 bars need 12 matches.
    EXPECT_GE(matches, bars * 8 / 10) << matches << " of " << bars << " bars";
}

struct Onset {
    double time, flux;  // strongest spectral flux within 0.2 s of the time asked
};

// Spectral flux from an independent script (numpy on ffmpeg's decode).
std::vector<Onset> OnsetsNear(const std::vector<double>& times)
{
    // The script gets the music path and each time as arguments and answers with triples of asked
    // time, onset time and flux, in the order asked.
    std::string command = std::string("/usr/bin/python3 '") + OSTRAVEN_SOURCE_DIR +
                          "/tests/tools/music_onsets.py' '" + musicPath + "'";
    for (double t : times)
        command += " " + std::to_string(t);
    std::string out = CommandOutput(command);
    std::vector<Onset> onsets;
    const char* at = out.c_str();
    double wanted;
    Onset onset;
    int used = 0;
    // %n gives how many characters the triple used, so the next scan starts after it. Parsing
    // stops at the first text that is not a triple, and the count check catches a short reply.
    while (sscanf(at, "%lf %lf %lf%n", &wanted, &onset.time, &onset.flux, &used) == 3) {
        onsets.push_back(onset);
        at += used;
    }
    EXPECT_EQ(onsets.size(), times.size()) << out;
    return onsets;
}

TEST_F(MusicFile, EverySectionStartsOnAnOnset)
{
    std::vector<double> starts;
    // Section 0 starts at 0 and is skipped, so onsets[i] belongs to section i + 1.
    for (int i = 1; i < musicSectionCount; i++)
        starts.push_back(musicSections[i].start);
    std::vector<Onset> onsets = OnsetsNear(starts);
    for (size_t i = 0; i < onsets.size(); i++)
        EXPECT_NEAR(onsets[i].time, starts[i], 0.020) << musicSections[i + 1].name;
}

TEST_F(MusicFile, GreetingsAccentEverySecond)
{
    // One greeting line a second: an accent on each second, stronger than the
    // beat between.
    const MusicSection& s = Section("greetings");
    std::vector<double> times;
    // Even entries are the whole seconds 1 to 9 after the start, and odd entries the half-second
    // before each. Pair i, i + 1 therefore compares a second's accent with the beat that precedes
    // it.
    for (int k = 1; k < 10; k++) {
        times.push_back(s.start + k);
        times.push_back(s.start + k - 0.5);
    }
    std::vector<Onset> onsets = OnsetsNear(times);
    for (size_t i = 0; i + 1 < onsets.size(); i += 2) {
        EXPECT_NEAR(onsets[i].time, times[i], 0.020) << "second " << i / 2 + 1;
        EXPECT_GT(onsets[i].flux, 1.5 * onsets[i + 1].flux) << "second " << i / 2 + 1;
    }
}

TEST(MusicWriter, SameBytesEveryTime)
{
    char path[] = "/tmp/ostraven-music-XXXXXX";
    // mkstemp creates a unique file, which is closed again so WriteMusic can write it by name; it
    // is unlinked before the checks run.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(WriteMusic(path));
    std::ifstream built(musicPath, std::ios::binary), again(path, std::ios::binary);
    std::vector<char> a((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    std::vector<char> b((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    unlink(path);
    // The size floor keeps two empty files from comparing equal.
    EXPECT_GT(a.size(), 1000000u);
    EXPECT_TRUE(a == b) << "the generator is not deterministic";
}

}  // namespace
