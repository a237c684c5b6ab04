// ostraven-halls-bench — frame times of every scene through the real GL, off
// screen, plus set-up, F1 rebuild, metaball CPU time and peak memory. Prints
// figures, asserts nothing. See Usage below (--help).
#include <GL/gl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/demo_window.h"
#include "capture.h"
#include "director/timeline.h"
#include "effects/metaballs.h"

static const char usage[] =
    "usage: ostraven-halls-bench [--frames N]\n"
    "\n"
    "Renders every scene of OSTRAVEN-HALLS for N frames (default 120) at 800x600\n"
    "through the real OpenGL, off screen (SDL's offscreen driver: an EGL pbuffer,\n"
    "no vsync), and prints per scene the median and 99th-percentile frame time and\n"
    "the median frame rate. A frame is what the demo's main loop does: the metaball\n"
    "field update, DrawFrame, SwapBuffers, and glFinish so the GL work is counted.\n"
    "The N frames of a scene are spread evenly over its duration; one long frame\n"
    "then moves on to the next scene, as after an F1 toggle. The music is mixed\n"
    "between frames (not timed) so the spectrum scenes move as they would.\n"
    "\n"
    "Also printed: the set-up (OpenDemoWindow with SetUpDemo), the F1 rebuild\n"
    "(CloseDemoWindow + OpenDemoWindow, windowed), the CPU time of the metaball\n"
    "field update and polygonisation per frame, and the peak resident memory.\n";

static double WallMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

static double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Sorts `v`; nearest-rank percentile.
// Resident memory now, from /proc (getrusage only knows the peak).
static double CurrentRssMb()
{
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

static double Percentile(std::vector<double>& v, double p)
{
    std::sort(v.begin(), v.end());
    size_t rank = (size_t) std::ceil(p / 100 * v.size());
    return v[rank ? rank - 1 : 0];
}

int main(int argc, char** argv)
{
    int framesPerScene = 120;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            framesPerScene = atoi(argv[++i]);
        } else {
            fputs(usage, strcmp(argv[i], "--help") && strcmp(argv[i], "-h") ? stderr : stdout);
            return strcmp(argv[i], "--help") && strcmp(argv[i], "-h") ? 2 : 0;
        }
    }
    if (!ChangeToProgramFolder() || !StartOfflinePlatform())
        return 1;

    double t0 = WallMs();
    if (!OpenOfflineWindow())
        return 1;
    double setUpMs = WallMs() - t0;

    printf("OSTRAVEN-HALLS bench: 800x600, %d frames per scene, %s\n", framesPerScene,
           (const char*) glGetString(GL_RENDERER));
    printf("set-up (OpenDemoWindow with SetUpDemo): %.1f ms\n", setUpMs);
    printf("scene  frames  median ms  p99 ms  median fps\n");

    std::vector<double> times;
    times.reserve(framesPerScene);
    double demoSeconds = 0;  // the clock the music follows
    bool ended = false;
    for (int scene = 0; scene < sceneCount && !ended; scene++) {
        // The scene's own end is half a second in for the last one.
        float span = scene == sceneCount - 1 ? 0.5f : SceneTable[scene];
        float seconds = span / (framesPerScene + 1);
        times.clear();
        for (int f = 0; f < framesPerScene; f++) {
            if (NextFrameEndsDemo(seconds)) {
                ended = true;
                break;
            }
            demoSeconds += seconds;
            MixMusicTo((long long) (demoSeconds * musicRate));
            double start = WallMs();
            RunDemoFrame(seconds);
            PresentDemoFrame();
            glFinish();
            times.push_back(WallMs() - start);
        }
        if (!times.empty()) {
            double median = Percentile(times, 50);
            double p99 = Percentile(times, 99);
            printf("%5d  %6zu  %9.2f  %6.2f  %10.1f\n", scene, times.size(), median, p99, 1000 / median);
            fflush(stdout);
        }
        if (scene < sceneCount - 1) {
            // One long frame, not timed: the next scene starts at 0.
            float jump = SceneTable[scene] - SceneTime + 0.01f;
            demoSeconds += jump;
            MixMusicTo((long long) (demoSeconds * musicRate));
            RunDemoFrame(jump);
            PresentDemoFrame();
        }
    }

    // The metaball object as scene 2 animates it, on the main thread's CPU clock.
    const int metaballFrames = 200;
    std::vector<double> field, polygonise;
    field.reserve(metaballFrames);
    polygonise.reserve(metaballFrames);
    for (int i = 0; i < metaballFrames; i++) {
        float t = SceneTable[2] * i / metaballFrames * 500;
        double a = CpuMs();
        UpdateMetaballField(t);
        double b = CpuMs();
        PolygoniseMetaballGrid(isoLevel);
        double c = CpuMs();
        glFinish();
        field.push_back(b - a);
        polygonise.push_back(c - b);
    }
    printf("metaball field update (UpdateMetaballField): %.2f ms CPU per frame (median)\n",
           Percentile(field, 50));
    printf("metaball polygonisation (PolygoniseMetaballGrid): %.2f ms CPU per frame (median)\n",
           Percentile(polygonise, 50));

    // Many rebuilds, as a user toggling F1 again and again: the time of one, and
    // whether the process keeps growing (the first few settle driver caches).
    const int rebuilds = 50;
    std::vector<double> rebuild;
    double settledRss = 0;
    for (int i = 0; i < rebuilds; i++) {
        double start = WallMs();
        CloseDemoWindow();
        if (!OpenOfflineWindow())
            return 1;
        rebuild.push_back(WallMs() - start);
        if (i == 4)
            settledRss = CurrentRssMb();
    }
    printf("F1 rebuild (CloseDemoWindow + OpenDemoWindow): %.1f ms (median of %d)\n",
           Percentile(rebuild, 50), rebuilds);
    printf("RSS after 5 rebuilds: %.1f MB, after %d: %.1f MB\n", settledRss, rebuilds,
           CurrentRssMb());

    rusage resources;
    getrusage(RUSAGE_SELF, &resources);
    printf("peak RSS: %.1f MB\n", resources.ru_maxrss / 1024.0);

    StopOfflineDemo();
    return 0;
}
