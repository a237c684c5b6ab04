// Fuzzed caption texts and format arguments through DrawCaption's formatting
// (the 255-character cut), layout and drawing with the real outline font.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_state_check.h"
#include "support/gl_context.h"
#include "text/outline_font.h"
#include "text/projection_2d.h"

namespace {

const HDC captionDc = (HDC)0x40;  // any device context: the layer keeps the selected font per value

struct CaptionInput {
    unsigned char format;
    signed char layers;
    short timeMs;
    int number;
    float value;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RasteriseOnThisThread();
    if (!CreateTestGlContext(800, 600))
        abort();
    captionFont = new OutlineFont(captionDc, "Arial");
    // Mesa compiles its shaders at the first draw: here, not in the first input.
    Begin2D();
    captionFont->DrawCaption(6, 3, -1, 1, 5, 7, 400, 300, 77.6f, 0.6f, 0.2f, "warm-up");
    End2D();
    return 0;
}

// A fixed header (format choice, layers, the caption clock in ms, an int and
// a float argument), then the text. The scenes' own parameters otherwise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CaptionInput in;
    if (size < sizeof in)
        return 0;
    memcpy(&in, data, sizeof in);
    std::string text((const char*)data + sizeof in, size - sizeof in);
    const char* s = text.c_str();
    float time = in.timeMs / 1000.0f;

    GlMatrixState before = GlMatrixState::Read();
    Begin2D();
    const float x = 400, y = 300, scale = 800 * 0.097f;
    switch (in.format % 4) {
    case 0:
        captionFont->DrawCaption(in.layers, time, -1, 1, 5, 7, x, y, scale, 0.6f, 0.2f, "%s", s);
        break;
    case 1:
        captionFont->DrawCaption(in.layers, time, -1, 1, 5, 7, x, y, scale, 0.6f, 0.2f, "%s %d",
                                 s, in.number);
        break;
    case 2:
        captionFont->DrawCaption(in.layers, time, -1, 1, 5, 7, x, y, scale, 0.6f, 0.2f,
                                 "%d: %f %s", in.number, (double)in.value, s);
        break;
    default:  // over the 255 cut whatever the text
        captionFont->DrawCaption(in.layers, time, -1, 1, 5, 7, x, y, scale, 0.6f, 0.2f,
                                 "%s%250d%s", s, in.number, s);
        break;
    }
    End2D();
    before.ExpectUnchanged();
    glFlush();
    return 0;
}
