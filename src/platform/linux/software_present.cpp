// software_present.cpp — presenting the virtual display mode's surface without
// GL, where GL is a software renderer (Mesa's llvmpipe, softpipe). There every
// pixel GL writes costs about as much as a textured one, scaled or not:
// measured at 1920 x 1080, the 1440 x 1080 picture took 10 ms of CPU as a
// blit, as a textured quad, or even as a 1:1 copy. Here the surface is read
// back (0.2 ms), scaled on the CPU (picture_scaler.cpp, about 1 ms) into SDL's
// window surface and shown by the window system.
//
// A software renderer draws a frame only once it is handed over (flushed), on
// its own threads. Waiting for it in SwapBuffers before the demo may start the
// next frame leaves the cores idle in turns, and reading the picture back in
// the demo's own context makes the renderer finish everything it was given,
// the next frame's work too. So SwapBuffers hands the frame over and returns;
// a reader thread with a second context of the same share group waits for that
// frame alone, reads it back, scales it and shows it, while the demo draws the
// next frame into the other of two surfaces. The picture appears as soon as it
// is drawn, as before; SwapBuffers waits only when the reader is still busy
// with the frame before. (A read-back into a pixel buffer, queued in the
// demo's context, does not help: llvmpipe fills the buffer on the CPU at once,
// waiting for the frame.)
#include "platform/linux/software_present.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/picture_scaler.h"

namespace {

struct ReadCalls {
    bool loaded;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLFENCESYNCPROC FenceSync;
    PFNGLCLIENTWAITSYNCPROC ClientWaitSync;
    PFNGLDELETESYNCPROC DeleteSync;
};

ReadCalls gl;

bool LoadReadCalls()
{
    if (!gl.loaded) {
        gl.GenFramebuffers = (PFNGLGENFRAMEBUFFERSPROC)SDL_GL_GetProcAddress("glGenFramebuffers");
        gl.BindFramebuffer = (PFNGLBINDFRAMEBUFFERPROC)SDL_GL_GetProcAddress("glBindFramebuffer");
        gl.FramebufferRenderbuffer =
            (PFNGLFRAMEBUFFERRENDERBUFFERPROC)SDL_GL_GetProcAddress("glFramebufferRenderbuffer");
        gl.CheckFramebufferStatus =
            (PFNGLCHECKFRAMEBUFFERSTATUSPROC)SDL_GL_GetProcAddress("glCheckFramebufferStatus");
        gl.BindBuffer = (PFNGLBINDBUFFERPROC)SDL_GL_GetProcAddress("glBindBuffer");
        gl.FenceSync = (PFNGLFENCESYNCPROC)SDL_GL_GetProcAddress("glFenceSync");
        gl.ClientWaitSync = (PFNGLCLIENTWAITSYNCPROC)SDL_GL_GetProcAddress("glClientWaitSync");
        gl.DeleteSync = (PFNGLDELETESYNCPROC)SDL_GL_GetProcAddress("glDeleteSync");
        gl.loaded = true;
    }
    return gl.GenFramebuffers && gl.BindFramebuffer && gl.FramebufferRenderbuffer &&
           gl.CheckFramebufferStatus && gl.BindBuffer && gl.FenceSync && gl.ClientWaitSync &&
           gl.DeleteSync;
}

// What is needed to show one frame.
struct Frame {
    LayerWindow* window;
    SDL_Surface* screen;
    Placement place;
    bool paintBars;
};

// Reads `framebuffer` back into `pixels`. The pack state may be the demo's, so
// it is set here and given back.
void ReadBack(const LayerWindow* w, unsigned framebuffer, std::vector<uint32_t>* pixels)
{
    pixels->resize((size_t)w->clientWidth * w->clientHeight);
    GLint packBuffer;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, w->clientWidth, w->clientHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 pixels->data());
    glPopClientAttrib();
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
}

// Scales `pixels` onto the window surface and shows it.
void Show(const Frame& f, PictureScaler* scaler, const std::vector<uint32_t>& pixels)
{
    SDL_Surface* screen = f.screen;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        return;
    const int top = screen->h - f.place.y - f.place.height;
    if (f.paintBars)
        memset(screen->pixels, 0, (size_t)screen->pitch * screen->h);
    SetPictureScale(scaler, f.window->clientWidth, f.window->clientHeight, f.place.width,
                    f.place.height);
    ScalePicture(scaler, pixels.data(),
                 (uint8_t*)screen->pixels + (size_t)top * screen->pitch + f.place.x * 4,
                 screen->pitch);
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    if (f.paintBars) {
        SDL_UpdateWindowSurface(f.window->sdl);
    } else {
        SDL_Rect picture = {f.place.x, top, f.place.width, f.place.height};
        SDL_UpdateWindowSurfaceRects(f.window->sdl, &picture, 1);
    }
}

}  // namespace

// The reader thread and the one frame it is given at a time.
struct SoftwareReader {
    // The reader's context is current on a hidden window of its own: two
    // threads must not validate the same window's GL drawable, which the
    // driver reallocates when the window's size changes.
    SDL_Window* drawable;
    SDL_GLContext context;
    unsigned framebuffers[2];  // over the demo context's two surfaces
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, busy = false, quit = false;
    bool readBack = false;  // the frame being shown is out of GL
    Frame frame;
    GLsync drawn;
    int surface;
    std::vector<uint32_t> pixels;
    PictureScaler scaler;
};

namespace {

void RunReader(SoftwareReader* r)
{
    bool current = SDL_GL_MakeCurrent(r->drawable, r->context) == 0;
    std::unique_lock<std::mutex> held(r->lock);
    r->started = true;
    r->changed.notify_all();
    for (;;) {
        r->changed.wait(held, [r] { return r->busy || r->quit; });
        if (r->quit)
            break;
        held.unlock();
        if (current) {
            gl.ClientWaitSync(r->drawn, 0, GL_TIMEOUT_IGNORED);
            ReadBack(r->frame.window, r->framebuffers[r->surface], &r->pixels);
        }
        gl.DeleteSync(r->drawn);
        {
            std::lock_guard<std::mutex> reading(r->lock);
            r->readBack = true;
            r->changed.notify_all();
        }
        if (current)
            Show(r->frame, &r->scaler, r->pixels);
        held.lock();
        r->busy = false;
        r->changed.notify_all();
    }
    held.unlock();
    SDL_GL_MakeCurrent(r->drawable, nullptr);
}

// `shown` false: until the reader has read its frame back (no longer until it
// has shown it).
void WaitForReader(SoftwareReader* r, bool shown)
{
    std::unique_lock<std::mutex> held(r->lock);
    r->changed.wait(held, [r, shown] { return !r->busy || (!shown && r->readBack); });
}

// Where to show this frame and whether the bars need painting. False: the
// window system offers no surface in a format we can fill.
bool PlaceFrame(LayerWindow* w, Frame* f)
{
    SDL_Surface* screen = SDL_GetWindowSurface(w->sdl);
    if (!screen || (screen->format->format != SDL_PIXELFORMAT_RGB888 &&
                    screen->format->format != SDL_PIXELFORMAT_ARGB8888))
        return false;
    f->window = w;
    f->screen = screen;
    f->place = PlaceSurface(w, screen->w, screen->h);
    f->paintBars = w->repaintBars || screen->w != w->barsWidth || screen->h != w->barsHeight;
    w->repaintBars = false;
    w->barsWidth = screen->w;
    w->barsHeight = screen->h;
    return true;
}

}  // namespace

bool StartSoftwarePresent(LayerWindow* w, LayerContext* c)
{
    if (!LoadReadCalls() || std::thread::hardware_concurrency() < 2)
        return false;
    SoftwareReader* r = new SoftwareReader;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    r->drawable = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    r->context = r->drawable ? SDL_GL_CreateContext(r->drawable) : nullptr;  // current here now
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // The reader only reads: its framebuffers are bound for reading alone and
    // it keeps drawing into its own hidden window. Bound for drawing too, the
    // demo's surface would be a draw target of both contexts, and the driver
    // re-validates a draw target's per-context views without a lock: each
    // read-back then raced the demo's drawing and corrupted the heap.
    bool made = r->context != nullptr;
    for (int i = 0; i < 2 && made; i++) {
        gl.GenFramebuffers(1, &r->framebuffers[i]);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r->framebuffers[i]);
        gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   c->surfaceColours[i]);
        made = gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    SDL_GL_MakeCurrent(w->sdl, c->sdl);  // it is current on its own thread only
    if (made) {
        try {
            r->thread = std::thread(RunReader, r);
        } catch (const std::system_error&) {
            made = false;
        }
    }
    if (!made) {
        if (r->context)
            SDL_GL_DeleteContext(r->context);
        if (r->drawable)
            SDL_DestroyWindow(r->drawable);
        SDL_GL_MakeCurrent(w->sdl, c->sdl);
        delete r;
        return false;
    }
    std::unique_lock<std::mutex> held(r->lock);
    r->changed.wait(held, [r] { return r->started; });
    c->reader = r;
    return true;
}

void FinishSoftwarePresent(LayerContext* c)
{
    if (c->reader)
        WaitForReader(c->reader, true);
}

void StopSoftwarePresent(LayerContext* c)
{
    SoftwareReader* r = c->reader;
    if (!r)
        return;
    {
        std::lock_guard<std::mutex> held(r->lock);
        r->quit = true;  // after the frame it may be showing
        r->changed.notify_all();
    }
    r->thread.join();
    SDL_GL_DeleteContext(r->context);
    SDL_DestroyWindow(r->drawable);
    delete r;
    c->reader = nullptr;
}

bool PresentInSoftware(LayerWindow* w, LayerContext* c)
{
    SoftwareReader* r = c->reader;
    LoadReadCalls();
    if (!gl.BindFramebuffer || !gl.BindBuffer)
        return false;
    if (w->clientWidth < 2 || w->clientHeight < 2)
        return false;  // nothing to filter between: GL does it
    // The renderer is given this frame only once the frame before is read
    // back: reading a picture makes it finish all work handed over before.
    // It then draws this frame while the reader shows the one before.
    GLsync drawn = nullptr;
    if (r) {
        WaitForReader(r, false);
        drawn = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        WaitForReader(r, true);  // the window surface is the reader's until then
    }
    Frame f;
    if (!PlaceFrame(w, &f)) {
        if (drawn)
            gl.DeleteSync(drawn);
        return false;
    }
    const bool visible = f.place.width >= 1 && f.place.height >= 1;

    if (!r) {
        static std::vector<uint32_t> pixels;
        static PictureScaler scaler;
        if (visible) {
            ReadBack(w, c->surface, &pixels);
            Show(f, &scaler, pixels);
        }
        return true;
    }
    if (visible) {
        std::lock_guard<std::mutex> held(r->lock);
        r->frame = f;
        r->drawn = drawn;
        r->surface = c->drawing;
        r->busy = true;
        r->readBack = false;
        r->changed.notify_all();
    } else {
        gl.DeleteSync(drawn);
    }
    c->drawing = 1 - c->drawing;
    c->surface = c->surfaces[c->drawing];
    gl.BindFramebuffer(GL_FRAMEBUFFER, c->surface);
    return true;
}
