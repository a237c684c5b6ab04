// The demo's one window: display mode, window, OpenGL context and window
// procedure. OpenDemoWindow runs the whole demo set-up into every new context.
#include "app/demo_window.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "director/demo_setup.h"

// Set on each OpenDemoWindow; the window class is registered and unregistered under it, and
// CloseDemoWindow clears it only when unregistering fails.
HINSTANCE moduleHandle = nullptr;
HWND windowHandle = nullptr;
HDC deviceContext = nullptr;
HGLRC glContext = nullptr;
// Starts true, so the first open asks for full screen. OpenDemoWindow clears it when the user
// accepts windowed mode instead, and CloseDemoWindow restores the display mode and cursor only
// while it is set.
bool fullScreen = true;
// Follows WM_ACTIVATE: false while the window is minimised. The main loop reads Escape only while
// it is true.
bool active = true;
// Indexed by virtual-key code: set on WM_KEYDOWN and cleared on WM_KEYUP. The main loop clears Up
// and F1 itself once it has acted on them, so each press acts once.
bool KeyState[256];

// Filled by the first OpenDemoWindow with that call's colour depth, reused as is.
static PIXELFORMATDESCRIPTOR pixelFormatRequest;
static bool pixelFormatFilled = false;

// A failure after the window exists: tear down what was made, then tell the user.
static bool FailOpen(const char* text)
{
    // CloseDemoWindow copes with a half-built state: it skips a null GL context and device
    // context, but still restores the display mode if fullScreen is set.
    CloseDemoWindow();
    MessageBoxA(nullptr, text, "ERROR", MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// The steps run in a fixed order: class, display mode, window, device context, pixel format, GL
// context, and then the demo set-up. Every GL call after them needs the context current. Any
// failure after the window exists goes through FailOpen and returns false.
bool OpenDemoWindow(const char* title, int width, int height, int bits, bool fullScreenFlag)
{
    RECT windowRect;
    windowRect.left = 0;
    windowRect.top = 0;
    windowRect.right = width;
    windowRect.bottom = height;
    fullScreen = fullScreenFlag;
    moduleHandle = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = DemoWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = moduleHandle;
    windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = "OpenGL";
    if (!RegisterClassA(&windowClass)) {
        MessageBoxA(nullptr, "Failed To Register The Window Class.", "ERROR",
                    MB_OK | MB_ICONEXCLAMATION);
        return false;
    }

    if (fullScreen) {
        DEVMODEA screenSettings = {};
        screenSettings.dmSize = 148;
        screenSettings.dmPelsWidth = width;
        screenSettings.dmPelsHeight = height;
        screenSettings.dmBitsPerPel = bits;
        screenSettings.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        if (ChangeDisplaySettingsA(&screenSettings, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            if (MessageBoxA(nullptr,
                            "The Requested Fullscreen Mode Is Not Supported By\n"
                            "Your Video Card. Use Windowed Mode Instead?",
                            "KaL", MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
                // From here on fullScreen is false, so the windowed styles below are used and
                // CloseDemoWindow leaves the display mode alone.
                fullScreen = false;
            } else {
                // The class stays registered: the program ends here anyway.
                MessageBoxA(nullptr, "Program Will Now Close.", "ERROR", MB_OK | MB_ICONSTOP);
                return false;
            }
        }
    }

    DWORD exStyle, style;
    if (fullScreen) {
        exStyle = WS_EX_APPWINDOW;
        style = WS_POPUP;
        // Shown again by CloseDemoWindow while fullScreen is still set.
        ShowCursor(FALSE);
    } else {
        exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
        style = WS_OVERLAPPEDWINDOW;
    }
    // Grows the client rectangle 0,0,width,height to the outer frame of this style, so that the
    // drawable area stays width by height. Left and top may turn negative, which is why the size
    // below is taken as right minus left.
    AdjustWindowRectEx(&windowRect, style, FALSE, exStyle);

    windowHandle = CreateWindowExA(exStyle, "OpenGL", title,
                                   style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                   windowRect.right - windowRect.left,
                                   windowRect.bottom - windowRect.top, nullptr, nullptr,
                                   moduleHandle, nullptr);
    if (!windowHandle)
        return FailOpen("Window Creation Error.");

    if (!pixelFormatFilled) {
        pixelFormatRequest = PIXELFORMATDESCRIPTOR{};
        pixelFormatRequest.nSize = 40;
        pixelFormatRequest.nVersion = 1;
        pixelFormatRequest.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pixelFormatRequest.iPixelType = PFD_TYPE_RGBA;
        pixelFormatRequest.cColorBits = (BYTE)bits;
        pixelFormatRequest.cDepthBits = 16;
        pixelFormatRequest.iLayerType = PFD_MAIN_PLANE;
        pixelFormatFilled = true;
    }

    // Each open gets a new device context for the new window. The pixel format is set on this
    // device context, and it can be set only once per window.
    deviceContext = GetDC(windowHandle);
    if (!deviceContext)
        return FailOpen("Can't Create A GL Device Context.");
    int pixelFormat = ChoosePixelFormat(deviceContext, &pixelFormatRequest);
    if (!pixelFormat)
        return FailOpen("Can't Find A Suitable PixelFormat.");
    if (!SetPixelFormat(deviceContext, pixelFormat, &pixelFormatRequest))
        return FailOpen("Can't Set The PixelFormat.");
    glContext = wglCreateContext(deviceContext);
    if (!glContext)
        return FailOpen("Can't Create A GL Rendering Context.");
    // ResizeView and SetUpDemo below issue GL calls, which act on the context made current here.
    if (!wglMakeCurrent(deviceContext, glContext))
        return FailOpen("Can't Activate The GL Rendering Context.");

    ShowWindow(windowHandle, SW_SHOW);
    SetForegroundWindow(windowHandle);
    SetFocus(windowHandle);
    ResizeView(width, height);

    // Runs on every open, including the reopen that the main loop does after F1, because the new
    // context starts with no textures or lists.
    if (!SetUpDemo())
        return FailOpen("Initialization Failed.");
    return true;
}

void CloseDemoWindow()
{
    if (fullScreen) {
        ChangeDisplaySettingsA(nullptr, 0);
        ShowCursor(TRUE);
    }
    // The context is made not current before it is deleted.
    if (glContext) {
        if (!wglMakeCurrent(nullptr, nullptr))
            MessageBoxA(nullptr, "Release Of DC And RC Failed.", "SHUTDOWN ERROR",
                        MB_OK | MB_ICONINFORMATION);
        if (!wglDeleteContext(glContext))
            MessageBoxA(nullptr, "Release Rendering Context Failed.", "SHUTDOWN ERROR",
                        MB_OK | MB_ICONINFORMATION);
        glContext = nullptr;
    }
    // The handles below are cleared only when their release fails; after a
    // successful teardown they keep their old values until the next open.
    if (deviceContext && !ReleaseDC(windowHandle, deviceContext)) {
        MessageBoxA(nullptr, "Release Device Context Failed.", "SHUTDOWN ERROR",
                    MB_OK | MB_ICONINFORMATION);
        deviceContext = nullptr;
    }
    if (windowHandle && !DestroyWindow(windowHandle)) {
        MessageBoxA(nullptr, "Could Not Release hWnd.", "SHUTDOWN ERROR",
                    MB_OK | MB_ICONINFORMATION);
        windowHandle = nullptr;
    }
    if (!UnregisterClassA("OpenGL", moduleHandle)) {
        MessageBoxA(nullptr, "Could Not Unregister Class.", "SHUTDOWN ERROR",
                    MB_OK | MB_ICONINFORMATION);
        moduleHandle = nullptr;
    }
}

void ResizeView(int width, int height)
{
    if (height == 0)
        height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, (double)width / (double)height, 0.1f, 100000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        active = HIWORD(wParam) == 0;
        return 0;
    // Returning 0 swallows the command; every other system command goes on to DefWindowProcA.
    case WM_SYSCOMMAND:
        // No screen saver and no monitor power-down while the demo runs.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
            return 0;
        break;
    // The main loop sees WM_QUIT, leaves its loop and calls CloseDemoWindow.
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        KeyState[wParam] = true;
        return 0;
    case WM_KEYUP:
        KeyState[wParam] = false;
        return 0;
    // The low word of lParam is the width and the high word the height. A minimised window reports
    // 0 by 0, which ResizeView's clamp on height absorbs.
    case WM_SIZE:
        ResizeView(LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
