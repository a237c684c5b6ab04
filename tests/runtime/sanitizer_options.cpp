// Sanitizer settings compiled into every test program, so that they hold
// however the test is started (ctest, test discovery, or by hand).
// Leaks inside system libraries (Mesa, LLVM, fontconfig, SDL, X11) are theirs;
// ours are reported.

// A program may add to them (ASAN_EXTRA_OPTIONS, from its build).
#ifndef ASAN_EXTRA_OPTIONS
#define ASAN_EXTRA_OPTIONS ""
#endif

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1" ASAN_EXTRA_OPTIONS;
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa\n"
           "leak:libGL.so\n"
           "leak:libEGL\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libfontconfig\n"
           "leak:libSDL2\n"
           "leak:libX11\n"
           "leak:libdbus\n"
           "leak:libpulse\n"
           "leak:libglapi\n";
}
