// window_layer.h — the state that the window side of the platform layer shares
// between window.cpp (classes, windows, messages) and display_mode.cpp (display
// mode, GL contexts, SwapBuffers). Handles handed to the demo are pointers into
// these fixed tables. Plain data only: it must stay usable from atexit handlers
// and static destructors in any order.
#pragma once

#include <SDL2/SDL.h>

#include "platform/win32.h"

struct LayerDeviceContext {
    int pixelFormat;  // 0 until SetPixelFormat
};

struct LayerWindow {
    bool used;
    SDL_Window* sdl;
    Uint32 sdlId;
    WNDPROC proc;
    int clientWidth, clientHeight;  // the client area the program asked for
    bool virtualScreen;             // full-screen window of the virtual display mode
    // Software presentation: the bars beside the picture are painted once per
    // window size, and again when the window system lost them.
    bool repaintBars;
    int barsWidth, barsHeight;
    LayerDeviceContext dc;          // the window's own device context
};

struct LayerContext {
    bool used;
    SDL_GLContext sdl;
    LayerWindow* window;       // whose device context it was created for
    bool prepared;             // swap interval and surface set up on first use
    // Virtual mode: the framebuffer object the demo draws into. Presenting in
    // software there are two, taken in turn, so that the renderer can finish
    // one frame while the demo draws the next into the other.
    unsigned surface;
    unsigned surfaces[2], surfaceColours[2], surfaceDepth;
    int drawing;                   // which of `surfaces` is `surface`
    bool presentInSoftware;        // scaled on the CPU into the window surface, not by GL
    struct SoftwareReader* reader; // software_present.cpp; null: one frame at a time
    // Presenting in software, the context is current on this hidden 1 x 1
    // window instead of its own: GL never draws on the full-screen window, which
    // then needs no GL buffers of its size (12 MB at 1920 x 1080). Null when
    // it is current on `window` (and from the first GL blit on).
    SDL_Window* drawable;
};

const int layerMaxWindows = 4;
const int layerMaxContexts = 4;

struct WindowLayer {
    LayerWindow windows[layerMaxWindows];
    LayerContext contexts[layerMaxContexts];
    LayerContext* current;  // the context made current through wglMakeCurrent
    bool virtualMode;       // ChangeDisplaySettingsA has set a mode
    int cursorCount;        // ShowCursor's display counter: shown while >= 0
};

extern WindowLayer windowLayer;

LayerWindow* WindowFromHandle(HWND window);
// The window a context is made current on: its hidden drawable, or its window.
SDL_Window* GlWindowOf(const LayerContext* context);
LayerWindow* WindowFromDc(HDC deviceContext);

// The surface's place on a window of this size: the largest rectangle of its
// aspect that fits, centred; y from the bottom, as GL counts.
struct Placement {
    int x, y, width, height;
};
Placement PlaceSurface(const LayerWindow* w, int windowWidth, int windowHeight);

// display_mode.cpp: undoes the display mode, releases contexts and windows and
// shows the cursor; run at exit and on SIGTERM/SIGINT.
void RestoreDisplay();
void InstallDisplayRestore();
// SIGTERM/SIGINT: at once while nothing of the display is in use, otherwise
// through HandlePendingSignal. Also installed by InstallDisplayRestore.
void InstallTerminationHandlers();
// Called by PeekMessageA: a termination signal that arrived meanwhile ends the
// process here, on the main thread, after RestoreDisplay.
void HandlePendingSignal();
