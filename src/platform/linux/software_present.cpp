// software_present.cpp — presenting the virtual display mode's surface without
// GL, where GL is a software renderer (Mesa's llvmpipe, softpipe). There every
// pixel GL writes costs about as much as a textured one, scaled or not:
// measured at 1920 x 1080, the 1440 x 1080 picture took 10 ms of CPU as a
// blit, as a textured quad, or even as a 1:1 copy. Here the surface is read
// back (0.2 ms) and scaled on the CPU (picture_scaler.cpp, about 1 ms) into
// SDL's window surface, which the window system shows.
//
// A software renderer draws a frame only once it is handed over (flushed), on
// its own threads. Waiting for it in SwapBuffers before the demo may start the
// next frame leaves the cores idle in turns, and reading the picture back in
// the demo's own context makes the renderer finish everything it was given,
// the next frame's work too. So SwapBuffers hands the frame over and returns;
// a reader thread with a second context of the same share group waits for that
// frame alone, reads it back and scales it straight into the window surface,
// while the demo draws the next frame into the other of two surfaces. The next
// SwapBuffers puts that picture on the screen: SDL's video calls belong to the
// main thread, whose event pump changes the window's size and surface.
// SwapBuffers waits only when the reader is still busy with the frame before.
//
// Writing into the window surface off the main thread is safe with SDL's X11
// surface, which is all the reader is given (one that must be locked is filled
// on the main thread): the main thread touches it only while the reader is
// idle; a resize in the event pump only marks it invalid, and it is freed only
// by SDL_GetWindowSurface, which the main thread calls while the reader is
// idle, or with the window; an update puts the shared image and waits for the
// server to have read it; and an update of an invalid surface is refused, so
// a picture scaled before a resize is never shown (the next one is).
// (A read-back into a pixel buffer, queued in the demo's context, does not
// help: llvmpipe fills the buffer on the CPU at once, waiting for the frame.)
//
// Every wait between the two threads has a time limit: a reader that stops
// answering (a renderer or window system stuck under it) is left behind, and
// frames are shown one at a time on the main thread from then on.
#include "platform/linux/software_present.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/picture_scaler.h"
#include "platform/linux/test_hooks.h"

namespace {

// Far beyond any frame, even on a starved machine: a frame that takes this
// long is not coming.
const std::chrono::seconds readerPatience(5);
const GLuint64 fencePatienceNs = 4000000000u;  // the reader's, inside the above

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

// Where one frame goes on the window surface.
struct Frame {
    SDL_Surface* screen;
    Placement place;
    bool paintBars;
    uint8_t* out;  // the picture's top-left pixel in `screen`, once opened
};

// Reads `framebuffer` back into `pixels`. The pack state may be the demo's, so
// it is set here and given back.
void ReadBack(int width, int height, unsigned framebuffer, std::vector<uint32_t>* pixels)
{
    pixels->resize((size_t)width * height);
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
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
    glPopClientAttrib();
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
}

// The window surface locked for writing, bars painted where needed: returns
// the picture's top-left pixel, or null.
uint8_t* OpenScreen(const Frame& f)
{
    SDL_Surface* screen = f.screen;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        return nullptr;
    if (f.paintBars)
        memset(screen->pixels, 0, (size_t)screen->pitch * screen->h);
    const int top = screen->h - f.place.y - f.place.height;
    return (uint8_t*)screen->pixels + (size_t)top * screen->pitch + f.place.x * 4;
}

// Hands what OpenScreen opened to the window system. False when it refused:
// the window changed size since, and its surface is no longer valid.
bool CloseScreen(SDL_Window* window, const Frame& f)
{
    if (SDL_MUSTLOCK(f.screen))
        SDL_UnlockSurface(f.screen);
    if (f.paintBars)
        return SDL_UpdateWindowSurface(window) == 0;
    const int top = f.screen->h - f.place.y - f.place.height;
    SDL_Rect picture = {f.place.x, top, f.place.width, f.place.height};
    return SDL_UpdateWindowSurfaceRects(window, &picture, 1) == 0;
}

}  // namespace

// The reader thread and the one frame it is given at a time. The fields below
// `lock` are the main thread's while `busy` is false and the reader's while
// it is true.
struct SoftwareReader {
    // The reader's context is current on a hidden window of its own: two
    // threads must not validate the same window's GL drawable, which the
    // driver reallocates when the window's size changes.
    SDL_Window* drawable;
    SDL_GLContext context;
    unsigned framebuffers[2];  // over the demo context's two surfaces, read only
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, current = false, busy = false, quit = false, ended = false;
    bool readBack = false;  // the frame being scaled is out of GL
    bool failed = false;    // its renderer did not finish the frame in time
    // Writing into the window surface; an abandoned reader no longer may.
    bool scaling = false, abandoned = false;
    // The frame handed over: which surface, its fence, where it goes.
    int surface;
    GLsync drawn;
    int sourceWidth, sourceHeight;
    Frame frame;
    bool pictureMade = false;  // `frame` is in the window surface, to be shown
    std::vector<uint32_t> pixels;
    PictureScaler scaler;
};

namespace {

void RunReader(SoftwareReader* r)
{
    const bool current =
        !testFailReaderMakeCurrent && SDL_GL_MakeCurrent(r->drawable, r->context) == 0;
    std::unique_lock<std::mutex> held(r->lock);
    r->current = current;
    r->started = true;
    r->changed.notify_all();
    while (current) {
        r->changed.wait(held, [r] { return r->busy || r->quit; });
        if (r->quit)
            break;
        held.unlock();
        while (testStallReader)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const GLenum wait = gl.ClientWaitSync(r->drawn, 0, fencePatienceNs);
        const bool drawn = wait == GL_ALREADY_SIGNALED || wait == GL_CONDITION_SATISFIED;
        if (drawn)
            ReadBack(r->sourceWidth, r->sourceHeight, r->framebuffers[r->surface], &r->pixels);
        gl.DeleteSync(r->drawn);
        {
            std::lock_guard<std::mutex> reading(r->lock);
            r->readBack = true;
            r->changed.notify_all();
        }
        held.lock();
        const bool scale = drawn && !r->abandoned;
        r->scaling = scale;
        held.unlock();
        if (scale) {
            const Frame& f = r->frame;
            SetPictureScale(&r->scaler, r->sourceWidth, r->sourceHeight, f.place.width,
                            f.place.height);
            ScalePicture(&r->scaler, r->pixels.data(), f.out, f.screen->pitch);
        }
        held.lock();
        r->scaling = false;
        r->failed = !drawn;
        r->pictureMade = drawn;
        r->busy = false;
        r->changed.notify_all();
    }
    held.unlock();
    if (current)
        SDL_GL_MakeCurrent(r->drawable, nullptr);
    std::lock_guard<std::mutex> ending(r->lock);
    r->ended = true;
    r->changed.notify_all();
}

// `until` within the reader's time limit; false when the reader did not get there.
template <typename Condition>
bool WaitForReader(SoftwareReader* r, Condition until)
{
    std::unique_lock<std::mutex> held(r->lock);
    return r->changed.wait_for(held, readerPatience, [r, until] { return until(r); });
}

bool Idle(const SoftwareReader* r)
{
    return !r->busy;
}

bool ReadingDone(const SoftwareReader* r)
{
    return !r->busy || r->readBack;
}

// A reader that does not answer cannot be ended or joined: it is left as it
// is, with its context, and held here so that it is not a leak.
std::vector<SoftwareReader*> abandonedReaders;

// From now on `c` presents one frame at a time on this thread. A reader that
// is scaling is let finish first: that is CPU work alone, which neither the
// driver nor the window system can hold up, and the window surface it writes
// into is this thread's again afterwards.
void AbandonReader(LayerContext* c, const char* why)
{
    fprintf(stderr, "ostraven-halls: %s; frames are shown without it from now on\n", why);
    SoftwareReader* r = c->reader;
    {
        std::unique_lock<std::mutex> held(r->lock);
        r->abandoned = true;
        r->changed.wait(held, [r] { return !r->scaling; });
    }
    r->thread.detach();
    abandonedReaders.push_back(r);
    c->reader = nullptr;
}

// Where to show a frame now and whether the bars need painting. False: the
// window system offers no surface in a format we can fill.
bool PlaceFrame(LayerWindow* w, Frame* f)
{
    SDL_Surface* screen = SDL_GetWindowSurface(w->sdl);
    if (!screen || (screen->format->format != SDL_PIXELFORMAT_RGB888 &&
                    screen->format->format != SDL_PIXELFORMAT_ARGB8888))
        return false;
    f->screen = screen;
    f->out = nullptr;
    f->place = PlaceSurface(w, screen->w, screen->h);
    f->paintBars = w->repaintBars || screen->w != w->barsWidth || screen->h != w->barsHeight;
    return true;
}

// The bars are painted now: `f`'s size is the one they fit.
void BarsPainted(LayerWindow* w, const Frame& f)
{
    w->repaintBars = false;
    w->barsWidth = f.screen->w;
    w->barsHeight = f.screen->h;
}

// Puts the reader's finished picture on the screen. A window that changed
// size meanwhile refuses it (its surface is no longer valid) and gets the next
// one. The reader must be idle.
void ShowReaderPicture(LayerWindow* w, SoftwareReader* r)
{
    if (!r->pictureMade)
        return;
    r->pictureMade = false;
    if (CloseScreen(w->sdl, r->frame))
        BarsPainted(w, r->frame);
}

// The frame in `c->surface`, read back, scaled and shown on this thread.
void PresentHere(LayerWindow* w, LayerContext* c, const Frame& f)
{
    static std::vector<uint32_t> pixels;
    static PictureScaler scaler;
    ReadBack(w->clientWidth, w->clientHeight, c->surface, &pixels);
    uint8_t* out = OpenScreen(f);
    if (!out)
        return;
    SetPictureScale(&scaler, w->clientWidth, w->clientHeight, f.place.width, f.place.height);
    ScalePicture(&scaler, pixels.data(), out, f.screen->pitch);
    CloseScreen(w->sdl, f);
    BarsPainted(w, f);
}

}  // namespace

bool StartSoftwarePresent(LayerWindow*, LayerContext* c)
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
    // Made current there, the context is released here: it is current on its
    // own thread only. SDL's making current (its current-window records and
    // Xlib's error handler) is not safe beside this thread's: this thread
    // waits for the reader's start and end.
    SDL_GL_MakeCurrent(GlWindowOf(c), c->sdl);
    if (made) {
        try {
            r->thread = std::thread(RunReader, r);
        } catch (const std::system_error&) {
            made = false;
        }
    }
    if (made) {
        c->reader = r;
        if (!WaitForReader(r, [](const SoftwareReader* r) { return r->started; })) {
            AbandonReader(c, "the presenting thread did not start");
            return false;
        }
        if (r->current)
            return true;
        c->reader = nullptr;
        fprintf(stderr, "ostraven-halls: the presenting thread has no GL; frames are shown "
                        "without it\n");
        r->thread.join();  // it ends at once
    }
    if (r->context)
        SDL_GL_DeleteContext(r->context);
    if (r->drawable)
        SDL_DestroyWindow(r->drawable);
    SDL_GL_MakeCurrent(GlWindowOf(c), c->sdl);
    delete r;
    return false;
}

void FinishSoftwarePresent(LayerContext* c)
{
    SoftwareReader* r = c->reader;
    if (!r)
        return;
    if (!WaitForReader(r, Idle)) {
        AbandonReader(c, "the presenting thread stopped answering");
        return;
    }
    if (c->window)
        ShowReaderPicture(c->window, r);
}

void StopSoftwarePresent(LayerContext* c)
{
    SoftwareReader* r = c->reader;
    if (!r)
        return;
    {
        std::lock_guard<std::mutex> held(r->lock);
        r->quit = true;  // after the frame it may be reading
        r->changed.notify_all();
    }
    if (!WaitForReader(r, [](const SoftwareReader* r) { return r->ended; })) {
        AbandonReader(c, "the presenting thread did not end");
        return;
    }
    r->thread.join();
    SDL_GL_DeleteContext(r->context);
    SDL_DestroyWindow(r->drawable);
    delete r;
    c->reader = nullptr;
}

bool PresentInSoftware(LayerWindow* w, LayerContext* c)
{
    LoadReadCalls();
    if (!gl.BindFramebuffer || !gl.BindBuffer)
        return false;
    if (w->clientWidth < 2 || w->clientHeight < 2)
        return false;  // nothing to filter between: GL does it
    // The renderer is given this frame only once the frame before is read
    // back: reading a picture makes it finish all work handed over before.
    // It then draws this frame while the reader scales the one before.
    SoftwareReader* r = c->reader;
    GLsync drawn = nullptr;
    if (r) {
        if (!WaitForReader(r, ReadingDone))
            AbandonReader(c, "the presenting thread stopped answering");
        else
            drawn = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (drawn && !WaitForReader(r, Idle)) {
            gl.DeleteSync(drawn);
            drawn = nullptr;
            AbandonReader(c, "the presenting thread stopped answering");
        }
        if (drawn && r->failed) {
            gl.DeleteSync(drawn);
            drawn = nullptr;
            StopSoftwarePresent(c);
            fprintf(stderr, "ostraven-halls: a frame was not drawn in time for the presenting "
                            "thread; frames are shown without it from now on\n");
        }
        r = c->reader;
        if (r)
            ShowReaderPicture(w, r);
    }
    Frame f;
    if (!PlaceFrame(w, &f)) {
        if (drawn)
            gl.DeleteSync(drawn);
        return false;
    }
    if (r && SDL_MUSTLOCK(f.screen)) {  // not to be written by another thread
        if (drawn)
            gl.DeleteSync(drawn);
        drawn = nullptr;
        StopSoftwarePresent(c);
        r = c->reader;
    }
    const bool visible = f.place.width >= 1 && f.place.height >= 1;
    if (!r) {
        if (visible)
            PresentHere(w, c, f);
        return true;
    }
    if (visible) {
        f.out = OpenScreen(f);  // the bars painted here, the picture by the reader
        std::lock_guard<std::mutex> held(r->lock);
        r->frame = f;
        r->drawn = drawn;
        r->surface = c->drawing;
        r->sourceWidth = w->clientWidth;
        r->sourceHeight = w->clientHeight;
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
