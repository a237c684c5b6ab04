/*
 * Tests SetUpFog and DrawWindingTunnel. TunnelTest zeroes the shared tunnelPhase, builds a checker
 * texture, enables texturing and depth testing and sets up fog; TearDown zeroes the phase again
 * because each draw advances it. Geometry tests draw under an orthographic view, capture the
 * triangles through feedback and compare their window positions and texture coordinates with the
 * tunnelVertices and tunnelTexCoords grids the draw fills, or with the formulas evaluated here in
 * double precision. Pixel tests use a perspective view to check the frame is cleared, the picture
 * changes only with elapsed time, and the GL state the draw leaves.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "effects/tunnel.h"
#include "support/gl_context.h"
#include "support/feedback_capture.h"

namespace {

// Orthographic view 60 units wide (40/3 pixels per unit), depth linear from
// 0 to 50 in front of the eye: the whole tunnel is inside.
const float pixelsPerUnit = 800 / 60.0f;
// 60 units over 800 pixels and 45 over 600 both give 40/3 pixels per unit, so circles stay round;
// with near 0 and far 50, window depth is eye distance / 50, e.g. 4.2 gives 0.084.
void SetOrthoView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-30, 30, -22.5, 22.5, 0, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// A perspective like the demo's window.
void SetPerspectiveView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // 0.0553 / 0.0414 ≈ 1.34, about the 4 : 3 of an 800 × 600 window.
    glFrustum(-0.0553, 0.0553, -0.0414, 0.0414, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

GLuint MakeCheckerTexture()
{
    unsigned char pixels[64 * 64 * 3];
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            for (int c = 0; c < 3; c++)
                pixels[(y * 64 + x) * 3 + c] = (unsigned char)(((x / 8 + y / 8) % 2) ? 40 + 60 * c : 250 - 50 * c);
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return id;
}

class TunnelTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        tunnelPhase = 0;
        texture = MakeCheckerTexture();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        SetUpFog();
    }
    void TearDown() override
    {
        // Each draw advances the phase, so it is zeroed so later tests start from the same value.
        tunnelPhase = 0;
        GlTest::TearDown();
    }
    GLuint texture = 0;
};

class FogTest : public GlTest {};

}  // namespace

TEST_F(FogTest, SetUpFogSetsTheDemoFogWithoutEnablingIt)
{
    // Start from other values, so every parameter must be set.
    const float red[4] = {1, 0, 0, 0.5f};
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogfv(GL_FOG_COLOR, red);
    glFogf(GL_FOG_DENSITY, 3);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glFogf(GL_FOG_START, 5);
    glFogf(GL_FOG_END, 9);

    SetUpFog();

    GLint mode, hint;
    float colour[4], density, start, end;
    glGetIntegerv(GL_FOG_MODE, &mode);
    glGetFloatv(GL_FOG_COLOR, colour);
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetIntegerv(GL_FOG_HINT, &hint);
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_EQ(mode, GL_LINEAR);
    EXPECT_EQ(colour[0], 0);
    EXPECT_EQ(colour[1], 0);
    EXPECT_EQ(colour[2], 0);
    EXPECT_EQ(colour[3], 1);
    EXPECT_EQ(density, 0.25f);
    EXPECT_EQ(hint, GL_NICEST);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 30);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(TunnelTest, MouthIsARadiusThreeCircleOnTheAxisAndTheFarRingAThird)
{
    SetOrthoView();
    for (float phase : {0.0f, 37.5f, 1234.5f, 98765.0f}) {
        SCOPED_TRACE(testing::Message() << "phase " << phase);
        tunnelPhase = phase;
        auto triangles = CaptureTexturedFeedbackPolygons([this] { DrawWindingTunnel(0, texture); });
        // 32 strips of 32 quads, each split into two triangles: 2048 triangles.
        ASSERT_EQ(triangles.size(), 2u * 32 * 32);

        // Depth in eye units tells the ring: the mouth at 4.2, ring j at 4.2 + j.
        int mouthVertices = 0, otherDepths = 0;
        for (const auto& triangle : triangles) {
            for (const TexturedFeedbackVertex& v : triangle) {
                // Window depth back to eye distance: v.z = 0.104 gives 5.2, ring j = 1.
                float depth = v.z * 50;
                float j = depth - 4.2f;
                otherDepths += std::fabs(j - std::round(j)) > 1e-3f || j < -0.5f || j > 32.5f;
                if (std::fabs(j) < 1e-3f) {
                    mouthVertices++;
                    // Radius 3 units is 40 pixels, centred on the window's middle pixel (400,
                    // 300).
                    EXPECT_NEAR(std::hypot(v.x - 400, v.y - 300), 3 * pixelsPerUnit, 0.01);
                }
            }
        }
        EXPECT_EQ(otherDepths, 0);
        EXPECT_EQ(mouthVertices, 32 * 3);  // two corners of each of 32 quads, split in two

        float cx = 0, cy = 0;
        // The far ring's centre is the mean of points 0..31; point 32 repeats point 0 and is left
        // out.
        for (int i = 0; i < 32; i++)
            cx += tunnelVertices[i][32].x / 32, cy += tunnelVertices[i][32].y / 32;
        for (int i = 0; i < tunnelGridSize; i++) {
            const Vec3& mouth = tunnelVertices[i][0];
            const Vec3& far = tunnelVertices[i][32];
            EXPECT_NEAR(std::hypot(mouth.x, mouth.y), 3, 1e-5);
            // The far ring keeps radius 1/3 about its own centre while the mouth stays on the
            // axis.
            EXPECT_NEAR(std::hypot(far.x - cx, far.y - cy), 1 / 3.0, 1e-5);
        }
    }
}

TEST_F(TunnelTest, SeamPointsCoincideWhileTheTextureWrapsOnce)
{
    DrawWindingTunnel(0.7f, texture);
    for (int j = 0; j < tunnelGridSize; j++) {
        // Strip 32 closes the ring onto strip 0 at the same position, while s differs by exactly 1
        // so the texture wraps once around.
        EXPECT_NEAR(tunnelVertices[32][j].x, tunnelVertices[0][j].x, 1e-5);
        EXPECT_NEAR(tunnelVertices[32][j].y, tunnelVertices[0][j].y, 1e-5);
        EXPECT_EQ(tunnelVertices[32][j].z, tunnelVertices[0][j].z);
        EXPECT_NEAR(tunnelTexCoords[32][j][0] - tunnelTexCoords[0][j][0], 1, 1e-5);
        EXPECT_EQ(tunnelTexCoords[32][j][1], tunnelTexCoords[0][j][1]);
    }
}

// Quad (i, j) of strip i, in order, pairs each grid entry's texture
// coordinate with its own vertex.
TEST_F(TunnelTest, QuadsPairEachGridTextureCoordinateWithItsVertex)
{
    SetOrthoView();
    tunnelPhase = 321;
    auto triangles = CaptureTexturedFeedbackPolygons([this] { DrawWindingTunnel(0.1f, texture); });
    ASSERT_EQ(triangles.size(), 2u * 32 * 32);
    int wrong = 0;
    for (size_t k = 0; k < triangles.size(); k++) {
        // 64 triangles per strip: k = 130 is strip 2, quad 1.
        int i = (int)k / 64, j = (int)(k % 64) / 2;
        const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
        for (const TexturedFeedbackVertex& v : triangles[k]) {
            bool found = false;
            for (const auto& c : corners) {
                const Vec3& p = tunnelVertices[c[0]][c[1]];
                const float* st = tunnelTexCoords[c[0]][c[1]];
                // A vertex matches a corner when its texture coordinate, window x and y, and depth
                // (4.2 - z) / 50 all agree.
                found |= std::fabs(v.s - st[0]) < 1e-4f && std::fabs(v.t - st[1]) < 1e-4f &&
                         std::fabs(v.x - (400 + p.x * pixelsPerUnit)) < 0.01f &&
                         std::fabs(v.y - (300 + p.y * pixelsPerUnit)) < 0.01f &&
                         std::fabs(v.z - (4.2f - p.z) / 50) < 1e-5f;
            }
            // Only the first five mismatches are reported, but all are counted.
            if (!found && wrong++ < 5)
                ADD_FAILURE() << "triangle " << k << " (strip " << i << ", quad " << j
                              << ") has a vertex of no corner: s " << v.s << " t " << v.t;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The drawn vertices and texture coordinates against the tunnel's formulas,
// evaluated here in double precision from the phase after the call.
struct TunnelPoint {
    double x, y, z, s, t;
};

TunnelPoint ExpectedTunnelPoint(int i, int j, double phase)
{
    // a shrinks from 3 at j = 0 to 3 - 32 / 12 = 1/3 at j = 32, the mouth and far ring radii
    // checked above.
    double a = 3 - j / 12.0, theta = i * (double)0.19634955f, w = 2 * j + phase;
    TunnelPoint p;
    // At j = 0, w equals phase and each sway term cancels its subtracted copy, leaving a(cos θ,
    // sin θ): the mouth stays a circle on the axis.
    p.x = a * (std::cos(theta) + 2 * std::sin(w / 29) + std::cos(w / 13) - 2 * std::sin(phase / 29) -
               std::cos(phase / 13));
    p.y = a * (std::sin(theta) + 2 * std::cos(w / 33) + std::sin(w / 17) - 2 * std::cos(phase / 33) -
               std::sin(phase / 17));
    p.z = -j;
    p.s = i / 32.0 + std::cos((3 * phase + 8 * j) / 60) / 2;
    // t grows by 3/120 per phase unit; at 50 phase units per second that is 1.25 per second.
    p.t = j / 32.0 + (3 * phase + j) / 120;
    return p;
}

TEST_F(TunnelTest, DrawnGridFollowsTheSwayAndTwistFormulas)
{
    SetOrthoView();
    struct Case {
        float phase, seconds;
    } cases[] = {{0, 0.25f}, {100, 0.5f}, {1234.5f, 0.02f}, {4321, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " + " << c.seconds << " s");
        tunnelPhase = c.phase;
        auto triangles = CaptureTexturedFeedbackPolygons([&] { DrawWindingTunnel(c.seconds, texture); });
        ASSERT_EQ(triangles.size(), 2u * 32 * 32);
        // Read after the draw, since the draw first advances the phase and the grid is built from
        // the new value.
        double phase = tunnelPhase;
        int wrong = 0;
        for (size_t k = 0; k < triangles.size(); k++) {
            int i = (int)k / 64, j = (int)(k % 64) / 2;
            const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const TexturedFeedbackVertex& v : triangles[k]) {
                bool found = false;
                for (const auto& corner : corners) {
                    TunnelPoint p = ExpectedTunnelPoint(corner[0], corner[1], phase);
                    // Tolerances are looser than in the grid test because the expected points are
                    // computed here rather than read from the grid.
                    found |= std::fabs(v.x - (400 + p.x * pixelsPerUnit)) < 0.05 &&
                             std::fabs(v.y - (300 + p.y * pixelsPerUnit)) < 0.05 &&
                             std::fabs(v.z - (4.2 - p.z) / 50) < 1e-5 &&
                             std::fabs(v.s - p.s) < 1e-3 && std::fabs(v.t - p.t) < 1e-3;
                }
                if (!found && wrong++ < 3)
                    ADD_FAILURE() << "strip " << i << " quad " << j << ": vertex (" << v.x << ", "
                                  << v.y << ") s " << v.s << " t " << v.t << " is no corner";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TunnelTest, PhaseGrowsFiftyPerSecondAndTheTextureStreamsAtOneAndAQuarter)
{
    DrawWindingTunnel(0.1f, texture);
    // 0.1 s at 50 per second gives phase 5; another 1 s gives 55.
    EXPECT_FLOAT_EQ(tunnelPhase, 5);
    float t = tunnelTexCoords[5][7][1];
    DrawWindingTunnel(1, texture);
    EXPECT_FLOAT_EQ(tunnelPhase, 55);
    // 50 more phase units move t by 3 × 50 / 120 = 1.25.
    EXPECT_NEAR(tunnelTexCoords[5][7][1] - t, 1.25, 1e-5);
}

TEST_F(TunnelTest, ZeroSecondsDrawsTheSamePictureAgain)
{
    SetPerspectiveView();
    DrawWindingTunnel(0.37f, texture);
    auto first = ReadPixelsRgba(0, 0, 800, 600);
    // The frame is cleared to red in between, so matching pixels show the second draw repainted
    // the whole frame.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    DrawWindingTunnel(0, texture);
    auto again = ReadPixelsRgba(0, 0, 800, 600);
    EXPECT_TRUE(first == again);
    // 0.37 s gives phase 18.5, unchanged by the zero-second draw.
    EXPECT_FLOAT_EQ(tunnelPhase, 0.37f * 50);

    // 0.05 s adds 2.5 to the phase, enough to change the picture.
    DrawWindingTunnel(0.05f, texture);
    auto later = ReadPixelsRgba(0, 0, 800, 600);
    EXPECT_FALSE(first == later) << "the picture should move with time";
}

TEST_F(TunnelTest, ClearsTheFrameAndLeavesFogOnLightingOffAndTheTextureBound)
{
    SetPerspectiveView();
    // Red and a depth nothing can pass: only a clear lets the tunnel show.
    glClearColor(1, 0, 0, 1);
    // Cleared to depth 0, nothing drawn passes the depth test unless the draw clears depth itself.
    glClearDepth(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Blue and depth 1 are the values in force when the draw runs.
    glClearColor(0, 0, 1, 1);
    glClearDepth(1);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 1, 0);
    glEnable(GL_LIGHTING);  // no light on: lit, the tunnel would be near black
    glTranslatef(1, 2, 3);
    float before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);

    DrawWindingTunnel(0.1f, texture);

    auto pixels = ReadPixelsRgba(0, 0, 800, 600);
    int red = 0, brightGreen = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // No pixel may keep any red: the red first clear must be gone everywhere.
        red += pixels[i] > 0;
        brightGreen += pixels[i + 1] > 150;
    }
    EXPECT_EQ(red, 0);
    EXPECT_GT(brightGreen, 1000);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    GLint bound;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, texture);
    float after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    // The camera translation set before the call must be in force, unchanged, after it.
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
}

