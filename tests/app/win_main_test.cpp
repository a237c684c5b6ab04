// WinMain's loop on a real X display: key-downs that arrive together are handled
// in one turn, in the loop's order. The keys are added to SDL's queue in one
// step as soon as the window is shown, so they reach the same pump.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/demo_window.h"
#include "app/main_loop.h"
#include "platform/test_hooks.h"
#include "support/display.h"

namespace {

// The keys that the event watch adds, in order. At most four fit in its buffer.
std::vector<SDL_Keycode> keysToPress;
// Counts the SHOWN events seen since SetUp, one per window opened.
int windowsShown;

// Runs as each event enters SDL's queue. On the first SHOWN event it adds every key in one
// SDL_PeepEvents call, so they arrive together in one pump.
int PressKeysOnFirstShow(void*, SDL_Event* event)
{
    if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_SHOWN)
        return 0;
    // Only the first show adds keys. A reopen after F1 shows again and adds nothing.
    if (windowsShown++ > 0)
        return 0;
    SDL_Event keys[4] = {};
    int count = 0;
    for (SDL_Keycode key : keysToPress) {
        SDL_Event& e = keys[count++];
        e.type = SDL_KEYDOWN;
        e.key.windowID = event->window.windowID;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
    }
    SDL_PeepEvents(keys, count, SDL_ADDEVENT, 0, 0);
    return 0;
}

int AnswerOk(LPCSTR, LPCSTR, UINT)
{
    // Every box the loop might show is answered with IDOK.
    return IDOK;
}

class WinMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        started = true;
        char pattern[] = "/tmp/win_main_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(directory.c_str()), 0);
        // The loop starts windowed, with no key held and a temporary directory as the current one,
        // so sync.txt can be counted.
        testMessageBoxAnswerer = AnswerOk;
        windowsShown = 0;
        fullScreen = false;
        for (bool& key : KeyState)
            key = false;
        SDL_AddEventWatch(PressKeysOnFirstShow, nullptr);
    }
    void TearDown() override
    {
        if (!started)
            return;
        SDL_DelEventWatch(PressKeysOnFirstShow, nullptr);
        testMessageBoxAnswerer = nullptr;
        for (bool& key : KeyState)
            key = false;
        ASSERT_EQ(chdir(previous), 0);
        std::string command = "rm -rf '" + directory + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    int RunWith(std::vector<SDL_Keycode> keys)
    {
        keysToPress = keys;
        return WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW);
    }
    // Counts the lines of sync.txt that start with "Synctime-", one per sync write.
    static int SyncLines()
    {
        std::ifstream in("sync.txt");
        std::string line;
        int lines = 0;
        while (std::getline(in, line))
            lines += line.rfind("Synctime-", 0) == 0;
        return lines;
    }

    bool started = false;
    std::string directory;
    char previous[4096];
};

TEST_F(WinMainTest, EscapeEndsWithTheWParamOfTheLastMessageRetrieved)
{
    // With only Escape pressed, WinMain returns VK_ESCAPE, the wParam of the last message it took.
    // It writes no sync line and shows one window.
    EXPECT_EQ(RunWith({SDLK_ESCAPE}), VK_ESCAPE);
    EXPECT_EQ(SyncLines(), 0);
    EXPECT_EQ(windowsShown, 1);
}

TEST_F(WinMainTest, UpIsStillWrittenInTheTurnThatEscapeEnds)
{
    // With Up arriving after Escape in the same turn, one sync line is still written, and the
    // returned wParam is VK_UP, the last message taken.
    EXPECT_EQ(RunWith({SDLK_ESCAPE, SDLK_UP}), VK_UP);
    EXPECT_EQ(SyncLines(), 1);
}

TEST_F(WinMainTest, F1InTheTurnThatEscapeEndsReopensBeforeTheLoopEnds)
{
    // F1 in the turn that Escape ends closes the window and reopens it in the other mode, which is
    // full screen because SetUp started windowed. The window is shown twice.
    EXPECT_EQ(RunWith({SDLK_ESCAPE, SDLK_F1}), VK_F1);
    EXPECT_EQ(windowsShown, 2) << "closed and opened again, in the other mode";
    EXPECT_TRUE(fullScreen);
    EXPECT_EQ(SdlWindowOf(windowHandle), nullptr) << "and closed once more after the loop";
}

}  // namespace
