/*
 * Tests the render-to-texture bracket and DrawFramedTile in a test GL context. RenderToTextureTest
 * gives renderTargetTextures[0] a fresh black square texture before each test and clears the slot
 * afterwards; tests paint the frame with scissored clears, draw between BeginRenderToTexture and
 * EndRenderToTexture, then read the texture back with ReadRenderTarget or the frame with
 * ReadPixelsRgba. The viewport test instead makes and destroys its own context for each window
 * size. FramedTileTest adds an orthographic view of 100 pixels per unit and fills the target with
 * one known colour, so the tile's pixels and the GL state it leaves can be checked.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "assets/texture_image.h"
#include "director/demo_setup.h"
#include "effects/render_to_texture.h"
#include "support/gl_context.h"

namespace {

// The render target as set-up makes it: 512 x 512, three components, black.
GLuint MakeRenderTarget()
{
    TextureId ids[1] = {0};
    // Writes the new texture's name into ids[0].
    CreateEmptyTexture(ids, renderTargetSize, 3, GL_RGB, 0);
    return ids[0];
}

void FillTexture(GLuint id, unsigned char r, unsigned char g, unsigned char b)
{
    // Three bytes per texel, rows packed back to back: for 512 that is 786432 bytes.
    std::vector<unsigned char> pixels(renderTargetSize * renderTargetSize * 3);
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, renderTargetSize, renderTargetSize, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, pixels.data());
}

std::vector<unsigned char> ReadRenderTarget()
{
    std::vector<unsigned char> texels(renderTargetSize * renderTargetSize * 3);
    glBindTexture(GL_TEXTURE_2D, renderTargetTextures[0]);
    // Rows of 3-byte texels are read tightly packed; at 512 texels a row is 1536 bytes, already a
    // multiple of the default 4, but other sizes would gain padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

void PaintRect(int x, int y, int w, int h, float r, float g, float b)
{
    // The scissor limits the clear to the rectangle; it is switched off again so later clears
    // reach the whole frame. The clear colour stays changed.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

class RenderToTextureTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        renderTargetTextures[0] = MakeRenderTarget();
    }
    void TearDown() override
    {
        // Cleared so no later test finds a texture name from this test's context in the slot.
        renderTargetTextures[0] = 0;
        GlTest::TearDown();
    }
};

}  // namespace

TEST_F(RenderToTextureTest, CapturesTheLowerLeftCornerIncludingEarlierDrawing)
{
    // Drawn before the bracket: quadrants of the corner, white beyond it.
    PaintRect(0, 0, 800, 600, 1, 1, 1);
    PaintRect(0, 0, 256, 256, 1, 0, 0);
    PaintRect(256, 0, 256, 256, 0, 1, 0);
    PaintRect(0, 256, 256, 256, 0, 0, 1);
    PaintRect(256, 256, 256, 256, 0, 0, 0);

    BeginRenderToTexture();
    // Drawn inside: the upper-right quarter of the view, which is now the corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 0);
    // The identity projection maps 0.5..1 onto viewport pixels (0.5 + 1) / 2 × 512 = 384 up to
    // 512, the texture's upper-right quarter.
    glRectf(0.5f, 0.5f, 1, 1);
    EndRenderToTexture();

    GLint width, height;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, renderTargetSize);
    EXPECT_EQ(height, renderTargetSize);

    auto texels = ReadRenderTarget();
    struct Probe {
        int x, y;
        unsigned char r, g, b;
    } probes[] = {
        {0, 0, 255, 0, 0},       {255, 255, 255, 0, 0},   {256, 0, 0, 255, 0},
        {511, 255, 0, 255, 0},   {0, 256, 0, 0, 255},     {255, 511, 0, 0, 255},
        {256, 256, 0, 0, 0},     {383, 383, 0, 0, 0},     {384, 384, 255, 255, 0},
        {511, 511, 255, 255, 0}, {384, 511, 255, 255, 0}, {511, 384, 255, 255, 0},
    };
    for (const Probe& p : probes) {
        // Texel (x, y) starts at byte (y × size + x) × 3, row 0 being the bottom.
        const unsigned char* texel = &texels[(p.y * renderTargetSize + p.x) * 3];
        EXPECT_EQ(texel[0], p.r) << "texel " << p.x << ", " << p.y;
        EXPECT_EQ(texel[1], p.g) << "texel " << p.x << ", " << p.y;
        EXPECT_EQ(texel[2], p.b) << "texel " << p.x << ", " << p.y;
    }
    GLint bound;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The render target is left bound after the bracket.
    EXPECT_EQ((GLuint)bound, renderTargetTextures[0]);
}

TEST_F(RenderToTextureTest, EndClearsTheFrameWithTheColourInForceThenResetsIt)
{
    PaintRect(0, 0, 800, 600, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);  // depth 0.25 across the frame
    glVertex3f(-1, -1, -0.5f);
    glVertex3f(1, -1, -0.5f);
    glVertex3f(1, 1, -0.5f);
    glVertex3f(-1, 1, -0.5f);
    glEnd();

    BeginRenderToTexture();
    // Set only inside the bracket, so the clear in End must use whatever colour is current then.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    EndRenderToTexture();

    auto pixels = ReadPixelsRgba(0, 0, 800, 600);
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        wrong += pixels[i] != 51 || pixels[i + 1] != 102 || pixels[i + 2] != 153;
    EXPECT_EQ(wrong, 0u) << "pixels not cleared to the colour in force";
    std::vector<float> depth(800 * 600);
    glReadPixels(0, 0, 800, 600, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    wrong = 0;
    for (float d : depth)
        wrong += d != 1.0f;
    EXPECT_EQ(wrong, 0u) << "depth not cleared";
    float clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    EXPECT_EQ(clearColour[0], 0);
    EXPECT_EQ(clearColour[1], 0);
    EXPECT_EQ(clearColour[2], 0);
    // After clearing, End resets the clear colour to black with alpha 0.5.
    EXPECT_EQ(clearColour[3], 0.5f);
}

TEST(RenderToTexture, ViewportIsSquareInsideAndTheFullViewAfterwardsWhateverTheWindow)
{
    struct Case {
        int width, height;
        GLint viewportBefore[4];
    } cases[] = {
        {800, 600, {0, 0, 800, 600}},
        {800, 600, {10, 20, 30, 40}},
        {640, 480, {0, 0, 640, 480}},
        {1024, 768, {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A plain TEST: each case creates its own context of the given window size and destroys it
        // at the end.
        ASSERT_TRUE(CreateTestGlContext(c.width, c.height));
        renderTargetTextures[0] = MakeRenderTarget();
        // The viewport is set to something else first, so neither result can come from the value
        // already in force.
        glViewport(c.viewportBefore[0], c.viewportBefore[1], c.viewportBefore[2], c.viewportBefore[3]);

        BeginRenderToTexture();
        GLint inside[4];
        glGetIntegerv(GL_VIEWPORT, inside);
        EndRenderToTexture();
        GLint after[4];
        glGetIntegerv(GL_VIEWPORT, after);

        EXPECT_EQ(inside[0], 0);
        EXPECT_EQ(inside[1], 0);
        EXPECT_EQ(inside[2], 512);
        EXPECT_EQ(inside[3], 512);
        EXPECT_EQ(after[0], 0);
        EXPECT_EQ(after[1], 0);
        // The viewport after End is 800 × 600 in every case, the 640 × 480 and 1024 × 768 windows
        // included.
        EXPECT_EQ(after[2], 800);
        EXPECT_EQ(after[3], 600);
        renderTargetTextures[0] = 0;
        DestroyTestGlContext();
    }
}

// ---- framed tiles ---------------------------------------------------------------

namespace {

// Orthographic view, 100 pixels per unit: a tile at (0, 0, -10) covers
// pixels 300..499 across and 200..399 up.
class FramedTileTest : public RenderToTextureTest {
protected:
    void SetUp() override
    {
        RenderToTextureTest::SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 8 units over 800 pixels and 6 over 600 give 100 pixels per unit on both axes.
        glOrtho(-4, 4, -3, 3, 0, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        // A known colour in the target lets the tile's centre pixel be checked exactly.
        FillTexture(renderTargetTextures[0], 51, 153, 102);
    }
};

bool IsWhite(const unsigned char* p)
{
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

}  // namespace

TEST_F(FramedTileTest, ShowsTheCaptureUnlitAndLeavesLightingOff)
{
    // Lit, with no light on, the tile would be nearly black.
    glEnable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    // Rotating the modelview first shows the tile is placed without it, yet the matrix must come
    // back unchanged.
    glRotatef(40, 0, 1, 0);  // the tile ignores the camera
    float before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);

    DrawFramedTile(0, 0, -10, renderTargetTextures[0]);

    auto centre = ReadPixelsRgba(400, 300, 1, 1);
    // The centre shows the fill colour, so lighting was off while drawing and the white current
    // colour left it unmodulated.
    EXPECT_NEAR(centre[0], 51, 1);
    EXPECT_NEAR(centre[1], 153, 1);
    EXPECT_NEAR(centre[2], 102, 1);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    float after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(before[i], after[i]);
}

TEST_F(FramedTileTest, OutlineIsWhiteTwoPixelsWideOnTheSquaresEdges)
{
    glColor3f(1, 0, 0);  // the outline is white whatever colour was current
    static GLuint outline;
    // A fresh texture name whose binding after the call is checked below.
    glGenTextures(1, &outline);

    DrawFramedTile(0, 0, -10, outline);

    // Across the middle row and up the middle column: two white pixels at
    // each edge, none elsewhere.
    auto row = ReadPixelsRgba(0, 300, 800, 1);
    auto column = ReadPixelsRgba(400, 0, 1, 600);
    struct Line {
        const char* name;
        const std::vector<unsigned char>* pixels;
        int low, high;  // the square's edges, in pixel-boundary coordinates
    } lines[] = {{"row", &row, 300, 500}, {"column", &column, 200, 400}};
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        std::vector<int> white;
        // ReadPixelsRgba returns four bytes per pixel.
        for (int i = 0; i < (int)line.pixels->size() / 4; i++)
            if (IsWhite(&(*line.pixels)[i * 4]))
                white.push_back(i);
        ASSERT_EQ(white.size(), 4u);
        EXPECT_EQ(white[1], white[0] + 1);
        EXPECT_EQ(white[3], white[2] + 1);
        // The first white pair straddles the edge: in the row, pixels 299 and 300 around boundary
        // 300.
        EXPECT_EQ(white[0] + 1, line.low);  // centred on the edge
        EXPECT_EQ(white[2] + 1, line.high);
    }
    // Inside, the capture modulated by the colour current at the call (red).
    auto inside = ReadPixelsRgba(350, 250, 1, 1);
    EXPECT_NEAR(inside[0], 51, 1);
    // Green 153 times red's 0 green gives 0.
    EXPECT_EQ(inside[1], 0);

    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // The current colour is left white after the call, not the red set before it.
    EXPECT_EQ(colour[0], 1);
    EXPECT_EQ(colour[1], 1);
    EXPECT_EQ(colour[2], 1);
    GLint polygonMode[2], bound;
    float lineWidth;
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Fill mode and a line width of 1 must be back in force after the outline is drawn.
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_EQ(polygonMode[1], GL_FILL);
    EXPECT_EQ(lineWidth, 1);
    EXPECT_EQ((GLuint)bound, outline);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

