// The window side of the platform layer on a real X display: classes and
// windows, SDL events as Win32 messages, the virtual display mode with its
// scaled presentation, and the undoing of the mode when the process ends.
#include "platform/win32.h"
#include "platform/linux/software_present.h"
#include "platform/linux/test_hooks.h"
#include "platform/linux/window_layer.h"
#include "support/display.h"
#include "support/temp_dir.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back({window, message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE Module()
{
    return GetModuleHandleA(nullptr);
}

bool RegisterProbeClass(WNDPROC proc = RecordingProc)
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = Module();
    windowClass.lpszClassName = "Probe";
    return RegisterClassA(&windowClass) != 0;
}

const PIXELFORMATDESCRIPTOR pixelFormatRequest = {
    40, 1, PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, PFD_MAIN_PLANE, 0, 0, 0, 0};

DEVMODEA Mode(int width, int height)
{
    DEVMODEA mode = {};
    mode.dmSize = 148;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    return mode;
}

class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        started = true;
        ASSERT_TRUE(RegisterProbeClass());
        received.clear();
    }
    void TearDown() override
    {
        if (!started)
            return;
        wglMakeCurrent(nullptr, nullptr);
        if (context)
            wglDeleteContext(context);
        if (window)
            DestroyWindow(window);
        UnregisterClassA("Probe", Module());
        ChangeDisplaySettingsA(nullptr, 0);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // A window of the probe class with the given client area.
    HWND Open(DWORD style, DWORD exStyle, int width, int height)
    {
        RECT rect = {0, 0, width, height};
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
        window = CreateWindowExA(exStyle, "Probe", "probe window", style, 0, 0,
                                 rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                 nullptr, Module(), nullptr);
        return window;
    }

    // Pixel format, context, current: the demo's order.
    bool MakeContext()
    {
        HDC dc = GetDC(window);
        int format = ChoosePixelFormat(dc, &pixelFormatRequest);
        if (!format || !SetPixelFormat(dc, format, &pixelFormatRequest))
            return false;
        context = wglCreateContext(dc);
        return context && wglMakeCurrent(dc, context);
    }

    void Push(Uint8 event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(SdlWindowOf(window));
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    }

    void PushKey(Uint32 type, SDL_Keycode key, bool repeat = false)
    {
        SDL_Event e = {};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(SdlWindowOf(window));
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }

    bool started = false;
    HWND window = nullptr;
    HGLRC context = nullptr;
};

TEST_F(WindowLayerTest, AdjustedFrameGivesExactlyTheRequestedClientArea)
{
    const struct {
        DWORD style, exStyle;
        int width, height;
    } cases[] = {
        {WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
         WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, 800, 600},
        {WS_OVERLAPPEDWINDOW, 0, 333, 17},
        {WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_APPWINDOW, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << std::hex << c.style);
        received.clear();
        ASSERT_NE(Open(c.style, c.exStyle, c.width, c.height), nullptr);
        int width, height;
        SDL_GetWindowSize(SdlWindowOf(window), &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_FALSE(SDL_GetWindowFlags(SdlWindowOf(window)) & SDL_WINDOW_FULLSCREEN);
        // The first WM_SIZE comes during creation, before any context exists.
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received[0].message, (UINT)WM_SIZE);
        EXPECT_EQ(received[0].lParam, (LPARAM)(c.width | c.height << 16));
        EXPECT_TRUE(DestroyWindow(window));
        window = nullptr;
    }
}

TEST_F(WindowLayerTest, ClassesAreNamedIgnoringCaseAndOutliveNoWindow)
{
    EXPECT_FALSE(RegisterProbeClass()) << "registered twice";
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              Module(), nullptr),
              nullptr);
    ASSERT_NE(Open(WS_POPUP, 0, 64, 64), nullptr);
    EXPECT_FALSE(UnregisterClassA("PROBE", Module())) << "a window of the class exists";
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    window = nullptr;
    EXPECT_TRUE(UnregisterClassA("PROBE", Module()));
    EXPECT_FALSE(UnregisterClassA("Probe", Module()));
}

TEST_F(WindowLayerTest, KeysArePostedWithVirtualKeyCodesAndRepeatBits)
{
    ASSERT_NE(Open(WS_OVERLAPPEDWINDOW, 0, 320, 240), nullptr);
    const struct {
        SDL_Keycode key;
        WPARAM virtualKey;
    } keys[] = {
        {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_F1, VK_F1},   {SDLK_UP, VK_UP},
        {SDLK_F12, VK_F12},       {SDLK_a, 'A'},      {SDLK_z, 'Z'},
        {SDLK_7, '7'},            {SDLK_RSHIFT, VK_SHIFT}, {SDLK_SPACE, VK_SPACE},
    };
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << "key " << k.virtualKey);
        PushKey(SDL_KEYDOWN, k.key);
        PushKey(SDL_KEYDOWN, k.key, true);
        PushKey(SDL_KEYUP, k.key);
        const struct {
            UINT message;
            LPARAM lParam;
        } expected[] = {
            {WM_KEYDOWN, 1},
            {WM_KEYDOWN, 1 | (LPARAM)1 << 30},
            {WM_KEYUP, 1 | (LPARAM)1 << 30 | (LPARAM)1 << 31},
        };
        for (const auto& e : expected) {
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
            EXPECT_EQ(msg.hwnd, window);
            EXPECT_EQ(msg.message, e.message);
            EXPECT_EQ(msg.wParam, k.virtualKey);
            EXPECT_EQ(msg.lParam, e.lParam);
        }
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    }
    PushKey(SDL_KEYDOWN, SDLK_CAPSLOCK);  // a key the demo has no code for
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Real key presses (xdotool into the focused window), each step a separate
// X event, become the messages Windows sends: Alt combinations and F10 as
// system keys (bit 29 while Alt is held), Alt's own release a system key only
// when pressed alone, Ctrl+Alt plain keys, and the keypad by NumLock.
TEST_F(WindowLayerTest, RealKeyPressesArriveAsWindowsSendsThem)
{
    ASSERT_NE(Open(WS_OVERLAPPEDWINDOW, 0, 320, 240), nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    const LPARAM alt = (LPARAM)1 << 29;
    struct Expected {
        UINT message;
        WPARAM key;
        bool altBit;
    };
    const struct {
        std::vector<const char*> steps;  // xdotool keydown/keyup arguments
        std::vector<Expected> messages;
    } cases[] = {
        {{"keydown Alt_L", "keydown F1", "keyup F1", "keyup Alt_L"},
         {{WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYDOWN, VK_F1, true},
          {WM_SYSKEYUP, VK_F1, true}, {WM_KEYUP, VK_MENU, false}}},
        {{"keydown Alt_L", "keydown Up", "keyup Up", "keydown Escape", "keyup Escape", "keyup Alt_L"},
         {{WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYDOWN, VK_UP, true}, {WM_SYSKEYUP, VK_UP, true},
          {WM_SYSKEYDOWN, VK_ESCAPE, true}, {WM_SYSKEYUP, VK_ESCAPE, true}, {WM_KEYUP, VK_MENU, false}}},
        {{"keydown Alt_L", "keyup Alt_L"},
         {{WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYUP, VK_MENU, true}}},
        {{"keydown F10", "keyup F10"}, {{WM_SYSKEYDOWN, VK_F10, false}, {WM_SYSKEYUP, VK_F10, false}}},
        {{"keydown Control_L", "keydown Alt_L", "keydown Up", "keyup Up", "keyup Alt_L", "keyup Control_L"},
         {{WM_KEYDOWN, VK_CONTROL, false}, {WM_KEYDOWN, VK_MENU, false}, {WM_KEYDOWN, VK_UP, false},
          {WM_KEYUP, VK_UP, false}, {WM_KEYUP, VK_MENU, false}, {WM_KEYUP, VK_CONTROL, false}}},
        // Keypad 8, 2, 4, 6 by keycode (by name xdotool would switch NumLock itself).
        {{"keydown 80", "keyup 80", "keydown 88", "keyup 88", "keydown 83", "keyup 83", "keydown 85", "keyup 85"},
         {{WM_KEYDOWN, VK_UP, false}, {WM_KEYUP, VK_UP, false}, {WM_KEYDOWN, VK_DOWN, false},
          {WM_KEYUP, VK_DOWN, false}, {WM_KEYDOWN, VK_LEFT, false}, {WM_KEYUP, VK_LEFT, false},
          {WM_KEYDOWN, VK_RIGHT, false}, {WM_KEYUP, VK_RIGHT, false}}},
        {{"key Num_Lock", "keydown 80", "keyup 80", "keydown 83", "keyup 83", "key Num_Lock"},
         {{WM_KEYDOWN, VK_NUMPAD8, false}, {WM_KEYUP, VK_NUMPAD8, false},
          {WM_KEYDOWN, VK_NUMPAD4, false}, {WM_KEYUP, VK_NUMPAD4, false}}},
    };
    auto pump = [](int milliseconds) {
        MSG msg;
        Uint32 end = SDL_GetTicks() + milliseconds;
        while (SDL_GetTicks() < end)
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
    };
    pump(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first step " << c.steps[0]);
        received.clear();
        for (const char* step : c.steps) {
            ASSERT_EQ(system((std::string("xdotool ") + step).c_str()), 0);
            pump(50);
        }
        pump(200);
        std::vector<Received> keys;
        for (const Received& r : received)
            if (r.message >= WM_KEYDOWN && r.message <= WM_SYSKEYUP)
                keys.push_back(r);
        ASSERT_EQ(keys.size(), c.messages.size());
        for (size_t i = 0; i < keys.size(); i++) {
            SCOPED_TRACE(testing::Message() << "message " << i);
            EXPECT_EQ(keys[i].message, c.messages[i].message);
            EXPECT_EQ(keys[i].wParam, c.messages[i].key);
            EXPECT_EQ((keys[i].lParam & alt) != 0, c.messages[i].altBit);
        }
    }

    // Alt+F4 goes on from the default procedure as the close command, then WM_CLOSE.
    received.clear();
    for (const char* step : {"keydown Alt_L", "keydown F4", "keyup F4", "keyup Alt_L"}) {
        ASSERT_EQ(system((std::string("xdotool ") + step).c_str()), 0);
        pump(50);
    }
    pump(200);
    std::vector<UINT> commands;
    for (const Received& r : received)
        if (r.message == WM_SYSCOMMAND || r.message == WM_CLOSE)
            commands.push_back(r.message == WM_SYSCOMMAND ? (UINT)r.wParam : WM_CLOSE);
    EXPECT_EQ(commands, (std::vector<UINT>{SC_CLOSE, WM_CLOSE}));
    EXPECT_EQ(SdlWindowOf(window), nullptr) << "the default for WM_CLOSE destroys the window";
    window = nullptr;
}

TEST_F(WindowLayerTest, WindowEventsAreSentToTheProcedureWhilePumping)
{
    ASSERT_NE(Open(WS_OVERLAPPEDWINDOW, 0, 320, 240), nullptr);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    const struct {
        Uint8 event;
        int data1, data2;
        std::vector<Received> messages;
    } cases[] = {
        {SDL_WINDOWEVENT_SIZE_CHANGED, 400, 0, {{window, WM_SIZE, 0, 400}}},
        {SDL_WINDOWEVENT_MINIMIZED, 0, 0,
         {{window, WM_SIZE, 1, 0}, {window, WM_ACTIVATE, 0 | 1 << 16, 0}}},
        {SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, {{window, WM_ACTIVATE, 1, 0}}},
        {SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, {{window, WM_ACTIVATE, 0, 0}}},
        {SDL_WINDOWEVENT_CLOSE, 0, 0,
         {{window, WM_SYSCOMMAND, SC_CLOSE, 0}, {window, WM_CLOSE, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << (int)c.event);
        ASSERT_NE(SdlWindowOf(window), nullptr);
        received.clear();
        Push(c.event, c.data1, c.data2);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "sent, not queued";
        ASSERT_EQ(received.size(), c.messages.size());
        for (size_t i = 0; i < received.size(); i++) {
            EXPECT_EQ(received[i].window, c.messages[i].window);
            EXPECT_EQ(received[i].message, c.messages[i].message);
            EXPECT_EQ(received[i].wParam, c.messages[i].wParam);
            EXPECT_EQ(received[i].lParam, c.messages[i].lParam);
        }
    }
    // The default for WM_CLOSE, which the recording procedure passed on, destroys the window.
    EXPECT_EQ(SdlWindowOf(window), nullptr);
    window = nullptr;
}

TEST_F(WindowLayerTest, QuitIsRetrievedAfterQueuedMessagesAndDestroyDropsAWindowsMessages)
{
    ASSERT_NE(Open(WS_OVERLAPPEDWINDOW, 0, 320, 240), nullptr);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    PushKey(SDL_KEYDOWN, SDLK_UP);
    PostQuitMessage(42);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    PushKey(SDL_KEYDOWN, SDLK_UP);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(DestroyWindow(window));
    window = nullptr;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// ---- the virtual display mode -------------------------------------------------

class VirtualModeTest : public WindowLayerTest {
protected:
    void OpenFullScreen()
    {
        DEVMODEA mode = Mode(800, 600);
        ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
        ASSERT_NE(Open(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_APPWINDOW, 800, 600),
                  nullptr);
        ShowWindow(window, SW_SHOW);
        ASSERT_TRUE(MakeContext());
    }
    static GLint Get(GLenum name)
    {
        GLint value[4] = {};
        glGetIntegerv(name, value);
        return value[0];
    }
    // After a swap the demo draws on into the surface it drew into or, where
    // the frame is shown by the CPU, into the context's other surface.
    static void ExpectDrawingIntoASurface(GLint before, bool blitted = false)
    {
        const LayerContext* c = windowLayer.current;
        ASSERT_NE(c, nullptr);
        const GLint now = Get(GL_DRAW_FRAMEBUFFER_BINDING);
        EXPECT_EQ(Get(GL_READ_FRAMEBUFFER_BINDING), now);
        EXPECT_EQ(now, (GLint)c->surface);
        if (c->reader && !blitted)
            EXPECT_EQ(now, (GLint)c->surfaces[before == (GLint)c->surfaces[0] ? 1 : 0]);
        else
            EXPECT_EQ(now, before);
    }
};

TEST_F(VirtualModeTest, DemoDrawsInto800x600SurfaceOfADesktopSizedWindow)
{
    OpenFullScreen();
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    int width, height;
    SDL_GetWindowSize(SdlWindowOf(window), &width, &height);
    EXPECT_EQ(width, bounds.w);
    EXPECT_EQ(height, bounds.h);

    EXPECT_NE(Get(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(Get(GL_READ_FRAMEBUFFER_BINDING), Get(GL_DRAW_FRAMEBUFFER_BINDING));
    GLint viewport[4], scissor[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    const GLint full[4] = {0, 0, 800, 600};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(viewport[i], full[i]);
        EXPECT_EQ(scissor[i], full[i]);
    }
    EXPECT_EQ(Get(GL_DEPTH_BITS), 16);
    EXPECT_EQ(Get(GL_RED_BITS), 8);
    EXPECT_EQ(Get(GL_ALPHA_BITS), 8);

    // The client area the demo sees does not follow the window's real size.
    received.clear();
    Push(SDL_WINDOWEVENT_SIZE_CHANGED, width, height);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    for (const Received& r : received)
        EXPECT_NE(r.message, (UINT)WM_SIZE);
}

TEST_F(VirtualModeTest, PresentingLeavesTheStateTheDemoCanSee)
{
    OpenFullScreen();
    GLint surface = Get(GL_FRAMEBUFFER_BINDING);
    glEnable(GL_SCISSOR_TEST);
    glScissor(5, 6, 70, 80);
    glViewport(1, 2, 300, 400);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glDrawBuffer(GL_BACK);  // what the corridor does: an error on the surface, and harmless

    ASSERT_TRUE(SwapBuffers(GetDC(window)));

    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4], viewport[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(box[0], 5);
    EXPECT_EQ(box[3], 80);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 400);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_TRUE);
    EXPECT_EQ(mask[1], GL_FALSE);
    EXPECT_EQ(mask[2], GL_TRUE);
    EXPECT_EQ(mask[3], GL_FALSE);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.25f);
    EXPECT_EQ(clear[2], 0.75f);
    ExpectDrawingIntoASurface(surface);
    EXPECT_EQ(Get(GL_DRAW_BUFFER), GL_COLOR_ATTACHMENT0);
}

// What the X server shows in the window's area, as RGBA rows bottom to top (as
// glReadPixels gives them), grabbed from the root window by ImageMagick's
// `import`: whichever way SwapBuffers presented, this is the picture on screen.
std::vector<unsigned char> GrabWindow(HWND window, int width, int height, bool finish = true)
{
    if (windowLayer.current && finish)
        FinishSoftwarePresent(windowLayer.current);  // a frame may still be on its way
    SDL_Rect root;
    std::vector<unsigned char> pixels((size_t)width * height * 4);
    if (SDL_GetDisplayBounds(0, &root) != 0) {
        ADD_FAILURE() << SDL_GetError();
        return pixels;
    }
    int status = 0;
    std::string rgb = CommandOutput("/usr/bin/import -silent -window root -depth 8 rgb:-", &status);
    if (status != 0 || rgb.size() != (size_t)root.w * root.h * 3) {
        ADD_FAILURE() << "import could not grab the screen (" << rgb.size() << " bytes)";
        return pixels;
    }
    int left, top;
    SDL_GetWindowPosition(SdlWindowOf(window), &left, &top);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int rx = left + x, ry = top + (height - 1 - y);
            if (rx < 0 || ry < 0 || rx >= root.w || ry >= root.h)
                continue;
            const char* in = &rgb[((size_t)ry * root.w + rx) * 3];
            unsigned char* out = &pixels[((size_t)y * width + x) * 4];
            out[0] = (unsigned char)in[0];
            out[1] = (unsigned char)in[1];
            out[2] = (unsigned char)in[2];
            out[3] = 255;
        }
    return pixels;
}

TEST_F(VirtualModeTest, SurfaceIsScaledWithItsAspectKeptBetweenBlackBars)
{
    OpenFullScreen();
    // The desktop of the test display, then window shapes that need bars:
    // after the mode is undone the window keeps its surface at any size.
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    const struct {
        int width, height;  // window
        int x, y, w, h;     // where the surface lands
    } cases[] = {
        {bounds.w, bounds.h, 0, 0, 0, 0},  // filled in below
        {960, 540, 120, 0, 720, 540},      // 16:9: bars left and right
        {800, 720, 0, 60, 800, 600},       // taller: bars above and below
    };
    for (const auto& c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        if (w == 0) {  // the desktop itself
            w = c.width;
            h = c.width * 3 / 4;
            if (h > c.height) {
                h = c.height;
                w = c.height * 4 / 3;
            }
            x = (c.width - w) / 2;
            y = (c.height - h) / 2;
        } else {
            ChangeDisplaySettingsA(nullptr, 0);
            SDL_SetWindowSize(SdlWindowOf(window), c.width, c.height);
            SDL_Delay(100);
        }
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        int drawableWidth, drawableHeight;
        SDL_GL_GetDrawableSize(SdlWindowOf(window), &drawableWidth, &drawableHeight);
        ASSERT_EQ(drawableWidth, c.width);
        ASSERT_EQ(drawableHeight, c.height);

        // Twice: GL picks up a new window size at a swap. Stale green on the
        // window itself must not show in the bars.
        for (int i = 0; i < 2; i++) {
            auto bind = (PFNGLBINDFRAMEBUFFERPROC)SDL_GL_GetProcAddress("glBindFramebuffer");
            GLint surface;
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &surface);
            bind(GL_FRAMEBUFFER, 0);
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            bind(GL_FRAMEBUFFER, surface);
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ASSERT_TRUE(SwapBuffers(GetDC(window)));
        }
        std::vector<unsigned char> pixels = GrabWindow(window, c.width, c.height);
        auto red = [&](int px, int py) {
            const unsigned char* p = &pixels[(py * c.width + px) * 4];
            return p[0] == 255 && p[1] == 0 && p[2] == 0;
        };
        auto black = [&](int px, int py) {
            const unsigned char* p = &pixels[(py * c.width + px) * 4];
            return p[0] == 0 && p[1] == 0 && p[2] == 0;
        };
        // Inside corners are the surface, one pixel further out is a bar.
        EXPECT_TRUE(red(x, y));
        EXPECT_TRUE(red(x + w - 1, y + h - 1));
        EXPECT_TRUE(red(x + w / 2, y + h / 2));
        if (x > 0) {
            EXPECT_TRUE(black(x - 1, y + h / 2));
            EXPECT_TRUE(black(x + w, y + h / 2));
            EXPECT_TRUE(black(0, 0));
        }
        if (y > 0) {
            EXPECT_TRUE(black(x + w / 2, y - 1));
            EXPECT_TRUE(black(x + w / 2, y + h));
        }
    }
}

// A picture in which any misplaced sample shows: noise with sharp edges, a
// gradient and an odd row and column at the edges.
void DrawNoiseIntoSurface()
{
    std::vector<unsigned char> picture(800 * 600 * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            seed = seed * 1664525 + 1013904223;
            unsigned char* p = &picture[(y * 800 + x) * 4];
            bool block = ((x / 7) ^ (y / 5)) & 1;
            p[0] = (unsigned char)(block ? seed >> 24 : x * 255 / 799);
            p[1] = (unsigned char)(block ? seed >> 16 : y * 255 / 599);
            p[2] = (unsigned char)(x == 0 || y == 599 ? 255 : seed >> 8);
            p[3] = 255;
        }
    auto windowPos = (PFNGLWINDOWPOS2IPROC)SDL_GL_GetProcAddress("glWindowPos2i");
    windowPos(0, 0);
    glDrawPixels(800, 600, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glFinish();
}

// Mean absolute difference per channel (RGB) and the largest one.
void Compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, double* mean,
             int* largest)
{
    long long sum = 0;
    *largest = 0;
    size_t channels = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (i % 4 == 3)
            continue;
        int d = abs(a[i] - b[i]);
        sum += d;
        *largest = d > *largest ? d : *largest;
        channels++;
    }
    *mean = (double)sum / channels;
}

TEST_F(VirtualModeTest, SoftwarePresentationShowsTheSamePictureAsTheBlit)
{
    OpenFullScreen();
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    const struct {
        int width, height;
    } windows[] = {{bounds.w, bounds.h}, {1280, 720}, {640, 600}};
    for (const auto& size : windows) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        if (size.width != bounds.w || size.height != bounds.h) {
            ChangeDisplaySettingsA(nullptr, 0);
            SDL_SetWindowSize(SdlWindowOf(window), size.width, size.height);
            SDL_Delay(100);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
        DrawNoiseIntoSurface();

        // The window's own GL buffer holds green; the software path never shows it.
        auto bind = (PFNGLBINDFRAMEBUFFERPROC)SDL_GL_GetProcAddress("glBindFramebuffer");
        GLint surface;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &surface);
        testPresentWithBlit = true;
        ASSERT_TRUE(SwapBuffers(GetDC(window)));  // GL picks up a new window size at a swap
        ASSERT_TRUE(SwapBuffers(GetDC(window)));
        std::vector<unsigned char> blit = GrabWindow(window, size.width, size.height);
        testPresentWithBlit = false;
        bind(GL_FRAMEBUFFER, 0);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(SdlWindowOf(window));
        bind(GL_FRAMEBUFFER, surface);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));
        std::vector<unsigned char> software = GrabWindow(window, size.width, size.height);

        double mean;
        int largest;
        Compare(blit, software, &mean, &largest);
        EXPECT_LE(mean, 1.0) << "largest difference " << largest;
        size_t green = 0;
        for (size_t i = 0; i < software.size(); i += 4)
            green += software[i] == 0 && software[i + 1] == 255 && software[i + 2] == 0;
        EXPECT_EQ(green, 0u) << "the window's GL buffer shows through";
        RecordProperty("mean_difference_" + std::to_string(size.width) + "x" + std::to_string(size.height),
                       std::to_string(mean) + ", largest " + std::to_string(largest));
    }
}

// Frames drawn one after another appear in turn, each as it was at its swap:
// where the CPU shows them, the demo draws on while the frame is on its way.
TEST_F(VirtualModeTest, EachFrameIsShownAsItWasDrawn)
{
    OpenFullScreen();
    int width, height;
    SDL_GetWindowSize(SdlWindowOf(window), &width, &height);
    const unsigned char colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int frame = 0; frame < 8; frame++) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const unsigned char* colour = colours[frame % 4];
        glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));
        if (frame % 2 == 0)
            continue;  // drawn on before the frame is seen
        glClearColor(1, 1, 1, 1);  // the next frame begins while this one is on its way
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<unsigned char> pixels = GrabWindow(window, width, height);
        for (int at : {height / 2 * width + width / 2, height / 4 * width + width / 2}) {
            const unsigned char* p = &pixels[(size_t)at * 4];
            EXPECT_EQ(p[0], colour[0]);
            EXPECT_EQ(p[1], colour[1]);
            EXPECT_EQ(p[2], colour[2]);
        }
    }
}

// Both presentations, with pixel-store and buffer state the read-back would use.
TEST_F(VirtualModeTest, BothPresentationsLeaveThePixelStateAsTheyFoundIt)
{
    OpenFullScreen();
    auto genBuffers = (PFNGLGENBUFFERSPROC)SDL_GL_GetProcAddress("glGenBuffers");
    auto bindBuffer = (PFNGLBINDBUFFERPROC)SDL_GL_GetProcAddress("glBindBuffer");
    auto bufferData = (PFNGLBUFFERDATAPROC)SDL_GL_GetProcAddress("glBufferData");
    GLuint packBuffer;
    genBuffers(1, &packBuffer);
    bindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    bufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
    while (glGetError() != GL_NO_ERROR) {
    }
    for (bool blit : {false, true}) {
        SCOPED_TRACE(blit ? "GL blit" : "software");
        testPresentWithBlit = blit;
        const GLint surface = Get(GL_FRAMEBUFFER_BINDING);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 17);
        glPixelStorei(GL_PACK_SKIP_ROWS, 3);
        glEnable(GL_SCISSOR_TEST);
        glScissor(5, 6, 70, 80);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));
        EXPECT_EQ(Get(GL_PACK_ALIGNMENT), 1);
        EXPECT_EQ(Get(GL_PACK_ROW_LENGTH), 17);
        EXPECT_EQ(Get(GL_PACK_SKIP_ROWS), 3);
        EXPECT_EQ(Get(GL_PIXEL_PACK_BUFFER_BINDING), (GLint)packBuffer);
        ExpectDrawingIntoASurface(surface, blit);
        EXPECT_EQ(Get(GL_READ_BUFFER), GL_COLOR_ATTACHMENT0);
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_EQ(mask[1], GL_FALSE);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    testPresentWithBlit = false;
    bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// The colour at the centre of the window as the X server shows it.
void ExpectShownCentre(HWND window, const unsigned char* colour)
{
    int width, height;
    SDL_GetWindowSize(SdlWindowOf(window), &width, &height);
    std::vector<unsigned char> pixels = GrabWindow(window, width, height);
    const unsigned char* p = &pixels[((size_t)height / 2 * width + width / 2) * 4];
    EXPECT_EQ(p[0], colour[0]);
    EXPECT_EQ(p[1], colour[1]);
    EXPECT_EQ(p[2], colour[2]);
}

void ClearTo(const unsigned char* colour)
{
    glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A reader that stops answering, or one that never gets its GL context: the
// frames are shown all the same, by the main thread, and stderr says so once.
TEST_F(VirtualModeTest, FramesAreShownWithoutAReaderThatFails)
{
    const unsigned char red[] = {255, 0, 0}, green[] = {0, 255, 0}, blue[] = {0, 0, 255};
    for (bool stall : {true, false}) {
        SCOPED_TRACE(stall ? "reader stops answering" : "reader gets no GL context");
        testFailReaderMakeCurrent = !stall;
        testing::internal::CaptureStderr();
        OpenFullScreen();
        ASSERT_TRUE(windowLayer.current->presentInSoftware);
        ASSERT_EQ(windowLayer.current->reader != nullptr, stall);
        testStallReader = stall;
        ClearTo(red);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));  // the reader takes it and stalls
        ClearTo(green);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));  // gives up on the reader after its time
        EXPECT_EQ(windowLayer.current->reader, nullptr);
        ExpectShownCentre(window, green);
        ClearTo(blue);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));
        ExpectShownCentre(window, blue);
        std::string written = testing::internal::GetCapturedStderr();
        EXPECT_NE(written.find("frames are shown without it"), std::string::npos) << written;
        EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line: " << written;
        testStallReader = false;
        testFailReaderMakeCurrent = false;
        SDL_Delay(200);  // the stalled reader reads its frame and waits for good
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        DestroyWindow(window);
        ChangeDisplaySettingsA(nullptr, 0);
        context = nullptr;
        window = nullptr;
    }
}

// Only the main thread changes the window: the reader finishes the picture on
// its own, but it reaches the screen at the main thread's next SwapBuffers (or
// when it waits for it), never between the main thread's calls.
TEST_F(VirtualModeTest, APictureReachesTheWindowOnlyThroughTheMainThread)
{
    OpenFullScreen();
    if (!windowLayer.current->reader)
        GTEST_SKIP() << "frames are presented without a reader here";
    int width, height;
    SDL_GetWindowSize(SdlWindowOf(window), &width, &height);
    const unsigned char red[] = {255, 0, 0}, blue[] = {0, 0, 255};
    ClearTo(red);
    ASSERT_TRUE(SwapBuffers(GetDC(window)));
    ExpectShownCentre(window, red);
    ClearTo(blue);
    ASSERT_TRUE(SwapBuffers(GetDC(window)));
    SDL_Delay(500);  // the reader has long finished the blue picture
    std::vector<unsigned char> pixels = GrabWindow(window, width, height, false);
    const unsigned char* p = &pixels[((size_t)height / 2 * width + width / 2) * 4];
    EXPECT_EQ(p[0], 255) << "the reader showed its picture by itself";
    EXPECT_EQ(p[2], 0);
    ExpectShownCentre(window, blue);  // now that the main thread waits for it
}

// The window changes size and shape again and again while frames are on their
// way, as with F1 and a window manager's resizing: the reader never touches the
// window, and the picture always lands in the window as it now is.
TEST_F(VirtualModeTest, WindowChangesSizeWhileFramesAreOnTheirWay)
{
    OpenFullScreen();
    const unsigned char colour[] = {255, 255, 0};
    const struct {
        int width, height;
    } sizes[] = {{960, 540}, {640, 600}, {800, 720}, {1000, 700}, {320, 200}};
    for (int turn = 0; turn < 60; turn++) {
        if (turn == 5)
            ChangeDisplaySettingsA(nullptr, 0);  // full screen to window with a frame on its way
        if (turn >= 5)
            SDL_SetWindowSize(SdlWindowOf(window), sizes[turn % 5].width, sizes[turn % 5].height);
        for (int frame = 0; frame < 3; frame++) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
            ClearTo(colour);
            ASSERT_TRUE(SwapBuffers(GetDC(window)));
        }
    }
    SDL_Delay(100);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    for (int frame = 0; frame < 2; frame++) {  // GL and the window surface pick up the size
        ClearTo(colour);
        ASSERT_TRUE(SwapBuffers(GetDC(window)));
    }
    ExpectShownCentre(window, colour);
}

// ---- the mode is undone however the process ends ------------------------------

Uint32 exitWindowId;

void CheckRestoredAtExit()
{
    // Registered before the layer's own handler, so it runs after it.
    bool windowGone = SDL_GetWindowFromID(exitWindowId) == nullptr;
    bool cursorShown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    bool contextReleased = SDL_GL_GetCurrentContext() == nullptr;
    fprintf(stderr, "window gone %d, cursor shown %d, context released %d\n", windowGone,
            cursorShown, contextReleased);
}

void ExitMidFrameInFullScreen()
{
    atexit(CheckRestoredAtExit);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    RegisterProbeClass(DefWindowProcA);
    DEVMODEA mode = Mode(800, 600);
    ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
    HWND window = CreateWindowExA(0, "Probe", "exit", WS_POPUP, 0, 0, 800, 600, nullptr,
                                  nullptr, Module(), nullptr);
    HDC dc = GetDC(window);
    SetPixelFormat(dc, ChoosePixelFormat(dc, &pixelFormatRequest), &pixelFormatRequest);
    wglMakeCurrent(dc, wglCreateContext(dc));
    ShowWindow(window, SW_SHOW);
    ShowCursor(FALSE);
    exitWindowId = SDL_GetWindowID(SdlWindowOf(window));
    glClear(GL_COLOR_BUFFER_BIT);
    exit(0);  // as the timeline does after the last scene
}

TEST(DisplayModeRestore, ExitMidFrameDestroysTheWindowAndShowsTheCursor)
{
    SKIP_WITHOUT_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitMidFrameInFullScreen(), testing::ExitedWithCode(0),
                "window gone 1, cursor shown 1, context released 1");
}

void TerminatedInFullScreen(int signalNumber)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    RegisterProbeClass(DefWindowProcA);
    DEVMODEA mode = Mode(800, 600);
    ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
    HWND window = CreateWindowExA(0, "Probe", "signal", WS_POPUP, 0, 0, 800, 600, nullptr,
                                  nullptr, Module(), nullptr);
    ShowWindow(window, SW_SHOW);
    raise(signalNumber);  // held until the main thread next pumps messages
    fprintf(stderr, "still running\n");
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    fprintf(stderr, "survived the signal\n");
    _exit(0);
}

TEST(DisplayModeRestore, TerminationSignalsStillEndTheProcessAtTheNextPump)
{
    SKIP_WITHOUT_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TerminatedInFullScreen(SIGTERM), testing::KilledBySignal(SIGTERM),
                "still running");
    EXPECT_EXIT(TerminatedInFullScreen(SIGINT), testing::KilledBySignal(SIGINT),
                "still running");
}

// ---- message boxes ------------------------------------------------------------

int answered;
int Answer(LPCSTR, LPCSTR, UINT type)
{
    answered++;
    return type == (MB_YESNO | MB_ICONEXCLAMATION) ? IDYES : IDOK;
}

TEST(MessageBox, EveryBoxIsWrittenToStandardErrorAndTheAnswererReplies)
{
    testMessageBoxAnswerer = Answer;
    answered = 0;
    testing::internal::CaptureStderr();
    int yes = MessageBoxA(nullptr, "Use Windowed Mode\nInstead?", "KaL", MB_YESNO | MB_ICONEXCLAMATION);
    int ok = MessageBoxA(nullptr, "Could Not Release hWnd.", "SHUTDOWN ERROR", MB_OK | MB_ICONINFORMATION);
    std::string written = testing::internal::GetCapturedStderr();
    testMessageBoxAnswerer = nullptr;
    EXPECT_EQ(yes, IDYES);
    EXPECT_EQ(ok, IDOK);
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(written, "KaL: Use Windowed Mode\nInstead?\nSHUTDOWN ERROR: Could Not Release hWnd.\n");
}

TEST(MessageBox, ABoxThatCannotBeShownAnswersNoOrOk)
{
    const char* display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    setenv("DISPLAY", ":9999", 1);  // no such server: SDL cannot show its box
    testMessageBoxAnswerer = nullptr;   // the real box, which cannot block here
    testing::internal::CaptureStderr();
    int question = MessageBoxA(nullptr, "Use Windowed Mode Instead?", "KaL", MB_YESNO | MB_ICONEXCLAMATION);
    int notice = MessageBoxA(nullptr, "Program Will Now Close.", "ERROR", MB_OK | MB_ICONSTOP);
    std::string written = testing::internal::GetCapturedStderr();
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_EQ(question, IDNO);
    EXPECT_EQ(notice, IDOK);
    EXPECT_NE(written.find("KaL: Use Windowed Mode Instead?\n"), std::string::npos);
    EXPECT_NE(written.find("ERROR: Program Will Now Close.\n"), std::string::npos);
}

}  // namespace
