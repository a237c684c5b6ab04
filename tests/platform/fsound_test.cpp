// The sound layer: set-up and its errors, streams (missing, damaged, large),
// channels, playback through SDL's real `disk` driver against ffmpeg's decode,
// and the spectrum of what is heard.
#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <kiss_fftr.h>

#include "platform/fsound.h"
#include "platform/fsound_test_files.h"
#include "platform/sound_internal.h"
#include "platform/spectrum.h"

using namespace soundtest;

namespace {

// Each test starts from a closed library with the settings the player uses.
class SoundLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSOUND_Close();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(FSOUND_SetBufferSize(200));
        ASSERT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
    }
    void TearDown() override
    {
        FSOUND_Close();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void InitNonRealtime()
    {
        ASSERT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_NOSOUND_NONREALTIME));
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    }
};

const std::string& ToneMp3()  // 990.53 Hz and 9991.41 Hz: the centres of bins 23 and 232
{
    static std::string path = MakeMp3("tones.mp3", Tones(2.0, {{990.52734375, 0.4}, {9991.40625, 0.3}}));
    return path;
}

const std::string& NoiseMp3()
{
    static std::string path = MakeMp3("noise.mp3", Noise(1.5, 0.5));
    return path;
}

const std::string& ShortToneMp3()  // 1 s of 440 Hz, then the stream ends
{
    static std::string path = MakeMp3("short.mp3", Tones(1.0, {{440, 0.5}}));
    return path;
}

std::vector<float> Spectrum()
{
    float* s = FSOUND_DSP_GetSpectrum();
    return std::vector<float>(s, s + 512);
}

std::vector<short> MixNonRealtime(int frames)
{
    std::vector<short> pcm(frames * 2);
    EXPECT_EQ(SoundMixNonRealtime(pcm.data(), frames), frames);
    return pcm;
}

// Where the layer's descriptor of the path stands in the file, or -1.
long long OpenFileOffset(const std::string& path)
{
    DIR* fds = opendir("/proc/self/fd");
    long long offset = -1;
    while (dirent* entry = readdir(fds)) {
        char link[4096];
        std::string fdPath = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(fdPath.c_str(), link, sizeof(link) - 1);
        if (n <= 0)
            continue;
        link[n] = 0;
        if (path == link) {
            std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
            std::string key;
            info >> key >> offset;  // "pos: N"
        }
    }
    closedir(fds);
    return offset;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------

TEST_F(SoundLibrary, SettingsAndInitAfterInitFailWithBusy)
{
    InitNonRealtime();
    EXPECT_FALSE(FSOUND_SetBufferSize(200));
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_BUSY);
    EXPECT_FALSE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
    EXPECT_FALSE(FSOUND_SetDriver(0));
    EXPECT_FALSE(FSOUND_SetMixer(FSOUND_MIXER_QUALITY_AUTODETECT));
    EXPECT_FALSE(FSOUND_Init(44100, 32, 0));
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_BUSY);

    FSOUND_Close();
    EXPECT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
    EXPECT_TRUE(FSOUND_SetDriver(0));
    EXPECT_TRUE(FSOUND_SetMixer(FSOUND_MIXER_QUALITY_AUTODETECT));
    EXPECT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
}

TEST_F(SoundLibrary, CallsBeforeInitFailWithUninitialized)
{
    EXPECT_EQ(FSOUND_Stream_Open(ToneMp3().c_str(), FSOUND_NORMAL, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED);
    EXPECT_FALSE(FSOUND_SetPaused(0, false));
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(FSOUND_DSP_GetFFTUnit(), nullptr);
}

// No sound card: an unknown driver, and SDL's default driver wherever SDL itself
// cannot open a device (as on a machine without a sound server).
TEST_F(SoundLibrary, NoOutputDeviceFailsInitWithTheOutputDeviceError)
{
    ASSERT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(FSOUND_Init(44100, 32, 0));
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INIT);
    EXPECT_EQ(FSOUND_Stream_Open(ToneMp3().c_str(), FSOUND_NORMAL, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED);

    bool sdlOpens = DefaultAudioDeviceOpens();
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ((bool) FSOUND_Init(44100, 32, 0), sdlOpens);
    if (!sdlOpens) {
        EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INIT);
    }
}

// ---- streams -----------------------------------------------------------------

TEST_F(SoundLibrary, MissingFileIsNotFound)
{
    InitNonRealtime();
    EXPECT_EQ(FSOUND_Stream_Open(TempPath("no-such.mp3").c_str(), FSOUND_NORMAL, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_NOTFOUND);
}

// A damaged file either fails to open as an unknown format or plays what decodes.
TEST_F(SoundLibrary, DamagedFilesFailOrPlayWhatDecodes)
{
    std::vector<unsigned char> mp3 = ReadBytes(ToneMp3());
    ASSERT_GT(mp3.size(), 10000u);
    std::vector<unsigned char> random(40000);
    std::mt19937 generator(3);
    for (unsigned char& b : random)
        b = (unsigned char) generator();
    std::vector<unsigned char> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0};
    tga.resize(18 + 64 * 64 * 3, 0x80);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool playsSound;
    } cases[] = {
        {"empty.mp3", {}, false},
        {"random.mp3", random, false},
        {"picture.mp3", tga, false},
        {"half.mp3", std::vector<unsigned char>(mp3.begin(), mp3.begin() + mp3.size() / 2), true},
        {"cut-in-frame.mp3", std::vector<unsigned char>(mp3.begin(), mp3.begin() + 5001), true},
    };
    InitNonRealtime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath(c.name);
        WriteBytes(path, c.bytes);
        FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), FSOUND_NORMAL, 0, 0);
        if (!stream) {
            EXPECT_FALSE(c.playsSound);
            EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_FORMAT);
            continue;
        }
        int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
        ASSERT_GE(channel, 0);
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
        std::vector<short> pcm = MixNonRealtime(44100 * 3);
        for (float v : Spectrum())
            ASSERT_TRUE(v >= 0 && v <= 1);
        if (c.playsSound) {
            EXPECT_GE(FirstSoundFrame(pcm), 0);
        }
        // It ended by itself: the last second is silent and the channel free again.
        EXPECT_EQ(FirstSoundFrame(std::vector<short>(pcm.end() - 44100 * 2, pcm.end()), 0), -1);
        EXPECT_FALSE(FSOUND_SetPaused(channel, true));
        EXPECT_TRUE(FSOUND_Stream_Close(stream));
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), false);
    }
}

// How long the stream plays, mixed off-line until its channel is free again.
double PlayedSeconds(const std::string& path)
{
    FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), FSOUND_NORMAL, 0, 0);
    EXPECT_NE(stream, nullptr);
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    EXPECT_GE(channel, 0);
    long long frames = 0;
    while (frames < 60 * 44100 && FSOUND_SetPaused(channel, false)) {
        MixNonRealtime(441);
        frames += 441;
    }
    FSOUND_Stream_Close(stream);
    return frames / 44100.0;
}

// Files put together with cat by hand (two files of different rates joined;
// garbage or zeros inside one) play as long as ffmpeg decodes them: a change
// of rate re-sets the resampler, damage is read past, and only the decoder's
// own end ends the stream.
TEST_F(SoundLibrary, JoinedAndDamagedFilesPlayAsLongAsFfmpegDecodesThem)
{
    std::string low = MakeMp3("join-22k.mp3", Tones(2.0, {{440, 0.4}}), 22050);
    std::string high = MakeMp3("join-44k.mp3", Tones(2.1, {{660, 0.4}}));
    std::string tone = MakeMp3("damage-tone.mp3", Tones(2.0, {{550, 0.4}}));
    ASSERT_FALSE(low.empty() || high.empty() || tone.empty());
    std::vector<unsigned char> lowBytes = ReadBytes(low), highBytes = ReadBytes(high), toneBytes = ReadBytes(tone);
    std::vector<unsigned char> garbage(3000), zeros(20000, 0);
    std::mt19937 generator(5);
    for (unsigned char& b : garbage)
        b = (unsigned char) (generator() & 0x7f);  // no byte that could start a frame header: garbage, not frames
    auto join = [](std::vector<std::vector<unsigned char>> parts) {
        std::vector<unsigned char> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    size_t half = toneBytes.size() / 2;
    std::vector<unsigned char> head(toneBytes.begin(), toneBytes.begin() + half),
        tail(toneBytes.begin() + half, toneBytes.end());
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"joined-22k-44k.mp3", join({lowBytes, highBytes})},
        {"joined-44k-22k.mp3", join({highBytes, lowBytes})},
        {"garbage-inside.mp3", join({head, garbage, tail})},
        {"zeros-inside.mp3", join({head, zeros, tail})},
    };
    InitNonRealtime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath(c.name);
        WriteBytes(path, c.bytes);
        double expected = DecodeWithFfmpeg(path).size() / 2 / 44100.0;
        ASSERT_GT(expected, 1.5);
        double played = PlayedSeconds(path);
        printf("[ figures  ] %s: played %.3f s, ffmpeg decodes %.3f s\n", c.name, played, expected);
        EXPECT_NEAR(played, expected, 0.05);
    }
}

// Opening reads the start of the file only; the rest is decoded as it plays.
TEST_F(SoundLibrary, OpenReadsOnlyTheStartOfALargeFile)
{
    std::vector<unsigned char> one = ReadBytes(NoiseMp3()), large;
    while (large.size() < 40u * 1024 * 1024)
        large.insert(large.end(), one.begin(), one.end());
    std::string path = TempPath("large.mp3");
    WriteBytes(path, large);

    InitNonRealtime();
    auto start = std::chrono::steady_clock::now();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), FSOUND_NORMAL, 0, 0);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(stream, nullptr);
    printf("[ figures  ] opening a %zu MB MP3 took %.2f ms\n", large.size() >> 20, ms);
    long long offset = OpenFileOffset(path);
    EXPECT_GE(offset, 0);
    EXPECT_LT(offset, 256 * 1024);

    FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    MixNonRealtime(44100 * 2);
    EXPECT_GT(OpenFileOffset(path), offset);
    EXPECT_LT(OpenFileOffset(path), 2 * (long long) one.size());
}

// ---- channels ----------------------------------------------------------------

TEST_F(SoundLibrary, ChannelsAreAllocatedFreeFirstAndMixedTogether)
{
    ASSERT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_NOSOUND_NONREALTIME));
    ASSERT_TRUE(FSOUND_Init(44100, 2, 0));
    std::string low = MakeMp3("low.mp3", Tones(1.0, {{300, 0.3}}));
    std::string high = MakeMp3("high.mp3", Tones(1.0, {{3000, 0.3}}));
    FSOUND_STREAM* a = FSOUND_Stream_Open(low.c_str(), FSOUND_NORMAL, 0, 0);
    FSOUND_STREAM* b = FSOUND_Stream_Open(high.c_str(), FSOUND_NORMAL, 0, 0);
    FSOUND_STREAM* c = FSOUND_Stream_Open(low.c_str(), FSOUND_NORMAL, 0, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, a, nullptr, false), 0);
    EXPECT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, b, nullptr, false), 1);
    EXPECT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, c, nullptr, false), -1);
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_CHANNEL_ALLOC);

    std::vector<short> mixed = MixNonRealtime(44100);
    std::vector<short> lowAlone = DecodeWithFfmpeg(low), highAlone = DecodeWithFfmpeg(high);
    std::vector<short> sum(mixed.size());
    for (size_t i = 0; i < sum.size() && i < lowAlone.size() && i < highAlone.size(); i++)
        sum[i] = (short) (lowAlone[i] + highAlone[i]);
    EXPECT_GT(Correlation(mixed, 0, sum, 40000), 0.99);

    // Both ended: their channels are free again, the lowest first.
    MixNonRealtime(44100);
    EXPECT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, c, nullptr, false), 0);
}

TEST_F(SoundLibrary, StreamPlaysOnceThenSilenceAndPlaysAgainFromTheStart)
{
    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(ShortToneMp3().c_str(), FSOUND_NORMAL, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    std::vector<short> first = MixNonRealtime(44100 * 2);
    std::vector<short> reference = DecodeWithFfmpeg(ShortToneMp3());
    ASSERT_GT(reference.size(), 80000u);
    EXPECT_GT(Correlation(first, 0, reference, (int) reference.size() / 2), 0.99);
    EXPECT_EQ(FirstSoundFrame(std::vector<short>(first.begin() + reference.size() + 2 * 2000, first.end()), 0),
              -1);

    ASSERT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    std::vector<short> again = MixNonRealtime(44100 * 2);
    EXPECT_EQ(again, first);
}

TEST_F(SoundLibrary, PausedChannelIsSilentAndResumesWhereItStopped)
{
    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(NoiseMp3().c_str(), FSOUND_NORMAL, 0, 0);
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, true);
    ASSERT_EQ(channel, 0);
    std::vector<short> paused = MixNonRealtime(10000);
    EXPECT_EQ(FirstSoundFrame(paused, 0), -1);
    ASSERT_TRUE(FSOUND_SetPaused(channel, false));
    std::vector<short> part1 = MixNonRealtime(20000);
    ASSERT_TRUE(FSOUND_SetPaused(channel, true));
    EXPECT_EQ(FirstSoundFrame(MixNonRealtime(5000), 0), -1);
    ASSERT_TRUE(FSOUND_SetPaused(channel, false));
    std::vector<short> part2 = MixNonRealtime(20000);

    std::vector<short> reference = DecodeWithFfmpeg(NoiseMp3());
    part1.insert(part1.end(), part2.begin(), part2.end());
    EXPECT_GT(Correlation(part1, 0, reference, 40000), 0.99);
}

// ---- spectrum ----------------------------------------------------------------

// Tones centred on bins 23 and 232 read their amplitudes there, in real time on
// SDL's dummy driver and frame-exactly in the non-real-time output.
TEST_F(SoundLibrary, SpectrumOfTonesPeaksAtTheirBinsWithTheirAmplitudes)
{
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "dummy driver" : "non-real-time");
        FSOUND_Close();
        if (realTime)
            ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
        else
            InitNonRealtime();
        FSOUND_STREAM* stream = FSOUND_Stream_Open(ToneMp3().c_str(), FSOUND_NORMAL, 0, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
        if (realTime)
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        else
            MixNonRealtime(44100);
        std::vector<float> s = Spectrum();
        EXPECT_NEAR(s[23], 0.4, 0.02);
        EXPECT_NEAR(s[232], 0.3, 0.015);
        for (int k = 0; k < 512; k++) {
            if (std::abs(k - 23) > 2 && std::abs(k - 232) > 2) {
                ASSERT_LT(s[k], 0.01) << "bin " << k;
            }
        }
        FSOUND_Stream_Close(stream);
    }
}

// With a 0.7 s output buffer the decoder runs up to 0.7 s ahead of the
// ear: a short tone early in the file is seen only if the spectrum follows the
// sample being heard, and a later tone is seen correspondingly later.
TEST_F(SoundLibrary, SpectrumFollowsTheSampleHeardNotTheDecoder)
{
    std::string path = MakeMp3("two-tones.mp3", [] {
        std::vector<short> a = Tones(1.6, {{990.52734375, 0.5}}, 0.1, 0.3);
        std::vector<short> b = Tones(1.6, {{9991.40625, 0.5}}, 0.8, 1.2);
        for (size_t i = 0; i < a.size(); i++)
            a[i] = (short) (a[i] + b[i]);
        return a;
    }());
    ASSERT_TRUE(FSOUND_SetBufferSize(700));
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), FSOUND_NORMAL, 0, 0);
    ASSERT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    auto start = std::chrono::steady_clock::now();
    double firstSeen = -1, laterSeen = -1;
    while (laterSeen < 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
        float* s = FSOUND_DSP_GetSpectrum();
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (firstSeen < 0 && s[23] > 0.25)
            firstSeen = t;
        if (laterSeen < 0 && s[232] > 0.25)
            laterSeen = t;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_GE(firstSeen, 0) << "the early tone was never heard";
    ASSERT_GE(laterSeen, 0);
    // 0.7 s apart in the file. Were the spectrum to follow the decoder, the
    // early tone would never show at all; the upper bound leaves a starved
    // machine room to poll late (measured 1.014 s at a load of 18).
    EXPECT_GT(laterSeen - firstSeen, 0.35);
    EXPECT_LT(laterSeen - firstSeen, 1.5);
}

// Non-real-time, the sample heard now is the last one mixed: the spectrum is
// exactly the analysis of the mono mix of the last 1024 frames handed out.
TEST_F(SoundLibrary, SpectrumAnalysesTheWindowEndingAtTheSampleHeardNow)
{
    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(NoiseMp3().c_str(), FSOUND_NORMAL, 0, 0);
    FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    std::vector<short> pcm = MixNonRealtime(30000);
    float mono[1024], expected[512];
    for (int i = 0; i < 1024; i++) {
        size_t frame = 30000 - 1024 + i;
        mono[i] = (pcm[frame * 2] + pcm[frame * 2 + 1]) * (0.5f / 32768.0f);
    }
    ComputeSpectrum(mono, expected);
    EXPECT_EQ(Spectrum(), std::vector<float>(expected, expected + 512));
}

TEST_F(SoundLibrary, SpectrumIsRecomputedAtMostEvery25MillisecondsOfAudio)
{
    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(NoiseMp3().c_str(), FSOUND_NORMAL, 0, 0);
    FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    MixNonRealtime(10000);
    std::vector<float> first = Spectrum();
    MixNonRealtime(1101);  // 24.97 ms: the noise changed, the spectrum did not
    EXPECT_EQ(Spectrum(), first);
    MixNonRealtime(1);  // 25 ms
    EXPECT_NE(Spectrum(), first);
}

TEST_F(SoundLibrary, SpectrumIsZeroUnlessActiveAndSomethingPlays)
{
    std::vector<float> zeros(512, 0.0f);
    EXPECT_EQ(Spectrum(), zeros) << "not initialised";

    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(NoiseMp3().c_str(), FSOUND_NORMAL, 0, 0);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    MixNonRealtime(5000);
    EXPECT_EQ(Spectrum(), zeros) << "nothing plays";

    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    MixNonRealtime(5000);
    EXPECT_NE(Spectrum(), zeros);

    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), false);
    EXPECT_EQ(Spectrum(), zeros) << "analyser inactive";

    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    FSOUND_SetPaused(channel, true);
    MixNonRealtime(1200);
    EXPECT_EQ(Spectrum(), zeros) << "paused";

    FSOUND_SetPaused(channel, false);
    MixNonRealtime(44100 * 2);
    EXPECT_EQ(Spectrum(), zeros) << "stream ended";

    FSOUND_DSP_Free(FSOUND_DSP_GetFFTUnit());
    EXPECT_EQ(Spectrum(), zeros) << "analyser freed";
}

// ---- playback on SDL's real drivers ------------------------------------------

namespace {

// Opens `mp3` with the library on SDL's disk driver, which writes what it
// plays to `recorded`; null (with the reason failed) where it cannot.
FSOUND_STREAM* OpenOnTheDiskDriver(const std::string& mp3, const std::string& recorded)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recorded.c_str(), 1);
    EXPECT_TRUE(FSOUND_SetBufferSize(50));
    if (!FSOUND_Init(44100, 32, 0)) {
        ADD_FAILURE() << SDL_GetError();
        return nullptr;
    }
    return FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
}

// Until the channel is free again (the whole file was mixed; a starved
// machine may take longer than the file), and two buffers more; then the
// library closes, and with it the file.
void PlayOutAndClose(int channel)
{
    auto start = std::chrono::steady_clock::now();
    while (FSOUND_SetPaused(channel, false) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    FSOUND_Close();
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace

// The disk driver writes exactly what was played: silence until the first play,
// then the whole file as ffmpeg decodes it, sample for sample, then silence.
TEST_F(SoundLibrary, DiskDriverPlaysTheFileExactlyOnce)
{
    const std::string& mp3 = ShortToneMp3();
    std::string recorded = TempPath("played.raw");
    FSOUND_STREAM* stream = OpenOnTheDiskDriver(mp3, recorded);
    ASSERT_NE(stream, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // paused: silence only
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    ASSERT_GE(channel, 0);
    PlayOutAndClose(channel);

    std::vector<short> played = ReadPcm(recorded), reference = DecodeWithFfmpeg(mp3);
    ASSERT_GT(reference.size(), 80000u);
    int offset = AlignmentOffset(played, reference);
    double leadSeconds = offset / 44100.0;
    EXPECT_GT(leadSeconds, 0.2) << "the device did not wait for the first play";
    int frames = (int) reference.size() / 2;
    ASSERT_GE(played.size(), (size_t) (offset + frames) * 2) << "the end of the file was not played";
    EXPECT_GT(Correlation(played, offset, reference, frames), 0.999);
    int worst = 0;
    for (int i = 0; i < frames * 2; i++)
        worst = std::max(worst, std::abs(played[offset * 2 + i] - reference[i]));
    EXPECT_LE(worst, 64) << "largest difference to ffmpeg's decode";
    printf("[ figures  ] lead %.3f s, worst difference %d, correlation %.6f\n", leadSeconds, worst,
           Correlation(played, offset, reference, frames));
    EXPECT_EQ(FirstSoundFrame(std::vector<short>(played.begin(), played.begin() + offset * 2 - 200), 0), -1);
    EXPECT_EQ(FirstSoundFrame(std::vector<short>(played.begin() + (offset + frames) * 2 + 4000, played.end()), 0),
              -1);
}

// Played again while it plays on a real-time output, the stream starts over
// and plays whole, with no frame of the run it replaced: the mixer lets the
// old run go before the decoder empties the ring for the new one.
TEST_F(SoundLibrary, StreamPlayedAgainWhilePlayingStartsOverWithNothingOfTheOldRun)
{
    const std::string& mp3 = NoiseMp3();
    std::string recorded = TempPath("restarted.raw");
    FSOUND_STREAM* stream = OpenOnTheDiskDriver(mp3, recorded);
    ASSERT_NE(stream, nullptr);
    int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
    ASSERT_GE(channel, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(FSOUND_Stream_PlayEx(channel, stream, nullptr, false), channel);
    PlayOutAndClose(channel);

    std::vector<short> played = ReadPcm(recorded), reference = DecodeWithFfmpeg(mp3);
    int frames = (int) reference.size() / 2;
    ASSERT_GT(frames, 60000);
    int first = AlignmentOffset(played, reference);
    // The second run is the last sound written.
    int again = AlignmentOffset(played, reference, LastSoundFrame(played) - LastSoundFrame(reference));
    ASSERT_GE(played.size(), (size_t) (again + frames) * 2) << "the end of the file was not played";
    EXPECT_GT(again - first, 44100 / 4) << "the first run was not cut short by the second";
    EXPECT_LT(again - first, frames) << "the first run played to its end";
    EXPECT_GT(Correlation(played, again, reference, frames), 0.999);
    int worst = 0;
    for (int i = 0; i < frames * 2; i++)
        worst = std::max(worst, std::abs(played[again * 2 + i] - reference[i]));
    EXPECT_LE(worst, 64) << "largest difference to ffmpeg's decode, from the start over";
}

// ---- files at other rates ----------------------------------------------------

namespace {

// A mono WAV at `rate` of `seconds`, each sample from `sample(t)`, encoded by lame with `options`.
template <typename Sample>
std::string MonoMp3(const std::string& name, int rate, double seconds, const std::string& options, Sample sample)
{
    std::vector<unsigned char> b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back((v >> (8 * i)) & 255); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; i++) b.push_back((v >> (8 * i)) & 255); };
    int frames = (int) (seconds * rate);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + frames * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(frames * 2);
    for (int i = 0; i < frames; i++)
        u16((uint16_t) (short) std::lround(32767 * sample((double) i / rate)));
    std::string wav = TempPath(name + ".wav"), mp3 = TempPath(name);
    WriteBytes(wav, b);
    if (Run("lame --quiet " + options + " '" + wav + "' '" + mp3 + "'") != 0)
        return "";
    return mp3;
}

// Level in dB of the strongest component at or above `fromHz` relative to the
// strongest below it (whose frequency goes to `belowHz`), in a 16384-point
// Blackman-Harris spectrum of the left channel.
double LoudestAboveRelativeToBelow(const std::vector<short>& stereo, int start, double fromHz, double* belowHz)
{
    const int n = 16384;
    kiss_fftr_cfg config = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<float> in(n);
    std::vector<kiss_fft_cpx> out(n / 2 + 1);
    for (int i = 0; i < n; i++) {
        double x = 2 * M_PI * i / n;
        double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        in[i] = (float) (w * stereo[(start + i) * 2] / 32768.0);
    }
    kiss_fftr(config, in.data(), out.data());
    kiss_fftr_free(config);
    double below = 1e-30, above = 1e-30;
    for (int k = 1; k <= n / 2; k++) {
        double power = (double) out[k].r * out[k].r + (double) out[k].i * out[k].i;
        double hz = k * 44100.0 / n;
        if (hz < fromHz && power > below) {
            below = power;
            *belowHz = hz;
        }
        if (hz >= fromHz)
            above = std::max(above, power);
    }
    return 10 * std::log10(above / below);
}

}  // namespace

// Upsampling a 22.05 kHz file to the mixing rate leaves images of a 5 kHz tone
// (at 17.05 kHz and beyond): everything above the file's own band must stay
// 60 dB below the tone.
TEST_F(SoundLibrary, FileAtHalfTheRateIsResampledWithoutImages)
{
    std::string mp3 = MonoMp3("tone-22k.mp3", 22050, 2.0, "-m m -b 128", [](double t) {
        return 0.5 * std::sin(2 * M_PI * 5000 * t);
    });
    ASSERT_FALSE(mp3.empty());
    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    std::vector<short> mixed = MixNonRealtime(44100 * 2);
    ASSERT_GT(FirstSoundFrame(mixed, 1000), -1);
    double toneHz = 0;
    double images = LoudestAboveRelativeToBelow(mixed, 22050, 11025, &toneHz);
    printf("[ figures  ] strongest image or alias above 11.025 kHz: %.1f dB below the 5 kHz tone\n", -images);
    EXPECT_NEAR(toneHz, 5000, 5) << "played at another pitch";
    EXPECT_LT(images, -60.0);
}

// A user's file: mono, 22.05 kHz, variable bit rate, a 300 x 300 picture in a
// large ID3v2 tag (made by ffmpeg), plays as ffmpeg decodes it at 44.1 kHz.
TEST_F(SoundLibrary, MonoVariableRateFileWithACoverPicturePlaysAsFfmpegDecodesIt)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 0.03);
    std::string wav = TempPath("user.wav"), cover = TempPath("cover.jpg"), mp3 = TempPath("user.mp3");
    {
        std::vector<short> stereo = Tones(4.0, {{220, 0.25}, {1234.5, 0.15}, {3210, 0.1}}, 0.2, 3.8);
        for (short& v : stereo)
            v = (short) std::clamp<double>(v + 32767 * noise(random), -32768, 32767);
        WriteWav(wav, stereo);
    }
    ASSERT_EQ(soundtest::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=300x300:rate=1 -frames:v 1 '" + cover + "'"), 0);
    ASSERT_EQ(soundtest::Run("ffmpeg -v error -y -i '" + wav + "' -i '" + cover + "' -map 0:a -map 1:v -c:v copy "
                  "-c:a libmp3lame -q:a 5 -ac 1 -ar 22050 -id3v2_version 3 -metadata:s:v title=Cover "
                  "-metadata:s:v comment='Cover (front)' '" + mp3 + "'"),
              0);
    ASSERT_GT(ReadBytes(mp3).size(), 0u);
    ASSERT_EQ(soundtest::Run("ffprobe -v error -show_streams '" + mp3 + "' | grep -q 'width=300'"), 0) << "no picture in the tag";

    InitNonRealtime();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
    ASSERT_NE(stream, nullptr) << FSOUND_GetError();
    ASSERT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    std::vector<short> played = MixNonRealtime(44100 * 5);
    std::vector<short> reference = DecodeWithFfmpeg(mp3);
    ASSERT_GT(reference.size(), 44100u * 2 * 3);
    int offset = AlignmentOffset(played, reference);
    int frames = (int) reference.size() / 2 - 4410;
    double correlation = Correlation(played, offset, reference, frames);
    printf("[ figures  ] mono 22.05 kHz VBR with a cover: offset %d frames, correlation %.5f\n", offset, correlation);
    EXPECT_LE(std::abs(offset), 64);
    EXPECT_GE(correlation, 0.99);
}

// ---- decoding ahead ----------------------------------------------------------

// Polls `done` every millisecond for at most five seconds (a starved machine
// can be slow to decode or to schedule the sound thread); true once it holds.
template <typename Condition>
static bool WaitFor(Condition done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The decoder stalls (a slow disk) with the decoder in use: the ring plays on
// without a gap while it holds, and a stall longer than the ring shows as a gap
// (the test can see one). Meanwhile pausing, closing and the spectrum answer at
// once: well within half a long stall, which is what waiting for the decoder
// would cost at least, and far more than a loaded machine's scheduling delay.
// Each stall starts from a full ring and is waited for until it has begun, so
// that a machine slow to decode ahead cannot turn the short stall into a gap.
TEST_F(SoundLibrary, DecodeStallLeavesNoGapWhileTheRingHolds)
{
    std::string mp3 = MakeMp3("stall.mp3", Tones(8.0, {{440, 0.3}}));
    struct Case {
        int stallMs;
        bool gap;
    } cases[] = {{400, false}, {1500, true}};
    const int longStallMs = 1500;
    auto ringIsFull = [](FSOUND_STREAM* stream) {
        return soundRingFrames - soundRewindFrames - (stream->writeFrame - stream->readFrame) < soundDecodeBlock;
    };
    auto stallHasBegun = [] { return sound.testDecodeStallMs == 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stallMs) + " ms stall");
        FSOUND_Close();
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
        FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0);
        int channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false);
        ASSERT_GE(channel, 0);
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
        ASSERT_TRUE(WaitFor([&] { return ringIsFull(stream); })) << "the decoder never got ahead";
        sound.testDecodeStallMs = c.stallMs;
        ASSERT_TRUE(WaitFor(stallHasBegun));

        auto start = std::chrono::steady_clock::now();
        FSOUND_DSP_GetSpectrum();
        EXPECT_TRUE(FSOUND_SetPaused(channel, false));
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (c.stallMs == longStallMs) {
            EXPECT_LT(ms, c.stallMs / 2.0) << "the spectrum or pausing waited for the decoder";
        }

        // Read just after the stall, while a full ring still holds: whether the
        // decoder then catches up is the machine's scheduling (a loaded machine
        // has starved the sanitised decoder for half a second after a stall).
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs + 100));
        long long missed = sound.missedFrames;
        EXPECT_EQ(missed > 0, c.gap) << missed << " frames missed";

        sound.testDecodeStallMs = longStallMs;
        ASSERT_TRUE(WaitFor(stallHasBegun));
        start = std::chrono::steady_clock::now();
        EXPECT_TRUE(FSOUND_Stream_Close(stream));
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(ms, longStallMs / 2.0) << "closing waited for the decoder";
        // What the listener missed is reported when the output closes.
        testing::internal::CaptureStderr();
        FSOUND_Close();
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report.find("the decoder was late") != std::string::npos, c.gap) << report;
    }
}
