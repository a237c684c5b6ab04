// effects-bench: CPU time per call of each effect's own work, in an off-screen
// Mesa context: the flare field, the render-to-texture capture and tiles, the
// harmonic surface, the tunnel, the corridor and the butterflies; and per frame
// of UpdateMetaballField and PolygoniseMetaballGrid on the demo's grid, against
// scikit-image's marching cubes on the same field. Prints figures only.
//
//     effects-bench [frames]        (default 300; needs /usr/bin/python3 with skimage for the ratio)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "director/timeline.h"
#include "effects/butterflies.h"
#include "effects/corridor.h"
#include "effects/flares.h"
#include "effects/harmonic_surface.h"
#include "effects/metaballs.h"
#include "effects/render_to_texture.h"
#include "effects/tunnel.h"

// Gets the surfaceless Mesa display through the eglGetPlatformDisplayEXT extension entry point,
// picks one pbuffer config with 8-bit RGB, 16-bit depth and desktop OpenGL, and makes an 800x600
// context current; each failed step returns false and main then exits with 1.
static bool MakeOffscreenContext()
{
    auto getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay)
        return false;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return false;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                                       EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        return false;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 800, EGL_HEIGHT, 600, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    // The API bound here decides what kind of context eglCreateContext makes; without it the
    // context would be OpenGL ES, not the desktop OpenGL whose fixed-function calls the effects
    // use.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    return surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
           eglMakeCurrent(display, surface, surface, context);
}

// Reads the calling thread's CPU clock, so time spent in other threads or waiting is not counted.
static double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Takes a copy, so the caller's order is kept; for an even count it returns the upper middle, e.g.
// index 2 of four values. The vector must not be empty, which main's check frames >= 1 keeps.
static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Mean seconds per call of scikit-image on the field as the grid holds it now.
static double SkimageSeconds()
{
    // The field goes out as raw floats in grid point order, pointCount of them, and the script is
    // told the grid's side as metaballResolution + 1 points.
    const char* path = "/tmp/ostraven-bench-field.raw";
    FILE* file = fopen(path, "wb");
    if (!file)
        return -1;
    for (int i = 0; i < metaballGrid.pointCount; i++)
        fwrite(&metaballGrid.points[i].value, sizeof(float), 1, file);
    fclose(file);
    std::string command = std::string("/usr/bin/python3 ") + OSTRAVEN_SOURCE_DIR +
                          "/tests/effects/skimage_marching_cubes.py " + path + " " +
                          std::to_string(metaballResolution + 1) + " 0.8 3 50 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int triangles = 0;
    double area = 0, seconds = -1;
    // Only seconds is used; any line that does not yield all three values gives -1, which main
    // reports as scikit-image not available.
    if (fscanf(pipe, "triangles %d area %lf seconds %lf", &triangles, &area, &seconds) != 3)
        seconds = -1;
    pclose(pipe);
    remove(path);
    return seconds;
}

// Median CPU milliseconds of the main thread per call of `work`, the GL
// pipeline flushed after each call so that the software renderer's share of
// the previous call is not billed to the next.
template <typename Work>
static double MedianCpuMs(int calls, Work work)
{
    std::vector<double> seconds(calls);
    for (int i = 0; i < calls; i++) {
        double start = ThreadSeconds();
        work(i);
        seconds[i] = ThreadSeconds() - start;
        // glFinish comes after the second clock reading, so waiting for the pipeline is outside
        // the timed span.
        glFinish();
    }
    return Median(seconds) * 1e3;
}

static void PrintEffectTimes(int frames)
{
    const float frameSeconds = 1 / 60.0f;
    // A fixed seed places the flares the same way on every run, so figures compare between runs.
    SeedPseudoRandom(250);
    for (FlareParticle& p : flareParticles) {
        p.x = PseudoRandom() % 80 - 40;
        p.y = PseudoRandom() % 80 - 40;
        p.z = PseudoRandom() % 100;
    }
    SetUpCorridor();
    SetUpButterflies();
    // The tile's texture is created once, before the timing, so its creation is not billed to
    // DrawFramedTile.
    TextureId target[1] = {0};
    CreateEmptyTexture(target, 512, 3, GL_RGB, 0);

    printf("effects, CPU per call (median of %d)\n", frames);
    printf("  DrawFlareField (2000 billboards) %8.3f ms\n",
           MedianCpuMs(frames, [&](int) { DrawFlareField(2 * frameSeconds); }));
    printf("  render-to-texture capture        %8.3f ms\n", MedianCpuMs(frames, [](int) {
               BeginRenderToTexture();
               EndRenderToTexture();
           }));
    printf("  DrawFramedTile                   %8.3f ms\n",
           MedianCpuMs(frames, [&](int) { DrawFramedTile(-4.3f, 3, -10, target[0]); }));
    printf("  DrawHarmonicSurface (50)         %8.3f ms\n", MedianCpuMs(frames, [&](int i) {
               // One 60 Hz frame further per call, so the surface is timed across its animation
               // rather than in one pose.
               SceneTime = i * frameSeconds;
               DrawHarmonicSurface(50);
           }));
    printf("  DrawWindingTunnel                %8.3f ms\n",
           MedianCpuMs(frames, [&](int) { DrawWindingTunnel(frameSeconds, 0); }));
    printf("  DrawFoggedCorridor               %8.3f ms\n", MedianCpuMs(frames, [](int) {
               glLoadIdentity();
               DrawFoggedCorridor(0, 1, 1, 1);
           }));
    // Thread CPU time: the butterflies' 15 ms pause is not counted.
    printf("  DrawButterflies (70 cards)       %8.3f ms\n",
           MedianCpuMs(frames, [](int) { DrawButterflies(); }));
    // Leaves blending off and the modelview at identity for the metaball loop that main runs next.
    glDisable(GL_BLEND);
    glLoadIdentity();
}

int main(int argc, char** argv)
{
    // atoi gives 0 for "--help" and for any non-number, so such arguments fail the frames check
    // and print the usage with exit status 1.
    int frames = argc > 1 ? atoi(argv[1]) : 300;
    if (frames < 1 || (argc > 1 && std::string(argv[1]) == "--help")) {
        printf("usage: effects-bench [frames]\n");
        return 1;
    }
    if (!MakeOffscreenContext()) {
        fprintf(stderr, "effects-bench: no off-screen OpenGL context\n");
        return 1;
    }
    // The perspective uses the pbuffer's 800:600 aspect; GL_NORMALIZE rescales normals to unit
    // length after the modelview transform, so lighting stays right under scaling.
    glMatrixMode(GL_PROJECTION);
    gluPerspective(45, 800.0 / 600.0, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);

    PrintEffectTimes(frames);

    double start = ThreadSeconds();
    // The set-up is timed once, outside the per-frame loop.
    SetUpMetaballs();
    double setUp = ThreadSeconds() - start;

    std::vector<double> update(frames), polygonise(frames);
    for (int f = 0; f < frames; f++) {
        float sceneTime = f / 60.0f;  // as the demo's scene clock runs at 60 frames a second
        start = ThreadSeconds();
        // The field time is the scene time times 500: at f = 60 the scene time is 1 s and the
        // field gets 500.
        UpdateMetaballField(sceneTime * 500);
        update[f] = ThreadSeconds() - start;

        // Each frame starts from a cleared buffer and an identity modelview, moved 12 units back
        // so the object sits well inside the 0.1..100 depth range.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -12);
        start = ThreadSeconds();
        PolygoniseMetaballGrid(isoLevel);
        polygonise[f] = ThreadSeconds() - start;
        // Flushes outside the timed span, so the next frame's polygonisation is not charged for
        // this frame's rendering.
        glFinish();
    }

    double updateMedian = Median(update), polygoniseMedian = Median(polygonise);
    printf("metaballs, %d frames, grid %d^3 points\n", frames, metaballResolution + 1);
    printf("  set-up                  %8.3f ms\n", setUp * 1e3);
    printf("  UpdateMetaballField     %8.3f ms per frame (median)\n", updateMedian * 1e3);
    printf("  PolygoniseMetaballGrid  %8.3f ms per frame (median, GL calls included)\n",
           polygoniseMedian * 1e3);
    // Must run after the loop: it reads the field as the last UpdateMetaballField left it, so both
    // sides work on the same data.
    double skimage = SkimageSeconds();
    // A ratio above 1 means PolygoniseMetaballGrid, GL calls included, took longer than the
    // script's marching cubes; a failed or zero reading prints the fallback line.
    if (skimage > 0)
        printf("  scikit-image marching_cubes %8.3f ms per call; polygonise / scikit-image = %.2f\n",
               skimage * 1e3, polygoniseMedian / skimage);
    else
        printf("  scikit-image not available (/usr/bin/python3 with skimage)\n");
    return 0;
}
