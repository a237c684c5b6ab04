// The sound layer's threads under ThreadSanitizer (this program is built with
// -fsanitize=thread): the FSOUND_ calls, made from one thread as the demo makes
// them, in a tight random stress of play, pause, close and open with the
// spectrum polled all along, against the output's thread (SDL's audio thread,
// or libpulse's loop where the layer plays to a PulseAudio server itself) and
// the layer's own sound thread; and closing the library ends them at once.
// Then the hand-overs of the mixer: a server that goes away and comes back
// while streams restart, pause and close and the spectrum is read every frame.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/fsound.h"
#include "platform/fsound_test_files.h"
#include "platform/sound_internal.h"
#include "platform/sound_server.h"

using namespace soundtest;

// `driver` is SDL's driver to use, or "" for the layer's own outputs (only
// `output`, where named).
static void StressPlayPauseCloseOpen(const char* driver, const char* output = nullptr)
{
    if (*driver)
        setenv("SDL_AUDIODRIVER", driver, 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    sound.testOutput = output;
    std::string mp3 = MakeMp3("stress.mp3", Noise(1.0, 0.3));
    std::string slow = MakeMp3("stress22.mp3", Tones(1.0, {{700, 0.3}}), 22050);  // through the resampler
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(slow.empty());
    std::mt19937 random(1);
    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    double slowestClose = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
        ASSERT_TRUE(FSOUND_SetBufferSize(1 + random() % 1000));
        ASSERT_TRUE(FSOUND_Init(44100, 4, 0)) << SDL_GetError();
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
        FSOUND_STREAM* streams[3] = {};
        int channels[3] = {-1, -1, -1};
        for (int step = 0; step < 200; step++) {
            int i = random() % 3;
            switch (random() % 5) {
            case 0:
                if (!streams[i])
                    streams[i] = FSOUND_Stream_Open((random() % 2 ? mp3 : slow).c_str(), FSOUND_NORMAL, 0, 0);
                break;
            case 1:
                if (streams[i])
                    channels[i] = FSOUND_Stream_PlayEx(FSOUND_FREE, streams[i], nullptr, random() % 2);
                break;
            case 2:
                if (channels[i] >= 0)
                    FSOUND_SetPaused(channels[i], random() % 2);
                break;
            case 3:
                if (streams[i]) {
                    FSOUND_Stream_Close(streams[i]);
                    streams[i] = nullptr;
                    channels[i] = -1;
                }
                break;
            default:
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                break;
            }
            float* s = FSOUND_DSP_GetSpectrum();
            for (int k = 0; k < 512; k += 64)
                ASSERT_TRUE(s[k] >= 0 && s[k] <= 1);
        }
        auto closing = std::chrono::steady_clock::now();
        FSOUND_Close();
        slowestClose = std::max(
            slowestClose, std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count());
        rounds++;
    }
    printf("[ figures  ] %s: %d rounds; the slowest close took %.3f s\n", output ? output : driver, rounds,
           slowestClose);
    // Closing waits for SDL's dummy driver to finish a buffer (186 ms) and for
    // the sound thread's current block; under ThreadSanitizer on a starved
    // machine that took 1.44 s (load 18). A hang or a reopening loop takes longer.
    EXPECT_LT(slowestClose, 3.0);
}

TEST(SoundThreads, PlayPauseCloseOpenAgainstThePollingSpectrumReader)
{
    StressPlayPauseCloseOpen("dummy");
}

// On the private PulseAudio the test command starts (PULSE_SERVER): the
// PulseAudio output, and the ALSA output through ALSA's pulse plugin (which
// the system's ALSA configuration makes the default while a server runs).
TEST(SoundThreads, PlayPauseCloseOpenOnAPulseAudioServer)
{
    if (!getenv("PULSE_SERVER")) {
        if (getenv("CI"))
            FAIL() << "no private PulseAudio (PULSE_SERVER): the test command starts one";
        GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER)";
    }
    for (const char* output : {"pulse", "alsa"}) {
        SCOPED_TRACE(output);
        StressPlayPauseCloseOpen("", output);
    }
    sound.testOutput = nullptr;
}

// The mixer moves from the output's thread to the sound thread when the server
// goes away, and back to a new output's thread when it answers again, while the
// main thread restarts, pauses, closes and opens streams and reads the
// spectrum 60 times a second: the commands, the rings' restarts and closes,
// the history and the heard clock change hands under ThreadSanitizer.
TEST(SoundThreads, ServerGoesAwayAndComesBackWhileStreamsRestartAndClose)
{
    if (!getenv("PULSE_SERVER")) {
        if (getenv("CI"))
            FAIL() << "no private PulseAudio (PULSE_SERVER): the test command starts one";
        GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER)";
    }
    std::string mp3 = MakeMp3("handover.mp3", Noise(3.0, 0.3));
    std::string slow = MakeMp3("handover22.mp3", Tones(3.0, {{700, 0.3}}), 22050);
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(slow.empty());
    realaudio::OwnServer server;
    ASSERT_TRUE(server.Start());
    std::string sharedServer = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    unsetenv("SDL_AUDIODRIVER");
    sound.testOutput = "pulse";

    ASSERT_TRUE(FSOUND_SetBufferSize(50));
    ASSERT_TRUE(FSOUND_Init(44100, 4, 0));
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), true);
    FSOUND_STREAM* streams[2] = {FSOUND_Stream_Open(mp3.c_str(), FSOUND_NORMAL, 0, 0),
                                 FSOUND_Stream_Open(slow.c_str(), FSOUND_NORMAL, 0, 0)};
    int channels[2] = {FSOUND_Stream_PlayEx(FSOUND_FREE, streams[0], nullptr, false),
                       FSOUND_Stream_PlayEx(FSOUND_FREE, streams[1], nullptr, false)};
    ASSERT_GE(channels[0], 0);
    ASSERT_GE(channels[1], 0);
    std::mt19937 random(2);
    bool wentAway = false, cameBack = false, sawTheLoss = false;
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0;; frame++) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 9)
            break;
        if (!wentAway && seconds > 1.5) {
            server.Stop();
            wentAway = true;
        }
        if (wentAway && !cameBack && seconds > 3.5) {
            ASSERT_TRUE(server.Start());
            cameBack = true;
        }
        sawTheLoss = sawTheLoss || sound.deviceLost;
        if (frame % 6 == 0) {  // ten times a second, one of the calls a player makes
            int i = random() % 2;
            switch (random() % 4) {
            case 0:
                if (streams[i])
                    channels[i] = FSOUND_Stream_PlayEx(FSOUND_FREE, streams[i], nullptr, false);  // starts it over
                break;
            case 1:
                if (channels[i] >= 0)
                    FSOUND_SetPaused(channels[i], random() % 2);
                break;
            case 2:
                if (streams[i]) {
                    EXPECT_TRUE(FSOUND_Stream_Close(streams[i]));
                    streams[i] = nullptr;
                    channels[i] = -1;
                }
                break;
            default:
                if (!streams[i]) {
                    streams[i] = FSOUND_Stream_Open((i ? slow : mp3).c_str(), FSOUND_NORMAL, 0, 0);
                    ASSERT_TRUE(streams[i]) << "a closed stream's slot was never freed";
                    channels[i] = FSOUND_Stream_PlayEx(FSOUND_FREE, streams[i], nullptr, false);
                }
                break;
            }
        }
        float* s = FSOUND_DSP_GetSpectrum();
        for (int k = 0; k < 512; k += 64)
            ASSERT_TRUE(s[k] >= 0 && s[k] <= 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_TRUE(sawTheLoss) << "the layer never noticed the server go";
    EXPECT_FALSE(sound.deviceLost) << "the layer did not come back to the server";
    FSOUND_Close();
    sound.testOutput = nullptr;
    setenv("PULSE_SERVER", sharedServer.c_str(), 1);
}
