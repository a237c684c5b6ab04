// offline_demo.cpp — the demo's set-up and main-loop frame on a fixed frame
// clock, with SDL's offscreen video driver (an EGL pbuffer: no window on any
// screen) and the sound library's non-real-time output.
#include "capture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demo_window.h"
#include "app/main_loop.h"
#include "assets/music_player.h"
#include "director/timeline.h"
#include "effects/metaballs.h"
#include "platform/fsound.h"
#include "platform/win32.h"

const char musicPath[] = "data/dorvin_ombrel_clipped.mp3";

// The music player opens the real-time output while static objects are built,
// before main. A capture never plays aloud: SDL's dummy audio driver lets that
// open succeed silently (no "Init Error..." box on a machine without a sound
// card), and UseNonRealtimeSound replaces it before the set-up plays the music.
// Runs ahead of every ordinary static constructor.
__attribute__((constructor(101))) static void SilenceRealtimeOutput()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

bool ChangeToProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash)
        return false;
    *slash = 0;
    return chdir(path[0] ? path : "/") == 0;
}

bool UseNonRealtimeSound()
{
    FSOUND_Close();
    if (!FSOUND_SetOutput(FSOUND_OUTPUT_NOSOUND_NONREALTIME) || !FSOUND_Init(musicRate, 32, 0)) {
        musicPlayer.initialised = false;
        fprintf(stderr, "no sound: %s\n", SoundErrorText(FSOUND_GetError()));
        return false;
    }
    musicPlayer.initialised = true;
    return true;
}

bool StartOfflinePlatform(bool onScreen)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!onScreen)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "no video: %s\n", SDL_GetError());
        return false;
    }
    RegisterSoundShutdown();
    UseNonRealtimeSound();  // without it the demo runs silent, as it would itself
    return true;
}

// Windowed: the demo draws straight into the default framebuffer, which here
// is the pbuffer, at exactly 800 x 600.
bool OpenOfflineWindow()
{
    if (!OpenDemoWindow(windowTitle, demoWidth, demoHeight, 32, false)) {
        fprintf(stderr, "the demo's window could not be opened\n");
        return false;
    }
    return true;
}

bool StartOfflineDemo()
{
    if (!StartOfflinePlatform())
        return false;
    // Keeps the GL driver loaded until exit, past the last window: unloaded
    // earlier, its allocations could no longer be told from ours at exit.
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        fprintf(stderr, "no OpenGL: %s\n", SDL_GetError());
    return OpenOfflineWindow();
}

void StopOfflineDemo()
{
    CloseDemoWindow();
}

float FixedFrameSeconds(int fps)
{
    return 1.0f / (float) fps;
}

// A frame time of 0.1 s or more can carry scene 11 past 0.6 s without passing
// 0.5 s first (4, 6 or 8 fps do): DrawFrame would then step past the last scene
// instead of ending. That frame is the end too.
bool FrameEndsDemo(int scene, float time, float seconds)
{
    time += seconds;
    if (time > SceneTable[scene]) {
        scene += 1;
        time = 0;
    }
    return scene >= sceneCount || (scene == sceneCount - 1 && time > 0.5f);
}

bool NextFrameEndsDemo(float seconds)
{
    return FrameEndsDemo(sceneIndex, SceneTime, seconds);
}

int CountDemoFrames(float seconds)
{
    int scene = 0;
    float time = 0;
    int frames = 0;
    while (!FrameEndsDemo(scene, time, seconds)) {
        time += seconds;
        if (time > SceneTable[scene]) {
            scene += 1;
            time = 0;
        }
        frames++;
    }
    return frames;
}

long long MusicSamplesAt(int frame, int fps)
{
    return (long long) frame * musicRate / fps;
}

static long long mixedSamples = 0;

void MixMusicTo(long long samples)
{
    if (samples > mixedSamples) {
        SoundMixNonRealtime(nullptr, (int) (samples - mixedSamples));
        mixedSamples = samples;
    }
}

void RunDemoFrame(float seconds)
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    UpdateMetaballField(SceneTime * 500);
    FrameSeconds = seconds;
    DrawFrame(FrameSeconds);
}

void StepDemoFrame(int frame, int fps)
{
    MixMusicTo(MusicSamplesAt(frame, fps));
    RunDemoFrame(FixedFrameSeconds(fps));
}

// ---- reading frames back -------------------------------------------------------

// The buffer the demo drew into is the one it reads itself (glCopyTexImage2D):
// the read buffer is left as the demo has it. Frames are read into one of two
// pixel-pack buffers, so glReadPixels only queues the copy and the next frame
// is drawn while it is done; the frame is taken out of its buffer a frame later.
namespace {

struct PackBufferCalls {
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLMAPBUFFERPROC MapBuffer;
    PFNGLUNMAPBUFFERPROC UnmapBuffer;
};
PackBufferCalls pack;
GLuint packBuffers[2];
const int frameBytes = demoWidth * demoHeight * 3;  // rows a multiple of 4: the default alignment holds

}  // namespace

bool StartFrameReadBack()
{
    pack.GenBuffers = (PFNGLGENBUFFERSPROC) SDL_GL_GetProcAddress("glGenBuffers");
    pack.DeleteBuffers = (PFNGLDELETEBUFFERSPROC) SDL_GL_GetProcAddress("glDeleteBuffers");
    pack.BindBuffer = (PFNGLBINDBUFFERPROC) SDL_GL_GetProcAddress("glBindBuffer");
    pack.BufferData = (PFNGLBUFFERDATAPROC) SDL_GL_GetProcAddress("glBufferData");
    pack.MapBuffer = (PFNGLMAPBUFFERPROC) SDL_GL_GetProcAddress("glMapBuffer");
    pack.UnmapBuffer = (PFNGLUNMAPBUFFERPROC) SDL_GL_GetProcAddress("glUnmapBuffer");
    if (!pack.GenBuffers || !pack.DeleteBuffers || !pack.BindBuffer || !pack.BufferData || !pack.MapBuffer ||
        !pack.UnmapBuffer) {
        fprintf(stderr, "no pixel-pack buffers in this OpenGL\n");
        return false;
    }
    pack.GenBuffers(2, packBuffers);
    for (GLuint buffer : packBuffers) {
        pack.BindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        pack.BufferData(GL_PIXEL_PACK_BUFFER, frameBytes, nullptr, GL_STREAM_READ);
    }
    pack.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return true;
}

void StopFrameReadBack()
{
    if (pack.DeleteBuffers)
        pack.DeleteBuffers(2, packBuffers);
}

void ReadDemoFrameLater(int slot)
{
    pack.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[slot]);
    glReadPixels(0, 0, demoWidth, demoHeight, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    pack.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

bool CollectDemoFrame(int slot, unsigned char* rgb)
{
    pack.BindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[slot]);
    const unsigned char* pixels = (const unsigned char*) pack.MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (pixels) {
        const int stride = demoWidth * 3;
        for (int y = 0; y < demoHeight; y++)  // GL's bottom row first; ours top first
            memcpy(rgb + y * stride, pixels + (demoHeight - 1 - y) * stride, stride);
        pack.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    pack.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return pixels != nullptr;
}

void PresentDemoFrame()
{
    SwapBuffers(deviceContext);
}
