// A fuzzed font.tga through the printer's own atlas reader and upload, then a
// print with it, on a real Mesa context.
#include <GL/gl.h>

#include <cstdlib>
#include <unistd.h>

#include "gl_state_check.h"
#include "scratch_files.h"
#include "support/gl_context.h"
#include "text/printer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RasteriseOnThisThread();
    if (!CreateTestGlContext(800, 600))
        abort();
    // The printer opens its atlas by plain name in the working directory.
    if (chdir(ScratchDir().c_str()) != 0)
        abort();
    PrintText(0, 100, "warm-up");  // Mesa compiles its shaders at the first draw
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteScratchFile("font.tga", data, size);
    GlMatrixState before = GlMatrixState::Read();
    int result = LoadPrinterFont("font.tga");
    if (result != 1 && (result < -17 || result > -13))
        abort();
    PrintText(0, 100, "\\b+.\\c(255 0 0)A\\i+\xe9");
    before.ExpectUnchanged();
    // Set-up makes one atlas per context; here every input makes one.
    glDeleteTextures(1, &fontTexture);
    glFlush();
    return 0;
}
