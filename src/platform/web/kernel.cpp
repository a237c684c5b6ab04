// kernel.cpp — the performance counter, Sleep and the module handle in the
// browser, and the end of each frame.
//
// The counter is the page's high-resolution clock (performance.now(), in
// microseconds). A page may instead ask for a frame clock (Module.frameClock =
// frames per second, set before the demo starts), as the Linux capture
// program has: the counter then advances by exactly one frame's time at each
// read. The demo reads it once when it starts its timer and once a frame, so
// frame n (the first drawn is 1) shows the demo at n / fps however long the
// browser takes to draw it, as frame n of the capture does. Such a page may
// also name frames to keep (Module.keepFrames): the canvas of each is stored
// as a PNG data URL in Module.keptFrames[n] before it is shown.
#include <emscripten.h>

#include "platform/sound/web/web_sound.h"
#include "platform/web/web_layer.h"
#include "platform/win32.h"

namespace {

int frameClockFps = -1;  // -1: not read from the page yet; 0: the real clock
long long frameClockReads = 0;
long long framesShown = 0;

EM_JS(int, PageFrameClock, (), {
    var fps = Module['frameClock'] | 0;
    return fps > 0 ? fps : 0;
});

int FrameClock()
{
    if (frameClockFps < 0)
        frameClockFps = PageFrameClock();
    return frameClockFps;
}

// The canvas is read in the same task that drew it: its drawing buffer is
// only cleared once the browser has shown it.
EM_JS(void, KeepFrameIfAsked, (int frame), {
    var wanted = Module['keepFrames'];
    if (!wanted || wanted.indexOf(frame) < 0) return;
    Module['keptFrames'] = Module['keptFrames'] || {};
    Module['keptFrames'][frame] = document.getElementById('canvas').toDataURL('image/png');
});

// The page's clock at each frame's end, for the frame times per scene.
EM_JS(void, ReportFrame, (int frame), {
    Module['framesShown'] = frame;
    (Module['frameEnds'] = Module['frameEnds'] || []).push(performance.now());
});

EM_ASYNC_JS(void, WaitForBrowserFrame, (int frameClock), {
    // With the frame clock nothing waits for the display: the next frame is
    // drawn as soon as the browser has had its turn (a message, which, unlike
    // a timer, no browser delays or throttles).
    if (frameClock)
        await new Promise(function(resolve) {
            var channel = new MessageChannel();
            channel.port1.onmessage = function() { resolve(); };
            channel.port2.postMessage(0);
        });
    else
        await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

}  // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    // With the frame clock a frame is exactly 1000 ticks.
    frequency->QuadPart = FrameClock() ? (LONGLONG)FrameClock() * 1000 : 1000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (FrameClock())
        count->QuadPart = frameClockReads++ * 1000;
    else
        count->QuadPart = (LONGLONG)(emscripten_get_now() * 1000.0);
    return TRUE;
}

// A wait that keeps the browser out: the demo sleeps between drawing and
// SwapBuffers, and a browser that got control then would show the canvas
// (and clear it) before the frame is whole. With the frame clock time stands
// still between frames, and there is nothing to wait for.
void Sleep(DWORD milliseconds)
{
    if (FrameClock())
        return;
    double until = emscripten_get_now() + milliseconds;
    while (emscripten_get_now() < until) {
    }
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    static char program;
    return moduleName ? nullptr : (HMODULE)&program;
}

int WebFrameClock()
{
    return FrameClock();
}

long long WebFramesShown()
{
    return framesShown;
}

void EndWebFrame()
{
    framesShown++;
    KeepFrameIfAsked((int)framesShown);
    ReportFrame((int)framesShown);
    UpdateWebSoundClock();
    WaitForBrowserFrame(FrameClock());
}
