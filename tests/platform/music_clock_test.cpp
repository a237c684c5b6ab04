// The music's clock against an output that plays a little fast or slow, or
// loses a tenth of a second: the real mixer and decoder, driven by a simulated
// output that reports the frame it plays as the PulseAudio output does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/fsound.h"
#include "platform/fsound_test_files.h"
#include "platform/sound_internal.h"

using namespace soundtest;

namespace {

const std::string& LongToneMp3()  // 30 s of 440 Hz
{
    static std::string path = MakeMp3("long_tone.mp3", Tones(30.0, {{440, 0.3}}));
    return path;
}

struct Played {
    std::vector<short> pcm;        // everything the output was given
    std::vector<double> offsets;   // music heard minus the clock, in frames, at each request of the last 8 s
    long long consumed = 0;        // frames the stream's ring gave out
    long long accounted = 0;       // what was mixed and what the music was moved on by
};

// 20 s of an output that plays `speed` frames per frame of the clock and asks
// for 1024-frame buffers, holding two; where `lostAt` > 0 it stops playing for
// `lostSeconds` at that second, and where `catchesUp` it then plays what it
// missed at once (a server that was held while the card played on).
Played PlayThroughSimulatedOutput(double speed, double lostAt = 0, double lostSeconds = 0, bool catchesUp = false)
{
    Played result;
    EXPECT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_NOSOUND_NONREALTIME));
    EXPECT_TRUE(FSOUND_Init(44100, 32, 0));
    FSOUND_STREAM* stream = FSOUND_Stream_Open(LongToneMp3().c_str(), FSOUND_NORMAL, 0, 0);
    EXPECT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, false), 0);
    double frequency = (double) SDL_GetPerformanceFrequency();
    double clock = 10.0;  // seconds on the performance counter
    const int buffer = 1024;
    bool lost = false;
    double owed = 0;  // seconds of playing the output makes up without the clock moving
    for (long long played = 0; played < 20 * 44100;) {
        std::vector<short> pcm(buffer * 2);
        EXPECT_EQ(SoundMixNonRealtime(pcm.data(), buffer), buffer);
        result.pcm.insert(result.pcm.end(), pcm.begin(), pcm.end());
        long long mixed = (long long) result.pcm.size() / 2;
        long long heard = mixed - 2 * buffer;
        SetHeardClock((double) heard, (Uint64) (clock * frequency));
        KeepMusicOnTheClock();
        if (played > 12 * 44100) {
            result.offsets.push_back((double) (heard + sound.musicShift) - (clock - 10.0) * 44100);
        }
        // The output plays the buffer it holds, then asks again.
        played += buffer;
        double seconds = buffer / (44100.0 * speed);
        if (owed > 0)
            owed -= seconds;
        else
            clock += seconds;
        if (lostAt > 0 && !lost && clock - 10.0 >= lostAt) {
            lost = true;
            clock += lostSeconds;
            owed = catchesUp ? lostSeconds : 0;
        }
    }
    result.consumed = stream->readFrame;
    result.accounted = (long long) result.pcm.size() / 2 + sound.musicShift;
    return result;
}

// The largest change from one sample to the next: a 440 Hz tone at 0.3 of
// full scale changes by at most 0.3 * 32767 * 2 pi 440 / 44100 = 616 a frame;
// a jump in the music breaks it by far more.
int LargestStep(const std::vector<short>& pcm)
{
    int largest = 0;
    for (size_t i = 2 * 4410; i + 2 < pcm.size(); i += 2)
        largest = std::max(largest, std::abs(pcm[i + 2] - pcm[i]));
    return largest;
}

double Spread(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end());
}

class MusicClock : public ::testing::Test {
protected:
    void SetUp() override { FSOUND_Close(); }
    void TearDown() override
    {
        FSOUND_Close();
        ASSERT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
    }
};

}  // namespace

// An output 0.3 % fast or slow (a cheap sound card is 0.01 %, a null sink
// 0.18 %) is followed without a jump: the music keeps the clock within a few
// milliseconds, and what the ring gave out is what the clock was told.
TEST_F(MusicClock, OutputThatRunsFastOrSlowIsFollowedWithoutAJump)
{
    for (double speed : {1.0, 1.003, 0.997}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        Played played = PlayThroughSimulatedOutput(speed);
        ASSERT_FALSE(played.offsets.empty());
        printf("[ figures  ] speed %.3f: largest step %d, music against the clock within %.1f ms, moved by %.1f ms\n",
               speed, LargestStep(played.pcm), Spread(played.offsets) / 44.1,
               (played.accounted - (long long) played.pcm.size() / 2) / 44.1);
        EXPECT_LT(LargestStep(played.pcm), 700);
        EXPECT_LT(Spread(played.offsets), 0.005 * 44100) << "the music drifts from the clock";
        EXPECT_NEAR((double) played.consumed, (double) played.accounted, 2);
        FSOUND_Close();
    }
}

// A tenth of a second the output did not play is skipped once, by that much;
// a slip of 10 ms (a late timing reading, a device that paused briefly) is
// made up by rate, without a jump.
TEST_F(MusicClock, LossIsSkippedOnceAndASlipIsFollowed)
{
    Played skipped = PlayThroughSimulatedOutput(1.0, 5.0, 0.1);
    printf("[ figures  ] 0.1 s lost: %.1f ms skipped\n", sound.skippedFrames / 44.1);
    EXPECT_NEAR((double) sound.skippedFrames, 4410, 100);
    EXPECT_LT(Spread(skipped.offsets), 0.005 * 44100);
    // Reported once, where the music was when it was skipped (the loss came
    // 5 s into the clock; the skip follows once the loss held).
    testing::internal::CaptureStderr();
    FSOUND_Close();
    std::string report = testing::internal::GetCapturedStderr();
    double at = 0, ms = 0;
    ASSERT_EQ(sscanf(report.c_str(), "sound: %lf s into the music %lf ms the output had lost were skipped", &at, &ms), 2)
        << report;
    EXPECT_NEAR(at, 5.2, 0.2);
    EXPECT_NEAR(ms, 100, 2.5);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;

    Played followed = PlayThroughSimulatedOutput(1.0, 5.0, 0.010);
    printf("[ figures  ] 10 ms slip: largest step %d, music against the clock within %.1f ms afterwards\n",
           LargestStep(followed.pcm), Spread(followed.offsets) / 44.1);
    EXPECT_EQ(sound.skippedFrames, 0);
    EXPECT_LT(LargestStep(followed.pcm), 700);
    EXPECT_LT(Spread(followed.offsets), 0.003 * 44100);
    EXPECT_NEAR((double) followed.consumed, (double) followed.accounted, 2);
}

// An output held for 60 ms that then plays what it missed at once lost
// nothing: the music is not cut, and it stays on the clock.
TEST_F(MusicClock, HoldThatIsMadeUpIsNotSkipped)
{
    Played held = PlayThroughSimulatedOutput(1.0, 5.0, 0.060, true);
    printf("[ figures  ] held 60 ms, made up: %.1f ms skipped, largest step %d, music against the clock within %.1f ms\n",
           sound.skippedFrames / 44.1, LargestStep(held.pcm), Spread(held.offsets) / 44.1);
    EXPECT_EQ(sound.skippedFrames, 0);
    EXPECT_LT(LargestStep(held.pcm), 700);
    EXPECT_LT(Spread(held.offsets), 0.003 * 44100);
    testing::internal::CaptureStderr();
    FSOUND_Close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing to report";
}
