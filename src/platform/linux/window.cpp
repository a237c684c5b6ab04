// window.cpp — window classes, windows, the message queue and the cursor of the
// Win32 subset, on SDL2. SDL events become the messages the demo's window
// procedure expects: keys are posted to the queue (virtual-key codes, auto-repeat
// included), window events are sent straight to the procedure while
// PeekMessageA pumps, as Windows does with sent messages.
#include <SDL2/SDL.h>

#include <cstring>
#include <strings.h>

#include "platform/linux/software_present.h"
#include "platform/linux/test_hooks.h"
#include "platform/win32.h"
#include "platform/linux/window_layer.h"

WindowLayer windowLayer;

namespace {

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1

const int maxClasses = 8;
const int maxQueued = 256;
const char* const arrowCursor = "arrow cursor";
const char* const logoIcon = "logo icon";

struct RegisteredClass {
    bool used;
    char name[64];
    HINSTANCE instance;
    WNDCLASSA windowClass;
};

struct MessageQueue {
    MSG messages[maxQueued];
    int count;
    bool quitPosted;  // WM_QUIT is a flag, retrieved once the queue is empty
    int quitCode;
};

RegisteredClass classes[maxClasses];
MessageQueue queue;

RegisteredClass* FindClass(LPCSTR name, HINSTANCE instance)
{
    for (RegisteredClass& c : classes)
        if (c.used && c.instance == instance && strcasecmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// The frame that AdjustWindowRectEx adds and CreateWindowExA takes off again, so
// that the two together give exactly the requested client area. On X11 the window
// manager draws its frame outside the SDL window, so these sizes are only bookkeeping.
void FrameOf(DWORD style, int* border, int* caption)
{
    *border = (style & WS_THICKFRAME) ? 4 : (style & WS_CAPTION) ? 1 : 0;
    *caption = ((style & WS_CAPTION) == WS_CAPTION) ? 19 : 0;
}

void PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (queue.count == maxQueued)
        return;  // a full queue drops input, as Windows does
    MSG& msg = queue.messages[queue.count++];
    msg = MSG{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = SDL_GetTicks();
}

LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LayerWindow* w = WindowFromHandle(window);
    if (!w || !w->proc)
        return 0;
    return w->proc(window, message, wParam, lParam);
}

LayerWindow* WindowFromSdlId(Uint32 id)
{
    for (LayerWindow& w : windowLayer.windows)
        if (w.used && w.sdlId == id)
            return &w;
    return nullptr;
}

// The keypad, by position: its navigation keys while NumLock is off, its
// digits while it is on.
const struct {
    SDL_Scancode scancode;
    WPARAM numLockOff, numLockOn;
} keypadKeys[] = {
    {SDL_SCANCODE_KP_0, VK_INSERT, VK_NUMPAD0}, {SDL_SCANCODE_KP_1, VK_END, VK_NUMPAD1},
    {SDL_SCANCODE_KP_2, VK_DOWN, VK_NUMPAD2},   {SDL_SCANCODE_KP_3, VK_NEXT, VK_NUMPAD3},
    {SDL_SCANCODE_KP_4, VK_LEFT, VK_NUMPAD4},   {SDL_SCANCODE_KP_5, VK_CLEAR, VK_NUMPAD5},
    {SDL_SCANCODE_KP_6, VK_RIGHT, VK_NUMPAD6},  {SDL_SCANCODE_KP_7, VK_HOME, VK_NUMPAD7},
    {SDL_SCANCODE_KP_8, VK_UP, VK_NUMPAD8},     {SDL_SCANCODE_KP_9, VK_PRIOR, VK_NUMPAD9},
    {SDL_SCANCODE_KP_PERIOD, VK_DELETE, VK_DECIMAL},
};

// Win32 virtual-key code of an SDL key, or 0 for keys the demo never sees.
WPARAM VirtualKeyOf(const SDL_Keysym& keysym)
{
    for (const auto& k : keypadKeys)
        if (keysym.scancode == k.scancode)
            return (keysym.mod & KMOD_NUM) ? k.numLockOn : k.numLockOff;
    SDL_Keycode key = keysym.sym;
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    default: return 0;
    }
}

LPARAM SizeParam(int width, int height)
{
    return (LPARAM)((width & 0xffff) | ((height & 0xffff) << 16));
}

// The client size the program sees: fixed in the virtual display mode.
LPARAM ClientSizeParam(LayerWindow* w, int width, int height)
{
    return w->virtualScreen ? SizeParam(w->clientWidth, w->clientHeight)
                            : SizeParam(width, height);
}

void TranslateWindowEvent(const SDL_WindowEvent& e)
{
    LayerWindow* w = WindowFromSdlId(e.windowID);
    if (!w)
        return;
    HWND window = (HWND)w;
    WPARAM minimised = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED) ? 1 : 0;
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        w->repaintBars = true;
        if (!w->virtualScreen)
            SendToWindow(window, WM_SIZE, SIZE_RESTORED, SizeParam(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        w->repaintBars = true;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        SendToWindow(window, WM_SIZE, SIZE_MINIMIZED, 0);
        SendToWindow(window, WM_ACTIVATE, WA_INACTIVE | 1 << 16, 0);
        break;
    case SDL_WINDOWEVENT_RESTORED: {
        int width, height;
        SDL_GetWindowSize(w->sdl, &width, &height);
        SendToWindow(window, WM_SIZE, SIZE_RESTORED, ClientSizeParam(w, width, height));
        SendToWindow(window, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SendToWindow(window, WM_ACTIVATE, WA_ACTIVE | minimised << 16, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SendToWindow(window, WM_ACTIVATE, WA_INACTIVE | minimised << 16, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The close box: the system menu's close command, which the default
        // procedure turns into WM_CLOSE.
        SendToWindow(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    default:
        break;
    }
}

// Whether Alt has been held without another key since it went down: only then
// is its own release a system key.
bool altAlone;

// Keys go out as Windows sends them: with Alt held (and Ctrl not, which would
// make it AltGr), and F10 always, as system keys that the window procedure
// leaves to DefWindowProcA; Alt's own release is one only when nothing was
// pressed with it.
void TranslateKeyEvent(const SDL_KeyboardEvent& e)
{
    LayerWindow* w = WindowFromSdlId(e.windowID);
    WPARAM key = VirtualKeyOf(e.keysym);
    if (!w || key == 0)
        return;
    bool down = e.type == SDL_KEYDOWN;
    bool altHeld = (e.keysym.mod & KMOD_ALT) && !(e.keysym.mod & KMOD_CTRL);
    bool system;
    if (key == VK_MENU) {
        system = !(e.keysym.mod & KMOD_CTRL) && (down || altAlone);
        altAlone = down;
    } else {
        system = altHeld || key == VK_F10;
        altAlone = false;
    }
    // lParam: repeat count 1, bit 29 Alt held, bit 30 the previous key state,
    // bit 31 the transition.
    LPARAM lParam = 1;
    if (system && (altHeld || key == VK_MENU))
        lParam |= (LPARAM)1 << 29;
    if (!down)
        lParam |= (LPARAM)1 << 30 | (LPARAM)1 << 31;
    else if (e.repeat)
        lParam |= (LPARAM)1 << 30;
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    PostToQueue((HWND)w, message, key, lParam);
}

void PumpSdlEvents()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT)
            TranslateWindowEvent(e.window);
        else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
            TranslateKeyEvent(e.key);
        // SDL_QUIT is not a window message: signals are handled by the layer and
        // closing the window arrives as a window event.
    }
}

}  // namespace

LayerWindow* WindowFromHandle(HWND window)
{
    for (LayerWindow& w : windowLayer.windows)
        if (w.used && (HWND)&w == window)
            return &w;
    return nullptr;
}

LayerWindow* WindowFromDc(HDC deviceContext)
{
    for (LayerWindow& w : windowLayer.windows)
        if (w.used && (HDC)&w.dc == deviceContext)
            return &w;
    return nullptr;
}

SDL_Window* SdlWindowOf(HWND window)
{
    LayerWindow* w = WindowFromHandle(window);
    return w ? w->sdl : nullptr;
}

// ---- classes ----------------------------------------------------------------

WORD RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return 0;
    if (strlen(windowClass->lpszClassName) >= sizeof(classes[0].name))
        return 0;
    if (FindClass(windowClass->lpszClassName, windowClass->hInstance))
        return 0;  // already registered
    for (int i = 0; i < maxClasses; i++) {
        RegisteredClass& c = classes[i];
        if (c.used)
            continue;
        c.used = true;
        strcpy(c.name, windowClass->lpszClassName);
        c.instance = windowClass->hInstance;
        c.windowClass = *windowClass;
        c.windowClass.lpszClassName = c.name;
        return (WORD)(0xC000 + i);
    }
    return 0;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
    RegisteredClass* c = className ? FindClass(className, instance) : nullptr;
    if (!c)
        return FALSE;
    for (LayerWindow& w : windowLayer.windows)
        if (w.used && w.proc == c->windowClass.lpfnWndProc)
            return FALSE;  // a window of the class still exists
    c->used = false;
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR)
{
    return (HICON)logoIcon;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR)
{
    return (HCURSOR)arrowCursor;
}

// ---- windows ----------------------------------------------------------------

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD)
{
    if (!rect)
        return FALSE;
    int border, caption;
    FrameOf(style, &border, &caption);
    rect->left -= border;
    rect->top -= border + caption;
    rect->right += border;
    rect->bottom += border;
    return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE instance, LPVOID)
{
    RegisteredClass* c = className ? FindClass(className, instance) : nullptr;
    if (!c || testFailWindowCreation || !SDL_WasInit(SDL_INIT_VIDEO))
        return nullptr;
    LayerWindow* w = nullptr;
    for (LayerWindow& slot : windowLayer.windows)
        if (!slot.used) {
            w = &slot;
            break;
        }
    if (!w)
        return nullptr;

    int border, caption;
    FrameOf(style, &border, &caption);
    int clientWidth = width - 2 * border, clientHeight = height - caption - 2 * border;
    if (clientWidth < 1 || clientHeight < 1)
        return nullptr;

    // A pop-up window made while the virtual display mode is set is the
    // full-screen window: desktop-sized, showing the client area scaled.
    bool virtualScreen = (style & WS_POPUP) && windowLayer.virtualMode;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (style & WS_POPUP)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    if (virtualScreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

    // X11 picks the visual when the window is made, so the pixel format that
    // SetPixelFormat will accept is decided here.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Without a window manager the full-screen flag alone leaves the window at
    // its own size: it is also given the display's bounds.
    SDL_Rect bounds = {x + border, y + border + caption, clientWidth, clientHeight};
    if (virtualScreen && SDL_GetDisplayBounds(0, &bounds) != 0)
        return nullptr;
    SDL_Window* sdl = SDL_CreateWindow(windowName ? windowName : "", bounds.x, bounds.y,
                                       bounds.w, bounds.h, flags);
    if (!sdl)
        return nullptr;
    InstallDisplayRestore();

    *w = LayerWindow{};
    w->used = true;
    w->sdl = sdl;
    w->sdlId = SDL_GetWindowID(sdl);
    w->proc = c->windowClass.lpfnWndProc;
    w->clientWidth = clientWidth;
    w->clientHeight = clientHeight;
    w->virtualScreen = virtualScreen;
    // Windows sends the first WM_SIZE during creation, before any GL context exists.
    SendToWindow((HWND)w, WM_SIZE, SIZE_RESTORED, SizeParam(clientWidth, clientHeight));
    return (HWND)w;
}

BOOL DestroyWindow(HWND window)
{
    LayerWindow* w = WindowFromHandle(window);
    if (!w)
        return FALSE;
    for (LayerContext& c : windowLayer.contexts)
        if (c.used && c.window == w) {
            StopSoftwarePresent(&c);  // its reader reads what is shown on the window
            c.window = nullptr;       // the context lives on, without a surface to draw on
        }
    if (windowLayer.current && !windowLayer.current->window) {
        SDL_GL_MakeCurrent(w->sdl, nullptr);
        windowLayer.current = nullptr;
    }
    SDL_DestroyWindow(w->sdl);
    *w = LayerWindow{};

    // Messages still queued for the window go with it.
    int kept = 0;
    for (int i = 0; i < queue.count; i++)
        if (queue.messages[i].hwnd != window)
            queue.messages[kept++] = queue.messages[i];
    queue.count = kept;
    return TRUE;
}

BOOL ShowWindow(HWND window, int command)
{
    LayerWindow* w = WindowFromHandle(window);
    if (!w)
        return FALSE;
    bool wasVisible = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN) != 0;
    if (command == SW_HIDE)
        SDL_HideWindow(w->sdl);
    else
        SDL_ShowWindow(w->sdl);
    return wasVisible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND window)
{
    LayerWindow* w = WindowFromHandle(window);
    if (!w)
        return FALSE;
    SDL_RaiseWindow(w->sdl);
    return TRUE;
}

HWND SetFocus(HWND window)
{
    LayerWindow* w = WindowFromHandle(window);
    if (!w)
        return nullptr;
    SDL_Window* focused = SDL_GetKeyboardFocus();
    SDL_SetWindowInputFocus(w->sdl);
    for (LayerWindow& other : windowLayer.windows)
        if (other.used && other.sdl == focused)
            return (HWND)&other;
    return nullptr;
}

int ShowCursor(BOOL show)
{
    windowLayer.cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(windowLayer.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return windowLayer.cursorCount;
}

HDC GetDC(HWND window)
{
    LayerWindow* w = WindowFromHandle(window);
    return w ? (HDC)&w->dc : nullptr;
}

int ReleaseDC(HWND window, HDC deviceContext)
{
    // Every window owns its device context: releasing it only checks the pair.
    LayerWindow* w = WindowFromHandle(window);
    return w && (HDC)&w->dc == deviceContext ? 1 : 0;
}

// ---- messages ---------------------------------------------------------------

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlag)
{
    HandlePendingSignal();
    PumpSdlEvents();
    if (queue.count > 0) {
        *msg = queue.messages[0];
        if (removeFlag & PM_REMOVE) {
            queue.count--;
            memmove(queue.messages, queue.messages + 1, queue.count * sizeof(MSG));
        }
        return TRUE;
    }
    if (queue.quitPosted) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = (WPARAM)queue.quitCode;
        msg->time = SDL_GetTicks();
        if (removeFlag & PM_REMOVE)
            queue.quitPosted = false;
        return TRUE;
    }
    return FALSE;  // msg is left as it was
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;  // no character messages: nothing here reads them
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    return SendToWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    queue.quitPosted = true;
    queue.quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the window to close through its system menu's command;
        // other system keys (menus, window switching) have nothing to act on here.
        if (wParam == VK_F4 && (lParam & (LPARAM)1 << 29))
            PostToQueue(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            return SendToWindow(window, WM_CLOSE, 0, 0);
        // Unless the window swallows them, the screen saver and power saving may run.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER)
            SDL_EnableScreenSaver();
        return 0;
    default:
        return 0;
    }
}
