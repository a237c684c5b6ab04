// The music player on the real sound layer: its set-up boxes, error texts,
// silent failures, and one stream that plays on in step through repeated set-ups.
#include "assets/music_player.h"

#include <SDL.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/fsound_test_files.h"
#include "platform/linux/test_hooks.h"

using namespace soundtest;

namespace {

struct Box {
    std::string caption, text;
};

// The boxes shown while `action` ran, in order, as the layer reports them on stderr ("caption: text").
template <typename Action>
std::vector<Box> BoxesShownBy(Action action)
{
    static const char* const captions[] = {"Set Buffer Size Error...", "Set Output Error...", "Set Driver Error...",
                                           "Set Mixer Error...", "Init Error..."};
    testing::internal::CaptureStderr();
    action();
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<Box> boxes;
    size_t at = 0;
    while (true) {
        size_t best = std::string::npos;
        std::string caption;
        for (const char* c : captions) {
            size_t found = err.find(std::string(c) + ": ", at);
            if (found < best) {
                best = found;
                caption = c;
            }
        }
        if (best == std::string::npos)
            break;
        size_t textStart = best + caption.size() + 2, end = err.find('\n', textStart);
        boxes.push_back({caption, err.substr(textStart, end - textStart)});
        at = end;
    }
    return boxes;
}

int AnswerOk(LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}

// Each test starts with the library closed (the global player set it up at start)
// and SDL's dummy driver, so that a player constructed here initialises it afresh.
// Its boxes are answered as a user would, and read from stderr.
class MusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testMessageBoxAnswerer = AnswerOk;
        FSOUND_Close();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND);
    }
    void TearDown() override
    {
        FSOUND_Close();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

bool AllZero(const float* values, int count)
{
    for (int i = 0; i < count; i++)
        if (values[i] != 0.0f)
            return false;
    return true;
}

}  // namespace

TEST(SoundErrorText, GivesTheTextOfEveryCode)
{
    const char* const expected[] = {
        "No errors",
        "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
        "This command failed because FSOUND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
        "Required Mediaplayer codec is not installed",
    };
    for (int code = 0; code <= 18; code++)
        EXPECT_STREQ(SoundErrorText(code), expected[code]) << "code " << code;
    for (int code : {19, -1, 1000, -1000})
        EXPECT_STREQ(SoundErrorText(code), "Unknown error") << "code " << code;
}

// The library already set up by someone else: every step fails, each with its
// box in order, and the player's destructor still closes the library.
TEST_F(MusicPlayerTest, EveryFailedStepShowsItsBoxInOrderAndTheDestructorStillCloses)
{
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << SDL_GetError();
    std::unique_ptr<MusicPlayer> player;
    std::vector<Box> boxes = BoxesShownBy([&] { player.reset(new MusicPlayer); });
    const char* const captions[] = {"Set Buffer Size Error...", "Set Output Error...", "Set Driver Error...",
                                    "Set Mixer Error...", "Init Error..."};
    ASSERT_EQ(boxes.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(boxes[i].caption, captions[i]);
        EXPECT_EQ(boxes[i].text, SoundErrorText(FMOD_ERR_BUSY));
    }
    EXPECT_FALSE(player->initialised);

    player.reset();
    EXPECT_EQ(FSOUND_Stream_Open(TempPath("any.mp3").c_str(), FSOUND_NORMAL, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED) << "the destructor did not close the library";
}

// No sound card (an unknown driver; SDL's default one wherever SDL cannot open
// it, as on the build machines): the "Init Error..." box alone, then a silent player.
TEST_F(MusicPlayerTest, NoOutputDeviceShowsInitErrorAndStaysSilent)
{
    std::string mp3 = MakeMp3("music.mp3", Tones(0.5, {{440, 0.5}}));
    std::vector<const char*> drivers = {"no-such-driver"};
    if (!DefaultAudioDeviceOpens())
        drivers.push_back(nullptr);
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver ? driver : "SDL's default driver");
        if (driver)
            setenv("SDL_AUDIODRIVER", driver, 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        std::unique_ptr<MusicPlayer> player;
        std::vector<Box> boxes = BoxesShownBy([&] { player.reset(new MusicPlayer); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Init Error...");
        EXPECT_EQ(boxes[0].text, "Error initializing output device.");

        EXPECT_FALSE(player->initialised);
        EXPECT_FALSE(player->Open(mp3.c_str()));
        EXPECT_EQ(player->stream, nullptr);
        player->Play();
        EXPECT_FALSE(player->playing);
        EXPECT_EQ(player->channel, -1);
        ASSERT_NE(player->GetSpectrum(), nullptr);
        EXPECT_TRUE(AllZero(player->GetSpectrum(), 512));
    }
}

// A missing or damaged music file: no message, no stream, a silent spectrum.
TEST_F(MusicPlayerTest, MissingOrDamagedMusicFileFailsSilently)
{
    std::vector<unsigned char> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 24, 0};
    tga.resize(18 + 16 * 16 * 3, 0x40);
    WriteBytes(TempPath("picture.mp3"), tga);
    WriteBytes(TempPath("empty.mp3"), {});
    for (const char* name : {"missing.mp3", "picture.mp3", "empty.mp3"}) {
        SCOPED_TRACE(name);
        MusicPlayer player;
        ASSERT_TRUE(player.initialised);
        std::vector<Box> boxes = BoxesShownBy([&] {
            if (player.Open(TempPath(name).c_str()))
                player.Play();
        });
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(player.stream, nullptr);
        EXPECT_FALSE(player.playing);
        EXPECT_TRUE(AllZero(player.GetSpectrum(), 512));
    }
}

// The set-up run again five times while the music plays (F1 toggles): the same
// stream on the same channel, and what the disk driver recorded is the file once,
// sample for sample, with no gap, restart or second voice.
TEST_F(MusicPlayerTest, RepeatedSetUpKeepsOneStreamPlayingInStep)
{
    std::vector<short> music = Tones(2.0, {{220, 0.3}, {1375, 0.2}});
    std::vector<short> noise = Noise(2.0, 0.1);
    for (size_t i = 0; i < music.size(); i++)
        music[i] = (short) (music[i] + noise[i]);
    std::string mp3 = MakeMp3("music.mp3", music);
    std::string recorded = TempPath("played.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recorded.c_str(), 1);
    {
        MusicPlayer player;
        ASSERT_TRUE(player.initialised) << SDL_GetError();
        ASSERT_TRUE(player.Open(mp3.c_str()));
        player.Play();
        ASSERT_TRUE(player.playing);
        ASSERT_NE(player.fftUnit, nullptr);
        FSOUND_STREAM* stream = player.stream;
        int channel = player.channel;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(AllZero(player.GetSpectrum(), 255));
        for (int toggle = 0; toggle < 5; toggle++) {
            ASSERT_TRUE(player.Open(mp3.c_str()));
            player.Play();
            EXPECT_EQ(player.stream, stream);
            EXPECT_EQ(player.channel, channel);
            EXPECT_TRUE(player.playing);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }  // the destructor closes the device: the recording is complete

    std::vector<short> played = ReadPcm(recorded), reference = DecodeWithFfmpeg(mp3);
    ASSERT_GT(reference.size(), 170000u);
    int offset = AlignmentOffset(played, reference);
    int frames = (int) reference.size() / 2;
    ASSERT_GE(played.size(), (size_t) (offset + frames) * 2);
    EXPECT_GT(Correlation(played, offset, reference, frames), 0.999);
    int worst = 0;
    for (int i = 0; i < frames * 2; i++)
        worst = std::max(worst, std::abs(played[offset * 2 + i] - reference[i]));
    EXPECT_LE(worst, 64);
    EXPECT_EQ(FirstSoundFrame(std::vector<short>(played.begin() + (offset + frames) * 2 + 4000, played.end()), 0),
              -1);
}
