#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "director/demo_setup.h"
#include "director/timeline.h"
#include "effects/harmonic_surface.h"
#include "support/gl_context.h"
#include "support/feedback_capture.h"

namespace {

const double pi = 3.141592653589793;

// The surface formula evaluated directly, powers by pow().
SurfacePoint DirectPoint(double sceneTime, double u, double v)
{
    double c = 72 * std::sin(sceneTime / 40);
    double r = std::pow(std::sin(2 * v + c), 5) + std::pow(std::cos(2 * v + c), 4) +
               std::pow(std::sin(2 * u + c), 3) + std::pow(std::cos(2 * u + c), 4);
    return {std::cos(u) * std::sin(v) * r, std::cos(v) * r, std::sin(u) * std::sin(v) * r};
}

// Orthographic view 100 pixels per unit, eye z from -3 to 3: the whole
// surface (radius at most 2) is inside, and window coordinates map back.
void SetOrthoView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -3, 3, -3, 3);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

SurfacePoint EyePoint(const TexturedFeedbackVertex& v)
{
    return {(v.x - 400) / 100.0, (v.y - 300) / 100.0, 3 * (1 - 2 * (double)v.z)};
}

bool Near(const SurfacePoint& a, const SurfacePoint& b, double tolerance)
{
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
           std::fabs(a.z - b.z) < tolerance;
}

class HarmonicSurfaceTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        SetOrthoView();
        glEnable(GL_TEXTURE_2D);
        glGenTextures(1, &surfaceTexture.textureId);
        SceneTime = 0;
    }
    void TearDown() override
    {
        surfaceTexture.textureId = 0;
        SceneTime = 0;
        GlTest::TearDown();
    }
};

}  // namespace

TEST(HarmonicSurface, PointsAtKnownAnglesAndTimes)
{
    const double h = std::sqrt(2.0);
    struct Case {
        float sceneTime;
        double u, v;
        SurfacePoint expected;
    } cases[] = {
        {0, 0, 0, {0, 2, 0}},
        {0, pi / 2, pi / 2, {0, 0, 2}},
        {0, pi / 4, pi / 4, {1, h, 1}},
        {0, 3 * pi / 4, 3 * pi / 4, {1, h, -1}},  // r = -2: through the centre
        {7.3f, 1.1, 0.4, DirectPoint(7.3f, 1.1, 0.4)},
        {14.2f, 5.9, 3.0, DirectPoint(14.2f, 5.9, 3.0)},
        {125.6f, 2.5, 1.7, DirectPoint(125.6f, 2.5, 1.7)},
    };
    for (const Case& c : cases) {
        SceneTime = c.sceneTime;
        SurfacePoint p = HarmonicSurfacePoint(c.u, c.v);
        // Tight enough that a single-precision phase (up to 72 radians) fails.
        EXPECT_NEAR(p.x, c.expected.x, 1e-12) << "t " << c.sceneTime << " u " << c.u << " v " << c.v;
        EXPECT_NEAR(p.y, c.expected.y, 1e-12) << "t " << c.sceneTime << " u " << c.u << " v " << c.v;
        EXPECT_NEAR(p.z, c.expected.z, 1e-12) << "t " << c.sceneTime << " u " << c.u << " v " << c.v;
    }
    SceneTime = 0;
}

// Every quad (two triangles in Mesa's feedback) is quad (i, j) in drawing
// order: one texture column s = i / N, and each corner at the point its t
// belongs to. Fractional counts draw one more ring and column of quads.
TEST_F(HarmonicSurfaceTest, QuadsCarryTheirCornersAndTextureCoordinatesInOrder)
{
    struct Case {
        double segments;
        int perLoop;  // whole numbers 0 .. below segments
        float sceneTime;
    } cases[] = {{50, 50, 0}, {50.5, 51, 3.7f}, {3, 3, 9}, {2.25, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "segments " << c.segments);
        SceneTime = c.sceneTime;
        static double segments;
        segments = c.segments;
        auto triangles = CaptureTexturedFeedbackPolygons([] { DrawHarmonicSurface(segments); });
        ASSERT_EQ(triangles.size(), 2u * c.perLoop * c.perLoop);

        double n = c.segments, du = 2 * pi / n, dv = pi / n;
        int wrong = 0;
        for (size_t k = 0; k < triangles.size() / 2; k++) {
            int i = (int)k / c.perLoop, j = (int)k % c.perLoop;
            double u = i * du, v = j * dv;
            // Corners by t: (2j + 2) / N at (u, v) and (u + du, v + dv); 2j / N at the other two.
            SurfacePoint high[2] = {HarmonicSurfacePoint(u, v), HarmonicSurfacePoint(u + du, v + dv)};
            SurfacePoint low[2] = {HarmonicSurfacePoint(u + du, v), HarmonicSurfacePoint(u, v + dv)};
            bool seen[4] = {};
            for (int half = 0; half < 2; half++) {
                for (const TexturedFeedbackVertex& vertex : triangles[2 * k + half]) {
                    SurfacePoint p = EyePoint(vertex);
                    bool ok = std::fabs(vertex.s - i / n) < 1e-6;
                    if (std::fabs(vertex.t - (2 * j + 2) / n) < 1e-6) {
                        seen[0] |= Near(p, high[0], 2e-3);
                        seen[1] |= Near(p, high[1], 2e-3);
                        ok = ok && (Near(p, high[0], 2e-3) || Near(p, high[1], 2e-3));
                    } else if (std::fabs(vertex.t - 2 * j / n) < 1e-6) {
                        seen[2] |= Near(p, low[0], 2e-3);
                        seen[3] |= Near(p, low[1], 2e-3);
                        ok = ok && (Near(p, low[0], 2e-3) || Near(p, low[1], 2e-3));
                    } else {
                        ok = false;
                    }
                    if (!ok && wrong++ < 5)
                        ADD_FAILURE() << "quad " << i << ", " << j << ": vertex s " << vertex.s
                                      << " t " << vertex.t << " at " << p.x << ", " << p.y << ", " << p.z;
                }
            }
            if (!(seen[0] && seen[1] && seen[2] && seen[3]) && wrong++ < 5)
                ADD_FAILURE() << "quad " << i << ", " << j << " misses a corner";
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(HarmonicSurfaceTest, LeavesBlendingOffFillModeAndTheTextureBound)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_POINT);

    DrawHarmonicSurface(4);

    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint source, destination, polygonMode[2], bound;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_EQ(polygonMode[1], GL_FILL);
    EXPECT_EQ((GLuint)bound, surfaceTexture.textureId);
}

TEST_F(HarmonicSurfaceTest, BlendsAdditivelyWhereFoldsOverlap)
{
    // White texel, colour alpha 0.25: each layer adds a quarter.
    unsigned char white[3] = {255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, surfaceTexture.textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 0.25f);

    DrawHarmonicSurface(50);

    // Along the y axis the surface is drawn front and back: at least two layers.
    auto centre = ReadPixelsRgba(400, 300, 1, 1);
    EXPECT_GE(centre[0], 2 * 64 - 2);
    auto outside = ReadPixelsRgba(5, 5, 1, 1);
    EXPECT_EQ(outside[0], 0);
}

