// software_present.cpp — presenting the virtual display mode's surface without
// GL, where GL is a software renderer (Mesa's llvmpipe, softpipe). There every
// pixel GL writes costs about as much as a textured one, scaled or not:
// measured at 1920 x 1080, the 1440 x 1080 picture took 10 ms of CPU as a
// blit, as a textured quad, or even as a 1:1 copy. Here the surface is read
// back, scaled on the CPU (picture_scaler.cpp, about 1 ms) into SDL's window
// surface and shown by the window system.
//
// A software renderer draws a frame only once it is handed over (flushed), on
// threads of its own, and a read-back into the demo's memory makes it finish
// everything first while the demo waits. So SwapBuffers queues the read-back
// into a pixel buffer behind the frame, hands both over and returns: the demo
// issues the next frame while the renderer draws this one. A reader thread,
// with a second context of the same share group, waits for the frame, scales
// it out of the buffer and shows it; SwapBuffers waits only while the reader
// still shows the frame before. Two buffers taken in turn, so that the next
// read-back never waits for the reader.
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
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLMAPBUFFERPROC MapBuffer;
    PFNGLUNMAPBUFFERPROC UnmapBuffer;
    PFNGLFENCESYNCPROC FenceSync;
    PFNGLCLIENTWAITSYNCPROC ClientWaitSync;
    PFNGLDELETESYNCPROC DeleteSync;
};

ReadCalls gl;

bool LoadReadCalls()
{
    if (!gl.loaded) {
        gl.BindFramebuffer = (PFNGLBINDFRAMEBUFFERPROC)SDL_GL_GetProcAddress("glBindFramebuffer");
        gl.BindBuffer = (PFNGLBINDBUFFERPROC)SDL_GL_GetProcAddress("glBindBuffer");
        gl.GenBuffers = (PFNGLGENBUFFERSPROC)SDL_GL_GetProcAddress("glGenBuffers");
        gl.DeleteBuffers = (PFNGLDELETEBUFFERSPROC)SDL_GL_GetProcAddress("glDeleteBuffers");
        gl.BufferData = (PFNGLBUFFERDATAPROC)SDL_GL_GetProcAddress("glBufferData");
        gl.MapBuffer = (PFNGLMAPBUFFERPROC)SDL_GL_GetProcAddress("glMapBuffer");
        gl.UnmapBuffer = (PFNGLUNMAPBUFFERPROC)SDL_GL_GetProcAddress("glUnmapBuffer");
        gl.FenceSync = (PFNGLFENCESYNCPROC)SDL_GL_GetProcAddress("glFenceSync");
        gl.ClientWaitSync = (PFNGLCLIENTWAITSYNCPROC)SDL_GL_GetProcAddress("glClientWaitSync");
        gl.DeleteSync = (PFNGLDELETESYNCPROC)SDL_GL_GetProcAddress("glDeleteSync");
        gl.loaded = true;
    }
    return gl.BindFramebuffer && gl.BindBuffer && gl.FenceSync && gl.ClientWaitSync &&
           gl.DeleteSync && gl.GenBuffers && gl.DeleteBuffers && gl.BufferData && gl.MapBuffer &&
           gl.UnmapBuffer;
}

// What is needed to show one frame.
struct Frame {
    LayerWindow* window;
    SDL_Surface* screen;
    Placement place;
    bool paintBars;
};

// Reads `framebuffer` back: into `pixels`, or with `packBuffer` into that
// buffer, where GL only queues the copy behind the frame's drawing. The pack
// state is the demo's, so it is set here and given back.
void ReadBack(const LayerWindow* w, unsigned framebuffer, unsigned packBuffer, void* pixels)
{
    GLint demoPackBuffer;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &demoPackBuffer);
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, w->clientWidth, w->clientHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 packBuffer ? nullptr : pixels);
    glPopClientAttrib();
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, demoPackBuffer);
}

// Scales `pixels` onto the window surface and shows it.
void Show(const Frame& f, PictureScaler* scaler, const uint32_t* pixels)
{
    SDL_Surface* screen = f.screen;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        return;
    const int top = screen->h - f.place.y - f.place.height;
    if (f.paintBars)
        memset(screen->pixels, 0, (size_t)screen->pitch * screen->h);
    SetPictureScale(scaler, f.window->clientWidth, f.window->clientHeight, f.place.width,
                    f.place.height);
    ScalePicture(scaler, pixels,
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
    SDL_GLContext context;
    unsigned packBuffers[2];  // frames read back in turn into these
    int slot;                 // the buffer of the frame handed over last
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, busy = false, quit = false;
    Frame frame;
    GLsync drawn;
    PictureScaler scaler;
};

namespace {

void RunReader(SoftwareReader* r, SDL_Window* window)
{
    bool current = SDL_GL_MakeCurrent(window, r->context) == 0;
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
            gl.BindBuffer(GL_PIXEL_PACK_BUFFER, r->packBuffers[r->slot]);
            auto pixels = (const uint32_t*)gl.MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
            if (pixels)
                Show(r->frame, &r->scaler, pixels);
            gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
            gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        gl.DeleteSync(r->drawn);
        held.lock();
        r->busy = false;
        r->changed.notify_all();
    }
    held.unlock();
    if (current)
        gl.DeleteBuffers(2, r->packBuffers);
    SDL_GL_MakeCurrent(window, nullptr);
}

void WaitForReader(SoftwareReader* r)
{
    std::unique_lock<std::mutex> held(r->lock);
    r->changed.wait(held, [r] { return !r->busy; });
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
    gl.GenBuffers(2, r->packBuffers);
    for (int i = 0; i < 2; i++) {
        gl.BindBuffer(GL_PIXEL_PACK_BUFFER, r->packBuffers[i]);
        gl.BufferData(GL_PIXEL_PACK_BUFFER, (GLsizeiptr)w->clientWidth * w->clientHeight * 4,
                      nullptr, GL_STREAM_READ);
    }
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);  // a new context has none bound
    r->slot = 0;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    r->context = SDL_GL_CreateContext(w->sdl);  // and makes it current here
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(w->sdl, c->sdl);  // it is current on its own thread only
    bool made = r->context != nullptr;
    if (made) {
        try {
            r->thread = std::thread(RunReader, r, w->sdl);
        } catch (const std::system_error&) {
            made = false;
        }
    }
    if (!made) {
        if (r->context)
            SDL_GL_DeleteContext(r->context);
        gl.DeleteBuffers(2, r->packBuffers);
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
        WaitForReader(c->reader);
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
    // The read-back is queued behind the frame's drawing and the whole handed
    // to the renderer at once; the reader shows it once it is drawn, while the
    // demo goes on with the next frame.
    GLsync drawn = nullptr;
    int slot = 0;
    if (r) {
        slot = 1 - r->slot;  // the reader may still be showing from the other
        ReadBack(w, c->surface, r->packBuffers[slot], nullptr);
        drawn = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        WaitForReader(r);  // the window surface is the reader's until then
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
            pixels.resize((size_t)w->clientWidth * w->clientHeight);
            ReadBack(w, c->surface, 0, pixels.data());
            Show(f, &scaler, pixels.data());
        }
        return true;
    }
    if (visible) {
        std::lock_guard<std::mutex> held(r->lock);
        r->frame = f;
        r->drawn = drawn;
        r->slot = slot;
        r->busy = true;
        r->changed.notify_all();
    } else {
        gl.DeleteSync(drawn);
    }
    return true;
}
