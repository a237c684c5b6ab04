// ostraven-present-probe: trivial frames (a clear and a triangle) as fast as
// they go, through the real window layer in the virtual full screen, so that
// the presenter's two threads meet as often as they ever can. It prints what
// it did and how fast; a crash or a sanitizer report is the finding.
//
//   DISPLAY=:70 ostraven-present-probe                  20000 frames
//   DISPLAY=:70 ostraven-present-probe --frames 3000 --toggles 5
//
// The screen is whatever the X server has (Xvfb -screen 0 640x480x24, ...).
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

#include "platform/win32.h"
#include "platform/linux/window_layer.h"

namespace {

// Shown on stdout with exit code 0 for --help; any other unknown argument, or a flag without a
// value after it, sends it to stderr with exit code 2.
const char usage[] =
    "usage: ostraven-present-probe [--frames N] [--toggles N]\n"
    "  Opens an 800x600 virtual full screen on $DISPLAY and swaps N trivial\n"
    "  frames (default 20000) as fast as they go; --toggles closes and reopens\n"
    "  the window that many times on the way, as F1 does. Prints the frame times,\n"
    "  how the frames were presented and the peak RSS; exits 0 when all went.\n";

// These are shared by OpenProbeWindow, CloseProbeWindow and the frame loop; each toggle replaces
// them, so SwapBuffers(dc) always uses the newest window.
HWND window;
HDC dc;
HGLRC context;

// Every message gets the default handling; the probe reacts to no input of its own.
LRESULT CALLBACK ProbeProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(w, message, wParam, lParam);
}

// The demo's order: mode, pop-up window, pixel format, context.
bool OpenProbeWindow()
{
    // The mode has to be 800 x 600 x 32 before the pop-up window of the same size is made, so the
    // window covers the whole screen.
    DEVMODEA mode = {};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
        return false;
    // The class "Probe" has to be registered first; main does that before the first open.
    window = CreateWindowExA(WS_EX_APPWINDOW, "Probe", "present probe",
                             WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 800, 600,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window)
        return false;
    dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 16;
    // ChoosePixelFormat returns the closest format it has, which need not be the exact 32-bit
    // colour and 16-bit depth asked for.
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format))
        return false;
    context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context))
        return false;
    // The window is shown only once its context is current, so the first frame can be drawn right
    // away.
    ShowWindow(window, SW_SHOW);
    return true;
}

void CloseProbeWindow()
{
    // The steps run in reverse of opening: the mode is restored, then the context is released
    // before it is deleted, then the DC is released before its window is destroyed.
    ChangeDisplaySettingsA(nullptr, 0);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

void DrawTrivialFrame(int frame)
{
    // The red part follows the frame number's low byte, so frames next to each other differ. For
    // example, frame 300 gives 44/255.
    glClearColor((frame & 255) / 255.0f, 0.2f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // No matrices are set, so these coordinates are clip space: the triangle is centred and half
    // the screen wide.
    glBegin(GL_TRIANGLES);
    glColor3f(1, 1, 0);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0, 0.5f);
    glEnd();
}

// The values are taken by copy, so sorting leaves the caller's times in their order. The index
// rounds down: with 20000 values, p 99 gives 19999 × 0.99 = 19799.01, so index 19799; p 100 gives
// the last value, the maximum.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(size_t)((values.size() - 1) * p / 100)];
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 20000, toggles = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--toggles") && i + 1 < argc)
            toggles = atoi(argv[++i]);
        else {
            fputs(usage, strcmp(argv[i], "--help") ? stderr : stdout);
            return strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "ostraven-present-probe: no video: %s\n", SDL_GetError());
        return 1;
    }
    // Keeps the GL driver loaded until exit, past the last window: unloaded
    // earlier, its allocations could no longer be told from ours at exit.
    SDL_GL_LoadLibrary(nullptr);
    // CS_OWNDC gives each window a DC of its own for its whole life, so the dc from GetDC stays
    // valid across every frame.
    WNDCLASSA probeClass = {};
    probeClass.style = CS_OWNDC;
    probeClass.lpfnWndProc = ProbeProc;
    probeClass.hInstance = GetModuleHandleA(nullptr);
    probeClass.lpszClassName = "Probe";
    RegisterClassA(&probeClass);
    if (!OpenProbeWindow()) {
        fprintf(stderr, "ostraven-present-probe: the full-screen window could not be opened\n");
        return 1;
    }
    SDL_Rect screen = {};
    SDL_GetDisplayBounds(0, &screen);
    // The presenter's current layer context decides the mode that gets reported: a GL blit, or
    // software presenting on a reader thread or on the main thread.
    const LayerContext* c = windowLayer.current;
    printf("screen %dx%d, %s, presented %s\n", screen.w, screen.h,
           (const char*)glGetString(GL_RENDERER),
           !c->presentInSoftware ? "by a GL blit"
           : c->reader           ? "in software by the reader thread"
                                 : "in software on the main thread");

    std::vector<double> times;
    times.reserve(frames);
    const double ticks = (double)SDL_GetPerformanceFrequency();
    const Uint64 start = SDL_GetPerformanceCounter();
    int togglesDone = 0;
    for (int frame = 0; frame < frames; frame++) {
        // Toggles are spread evenly over the frames. With 3000 frames and 5 toggles, they come at
        // frames 500, 1000, 1500, 2000 and 2500.
        if (toggles && frame == (togglesDone + 1) * frames / (toggles + 1)) {
            CloseProbeWindow();
            if (!OpenProbeWindow()) {
                fprintf(stderr, "ostraven-present-probe: reopening failed\n");
                return 1;
            }
            togglesDone++;
        }
        // Each frame's time covers the message pump, the drawing and the swap, but not a toggle.
        const Uint64 before = SDL_GetPerformanceCounter();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        DrawTrivialFrame(frame);
        SwapBuffers(dc);
        times.push_back((SDL_GetPerformanceCounter() - before) * 1000.0 / ticks);
    }
    const double seconds = (SDL_GetPerformanceCounter() - start) / ticks;
    CloseProbeWindow();

    rusage resources;
    getrusage(RUSAGE_SELF, &resources);
    printf("%d frames in %.2f s (%.0f fps), %d toggles; frame median %.2f ms, p99 %.2f ms, "
           "max %.2f ms\n",
           frames, seconds, frames / seconds, togglesDone, Percentile(times, 50),
           Percentile(times, 99), Percentile(times, 100));
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    printf("peak RSS: %.1f MB\n", resources.ru_maxrss / 1024.0);
    return 0;
}
