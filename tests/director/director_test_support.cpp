/*
 * Prepares each director test and offers GL probes for the tests. SetUp builds on GlTest's
 * context: it moves into the runtime directory, runs SetUpDemo at 800 x 600, zeroes the scene
 * clock and routes the spectrum steps to the fixture's own spectrum array; TearDown undoes the
 * routing and the directory change. ReadSceneState snapshots the state scenes hand on,
 * CountFeedback tallies primitives a call emits, and ModelviewAfter reads one step's transform.
 */
#include <unistd.h>

#include <cstring>

#include "app/demo_window.h"
#include "director/director_test_support.h"
#include "director/demo_setup.h"
#include "director/scenes.h"
#include "director/timeline.h"

void DirectorTest::SetUp()
{
    GlTest::SetUp();
    // Without a context from the base fixture none of the GL calls below could succeed.
    if (HasFatalFailure())
        return;
    // The demo reads font.tga, data/data.dat and the music by relative path.
    ASSERT_EQ(chdir(OSTRAVEN_RUNTIME_DIR), 0);
    ResizeView(800, 600);
    ASSERT_TRUE(SetUpDemo());
    SceneTime = 0;
    sceneIndex = 0;
    // The override points into this fixture object, so TearDown must clear it before the fixture
    // is destroyed.
    spectrumOverride = spectrum;
}

void DirectorTest::TearDown()
{
    spectrumOverride = nullptr;
    EXPECT_EQ(chdir(OSTRAVEN_BINARY_DIR), 0);
    GlTest::TearDown();
}

static bool IsEnabled(GLenum capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

SceneState ReadSceneState()
{
    SceneState s;
    memset(&s, 0, sizeof s);  // padding too, so that states compare with memcmp
    s.lighting = IsEnabled(GL_LIGHTING);
    s.light0 = IsEnabled(GL_LIGHT0);
    s.depthTest = IsEnabled(GL_DEPTH_TEST);
    s.cullFace = IsEnabled(GL_CULL_FACE);
    s.blend = IsEnabled(GL_BLEND);
    s.texture2D = IsEnabled(GL_TEXTURE_2D);
    s.fog = IsEnabled(GL_FOG);
    s.normalize = IsEnabled(GL_NORMALIZE);
    s.texGenS = IsEnabled(GL_TEXTURE_GEN_S);
    s.texGenT = IsEnabled(GL_TEXTURE_GEN_T);
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    s.depthMask = depthMask == GL_TRUE;
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.boundTexture);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &s.texGenModeS);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &s.texGenModeT);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
    glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
    glGetIntegerv(GL_BLEND_DST, &s.blendDst);
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &s.twoSidedLighting);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, s.light0Diffuse);
    glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    return s;
}

FeedbackCounts CountFeedback(void (*draw)())
{
    // Static, since two million floats would not fit on the stack.
    static GLfloat buffer[1 << 21];
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D, buffer);
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the count of values written, or a negative count if the buffer
    // overflowed.
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflowed";
    FeedbackCounts counts = {0, 0};
    // In GL_3D each vertex is three floats, so a triangle takes 1 token + 1 count + 9 = 11 values.
    for (GLint i = 0; i < used;) {
        GLint token = (GLint)buffer[i++];
        if (token == GL_POLYGON_TOKEN) {
            GLint n = (GLint)buffer[i++];
            // The count n gives n vertices of three floats each.
            i += 3 * n;
            counts.polygons++;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            // A line carries exactly two vertices, six floats.
            i += 6;
            counts.lines++;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += 3;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            // An unknown token leaves no way to find where the next one starts.
            ADD_FAILURE() << "unknown feedback token " << token;
            break;
        }
    }
    return counts;
}

void ModelviewAfter(void (*step)(), GLfloat matrix[16])
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    step();
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    // Restoring the identity keeps this step's transform out of later drawing.
    glLoadIdentity();
}
