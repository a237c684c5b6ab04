// The entry function: opens the demo window, then alternates between draining
// the message queue and drawing frames, and handles Escape, Up and F1 between
// frames. The demo's normal end comes from the timeline, not through here.
#include "app/main_loop.h"

#include <cstdio>

#include "app/demo_window.h"
#include "director/timeline.h"
#include "effects/metaballs.h"
#include "platform/win32.h"

PrecisionTimer precisionTimer;
float FrameSeconds = 0;
const char windowTitle[] = "real men wears womens troushes('couse it's confortable)";

bool PrecisionTimer::Start()
{
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value))
        return false;
    frequency = value.QuadPart;
    QueryPerformanceCounter(&value);
    startCount = value.QuadPart;
    lastCount = startCount;  // the first Delta measures from here
    return true;
}

float PrecisionTimer::Delta()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Without a counter frequency (Start failed) no time can be measured: frames take none.
    double seconds = frequency ? (double)(now.QuadPart - lastCount) / (double)frequency : 0.0;
    lastCount = now.QuadPart;
    return (float)seconds;
}

void WriteSyncTime(float sceneTime)
{
    FILE* file = fopen("sync.txt", "at");
    if (!file)
        return;  // a timing help only: the demo goes on without it
    fprintf(file, "Synctime-%f\n", sceneTime);
    fclose(file);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    MSG msg = {};
    bool done = false;

    if (!OpenDemoWindow(windowTitle, 800, 600, 32, fullScreen))
        return 0;
    precisionTimer.Start();

    while (!done) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                done = true;
            } else {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }

        if (active && KeyState[VK_ESCAPE]) {
            done = true;
        } else {
            UpdateMetaballField(SceneTime * 500);  // last frame's scene time
            FrameSeconds = precisionTimer.Delta();
            DrawFrame(FrameSeconds);
            SwapBuffers(deviceContext);
        }

        // Still handled in the turn in which Escape ended the loop.
        if (KeyState[VK_UP]) {
            KeyState[VK_UP] = false;
            WriteSyncTime(SceneTime);
        }
        if (KeyState[VK_F1]) {
            KeyState[VK_F1] = false;
            CloseDemoWindow();
            fullScreen = !fullScreen;
            if (!OpenDemoWindow(windowTitle, 800, 600, 32, fullScreen))
                return 0;
        }
    }

    CloseDemoWindow();
    return (int)msg.wParam;
}
