// Fuzzed texts through the printer's layout, style codes and drawing, with the
// generated atlas, on a real Mesa context of the demo's size, in the GL state
// the demo prints in.
#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "gl_state_check.h"
#include "support/gl_context.h"
#include "text/printer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RasteriseOnThisThread();
    if (!CreateTestGlContext(800, 600))
        abort();
    if (LoadPrinterFont(OSTRAVEN_RUNTIME_DIR "/font.tga") != 1)
        abort();
    PrintText(0, 100, "warm-up");  // Mesa compiles its shaders at the first draw
    return 0;
}

// Bytes 0 and 1: the pen position, signed, in steps of 8 pixels (so that text
// starts off every edge of the viewport too); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int x = (signed char)data[0] * 8;
    int y = (signed char)data[1] * 8;
    std::string text((const char*)data + 2, size - 2);  // a NUL ends the text, as in C

    SetDemoPrintState((int)size);
    GlMatrixState matrices = GlMatrixState::Read();
    GlSwitchState switches = GlSwitchState::Read();
    PrintText(x, y, "%s", text.c_str());
    matrices.ExpectUnchanged();
    switches.ExpectUnchanged();
    glFlush();
    return 0;
}
