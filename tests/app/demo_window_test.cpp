// The demo window: window procedure, view set-up, and OpenDemoWindow /
// CloseDemoWindow on a real X display (tests answer the message boxes).
#include "app/demo_window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "platform/test_hooks.h"
#include "support/display.h"
#include "support/gl_context.h"

namespace {

// ---- window procedure ---------------------------------------------------------

TEST(DemoWindowProc, KeysAndActivationFollowTheirMessages)
{
    // The rows run in order against the shared `active` and KeyState, so each row sees what the
    // rows above it left. For WM_ACTIVATE, the low word of wParam is the activation state and the
    // high word (1 << 16) is the minimised flag. Only the rows with the high word set expect
    // `active` to be false.
    const struct {
        UINT message;
        WPARAM wParam;
        int key;            // KeyState entry to check, or -1
        bool keyDown;
        int activeAfter;    // expected `active`, or -1
    } cases[] = {
        {WM_KEYDOWN, VK_UP, VK_UP, true, -1},
        {WM_KEYDOWN, VK_UP, VK_UP, true, -1},  // auto-repeat sets it again
        {WM_KEYUP, VK_UP, VK_UP, false, -1},
        {WM_KEYDOWN, VK_F1, VK_F1, true, -1},
        {WM_KEYUP, VK_F1, VK_F1, false, -1},
        {WM_ACTIVATE, 0 | 1 << 16, -1, false, 0},  // minimised
        {WM_ACTIVATE, 1, -1, false, 1},            // restored and active
        {WM_ACTIVATE, 0, -1, false, 1},            // focus lost, not minimised: still drawing
        {WM_ACTIVATE, 2 | 1 << 16, -1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.message << " wParam " << c.wParam);
        // The procedure is called directly with a null window handle, so only its own handling of
        // each message is tested. Every message in the table must return 0.
        EXPECT_EQ(DemoWindowProc(nullptr, c.message, c.wParam, 0), 0);
        if (c.key >= 0) {
            EXPECT_EQ(KeyState[c.key], c.keyDown);
        }
        if (c.activeAfter >= 0) {
            EXPECT_EQ(active, c.activeAfter == 1);
        }
    }
    // The last row leaves `active` false, and later tests in the same process read it, so it is
    // set back to true.
    active = true;
}

TEST(DemoWindowProc, CloseRequestEndsTheLoopWithExitCodeZero)
{
    // Empty the thread's queue first, so the only message found after WM_CLOSE is one that
    // WM_CLOSE posted.
    MSG msg = {};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(DemoWindowProc(nullptr, WM_CLOSE, 0, 0), 0);
    // Setting wParam to 99 means a 0 read back can only come from the posted WM_QUIT.
    msg.wParam = 99;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
    // After the WM_QUIT is taken, nothing else is waiting, so the close posted exactly one
    // message.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT) << "an empty queue leaves the last message as it was";
}

// ---- view ---------------------------------------------------------------------

class ResizeViewTest : public GlTest {
protected:
    // Checks the state a resize leaves behind: a viewport at (0, 0) of viewWidth x viewHeight, the
    // projection gluPerspective would build for width / height, and the MODELVIEW mode with an
    // identity matrix.
    void ExpectView(int width, int height, int viewWidth, int viewHeight)
    {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], viewWidth);
        EXPECT_EQ(viewport[3], viewHeight);

        // gluPerspective(45, width / height, 0.1, 100000), computed here independently.
        double aspect = (double)width / (double)(height ? height : 1);
        // f is the cotangent of half the 45 degree field of view: tan(22.5°) ≈ 0.4142, so f ≈
        // 2.4142. At 800 x 600 the aspect is 1.3333, so element 0 is about 1.8107.
        double f = 1.0 / tan(22.5 * M_PI / 180.0);
        double zNear = 0.1, zFar = 100000.0;
        GLdouble m[16];
        glGetDoublev(GL_PROJECTION_MATRIX, m);
        // The layout is column-major, as GL returns it. Element 10 is (far + near) / (near - far)
        // ≈ -1.000002, element 11 is -1, element 14 is 2·far·near / (near - far) ≈ -0.2, and
        // element 15 is 0.
        const double expected[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0,
                                     (zFar + zNear) / (zNear - zFar), -1, 0, 0,
                                     2 * zFar * zNear / (zNear - zFar), 0};
        // The tolerance grows with the size of the entry, and the 1 keeps a floor of 1e-5, so
        // entries expected to be 0 still get a margin.
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(m[i], expected[i], 1e-5 * (1 + fabs(expected[i]))) << "element " << i;

        GLint mode;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        // i % 5 == 0 picks indices 0, 5, 10 and 15, which are the diagonal of a 4 x 4 matrix.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << "modelview element " << i;
    }
};

TEST_F(ResizeViewTest, SetsViewportPerspectiveAndAnIdentityModelview)
{
    const struct {
        int width, height, viewWidth, viewHeight;
    } cases[] = {
        {800, 600, 800, 600},
        {1024, 576, 1024, 576},
        {640, 0, 640, 1},  // no client height: drawn as height 1, no division by zero
        {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Before each resize, the modelview gets a translation and the mode is left at GL_TEXTURE.
        // The checks then prove that ResizeView itself switches to MODELVIEW and loads the
        // identity, rather than inheriting either.
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(1, 2, 3);
        glMatrixMode(GL_TEXTURE);
        ResizeView(c.width, c.height);
        ExpectView(c.width, c.height, c.viewWidth, c.viewHeight);
    }
}

TEST_F(ResizeViewTest, SizeMessageResizesTheViewToTheClientArea)
{
    // lParam carries the client width in its low word and the height in its high word: 1024 | 768
    // << 16.
    EXPECT_EQ(DemoWindowProc(nullptr, WM_SIZE, 0, 1024 | 768 << 16), 0);
    ExpectView(1024, 768, 1024, 768);
    // A plain 300 has 0 in the high word. That is a zero-height client area, which ExpectView
    // takes as a 1-pixel-high viewport with aspect 300 / 1.
    EXPECT_EQ(DemoWindowProc(nullptr, WM_SIZE, 0, 300), 0);
    ExpectView(300, 0, 300, 1);
}

// ---- opening and closing on a real display -----------------------------------

struct Box {
    // One recorded message box: its text, its caption and the style flags it was shown with.
    std::string text, caption;
    UINT type;
};
// Every box shown since SetUp, in the order shown.
std::vector<Box> boxes;
// What a yes/no box answers. SetUp resets it to IDNO, and the fallback tests set it.
int answer = IDNO;

// Installed as testMessageBoxAnswerer. Any type with the MB_YESNO bit set gets `answer`, and every
// other box gets IDOK.
int RecordBox(LPCSTR text, LPCSTR caption, UINT type)
{
    boxes.push_back({text, caption, type});
    return type & MB_YESNO ? answer : IDOK;
}

const char fallbackQuestion[] =
    "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed Mode Instead?";

class DemoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `started` is set only after the skip check and SDL's video start-up pass, so TearDown
        // undoes nothing for a test that never got that far.
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        started = true;
        boxes.clear();
        answer = IDNO;
        // Each test starts with no window, handle or context, with full screen requested and the
        // demo active.
        testMessageBoxAnswerer = RecordBox;
        windowHandle = nullptr;
        deviceContext = nullptr;
        glContext = nullptr;
        fullScreen = true;
        active = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        // A context is left over only when a test stopped before its own CloseDemoWindow, for
        // example on a failed assertion.
        if (glContext)
            CloseDemoWindow();
        // Unregistering the class and resetting the display mode clear anything a failing path
        // left behind, so the next test can register "OpenGL" again.
        UnregisterClassA("OpenGL", GetModuleHandleA(nullptr));
        ChangeDisplaySettingsA(nullptr, 0);
        // Clearing the hooks keeps later tests on the normal, unforced paths.
        testMessageBoxAnswerer = nullptr;
        testFailDisplayChange = false;
        testFailWindowCreation = false;
    }
    static void ExpectBoxes(const std::vector<Box>& expected)
    {
        // The count is asserted first, so a mismatch stops before indexing past the end of
        // `boxes`.
        ASSERT_EQ(boxes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(boxes[i].text, expected[i].text);
            EXPECT_EQ(boxes[i].caption, expected[i].caption);
            EXPECT_EQ(boxes[i].type, expected[i].type);
        }
    }
    // The probe's re-registration uses DemoWindowProc, so a class that was present is still there
    // for TearDown to remove.
    static bool ClassIsRegistered()
    {
        // Unregistering succeeds only for a registered class; register it back.
        if (!UnregisterClassA("OpenGL", GetModuleHandleA(nullptr)))
            return false;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DemoWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "OpenGL";
        RegisterClassA(&windowClass);
        return true;
    }
    static int ViewportWidth()
    {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Width and height are packed into one number so a single check covers both: 800 x 600
        // gives 8000600.
        return viewport[2] * 10000 + viewport[3];
    }

    bool started = false;
};

TEST_F(DemoWindowTest, WindowedOpensAnExact800x600ClientAreaAndClosesCleanly)
{
    ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, false));
    ExpectBoxes({});
    SDL_Window* sdl = SdlWindowOf(windowHandle);
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "real men wears womens troushes('couse it's confortable)");
    int width, height;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
    EXPECT_EQ(ViewportWidth(), 800 * 10000 + 600);
    // Starting at -1 means the check passes only if the query really wrote 0.
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0) << "windowed, the demo draws straight to the window";

    // The handle is kept so that, after closing, the test can ask whether its SDL window is gone.
    HWND closed = windowHandle;
    CloseDemoWindow();
    ExpectBoxes({});
    EXPECT_EQ(glContext, nullptr);
    EXPECT_EQ(SdlWindowOf(closed), nullptr);
    // A clean close also unregisters the window class.
    EXPECT_FALSE(ClassIsRegistered());
}

// In full screen the SDL window covers the whole display while GL draws into an off-screen
// framebuffer, so the viewport still reads 800 x 600.
TEST_F(DemoWindowTest, FullScreenShowsAnOffScreen800x600SurfaceOnADesktopSizedWindow)
{
    ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, true));
    ExpectBoxes({});
    EXPECT_TRUE(fullScreen);
    SDL_Window* sdl = SdlWindowOf(windowHandle);
    ASSERT_NE(sdl, nullptr);
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    int width, height;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, bounds.w);
    EXPECT_EQ(height, bounds.h);
    EXPECT_EQ(ViewportWidth(), 800 * 10000 + 600);
    GLint framebuffer = 0, depthBits = 0, redBits = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_RED_BITS, &redBits);
    // The off-screen target is a non-zero framebuffer with at least 16 depth bits and 8 red bits.
    EXPECT_NE(framebuffer, 0);
    EXPECT_GE(depthBits, 16);
    EXPECT_EQ(redBits, 8);
    // Full screen hides the cursor, and closing shows it again.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    CloseDemoWindow();
    ExpectBoxes({});
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// When the mode is refused and the user answers no, the question and the closing notice appear in
// that order, and no window is left.
TEST_F(DemoWindowTest, RefusedModeAnsweredNoClosesTheProgramWithoutAWindow)
{
    testFailDisplayChange = true;
    answer = IDNO;
    EXPECT_FALSE(OpenDemoWindow(windowTitle, 800, 600, 32, true));
    ExpectBoxes({{fallbackQuestion, "KaL", MB_YESNO | MB_ICONEXCLAMATION},
                 {"Program Will Now Close.", "ERROR", MB_OK | MB_ICONSTOP}});
    EXPECT_EQ(windowHandle, nullptr);
    EXPECT_TRUE(ClassIsRegistered()) << "the class stays registered on this path";
}

// When the user answers yes, fullScreen falls back to false and an ordinary 800 x 600 window with
// a visible cursor opens. Closing it adds no box.
TEST_F(DemoWindowTest, RefusedModeAnsweredYesGoesOnInAWindow)
{
    testFailDisplayChange = true;
    answer = IDYES;
    ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, true));
    ExpectBoxes({{fallbackQuestion, "KaL", MB_YESNO | MB_ICONEXCLAMATION}});
    EXPECT_FALSE(fullScreen);
    SDL_Window* sdl = SdlWindowOf(windowHandle);
    ASSERT_NE(sdl, nullptr);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    int width, height;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    CloseDemoWindow();
    ExpectBoxes({{fallbackQuestion, "KaL", MB_YESNO | MB_ICONEXCLAMATION}});
}

TEST_F(DemoWindowTest, ClassThatCannotBeRegisteredFailsBeforeAnythingElse)
{
    WNDCLASSA squatter = {};
    squatter.lpfnWndProc = DefWindowProcA;
    squatter.hInstance = GetModuleHandleA(nullptr);
    // Because the lowercase name collides with "OpenGL", OpenDemoWindow's own registration fails.
    // That yields one box and no window.
    squatter.lpszClassName = "opengl";  // class names ignore case
    ASSERT_TRUE(RegisterClassA(&squatter));
    EXPECT_FALSE(OpenDemoWindow(windowTitle, 800, 600, 32, true));
    ExpectBoxes({{"Failed To Register The Window Class.", "ERROR", MB_OK | MB_ICONEXCLAMATION}});
    EXPECT_EQ(windowHandle, nullptr);
}

TEST_F(DemoWindowTest, WindowCreationFailureTearsDownThenReports)
{
    testFailWindowCreation = true;
    // A forced creation failure shows exactly one box, leaves the class unregistered and brings
    // the cursor back.
    EXPECT_FALSE(OpenDemoWindow(windowTitle, 800, 600, 32, true));
    ExpectBoxes({{"Window Creation Error.", "ERROR", MB_OK | MB_ICONEXCLAMATION}});
    EXPECT_EQ(windowHandle, nullptr);
    EXPECT_FALSE(ClassIsRegistered());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "the cursor hidden for full screen is back";

    // The teardown undid the display mode: a pop-up window is an ordinary one again.
    testFailWindowCreation = false;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "probe";
    ASSERT_TRUE(RegisterClassA(&windowClass));
    // With the hook cleared above, this creation is not forced to fail. The 320 x 200 size read
    // back through SDL is the check.
    HWND probe = CreateWindowExA(0, "probe", "probe", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(probe, nullptr);
    int width, height;
    SDL_GetWindowSize(SdlWindowOf(probe), &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    // The probe window and class are removed so TearDown and later tests do not find them.
    DestroyWindow(probe);
    UnregisterClassA("probe", GetModuleHandleA(nullptr));
}

TEST_F(DemoWindowTest, FailedReopenAfterACloseAlsoReportsTheOldDeviceContext)
{
    // A successful close keeps the old device-context handle; a reopen that fails
    // at the window then reports releasing it, before the creation error.
    ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, false));
    CloseDemoWindow();
    // A clean close leaves deviceContext non-null, and that is what the failed reopen then tries
    // to release.
    EXPECT_NE(deviceContext, nullptr);
    testFailWindowCreation = true;
    EXPECT_FALSE(OpenDemoWindow(windowTitle, 800, 600, 32, false));
    ExpectBoxes({{"Release Device Context Failed.", "SHUTDOWN ERROR", MB_OK | MB_ICONINFORMATION},
                 {"Window Creation Error.", "ERROR", MB_OK | MB_ICONEXCLAMATION}});
    // The failed reopen leaves deviceContext cleared.
    EXPECT_EQ(deviceContext, nullptr);
}

TEST_F(DemoWindowTest, ToggleBuildsANewContextInTheOtherMode)
{
    // Three toggles starting from full screen give windowed, full, windowed. Each new context gets
    // a framebuffer that matches its mode and the 800 x 600 viewport.
    ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, true));
    for (int i = 0; i < 3; i++) {
        CloseDemoWindow();
        fullScreen = !fullScreen;
        ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, fullScreen));
        GLint framebuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        EXPECT_EQ(framebuffer != 0, fullScreen);
        EXPECT_EQ(ViewportWidth(), 800 * 10000 + 600);
        // SwapBuffers must succeed on the device context of each reopened window.
        EXPECT_TRUE(SwapBuffers(deviceContext));
    }
    CloseDemoWindow();
    ExpectBoxes({});
}

// Events of the real window reach DemoWindowProc as the messages it expects.
TEST_F(DemoWindowTest, WindowEventsReachTheWindowProcedure)
{
    ASSERT_TRUE(OpenDemoWindow(windowTitle, 800, 600, 32, false));
    MSG msg;
    // The queue is emptied of what opening produced, so the checks below see only the pushed
    // events. A WM_QUIT found here is dropped, not dispatched.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT)
            DispatchMessageA(&msg);
    // Posts an SDL window event addressed to this window's ID.
    auto push = [](Uint8 event) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(SdlWindowOf(windowHandle));
        e.window.event = event;
        SDL_PushEvent(&e);
    };
    // Dispatches until the queue is empty and reports whether WM_QUIT came. WM_QUIT is left in
    // `msg` so its wParam can be read.
    auto drain = [&] {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return true;
            DispatchMessageA(&msg);
        }
        return false;
    };

    // Minimising clears `active` and restoring sets it again, and the restore keeps the 800 x 600
    // viewport.
    push(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(drain());
    EXPECT_FALSE(active);
    push(SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(drain());
    EXPECT_TRUE(active);
    EXPECT_EQ(ViewportWidth(), 800 * 10000 + 600);

    // The screen saver stays off while the procedure swallows its request.
    SDL_DisableScreenSaver();
    // Both system commands return 0 from the procedure, so neither reaches DefWindowProcA.
    EXPECT_EQ(DemoWindowProc(windowHandle, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(DemoWindowProc(windowHandle, WM_SYSCOMMAND, SC_MONITORPOWER, 0), 0);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    DefWindowProcA(windowHandle, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << "passed on, the request would let it run";
    // The screen saver is turned off again, so the test leaves it as it found it.
    SDL_DisableScreenSaver();

    // The close box: WM_SYSCOMMAND SC_CLOSE -> WM_CLOSE -> WM_QUIT with code 0.
    push(SDL_WINDOWEVENT_CLOSE);
    ASSERT_TRUE(drain());
    EXPECT_EQ(msg.wParam, 0u);
    // WM_QUIT only ends the loop. The window itself is removed by CloseDemoWindow just below.
    EXPECT_NE(SdlWindowOf(windowHandle), nullptr) << "the window stays until the loop closes it";
    CloseDemoWindow();
}

TEST_F(DemoWindowTest, WinMainEndsWithZeroWhenTheWindowCannotBeMade)
{
    testFailWindowCreation = true;
    // When the window cannot be made, WinMain returns 0 after showing exactly the creation box.
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW), 0);
    ExpectBoxes({{"Window Creation Error.", "ERROR", MB_OK | MB_ICONEXCLAMATION}});
}

}  // namespace
