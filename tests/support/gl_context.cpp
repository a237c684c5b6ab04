/*
 * Keeps one EGL surfaceless display for the process and one pbuffer surface and desktop GL context
 * at a time in file-scope handles. CreateTestGlContext first tears down any current pair, and
 * DestroyTestGlContext releases the pair but keeps the display initialised for the next test.
 * GlTest wraps the two around each test.
 */
#include "support/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
EGLContext context = EGL_NO_CONTEXT;
EGLSurface surface = EGL_NO_SURFACE;

// The platform-display call is an extension entry point, so it is looked up at run time; without
// it there is no display.
EGLDisplay SurfacelessDisplay()
{
    auto getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

bool CreateTestGlContext(int width, int height)
{
    DestroyTestGlContext();
    if (display == EGL_NO_DISPLAY) {
        display = SurfacelessDisplay();
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            fprintf(stderr, "test GL: no EGL surfaceless display\n");
            // Reset so that the next call tries to get and initialise a display again.
            display = EGL_NO_DISPLAY;
            return false;
        }
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                                       EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // Only the first matching config is wanted; a count below 1 means none matched.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        fprintf(stderr, "test GL: no RGBA8/depth24 pbuffer config\n");
        return false;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    // Selects desktop OpenGL rather than OpenGL ES for the context created next.
    eglBindAPI(EGL_OPENGL_API);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, surface, surface, context)) {
        fprintf(stderr, "test GL: cannot make a context current\n");
        // Releases whichever of surface and context was created before the failure.
        DestroyTestGlContext();
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

void DestroyTestGlContext()
{
    if (display == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT)
        eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE)
        eglDestroySurface(display, surface);
    context = EGL_NO_CONTEXT;
    surface = EGL_NO_SURFACE;
}

void GlTest::SetUp()
{
    // ASSERT in SetUp stops the test before its body runs when no context could be made.
    ASSERT_TRUE(CreateTestGlContext());
}

void GlTest::TearDown()
{
    DestroyTestGlContext();
}

std::vector<unsigned char> ReadPixelsRgba(int x, int y, int width, int height)
{
    std::vector<unsigned char> pixels((size_t)width * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
