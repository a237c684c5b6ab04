// window.cpp — the demo's window, message queue, display mode and GL context in
// a browser page. The window is the page's one canvas, 800 x 600 pixels, which
// the page scales to fit with its aspect kept; the "full-screen display mode"
// is the browser's full-screen view of the page. Keys reach the queue from the
// page's key events as the Win32 messages the window procedure expects. The
// GL context is one WebGL context on the canvas with emscripten's
// fixed-function emulation over it; it lives as long as the page, and each
// context the demo creates is that one again.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <deque>

#include "platform/web/gl_layer.h"
#include "platform/web/web_layer.h"
#include "platform/win32.h"

namespace {

struct WebWindow {
    bool used = false;
    WNDPROC proc = nullptr;
};

struct WebLayer {
    WNDPROC classProc = nullptr;  // the one window class: "OpenGL"
    bool classRegistered = false;
    WebWindow window;
    int deviceContext = 0;        // its address is the window's HDC
    int pixelFormat = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
    bool contextMade = false;     // wglCreateContext handed the context out
    std::deque<MSG> queue;
    int cursorCount = 0;
};

WebLayer& Layer()
{
    static WebLayer* layer = new WebLayer;  // lives until exit
    return *layer;
}

HWND WindowHandle() { return (HWND)&Layer().window; }

void Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    WebLayer& layer = Layer();
    if (!layer.window.used)
        return;
    MSG msg = {};
    msg.hwnd = WindowHandle();
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    layer.queue.push_back(msg);
}

// DOM key codes are Windows' virtual-key codes for the keys the demo knows
// (letters, digits, arrows, Escape, the function keys). Alt chords and F10
// are system keys, as on Windows. The browser's own meaning of F1 (help),
// the arrows (scrolling) and F10 is not wanted while the demo has the page.
EM_BOOL OnKey(int eventType, const EmscriptenKeyboardEvent* event, void*)
{
    unsigned key = event->keyCode & 0xFF;
    if (!key)
        return EM_FALSE;
    bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
    bool system = event->altKey || key == VK_F10 || key == VK_MENU;
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Bit 30: the key was down before (auto-repeat); bits 30 and 31 set on release.
    LPARAM flags = 1 | (event->repeat ? (1 << 30) : 0);
    if (!down)
        flags |= (LPARAM)3 << 30;
    Post(message, key, flags);
    return key == VK_F1 || key == VK_F10 || key == VK_UP || key == VK_DOWN || key == VK_LEFT ||
           key == VK_RIGHT || key == VK_ESCAPE || key == VK_SPACE;
}

EM_JS(void, EnterFullScreen, (), {
    var page = document.getElementById('demo-frame') || document.documentElement;
    if (page.requestFullscreen && !document.fullscreenElement)
        page.requestFullscreen().catch(function() {});
});

EM_JS(void, LeaveFullScreen, (), {
    if (document.fullscreenElement && document.exitFullscreen)
        document.exitFullscreen().catch(function() {});
});

// What emscripten's own context makers (SDL, GLFW, EGL) do for a new context
// under the fixed-function emulation, which creating it through html5.h skips.
EM_JS(void, StartGlEmulation, (), {
    Module['useWebGL'] = true;
    GLImmediate.init();
});

EM_JS(void, SetPageTitle, (const char* title), {
    document.title = UTF8ToString(title);
});

}  // namespace

WORD RegisterClassA(const WNDCLASSA* windowClass)
{
    WebLayer& layer = Layer();
    if (!windowClass || layer.classRegistered)
        return 0;
    layer.classProc = windowClass->lpfnWndProc;
    layer.classRegistered = true;
    static bool keysHeard = false;
    if (!keysHeard) {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
        keysHeard = true;
    }
    return 1;
}

BOOL UnregisterClassA(LPCSTR, HINSTANCE)
{
    WebLayer& layer = Layer();
    if (!layer.classRegistered || layer.window.used)
        return FALSE;
    layer.classRegistered = false;
    return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR windowName, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID)
{
    WebLayer& layer = Layer();
    if (!layer.classRegistered || layer.window.used)
        return nullptr;
    layer.window.used = true;
    layer.window.proc = layer.classProc;
    layer.queue.clear();
    if (windowName)
        SetPageTitle(windowName);
    return WindowHandle();
}

BOOL DestroyWindow(HWND window)
{
    WebLayer& layer = Layer();
    if (window != WindowHandle() || !layer.window.used)
        return FALSE;
    layer.window.used = false;
    layer.queue.clear();
    return TRUE;
}

// Showing the window activates it, as on Windows: the demo learns it is active.
BOOL ShowWindow(HWND window, int command)
{
    if (window != WindowHandle())
        return FALSE;
    if (command != SW_HIDE) {
        Post(WM_ACTIVATE, 1, 0);
        Post(WM_SIZE, 0, (LPARAM)(webCanvasWidth | webCanvasHeight << 16));
    }
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) { return window == WindowHandle(); }
HWND SetFocus(HWND window) { return window; }
BOOL AdjustWindowRectEx(RECT*, DWORD, BOOL, DWORD) { return TRUE; }  // the canvas has no frame
HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }

EM_JS(void, ShowPageCursor, (int shown), {
    var canvas = document.getElementById('canvas');
    if (canvas) canvas.style.cursor = shown ? "auto" : "none";
});

int ShowCursor(BOOL show)
{
    WebLayer& layer = Layer();
    layer.cursorCount += show ? 1 : -1;
    ShowPageCursor(layer.cursorCount >= 0);
    return layer.cursorCount;
}

HDC GetDC(HWND window)
{
    return window == WindowHandle() && Layer().window.used ? (HDC)&Layer().deviceContext : nullptr;
}

int ReleaseDC(HWND window, HDC deviceContext)
{
    return window == WindowHandle() && deviceContext == (HDC)&Layer().deviceContext;
}

// The canvas is always 800 x 600: any mode of that size "switches" the page to
// the browser's full screen, where the page scales the canvas with its aspect
// kept. A browser may refuse full screen (no user gesture, a headless
// browser): the demo then still plays in the page as it is.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD)
{
    if (!mode) {
        LeaveFullScreen();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if ((mode->dmFields & DM_PELSWIDTH && mode->dmPelsWidth != (DWORD)webCanvasWidth) ||
        (mode->dmFields & DM_PELSHEIGHT && mode->dmPelsHeight != (DWORD)webCanvasHeight))
        return DISP_CHANGE_FAILED;
    EnterFullScreen();
    return DISP_CHANGE_SUCCESSFUL;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlag)
{
    WebLayer& layer = Layer();
    if (layer.queue.empty())
        return FALSE;
    *msg = layer.queue.front();
    if (removeFlag & PM_REMOVE)
        layer.queue.pop_front();
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg)
{
    WebLayer& layer = Layer();
    if (!msg || msg->hwnd != WindowHandle() || !layer.window.used || !layer.window.proc)
        return 0;
    return layer.window.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    MSG msg = {};
    msg.message = WM_QUIT;
    msg.wParam = (WPARAM)exitCode;
    Layer().queue.push_back(msg);
}

// Alt+F4 closes the window, as on Windows; other system keys do nothing.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_SYSKEYDOWN && wParam == VK_F4)
        Post(WM_CLOSE, 0, 0);
    else if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

int ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor)
{
    return deviceContext && descriptor ? 1 : 0;
}

BOOL SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR*)
{
    if (!deviceContext || format != 1)
        return FALSE;
    Layer().pixelFormat = format;
    return TRUE;
}

HGLRC wglCreateContext(HDC deviceContext)
{
    WebLayer& layer = Layer();
    if (!deviceContext || !layer.pixelFormat)
        return nullptr;
    if (!layer.webgl) {
        EmscriptenWebGLContextAttributes attributes;
        emscripten_webgl_init_context_attributes(&attributes);
        attributes.alpha = EM_FALSE;
        attributes.depth = EM_TRUE;
        attributes.stencil = EM_FALSE;
        attributes.antialias = EM_FALSE;
        attributes.majorVersion = 1;
        attributes.minorVersion = 0;
        layer.webgl = emscripten_webgl_create_context("#canvas", &attributes);
        if (layer.webgl <= 0) {
            layer.webgl = 0;
            return nullptr;
        }
        emscripten_webgl_make_context_current(layer.webgl);
        StartGlEmulation();
    }
    layer.contextMade = true;
    return (HGLRC)&layer.webgl;
}

BOOL wglMakeCurrent(HDC deviceContext, HGLRC context)
{
    WebLayer& layer = Layer();
    if (!context)
        return TRUE;  // nothing to release: the page keeps its one context
    if (!deviceContext || context != (HGLRC)&layer.webgl)
        return FALSE;
    return emscripten_webgl_make_context_current(layer.webgl) == EMSCRIPTEN_RESULT_SUCCESS;
}

BOOL wglDeleteContext(HGLRC context)
{
    WebLayer& layer = Layer();
    if (context != (HGLRC)&layer.webgl || !layer.contextMade)
        return FALSE;
    layer.contextMade = false;
    return TRUE;
}

// The frame is shown when control goes back to the browser: the demo's loop
// is suspended here (asyncify) until the browser's next animation frame.
BOOL SwapBuffers(HDC deviceContext)
{
    if (!deviceContext)
        return FALSE;
    EndWebFrame();
    return TRUE;
}
