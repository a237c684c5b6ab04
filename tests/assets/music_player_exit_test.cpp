// The process ending while the music plays, as after the last scene: exit(0)
// from the middle of playback, with the player a static object destroyed after
// the layer's shutdown handler (as in the program) or on its own (as in tests).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "assets/music_player.h"
#include "platform/fsound_test_files.h"

using namespace soundtest;

namespace {

// In a child process: a static player set up and playing, then exit(0).
int ExitWhilePlaying(const std::string& mp3, bool withShutdownHandler)
{
    pid_t child = fork();
    if (child == 0) {
        static MusicPlayer player;  // destroyed at exit, after the handler registered below
        if (withShutdownHandler)
            RegisterSoundShutdown();
        if (!player.initialised)
            _exit(10);
        if (!player.Open(mp3.c_str()))
            _exit(12);
        player.Play();
        if (!player.playing)
            _exit(11);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        player.GetSpectrum();
        exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST(MusicPlayerExit, ExitDuringPlaybackEndsCleanly)
{
    std::string mp3 = MakeMp3("exit.mp3", Noise(3.0, 0.3));
    ASSERT_FALSE(mp3.empty());
    FSOUND_Close();  // no audio thread may be running when we fork
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (bool handler : {true, false}) {
        for (int run = 0; run < 3; run++) {
            int status = ExitWhilePlaying(mp3, handler);
            ASSERT_TRUE(WIFEXITED(status)) << (handler ? "with" : "without") << " the shutdown handler, run " << run
                                           << ": status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}
