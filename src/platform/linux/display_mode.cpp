// display_mode.cpp — the display mode, pixel formats, WGL contexts and
// SwapBuffers of the Win32 subset, on SDL2's GL support.
//
// The virtual display mode: ChangeDisplaySettingsA never switches the monitor.
// While a mode is set, a pop-up window becomes a borderless desktop-sized
// full-screen window whose GL context draws into an off-screen framebuffer
// object of the requested client size; SwapBuffers scales that surface onto the
// window with its aspect kept, black bars beside it. The mode is undone at
// every exit: restoring it, at exit() and on SIGTERM/SIGINT.
//
// Two ways to present the surface: with a GPU, one linear-filtered framebuffer
// blit onto the window; with a software renderer, the CPU scales it into the
// window surface (software_present.cpp).
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/software_present.h"
#include "platform/linux/test_hooks.h"
#include "platform/win32.h"
#include "platform/linux/window_layer.h"

static_assert(sizeof(DEVMODEA) == 148, "DEVMODEA must have the size the demo passes");
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR must be 40 bytes");

namespace {

// The one pixel format offered: RGBA8, depth 16, double-buffered (what the
// window's visual was made with in CreateWindowExA).
const int offeredPixelFormat = 1;

struct FramebufferCalls {
    bool loaded;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
    PFNGLBINDBUFFERPROC BindBuffer;
};

FramebufferCalls fb;
volatile sig_atomic_t pendingSignal = 0;

void* GlCall(const char* core, const char* ext)
{
    void* call = SDL_GL_GetProcAddress(core);
    return call ? call : SDL_GL_GetProcAddress(ext);
}

bool LoadFramebufferCalls()
{
    if (!fb.loaded) {
        fb.GenFramebuffers = (PFNGLGENFRAMEBUFFERSPROC)GlCall("glGenFramebuffers", "glGenFramebuffersEXT");
        fb.BindFramebuffer = (PFNGLBINDFRAMEBUFFERPROC)GlCall("glBindFramebuffer", "glBindFramebufferEXT");
        fb.GenRenderbuffers = (PFNGLGENRENDERBUFFERSPROC)GlCall("glGenRenderbuffers", "glGenRenderbuffersEXT");
        fb.BindRenderbuffer = (PFNGLBINDRENDERBUFFERPROC)GlCall("glBindRenderbuffer", "glBindRenderbufferEXT");
        fb.RenderbufferStorage = (PFNGLRENDERBUFFERSTORAGEPROC)GlCall("glRenderbufferStorage", "glRenderbufferStorageEXT");
        fb.FramebufferRenderbuffer = (PFNGLFRAMEBUFFERRENDERBUFFERPROC)GlCall("glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT");
        fb.CheckFramebufferStatus = (PFNGLCHECKFRAMEBUFFERSTATUSPROC)GlCall("glCheckFramebufferStatus", "glCheckFramebufferStatusEXT");
        fb.BlitFramebuffer = (PFNGLBLITFRAMEBUFFERPROC)GlCall("glBlitFramebuffer", "glBlitFramebufferEXT");
        fb.BindBuffer = (PFNGLBINDBUFFERPROC)GlCall("glBindBuffer", "glBindBufferARB");
        fb.loaded = true;
    }
    return fb.GenFramebuffers && fb.BindFramebuffer && fb.GenRenderbuffers &&
           fb.BindRenderbuffer && fb.RenderbufferStorage && fb.FramebufferRenderbuffer &&
           fb.CheckFramebufferStatus && fb.BlitFramebuffer;
}

// Renderers that rasterise on the CPU, and a window system whose window
// surface is a shared-memory image beside the GL drawable (X11).
bool PresentsInSoftware()
{
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!renderer || !driver || strcmp(driver, "x11") != 0 || !fb.BindBuffer)
        return false;
    if (!strstr(renderer, "llvmpipe") && !strstr(renderer, "softpipe") &&
        !strstr(renderer, "Software Rasterizer"))
        return false;
    // SDL must not stand a renderer (with a GL context of its own) in for the
    // window surface: the shared-memory image of X11 is what is wanted.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    return true;
}

// The context goes back to drawing on its window (made current there) and
// its hidden drawable goes.
void LeaveDrawable(LayerWindow* w, LayerContext* c)
{
    if (!c->drawable)
        return;
    SDL_GL_MakeCurrent(w->sdl, c->sdl);
    SDL_DestroyWindow(c->drawable);
    c->drawable = nullptr;
}

// Framebuffer objects over `colours` in the context current now.
bool AttachSurfaces(unsigned* framebuffers, const unsigned* colours, int count, unsigned depth)
{
    for (int i = 0; i < count; i++) {
        fb.GenFramebuffers(1, &framebuffers[i]);
        fb.BindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colours[i]);
        if (depth)
            fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (fb.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
    }
    return true;
}

// The surface of the virtual display mode, made in the context just made current.
bool CreateVirtualSurface(LayerWindow* w, LayerContext* c)
{
    if (!LoadFramebufferCalls())
        return false;
    c->presentInSoftware = PresentsInSoftware();
    if (c->presentInSoftware) {
        c->drawable = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (c->drawable && SDL_GL_MakeCurrent(c->drawable, c->sdl) != 0)
            LeaveDrawable(w, c);
    }
    const int count = c->presentInSoftware ? 2 : 1;
    fb.GenRenderbuffers(1, &c->surfaceDepth);
    fb.BindRenderbuffer(GL_RENDERBUFFER, c->surfaceDepth);
    fb.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w->clientWidth, w->clientHeight);
    fb.GenRenderbuffers(count, c->surfaceColours);
    for (int i = 0; i < count; i++) {
        fb.BindRenderbuffer(GL_RENDERBUFFER, c->surfaceColours[i]);
        fb.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w->clientWidth, w->clientHeight);
    }
    fb.BindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!AttachSurfaces(c->surfaces, c->surfaceColours, count, c->surfaceDepth))
        return false;
    if (c->presentInSoftware)
        StartSoftwarePresent(w, c);
    c->drawing = 0;
    c->surface = c->surfaces[0];
    fb.BindFramebuffer(GL_FRAMEBUFFER, c->surface);
    // A new context starts with the window's (desktop) size as viewport and scissor box.
    glViewport(0, 0, w->clientWidth, w->clientHeight);
    glScissor(0, 0, w->clientWidth, w->clientHeight);
    return true;
}

}  // namespace

SDL_Window* GlWindowOf(const LayerContext* c)
{
    return c->drawable ? c->drawable : c->window->sdl;
}

namespace {

LayerContext* ContextFromHandle(HGLRC context)
{
    for (LayerContext& c : windowLayer.contexts)
        if (c.used && (HGLRC)&c == context)
            return &c;
    return nullptr;
}

// Whether ending now would leave anything of the display behind.
bool DisplayInUse()
{
    if (windowLayer.virtualMode || windowLayer.cursorCount < 0)
        return true;
    for (const LayerWindow& w : windowLayer.windows)
        if (w.used)
            return true;
    return false;
}

void OnTerminationSignal(int signalNumber)
{
    // With a window or the mode to undo, the first signal is acted on by the main
    // thread at its next PeekMessageA (SDL may not be called from here); with
    // nothing to undo, or at a second signal (the main thread is stuck, e.g. in a
    // message box), the signal's own end comes at once.
    if (pendingSignal || !DisplayInUse()) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    pendingSignal = signalNumber;
}

}  // namespace

// ---- display mode -----------------------------------------------------------

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD)
{
    if (!mode) {
        // Back to the desktop: a full-screen window of the mode stays as a plain
        // window of its own size, as it would over a restored desktop.
        windowLayer.virtualMode = false;
        // The frame on its way goes onto the window at the size it was made for.
        for (LayerContext& c : windowLayer.contexts)
            if (c.used)
                FinishSoftwarePresent(&c);
        if (SDL_WasInit(SDL_INIT_VIDEO))
            for (LayerWindow& w : windowLayer.windows)
                if (w.used && w.virtualScreen &&
                    (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
                    SDL_SetWindowFullscreen(w.sdl, 0);
                    SDL_SetWindowSize(w.sdl, w.clientWidth, w.clientHeight);
                }
        return DISP_CHANGE_SUCCESSFUL;
    }
    SDL_DisplayMode desktop;
    if (testFailDisplayChange || !SDL_WasInit(SDL_INIT_VIDEO) ||
        SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return DISP_CHANGE_FAILED;
    if ((mode->dmFields & DM_PELSWIDTH && mode->dmPelsWidth == 0) ||
        (mode->dmFields & DM_PELSHEIGHT && mode->dmPelsHeight == 0))
        return DISP_CHANGE_FAILED;
    InstallDisplayRestore();
    windowLayer.virtualMode = true;
    return DISP_CHANGE_SUCCESSFUL;
}

// ---- pixel formats and contexts ---------------------------------------------

int ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!WindowFromDc(deviceContext) || !descriptor)
        return 0;
    const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if ((descriptor->dwFlags & needed) != needed || descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    return offeredPixelFormat;
}

BOOL SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR*)
{
    LayerWindow* w = WindowFromDc(deviceContext);
    if (!w || format != offeredPixelFormat)
        return FALSE;
    w->dc.pixelFormat = format;
    return TRUE;
}

HGLRC wglCreateContext(HDC deviceContext)
{
    LayerWindow* w = WindowFromDc(deviceContext);
    if (!w || w->dc.pixelFormat == 0)
        return nullptr;
    LayerContext* c = nullptr;
    for (LayerContext& slot : windowLayer.contexts)
        if (!slot.used) {
            c = &slot;
            break;
        }
    if (!c)
        return nullptr;
    // SDL makes a new context current; WGL does not, so the old one comes back.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_GLContext sdl = SDL_GL_CreateContext(w->sdl);
    if (!sdl)
        return nullptr;
    SDL_GL_MakeCurrent(previousWindow, previous);
    *c = LayerContext{};
    c->used = true;
    c->sdl = sdl;
    c->window = w;
    return (HGLRC)c;
}

BOOL wglMakeCurrent(HDC deviceContext, HGLRC context)
{
    if (!context) {
        if (windowLayer.current && windowLayer.current->window)
            SDL_GL_MakeCurrent(windowLayer.current->window->sdl, nullptr);
        else if (SDL_GL_GetCurrentContext())
            SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
        windowLayer.current = nullptr;
        return TRUE;
    }
    LayerWindow* w = WindowFromDc(deviceContext);
    LayerContext* c = ContextFromHandle(context);
    if (!w || !c || c->window != w || SDL_GL_MakeCurrent(GlWindowOf(c), c->sdl) != 0)
        return FALSE;
    windowLayer.current = c;
    if (!c->prepared) {
        c->prepared = true;
        SDL_GL_SetSwapInterval(1);  // vsync where the driver offers it
        if (w->virtualScreen && !CreateVirtualSurface(w, c)) {
            SDL_GL_MakeCurrent(GlWindowOf(c), nullptr);
            windowLayer.current = nullptr;
            c->prepared = false;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL wglDeleteContext(HGLRC context)
{
    LayerContext* c = ContextFromHandle(context);
    if (!c)
        return FALSE;
    // Its framebuffer objects go with it: nothing else shares the context's objects.
    if (windowLayer.current == c) {
        SDL_GL_MakeCurrent(c->window ? c->window->sdl : SDL_GL_GetCurrentWindow(), nullptr);
        windowLayer.current = nullptr;
    }
    StopSoftwarePresent(c);
    SDL_GL_DeleteContext(c->sdl);
    if (c->drawable)
        SDL_DestroyWindow(c->drawable);
    *c = LayerContext{};
    return TRUE;
}

// ---- presenting -------------------------------------------------------------

Placement PlaceSurface(const LayerWindow* w, int windowWidth, int windowHeight)
{
    Placement p = {0, 0, windowWidth, windowHeight};
    if ((long)windowWidth * w->clientHeight > (long)windowHeight * w->clientWidth)
        p.width = (int)((long)windowHeight * w->clientWidth / w->clientHeight);
    else
        p.height = (int)((long)windowWidth * w->clientHeight / w->clientWidth);
    p.x = (windowWidth - p.width) / 2;
    p.y = (windowHeight - p.height) / 2;
    return p;
}

namespace {

void PresentWithBlit(LayerWindow* w, LayerContext* c)
{
    int windowWidth, windowHeight;
    SDL_GL_GetDrawableSize(w->sdl, &windowWidth, &windowHeight);
    Placement p = PlaceSurface(w, windowWidth, windowHeight);

    // Only what the clear and the blit touch is saved: glPushAttrib would also
    // restore the draw buffer, which belongs to the framebuffer object.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean colourMask[4];
    GLfloat clearColour[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);

    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    fb.BindFramebuffer(GL_READ_FRAMEBUFFER, c->surface);
    fb.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (p.width != windowWidth || p.height != windowHeight) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    fb.BlitFramebuffer(0, 0, w->clientWidth, w->clientHeight, p.x, p.y, p.x + p.width,
                       p.y + p.height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    fb.BindFramebuffer(GL_FRAMEBUFFER, c->surface);

    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    SDL_GL_SwapWindow(w->sdl);
}

}  // namespace

BOOL SwapBuffers(HDC deviceContext)
{
    LayerWindow* w = WindowFromDc(deviceContext);
    if (!w)
        return FALSE;
    LayerContext* c = windowLayer.current;
    if (c && c->window == w && c->surface) {
        if (c->presentInSoftware && !testPresentWithBlit && PresentInSoftware(w, c))
            return TRUE;
        if (!testPresentWithBlit)
            c->presentInSoftware = false;  // no window surface to fill: GL it is
        FinishSoftwarePresent(c);          // the reader's frame first
        LeaveDrawable(w, c);
        PresentWithBlit(w, c);
        return TRUE;
    }
    SDL_GL_SwapWindow(w->sdl);
    return TRUE;
}

// ---- undoing the mode at exit -----------------------------------------------

void RestoreDisplay()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    // The full-screen windows go, and the mode with them.
    windowLayer.virtualMode = false;
    wglMakeCurrent(nullptr, nullptr);
    for (LayerContext& c : windowLayer.contexts)
        if (c.used)
            wglDeleteContext((HGLRC)&c);
    for (LayerWindow& w : windowLayer.windows)
        if (w.used)
            DestroyWindow((HWND)&w);
    windowLayer.cursorCount = 0;
    SDL_ShowCursor(SDL_ENABLE);
}

void InstallTerminationHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void InstallDisplayRestore()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    atexit(RestoreDisplay);
    InstallTerminationHandlers();
}

void HandlePendingSignal()
{
    int signalNumber = pendingSignal;
    if (!signalNumber)
        return;
    RestoreDisplay();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}
