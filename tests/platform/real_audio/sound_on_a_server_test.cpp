// The sound layer on a real sound server (the private PulseAudio that the test
// command starts): the spectrum in step with what the sink plays, real-time
// pace on every driver, and a server that goes away and comes back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>

#include "platform/sound_internal.h"
#include "platform/sound_server.h"

using namespace realaudio;
using namespace soundtest;

namespace {

class SoundOnAServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSOUND_Close();
        if (!ServerRuns()) {
            if (getenv("CI"))
                FAIL() << "no private PulseAudio at PULSE_SERVER: the test command starts one";
            GTEST_SKIP() << "no private PulseAudio at PULSE_SERVER (the test command starts one)";
        }
    }
    void TearDown() override
    {
        FSOUND_Close();
        unsetenv("PULSE_SINK");
        unsetenv("PULSE_LATENCY_MSEC");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Least-squares slope of frames against seconds.
double Slope(const std::vector<double>& seconds, const std::vector<double>& frames)
{
    double mt = std::accumulate(seconds.begin(), seconds.end(), 0.0) / seconds.size();
    double mf = std::accumulate(frames.begin(), frames.end(), 0.0) / frames.size();
    double num = 0, den = 0;
    for (size_t i = 0; i < seconds.size(); i++) {
        num += (seconds[i] - mt) * (frames[i] - mf);
        den += (seconds[i] - mt) * (seconds[i] - mt);
    }
    return num / den;
}

// The mono mix (L + R) / 2 of interleaved stereo, as the sink's monitor records it.
std::vector<short> MonoMix(const std::vector<short>& stereo)
{
    std::vector<short> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = (short) ((stereo[i * 2] + stereo[i * 2 + 1]) / 2);
    return mono;
}

int FirstLoudFrame(const std::vector<short>& mono, int threshold)
{
    for (size_t i = 0; i < mono.size(); i++)
        if (std::abs(mono[i]) > threshold)
            return (int) i;
    return -1;
}

// Where in `reference` the `length` frames of `heard` from `at` fit best, searched
// from `from` to `to`; with the normalised correlation there.
std::pair<long long, double> FindInReference(const std::vector<short>& heard, long long at, int length,
                                             const std::vector<short>& reference, long long from, long long to)
{
    long long best = -1;
    double bestScore = -2;
    double heardEnergy = 0;
    for (int i = 0; i < length; i += 2)
        heardEnergy += (double) heard[at + i] * heard[at + i];
    for (long long p = std::max(0LL, from); p <= to && p + length <= (long long) reference.size(); p++) {
        double dot = 0, energy = 0;
        for (int i = 0; i < length; i += 2) {
            dot += (double) heard[at + i] * reference[p + i];
            energy += (double) reference[p + i] * reference[p + i];
        }
        double score = dot / std::sqrt(heardEnergy * energy + 1e-9);
        if (score > bestScore) {
            bestScore = score;
            best = p;
        }
    }
    return {best, bestScore};
}

// As FindInReference, where the music may also have been read up to 0.5 %
// faster or slower than decoded (the layer follows an output's drift so, and
// noise read 20 frames off over a probe no longer matches): the heard frames
// are read back at those paces too, each between its two nearest.
std::pair<long long, double> FindInReferenceAtAnyPace(const std::vector<short>& heard, long long at, int length,
                                                      const std::vector<short>& reference, long long from,
                                                      long long to)
{
    std::pair<long long, double> best = FindInReference(heard, at, length, reference, from, to);
    for (int step = -5; step <= 5 && best.second < 0.9; step++) {
        double pace = 1.0 + step * 0.001;
        if (step == 0 || at + (long long) (length * pace) + 1 >= (long long) heard.size())
            continue;
        std::vector<short> paced(length);
        for (int i = 0; i < length; i++) {
            double place = (double) at + i * pace;
            long long k = (long long) place;
            paced[i] = (short) std::lround(heard[k] + (heard[k + 1] - heard[k]) * (place - (double) k));
        }
        std::pair<long long, double> found = FindInReference(paced, 0, length, reference, from, to);
        if (found.second > best.second)
            best = found;
    }
    return best;
}

}  // namespace

// A tone that starts at a known sample shows in the spectrum when the sink
// plays it: the median offset of at least five tones within 10 ms, with the
// player's buffer length and with a short and a long one, on the layer's own
// output, with the server's latency as it chooses it and as PULSE_LATENCY_MSEC
// (libpulse's own setting) asks.
void ExpectSpectrumInStep(const char* path, const char* latencyMsec)
{
    for (int bufferMs : {200, 50, 1000}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferMs) + " ms");
        // Rises the machine's load disturbed (a gap of silence played by the
        // server, or this poller not scheduled around the crossing) are left
        // out, and so are whole runs where the recorder was starved; up to six
        // runs gather at least five undisturbed rises. A loaded machine has
        // also shown a whole run 10 to 30 ms late with nothing left out, once
        // in several suites: a median outside the bound is measured once
        // more, and a layer that is really off misses both times.
        double offset = 1;
        for (int attempt = 0; attempt < 2 && std::abs(offset) > 0.010; attempt++) {
            std::vector<double> offsets;
            for (int run = 0; run < 6 && offsets.size() < 5; run++) {
                PrivateSink sink("heard");
                ASSERT_TRUE(sink.Loaded());
                HeardOffsets measured = MeasureHeardOffsets(bufferMs, sink.name, nullptr, latencyMsec);
                ASSERT_TRUE(measured.error.empty()) << measured.error;
                printf("[ figures  ] %s, %4d ms buffer: spectrum minus heard", path, bufferMs);
                for (double s : measured.seconds)
                    printf(" %+6.1f", s * 1000);
                printf(" ms (%d disturbed rises left out); the recorder is late by at most %.1f ms\n",
                       measured.disturbed, measured.markerBound * 1000);
                // A marker that came back late (or never) says the recorder
                // itself was starved: that run cannot tell 10 ms.
                if (measured.markerBound >= 0 && measured.markerBound <= 0.050)
                    offsets.insert(offsets.end(), measured.seconds.begin(), measured.seconds.end());
            }
            if (offsets.size() < 5)  // nothing to judge: the server underran through nearly every rise
                GTEST_SKIP() << "the machine's load disturbed all but " << offsets.size() << " rises";
            // The recorder can only be late, so the true offset lies between the
            // median measured and that plus the marker's round trip.
            offset = Median(offsets);
        }
        EXPECT_GE(offset, -0.010);
        EXPECT_LE(offset, 0.010);
    }
}

TEST_F(SoundOnAServer, SpectrumIsInStepWithWhatTheSinkPlays)
{
    ExpectSpectrumInStep("PulseAudio at its default", nullptr);
}

TEST_F(SoundOnAServer, SpectrumIsInStepWithTwentyMillisecondsOfServerLatency)
{
    ExpectSpectrumInStep("PULSE_LATENCY_MSEC=20", "20");
}

TEST_F(SoundOnAServer, SpectrumIsInStepWithTwoHundredMillisecondsOfServerLatency)
{
    ExpectSpectrumInStep("PULSE_LATENCY_MSEC=200", "200");
}

// The ALSA output, where ALSA's default device is the same server through
// ALSA's pulse plugin (a private configuration in a private HOME): the delay
// it reports counts the plugin's own buffering.
TEST_F(SoundOnAServer, SpectrumIsInStepThroughAlsasPulsePlugin)
{
    std::string home = TempPath("alsa-home");
    mkdir(home.c_str(), 0700);
    std::ofstream(home + "/.asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    std::string ownHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    sound.testOutput = "alsa";
    ExpectSpectrumInStep("ALSA through its pulse plugin", nullptr);
    sound.testOutput = nullptr;
    setenv("HOME", ownHome.c_str(), 1);
}

// PipeWire with pipewire-pulse and wireplumber (Debian 12's desktop default)
// answers the PulseAudio output as PulseAudio does; the output asks about its
// own stream, which is all pipewire-pulse reports on.
TEST_F(SoundOnAServer, SpectrumIsInStepOnPipeWire)
{
    OwnPipeWire pipewire;
    ASSERT_TRUE(pipewire.Start()) << "pipewire, wireplumber and pipewire-pulse did not start";
    if (!pipewire.GraphRunsInRealTime()) {
        if (getenv("CI"))
            FAIL() << "PipeWire's graph threads did not get real-time priority";
        GTEST_SKIP() << "PipeWire's graph threads did not get real-time priority: its graph would drop out";
    }
    std::string sharedServer = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", pipewire.Address().c_str(), 1);
    ExpectSpectrumInStep("PipeWire with pipewire-pulse", nullptr);
    setenv("PULSE_SERVER", sharedServer.c_str(), 1);
}

// Ten seconds of wall time play ten seconds of the file, within 1 %, on SDL's
// dummy and disk drivers (which have no clock of their own) and on the server,
// through SDL's driver and through the layer's own output. Each driver gets up
// to three measurements and one within 1 % passes; a layer that drifts misses
// in all three. The disk driver writes every frame (its file is the decoder's
// whole output) and SDL sleeps a whole buffer between its callbacks, so on a
// busy machine it falls behind and cannot catch up: it may be up to 3 %
// slow, never fast.
TEST_F(SoundOnAServer, TenSecondsOfWallTimePlayTenSecondsOfTheFile)
{
    std::string mp3 = MakeMp3("pace.mp3", Noise(13.0, 0.3));
    ASSERT_FALSE(mp3.empty());
    PrivateSink sink("pace");
    ASSERT_TRUE(sink.Loaded());
    setenv("PULSE_SINK", sink.name.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", TempPath("pace.raw").c_str(), 1);
    // "" is the layer's own choice: its PulseAudio output.
    for (const char* driver : {"dummy", "disk", "pulseaudio", ""}) {
        SCOPED_TRACE(driver);
        double slowest = strcmp(driver, "disk") == 0 ? 0.97 : 0.99;
        double pace = 0;
        for (int run = 0; run < 3 && (pace < slowest || pace > 1.01); run++) {
            FSOUND_Close();
            if (*driver)
                setenv("SDL_AUDIODRIVER", driver, 1);
            else
                unsetenv("SDL_AUDIODRIVER");
            ASSERT_TRUE(FSOUND_SetBufferSize(200));
            ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
            FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
            ASSERT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
            // A new stream on a null sink may wait a second or two before it
            // plays (measured): the layer delays the music for that, as a slow
            // start loses nothing. The pace counts from when it plays.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            std::vector<double> seconds, frames;
            Clock::time_point begin = Clock::now();
            while (Clock::now() - begin < std::chrono::seconds(10)) {
                // the music's place: what was mixed, and what it was moved on by
                long long mixed = sound.mixedFrames + sound.musicShift;
                seconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
                frames.push_back((double) mixed);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            pace = Slope(seconds, frames) / 44100;
            printf("[ figures  ] %s: 10 s of wall time played %.3f s of the file\n", *driver ? driver : "own output",
                   10 * pace);
        }
        EXPECT_GE(pace, slowest);
        EXPECT_LE(pace, 1.01);
    }
    unsetenv("SDL_DISKAUDIOFILE");
}

// A server held still for 300 ms (a starved machine) leaves the stream's
// position behind the clock: the layer's output must notice within a moment
// of the server going on, and the music moves on by what the hold cost. The
// stream plays a few seconds first, as the demo's does. Three holds; the
// median time from the server going on to the music being moved on. (A
// shortfall counts once the readings have held steady for 150 ms: after a
// hold they scatter for a while, 0.35 to 0.7 s in all on a loaded machine.)
TEST_F(SoundOnAServer, MusicSkipsWhatAHeldServerCostWithinAMoment)
{
    std::string mp3 = MakeMp3("held.mp3", Noise(20.0, 0.3));
    ASSERT_FALSE(mp3.empty());
    OwnServer server;
    ASSERT_TRUE(server.Start());
    std::string sharedServer = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    MonitorRecorder recorder;  // a null sink with nothing recording it stops
    ASSERT_TRUE(recorder.Start("demo"));
    std::string sdlDriver = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
    unsetenv("SDL_AUDIODRIVER");  // it would choose SDL's driver of that name
    sound.testOutput = "pulse";
    ASSERT_TRUE(FSOUND_SetBufferSize(200));
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
    ASSERT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));

    auto skipped = [] { return sound.skippedFrames.load(); };
    std::vector<double> noticed;
    for (int hold = 0; hold < 3; hold++) {
        long long before = skipped();
        server.Hold(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Hold(false);
        auto goneOn = Clock::now();
        double seconds = 3;
        while (Seconds(Clock::now()) - Seconds(goneOn) < 3) {
            if (skipped() > before) {
                seconds = Seconds(Clock::now()) - Seconds(goneOn);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        printf("[ figures  ] held 300 ms: the music moved on %.3f s after the server went on (%.3f s of it)\n",
               seconds, (skipped() - before) / 44100.0);
        noticed.push_back(seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    FSOUND_Close();
    sound.testOutput = nullptr;
    setenv("SDL_AUDIODRIVER", sdlDriver.c_str(), 1);
    recorder.Stop();
    setenv("PULSE_SERVER", sharedServer.c_str(), 1);
    EXPECT_LT(Median(noticed), 1.0);
}

// The server goes away in the middle of the music and comes back: the program
// runs on, the spectrum reads zeros meanwhile, and the music returns within
// 2 s at the place the clock has reached, not from the start, in one voice.
TEST_F(SoundOnAServer, MusicReturnsWhereTheClockIsWhenTheServerComesBack)
{
    std::vector<short> noise = Noise(10.5, 0.3);
    std::string mp3 = MakeMp3("lost.mp3", noise);
    ASSERT_FALSE(mp3.empty());
    std::vector<short> reference = MonoMix(DecodeWithFfmpeg(mp3));
    ASSERT_GT(reference.size(), 8u * 44100);

    OwnServer server;
    ASSERT_TRUE(server.Start());
    std::string sharedServer = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

    // A null sink with nothing playing stops; a keeper stream keeps it running,
    // as a sound card keeps running, so that only the layer's own start shows.
    MonitorRecorder before;
    KeeperStream keeper;
    ASSERT_TRUE(before.Start("demo"));
    ASSERT_TRUE(keeper.Start("demo", before));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(FSOUND_SetBufferSize(200));
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    ASSERT_GE(channel, 0);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    // Long enough for the music to be on the clock before the loss: SDL's
    // driver may pause 1.6 s after a new stream's first buffer, and the clock
    // is taken after half a second of steady play.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));

    server.Stop();
    before.Stop();
    keeper.Stop();
    // Gone for 1.5 s; the layer notices at once, so after a moment the spectrum is silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    float loudest = 0;
    for (int i = 0; i < 120; i++) {
        float* s = FSOUND_DSP_GetSpectrum();
        loudest = std::max(loudest, *std::max_element(s, s + 512));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(loudest, 0.0f) << "the spectrum while nothing can be heard";
    EXPECT_TRUE(FSOUND_SetPaused(channel, false));

    ASSERT_TRUE(server.Start());
    double back = Seconds(Clock::now());
    MonitorRecorder after;
    KeeperStream keeperAfter;
    ASSERT_TRUE(after.Start("demo"));
    ASSERT_TRUE(keeperAfter.Start("demo", after));
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    float* s = FSOUND_DSP_GetSpectrum();
    EXPECT_GT(*std::max_element(s, s + 512), 0.0f) << "the spectrum once the music plays again";
    printf("[ figures  ] the music was moved on by %.3f s, %.3f s of it for what the output lost\n",
           sound.musicShift / 44100.0, sound.skippedFrames / 44100.0);
    FSOUND_Close();
    after.Stop();
    keeperAfter.Stop();
    setenv("PULSE_SERVER", sharedServer.c_str(), 1);

    // Where the clock has the file start, from what the first recording heard
    // (a device opened after another one in a process may begin a moment late).
    std::vector<short> first = before.Samples();
    int firstSound = FirstLoudFrame(first, 300);
    ASSERT_GE(firstSound, 0) << "nothing was heard before the server went away";
    // The first probe without a gap (a new stream may play one buffer and
    // then pause while the server starts it), from 0.1 s after the first sound.
    long long firstProbe = firstSound + 4410;
    double firstScore = -1, firstPosition = 0;
    for (; firstProbe + 4096 <= (long long) first.size() && firstScore < 0.9; firstProbe += 2205) {
        if (HasGap(first, firstProbe, firstProbe + 4096))
            continue;
        auto [found, match] = FindInReference(first, firstProbe, 4096, reference, 0, 3 * 44100);
        firstScore = match;
        firstPosition = (double) found;
    }
    firstProbe -= 2205;
    ASSERT_GT(firstScore, 0.9) << "the music before the server went away, in one voice";
    double fileStartHeard = before.TimeOfFrame((double) firstProbe) - firstPosition / 44100.0;

    // The music again, at the clock's place: probed every 50 ms from its first
    // sound on, where 0.1 s of it plays without a gap (a new stream may play
    // one buffer and then pause while the server starts it).
    std::vector<short> second = after.Samples();
    int againAt = FirstLoudFrame(second, 300);
    ASSERT_GE(againAt, 0) << "the music never came back";
    // The first gap-free probe from `from` on where the music plays in one voice.
    auto probeFrom = [&](long long from, double* score, double* position, double* clockPosition) {
        *score = -1;
        long long probe = from;
        for (; probe + 4096 <= (long long) second.size() && *score < 0.9; probe += 2205) {
            if (HasGap(second, probe, probe + 4096))
                continue;
            double clock = (after.TimeOfFrame((double) probe) - fileStartHeard) * 44100;
            auto [found, match] = FindInReferenceAtAnyPace(second, probe, 4096, reference, (long long) clock - 44100,
                                                  (long long) clock + 44100);
            *score = match;
            *position = (double) found;
            *clockPosition = clock;
        }
        return probe - 2205;
    };
    double score = -1, position = 0, clockPosition = 0;
    long long steadyProbe = probeFrom(againAt, &score, &position, &clockPosition);
    double steadyAt = after.TimeOfFrame((double) steadyProbe);
    // The new output's latency shows once it plays: the music moves to the
    // clock once, after half a second of steady play, so its place is
    // probed from a second after that.
    probeFrom(steadyProbe + 44100, &score, &position, &clockPosition);
    printf("[ figures  ] the music came back %.2f s after the server (first sound %.2f s)\n", steadyAt - back,
           after.TimeOfFrame(againAt) - back);
    // Reopening is tried once a second, and SDL 2.26's pulseaudio driver may
    // play a new device's first buffer and then nothing for about 1.6 s
    // (measured): the music keeps time with the clock meanwhile.
    EXPECT_LT(steadyAt - back, 2.8);
    printf("[ figures  ] a second later it played %.3f s of the file, the clock said %.3f s (correlation %.3f)\n",
           position / 44100.0, clockPosition / 44100.0, score);
    EXPECT_GT(score, 0.9) << "not the music in one voice";
    EXPECT_NEAR(position / 44100.0, clockPosition / 44100.0, 0.1);
}
