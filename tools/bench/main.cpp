// ostraven-halls-bench — frame times of every scene through the real GL, off
// screen and in the virtual full screen of a real X display, plus the set-up
// step by step, F1 rebuild, metaball CPU time and peak memory. Prints figures,
// asserts nothing. See Usage below (--help).
#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/demo_window.h"
#include "app/main_loop.h"
#include "capture.h"
#include "director/demo_setup.h"
#include "director/timeline.h"
#include "effects/metaballs.h"
#include "platform/linux/software_present.h"
#include "platform/linux/test_hooks.h"
#include "platform/linux/window_layer.h"

extern char** environ;

static const char usage[] =
    "usage: ostraven-halls-bench [--frames N | --frames real] [--scene N]... [--off-screen | --screen WxH]... [--compare-blit]\n"
    "\n"
    "Renders every scene of OSTRAVEN-HALLS for N frames (default 120) through the\n"
    "real OpenGL and prints per scene the median and 99th-percentile frame time and\n"
    "the median frame rate. A frame is what the demo's main loop does: the metaball\n"
    "field update, DrawFrame and SwapBuffers; off screen also glFinish, so that each\n"
    "frame's GL work is counted in it, while on a screen frames follow each other as\n"
    "in the demo, the renderer drawing one while the next is issued. CPU ms is the\n"
    "process's CPU time per frame (every thread), X ms the X server's.\n"
    "The N frames of a scene are spread evenly over its duration; one long frame\n"
    "then moves on to the next scene, as after an F1 toggle. The music is mixed\n"
    "between frames (not timed) so the spectrum scenes move as they would.\n"
    "\n"
    "Without --screen: first at 800x600 off screen (SDL's offscreen driver: an EGL\n"
    "pbuffer, no vsync), with the set-up (OpenDemoWindow with SetUpDemo) step by\n"
    "step, at the start of 20 fresh processes and again at F1, the F1 rebuild\n"
    "(CloseDemoWindow + OpenDemoWindow, windowed), the CPU time of the metaball\n"
    "field update and polygonisation, and the peak resident memory; then as the\n"
    "user sees it, in the virtual full screen of a 1024x768 and of a 1920x1080\n"
    "screen.\n"
    "\n"
    "  --frames real    every frame advances the demo by the time the frame\n"
    "                   before took, as in the demo itself: each scene gets as many\n"
    "                   frames as in a real run, which takes the demo's 154.6 s\n"
    "  --scene N        time scene N only (may be given more than once); the\n"
    "                   others are passed with one long frame each\n"
    "  --off-screen     only the off-screen part\n"
    "  --screen WxH     only the virtual full screen of a WxH screen (may be given\n"
    "                   more than once). Each screen is a private Xvfb that the\n"
    "                   bench starts and stops itself (the Xvfb program is needed).\n"
    "                   The presentation (SwapBuffers: the 800x600 surface scaled\n"
    "                   onto the screen) is timed on its own line.\n"
    "  --compare-blit   on a screen, alternate frame by frame between the\n"
    "                   presentation in use and the GL blit, and print both; each\n"
    "                   frame is finished on the screen before the next begins\n";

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

// Sorts `v`; nearest-rank percentile.
static double Percentile(std::vector<double>& v, double p)
{
    std::sort(v.begin(), v.end());
    size_t rank = (size_t) std::ceil(p / 100 * v.size());
    return v[rank ? rank - 1 : 0];
}

// ---- the scenes ------------------------------------------------------------------

static std::string FramesPerScene(int framesPerScene)
{
    return framesPerScene ? std::to_string(framesPerScene) + " frames per scene" : "in real time";
}

// One presentation's frame and SwapBuffers times in a scene, and over all scenes.
struct PresentTimes {
    const char* name;
    std::vector<double> frames, present, allPresent;
};

static void RunDemoSeconds(double* demoSeconds, float seconds)
{
    *demoSeconds += seconds;
    MixMusicTo((long long) (*demoSeconds * musicRate));
    RunDemoFrame(seconds);
}

// CPU time of the whole process (every thread, the renderer's too).
static double ProcessCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

static pid_t xvfb = -1;

// CPU time of the bench's own X server, which copies the picture to the screen.
static double XServerCpuMs()
{
    if (xvfb <= 0)
        return 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", (int) xvfb);
    FILE* stat = fopen(path, "r");
    if (!stat)
        return 0;
    unsigned long user = 0, system = 0;
    int got = fscanf(stat, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    fclose(stat);
    return got == 2 ? (user + system) * 1e3 / sysconf(_SC_CLK_TCK) : 0;
}

static std::vector<int> onlyScenes;  // --scene: time these only (all when empty)

// Every scene for `framesPerScene` frames; with two presentations, frames alternate.
// `framesPerScene` 0: in real time, every frame advancing the demo by the time
// the frame before took, as the main loop does, so that each scene has as many
// frames as in a real run. `finishEachFrame`: wait for the renderer after the
// drawing and after the presentation, so that a frame's time is its own cost;
// without, frames follow each other as in the demo's main loop, where the
// renderer may still draw one frame while the next is being issued.
static void BenchScenes(int framesPerScene, PresentTimes* ways, int wayCount, bool finishEachFrame)
{
    if (wayCount == 1)
        printf("scene  frames  median ms  p99 ms  median fps  present ms  CPU ms  X ms\n");
    else
        printf("scene  frames  %-29s  %s\n", ways[0].name, ways[1].name);
    const bool realTime = framesPerScene == 0;
    const size_t mostFrames = realTime ? 100000 : framesPerScene;  // 154.6 s at 1.5 ms
    for (int w = 0; w < wayCount; w++) {  // nothing allocated while frames are timed
        ways[w].frames.reserve(mostFrames);
        ways[w].present.reserve(mostFrames);
        ways[w].allPresent.reserve(mostFrames * (realTime ? 1 : sceneCount));
    }
    float lastFrameSeconds = 1 / 60.0f;
    double demoSeconds = 0;  // the clock the music follows
    bool ended = false;
    for (int scene = 0; scene < sceneCount && !ended; scene++) {
        // The scene's own end is half a second in for the last one.
        float span = scene == sceneCount - 1 ? 0.5f : SceneTable[scene];
        float seconds = span / (framesPerScene + 1);
        for (int w = 0; w < wayCount; w++) {
            ways[w].frames.clear();
            ways[w].present.clear();
        }
        bool timed = onlyScenes.empty() ||
                     std::find(onlyScenes.begin(), onlyScenes.end(), scene) != onlyScenes.end();
        double cpuStart = ProcessCpuMs(), xStart = XServerCpuMs();
        for (int f = 0; timed && (realTime ? sceneIndex == scene : f < framesPerScene); f++) {
            if (realTime)
                seconds = lastFrameSeconds;
            if (NextFrameEndsDemo(seconds)) {
                ended = true;
                break;
            }
            PresentTimes& way = ways[f % wayCount];
            testPresentWithBlit = wayCount > 1 && f % wayCount == 1;
            double start = WallMs();
            RunDemoSeconds(&demoSeconds, seconds);
            if (finishEachFrame)
                glFinish();
            double drawn = WallMs();
            PresentDemoFrame();
            if (finishEachFrame) {
                glFinish();
                if (windowLayer.current)
                    FinishSoftwarePresent(windowLayer.current);  // on the screen
            }
            double end = WallMs();
            way.frames.push_back(end - start);
            way.present.push_back(end - drawn);
            way.allPresent.push_back(end - drawn);
            lastFrameSeconds = (float) ((end - start) / 1000);
        }
        testPresentWithBlit = false;
        const double frameCount = ways[0].frames.size() * wayCount;
        const double cpu = (ProcessCpuMs() - cpuStart) / frameCount, x = (XServerCpuMs() - xStart) / frameCount;
        if (!ways[0].frames.empty()) {
            printf("%5d  %6zu", scene, ways[0].frames.size() * wayCount);
            for (int w = 0; w < wayCount; w++) {
                double median = Percentile(ways[w].frames, 50);
                if (wayCount == 1)
                    printf("  %9.2f  %6.2f  %10.1f  %10.2f  %6.2f  %4.1f", median, Percentile(ways[w].frames, 99),
                           1000 / median, Percentile(ways[w].present, 50), cpu, x);
                else
                    printf("  median %6.2f p99 %6.2f pr %5.2f", median, Percentile(ways[w].frames, 99),
                           Percentile(ways[w].present, 50));
            }
            printf("\n");
            fflush(stdout);
        }
        if (scene < sceneCount - 1 && !(realTime && timed)) {
            // One long frame, not timed: the next scene starts at 0.
            RunDemoSeconds(&demoSeconds, SceneTable[scene] - SceneTime + 0.01f);
            PresentDemoFrame();
            glFinish();
        }
    }
}

// ---- off screen: scenes, set-up, rebuilds, memory -------------------------------

static double stepStart, stepCpuStart;
static double stepMs[18], stepCpuMs[18];

static void TimeSetUpStep(int step)
{
    double now = WallMs(), cpu = CpuMs();
    stepMs[step] = now - stepStart;
    stepCpuMs[step] = cpu - stepCpuStart;
    stepStart = now;
    stepCpuStart = cpu;
}

// OpenDemoWindow with SetUpDemo; each step's time in stepMs, the whole in `total`.
static bool TimedOpen(double* total)
{
    std::fill(stepMs, stepMs + 18, 0.0);
    std::fill(stepCpuMs, stepCpuMs + 18, 0.0);
    setUpStepDone = TimeSetUpStep;
    double start = WallMs();
    stepStart = start;
    stepCpuStart = CpuMs();
    bool opened = OpenOfflineWindow();
    *total = WallMs() - start;
    setUpStepDone = nullptr;
    return opened;
}

static const char* const stepNames[18] = {
    "window + GL context",
    "caption font",
    "mesh display lists",
    "fog",
    "lights",
    "fixed GL state",
    "printer font",
    "archive open",
    "15 textures",
    "texturing on",
    "render target",
    "random seed",
    "corridor + metaballs",
    "music open + play",
    "flare positions",
    "logo letters",
    "butterflies",
    "return",
};

// The set-up as the program does it, first in a fresh process: one line of the
// whole time, then each step's wall and CPU time.
static int PrintFirstSetUp()
{
    double total;
    if (!StartOfflinePlatform() || !TimedOpen(&total))
        return 1;
    printf("%.3f", total);
    for (int s = 0; s <= 17; s++)
        printf(" %.3f %.3f", stepMs[s], stepCpuMs[s]);
    printf("\n");
    fflush(stdout);
    StopOfflineDemo();
    return 0;
}

// Runs PrintFirstSetUp in `runs` fresh processes; per step the median wall and
// CPU time (index 18: the whole).
static bool TimeFirstSetUps(int runs, std::vector<double> wall[19], std::vector<double> cpu[19])
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    std::string command = std::string("'") + self + "' --first-set-up";
    for (int r = 0; r < runs; r++) {
        FILE* child = popen(command.c_str(), "r");
        if (!child)
            return false;
        double total = 0, w[18], c[18];
        int got = fscanf(child, "%lf", &total);
        for (int s = 0; s <= 17 && got > 0; s++)
            got = fscanf(child, "%lf %lf", &w[s], &c[s]) == 2;
        if (pclose(child) != 0 || got <= 0)
            return false;
        wall[18].push_back(total);
        for (int s = 0; s <= 17; s++) {
            wall[s].push_back(w[s]);
            cpu[s].push_back(c[s]);
        }
    }
    return true;
}

static int BenchOffScreen(int framesPerScene)
{
    const int freshRuns = 20;
    std::vector<double> firstWall[19], firstCpu[19];
    if (!TimeFirstSetUps(freshRuns, firstWall, firstCpu)) {
        fprintf(stderr, "ostraven-halls-bench: the set-up in a fresh process failed\n");
        return 1;
    }
    if (!StartOfflinePlatform() || !OpenOfflineWindow())
        return 1;

    printf("OSTRAVEN-HALLS bench: 800x600 off screen, %s, %s\n", FramesPerScene(framesPerScene).c_str(),
           (const char*) glGetString(GL_RENDERER));
    PresentTimes offScreen = {"off screen", {}, {}, {}};
    BenchScenes(framesPerScene, &offScreen, 1, true);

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

    // Many rebuilds, as a user toggling F1 again and again: the time of one, the
    // set-up's steps over the first 20, and whether the process keeps growing
    // (the first few settle driver caches).
    const int rebuilds = 50, timedSetUps = 20;
    std::vector<double> rebuild, setUp, steps[18], stepsCpu[18];
    double settledRss = 0;
    for (int i = 0; i < rebuilds; i++) {
        double start = WallMs();
        CloseDemoWindow();
        double total;
        if (!TimedOpen(&total))
            return 1;
        rebuild.push_back(WallMs() - start);
        if (i < timedSetUps) {
            setUp.push_back(total);
            for (int s = 0; s <= 17; s++) {
                steps[s].push_back(stepMs[s]);
                stepsCpu[s].push_back(stepCpuMs[s]);
            }
        }
        if (i == 4)
            settledRss = CurrentRssMb();
    }
    printf("set-up (OpenDemoWindow with SetUpDemo): %.1f ms at the start of a process (median of %d "
           "processes), %.1f ms again (median of %d F1 rebuilds)\n",
           Percentile(firstWall[18], 50), freshRuns, Percentile(setUp, 50), timedSetUps);
    printf("  step, medians              at start: ms  CPU ms    again: ms  CPU ms\n");
    for (int s = 0; s <= 17; s++)
        printf("  %2d %-24s %12.2f %7.2f  %11.2f %7.2f\n", s, stepNames[s], Percentile(firstWall[s], 50),
               Percentile(firstCpu[s], 50), Percentile(steps[s], 50), Percentile(stepsCpu[s], 50));
    printf("  (0 is OpenDemoWindow before SetUpDemo: window, pixel format, GL context; CPU time is the\n"
           "  main thread's)\n");
    printf("F1 rebuild (CloseDemoWindow + OpenDemoWindow): %.1f ms (median of %d)\n",
           Percentile(rebuild, 50), rebuilds);
    printf("RSS after 5 rebuilds: %.1f MB, after %d: %.1f MB\n", settledRss, rebuilds, CurrentRssMb());

    rusage resources;
    getrusage(RUSAGE_SELF, &resources);
    printf("peak RSS: %.1f MB\n", resources.ru_maxrss / 1024.0);
    fflush(stdout);

    StopOfflineDemo();
    return 0;
}

// ---- on a screen: the virtual full screen of a private Xvfb ----------------------

static void StopXvfb()
{
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
}

// Starts `Xvfb -displayfd` on a screen of this size and points DISPLAY at it.
static bool StartXvfb(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    char screen[32], fd[16];
    snprintf(screen, sizeof(screen), "%dx%dx24", width, height);
    snprintf(fd, sizeof(fd), "%d", fds[1]);
    const char* args[] = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int error = posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, (char* const*) args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        xvfb = -1;
        fprintf(stderr, "ostraven-halls-bench: cannot start Xvfb (is it installed?)\n");
        return false;
    }
    atexit(StopXvfb);
    char number[16] = {};
    size_t got = 0;
    while (got < sizeof(number) - 1) {
        ssize_t n = read(fds[0], number + got, sizeof(number) - 1 - got);
        if (n <= 0 || memchr(number, '\n', got + n)) {
            got += n > 0 ? n : 0;
            break;
        }
        got += n;
    }
    close(fds[0]);
    if (got == 0) {
        fprintf(stderr, "ostraven-halls-bench: Xvfb did not start\n");
        return false;
    }
    std::string display = std::string(":") + std::to_string(atoi(number));
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

static int BenchScreen(int framesPerScene, int width, int height, bool compareBlit)
{
    if (!StartXvfb(width, height) || !StartOfflinePlatform(true))
        return 1;
    if (!OpenDemoWindow(windowTitle, demoWidth, demoHeight, 32, true)) {
        fprintf(stderr, "the demo's full-screen window could not be opened\n");
        return 1;
    }
    printf("OSTRAVEN-HALLS bench: virtual full screen on a %dx%d screen (Xvfb), %s, %s\n",
           width, height, FramesPerScene(framesPerScene).c_str(), (const char*) glGetString(GL_RENDERER));
    PresentTimes ways[2] = {{"presentation in use", {}, {}, {}}, {"GL blit", {}, {}, {}}};
    // Side by side, each frame is finished on the screen before the next
    // begins, so that its presentation is timed in its own frame.
    BenchScenes(framesPerScene, ways, compareBlit ? 2 : 1, compareBlit);
    for (int w = 0; w < (compareBlit ? 2 : 1); w++)
        printf("presentation%s%s (SwapBuffers: 800x600 scaled onto %dx%d): median %.2f ms, p99 %.2f ms per frame\n",
               compareBlit ? " by the " : "", compareBlit ? ways[w].name : "", width, height,
               Percentile(ways[w].allPresent, 50), Percentile(ways[w].allPresent, 99));
    fflush(stdout);
    CloseDemoWindow();
    return 0;
}

// Each part in a process of its own: a new SDL, display and GL driver.
// `width` 0: the off-screen part.
static int RunPart(const char* self, int frames, int width, int height, bool compareBlit)
{
    char size[32], count[16];
    snprintf(size, sizeof(size), "%dx%d", width, height);
    snprintf(count, sizeof(count), frames ? "%d" : "real", frames);
    std::vector<std::string> words = {self, "--frames", count};
    if (width == 0) {
        words.push_back("--off-screen");
    } else {
        words.push_back("--screen");
        words.push_back(size);
        if (compareBlit)
            words.push_back("--compare-blit");
    }
    for (int scene : onlyScenes) {
        words.push_back("--scene");
        words.push_back(std::to_string(scene));
    }
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(&word[0]);
    args.push_back(nullptr);
    pid_t child;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0)
        return 1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv)
{
    int framesPerScene = 120;
    bool compareBlit = false, offScreen = false;
    std::vector<std::pair<int, int>> screens;
    for (int i = 1; i < argc; i++) {
        int w, h;
        char x, extra;
        if (!strcmp(argv[i], "--frames") && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            framesPerScene = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--frames") && i + 1 < argc && !strcmp(argv[i + 1], "real")) {
            framesPerScene = 0;
            i++;
        } else if (!strcmp(argv[i], "--screen") && i + 1 < argc &&
                   sscanf(argv[i + 1], "%d%c%d%c", &w, &x, &h, &extra) == 3 && (x == 'x' || x == 'X') &&
                   w >= 16 && h >= 16 && w <= 8192 && h <= 8192) {
            screens.push_back({w, h});
            i++;
        } else if (!strcmp(argv[i], "--first-set-up")) {  // a fresh process for the off-screen part
            return ChangeToProgramFolder() ? PrintFirstSetUp() : 1;
        } else if (!strcmp(argv[i], "--scene") && i + 1 < argc && atoi(argv[i + 1]) >= 0 &&
                   atoi(argv[i + 1]) < sceneCount) {
            onlyScenes.push_back(atoi(argv[++i]));
        } else if (!strcmp(argv[i], "--off-screen")) {
            offScreen = true;
        } else if (!strcmp(argv[i], "--compare-blit")) {
            compareBlit = true;
        } else {
            bool help = !strcmp(argv[i], "--help") || !strcmp(argv[i], "-h");
            fputs(usage, help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    if (!ChangeToProgramFolder())
        return 1;

    if (offScreen && screens.empty())
        return BenchOffScreen(framesPerScene);
    if (screens.size() == 1 && !offScreen)
        return BenchScreen(framesPerScene, screens[0].first, screens[0].second, compareBlit);
    if (screens.empty()) {
        offScreen = true;
        screens = {{1024, 768}, {1920, 1080}};
    }
    int status = offScreen ? RunPart(argv[0], framesPerScene, 0, 0, false) : 0;
    for (const auto& s : screens) {
        printf("\n");
        fflush(stdout);
        status |= RunPart(argv[0], framesPerScene, s.first, s.second, compareBlit);
    }
    return status;
}
