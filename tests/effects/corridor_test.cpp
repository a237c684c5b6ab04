/*
 * Tests the corridor effect. SetUpCorridor fills a queue of rings 3 units apart; each DrawCorridor
 * call draws an octagonal tube through them plus an end wall, then moves the rings towards the
 * viewer by corridorSpeed, drops those past z 0, queues new ones behind, and raises corridorRoll
 * by one. The CorridorDraw fixture resets the roll and the rings before each test, and
 * CaptureDrawCorridor returns the drawn triangles through feedback so ObjectSpace can map them
 * back with viewHalfExtent. DrawFoggedCorridor is checked for the fog, look-at and culling state
 * it leaves and for the colour it renders.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "effects/corridor.h"
#include "support/feedback_capture.h"
#include "support/gl_context.h"

namespace {

// The same half extent goes to SetObjectSpaceView and ObjectSpace, so feedback coordinates map
// back to the corridor's own units.
const float viewHalfExtent = 100;
// 5 / sqrt(2), the diagonal corner of a regular octagon of radius 5, which SetUpCorridor gives
// each ring's x and y.
const float diagonal = 3.5355339f;

TEST(Corridor, SetUpFillsTheRingsAndKeepsTheRoll)
{
    // A nonzero roll shows SetUpCorridor leaves it alone, which is why the fixture resets it
    // itself.
    corridorRoll = 7;
    SetUpCorridor();
    EXPECT_EQ(corridorRoll, 7);
    EXPECT_FLOAT_EQ(corridorSpeed, 0.8f);
    for (int k = 0; k < corridorRingCount; k++) {
        EXPECT_EQ(corridorRings[k].z, -3.0f * k);
        EXPECT_NEAR(corridorRings[k].x, diagonal, 1e-6);
        EXPECT_NEAR(corridorRings[k].y, diagonal, 1e-6);
    }
}

class CorridorDraw : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        corridorRoll = 0;
        SetUpCorridor();
    }
    std::vector<FeedbackPolygon> CaptureDrawCorridor()
    {
        SetObjectSpaceView(viewHalfExtent);
        glEnable(GL_TEXTURE_2D);  // texture coordinates reach feedback only with a complete texture on
        glBindTexture(GL_TEXTURE_2D, texture);
        return CaptureFeedbackPolygonsColorTexture([this] { DrawCorridor(texture); });
    }
    GLuint texture = 0;
    // A 1x1 white texture with GL_NEAREST minification needs no mipmap levels, so it is complete
    // and texture coordinates show in feedback; tests that check only positions skip it and draw
    // with texture 0.
    void MakeTexture()
    {
        const unsigned char texel[4] = {255, 255, 255, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
};

TEST_F(CorridorDraw, FirstCallDrawsRingsAtSetUpDepthsThenDropsOneAndAppends)
{
    MakeTexture();
    std::vector<FeedbackPolygon> polygons = CaptureDrawCorridor();
    // 29 segments of 8 quads, and the end wall; each quad comes back as two triangles.
    ASSERT_EQ(polygons.size(), (29u * 8 + 1) * 2);

    // Depths are scaled by 100 and rounded so the set compares whole numbers: the 30 rings at 0,
    // -3 and so on down to -87 become 0 to -8700. The last two triangles are the end wall and are
    // left out.
    std::set<long> panelDepths;
    for (size_t q = 0; q < polygons.size() - 2; q++)
        for (const FeedbackFullVertex& v : polygons[q])
            panelDepths.insert(std::lround(ObjectSpace(v, viewHalfExtent).z * 100));
    std::set<long> expected;
    for (int k = 0; k < 30; k++)
        expected.insert(-300L * k);
    EXPECT_EQ(panelDepths, expected);

    for (size_t q = polygons.size() - 2; q < polygons.size(); q++)
        for (const FeedbackFullVertex& v : polygons[q]) {
            Point3 p = ObjectSpace(v, viewHalfExtent);
            // The end wall is a square with corners at plus or minus 5, 45 units in, not at the
            // deepest ring.
            EXPECT_NEAR(p.z, -45, 1e-3);
            EXPECT_NEAR(std::fabs(p.x), 5, 1e-3);
            EXPECT_NEAR(std::fabs(p.y), 5, 1e-3);
            EXPECT_EQ(v.texture[0], 0) << "the end wall keeps the last coordinate (0, 0)";
            EXPECT_EQ(v.texture[1], 0) << "the end wall keeps the last coordinate (0, 0)";
        }

    // After drawing, the rings move 0.8 towards the viewer: ring 0 reaches 0.8, past 0, and is
    // dropped, the others shift down one index, and a new ring goes 3 behind the deepest, at -87 +
    // 0.8 - 3 = -89.2.
    EXPECT_EQ(corridorRoll, 1);
    for (int k = 0; k < 29; k++)
        EXPECT_NEAR(corridorRings[k].z, -3.0 * (k + 1) + 0.8, 1e-4) << "ring " << k;
    EXPECT_NEAR(corridorRings[29].z, -89.2, 1e-4);
    EXPECT_NEAR(corridorRings[29].x, diagonal, 1e-6);
    EXPECT_NEAR(corridorRings[29].y, diagonal, 1e-6);

    // Depth 1 shows that the draw's matrix pushes and pops balance.
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

// Each panel p of segment s, from octagon corner p to p + 1: texture s is 1 at
// the near ring and 0 at the far one, t is 0 at corner p and 1 at corner p + 1.
TEST_F(CorridorDraw, PanelsCarryTheWholeTexture)
{
    MakeTexture();
    std::vector<FeedbackPolygon> polygons = CaptureDrawCorridor();
    ASSERT_EQ(polygons.size(), (29u * 8 + 1) * 2);
    for (size_t q = 0; q < polygons.size() - 2; q++) {
        // Two triangles per quad and 8 panels per segment turn the triangle index into segment and
        // panel.
        int segment = (int)(q / 2 / 8), panel = (int)(q / 2 % 8);
        for (int v = 0; v < 3; v++) {
            const FeedbackFullVertex& f = polygons[q][v];
            Point3 p = ObjectSpace(f, viewHalfExtent);
            // Each octagon corner lies at a multiple of 45 degrees; adding 8 before % 8 maps
            // negative angles into 0 to 7, so (0, -5) gives -2 and then corner 6.
            int corner = ((int)std::lround(std::atan2(p.y, p.x) / (M_PI / 4)) + 8) % 8;
            // A vertex belongs either to the segment's near ring at -3 s or to its far ring at -3
            // (s + 1).
            bool nearRing = std::fabs(p.z - -3.0 * segment) < 1e-3;
            ASSERT_TRUE(nearRing || std::fabs(p.z - -3.0 * (segment + 1)) < 1e-3) << "triangle " << q;
            ASSERT_TRUE(corner == panel || corner == (panel + 1) % 8) << "triangle " << q;
            EXPECT_EQ(f.texture[0], nearRing ? 1 : 0) << "triangle " << q << " vertex " << v;
            EXPECT_EQ(f.texture[1], corner == panel ? 0 : 1) << "triangle " << q << " vertex " << v;
        }
    }
}

// The axis-aligned corners sit at radius 5; the diagonal ones are each ring's
// own point (x, y) mirrored into the four quadrants.
TEST_F(CorridorDraw, DiagonalCornersComeFromEachRing)
{
    MakeTexture();
    for (int k = 0; k < corridorRingCount; k++) {
        // Distinct values per ring let each drawn diagonal corner be matched to its ring; none is
        // near 0, so the axis test below still tells them apart.
        corridorRings[k].x = 3 + 0.05f * k;
        corridorRings[k].y = 4 - 0.07f * k;
    }
    CorridorRing drawn[corridorRingCount];
    // The draw moves and replaces rings after drawing, so the values it drew with are copied
    // first.
    std::copy(corridorRings, corridorRings + corridorRingCount, drawn);
    std::vector<FeedbackPolygon> polygons = CaptureDrawCorridor();
    ASSERT_EQ(polygons.size(), (29u * 8 + 1) * 2);
    std::set<int> quadrants[corridorRingCount];
    for (size_t q = 0; q < polygons.size() - 2; q++)
        for (const FeedbackFullVertex& f : polygons[q]) {
            Point3 p = ObjectSpace(f, viewHalfExtent);
            // Rings sit at multiples of -3 while drawn, so depth alone names the ring.
            int k = (int)std::lround(-p.z / 3);
            ASSERT_NEAR(p.z, -3.0 * k, 1e-3) << "triangle " << q;
            if (std::fabs(p.x) < 1e-3 || std::fabs(p.y) < 1e-3) {
                EXPECT_NEAR(std::hypot(p.x, p.y), 5, 1e-3) << "triangle " << q;
                continue;
            }
            EXPECT_NEAR(std::fabs(p.x), drawn[k].x, 1e-3) << "ring " << k;
            EXPECT_NEAR(std::fabs(p.y), drawn[k].y, 1e-3) << "ring " << k;
            // Quadrant code 0 to 3 from the signs; all four must appear for each ring, as its (x,
            // y) is mirrored.
            quadrants[k].insert((p.x > 0) + 2 * (p.y > 0));
        }
    for (int k = 0; k < corridorRingCount; k++)
        EXPECT_EQ(quadrants[k].size(), 4u) << "ring " << k;
}

TEST_F(CorridorDraw, RollIsUsedThenIncreased)
{
    for (int call = 0; call < 3; call++) {
        std::vector<FeedbackPolygon> polygons = CaptureDrawCorridor();
        // First vertex drawn: V0 = (5, 0) of the nearest ring, rolled by the angle before the call.
        Point3 p = ObjectSpace(polygons[0][0], viewHalfExtent);
        // The roll is in degrees, one per call, and each call draws with the value it had on
        // entry: 0, 1, then 2.
        double roll = call * M_PI / 180;
        EXPECT_NEAR(p.x, 5 * std::cos(roll), 1e-3) << "call " << call;
        EXPECT_NEAR(p.y, 5 * std::sin(roll), 1e-3) << "call " << call;
        EXPECT_EQ(corridorRoll, call + 1);
    }
}

TEST_F(CorridorDraw, RingExactlyAtZeroIsKept)
{
    // With 0.8 added, ring 0 lands exactly on 0; only rings beyond 0 are dropped, so it stays and
    // no ring is appended.
    for (int k = 0; k < corridorRingCount; k++)
        corridorRings[k].z = -0.8f - 3.0f * k;
    CaptureDrawCorridor();
    EXPECT_EQ(corridorRings[0].z, 0);
    EXPECT_NEAR(corridorRings[29].z, -87, 1e-4) << "no ring appended";
}

TEST_F(CorridorDraw, EndlessQueueKeepsItsSpacing)
{
    // 200 calls at 0.8 move the queue 160 units, dropping and appending over 50 rings, more than
    // the whole queue.
    for (int call = 0; call < 200; call++)
        CaptureDrawCorridor();
    for (int k = 0; k < corridorRingCount; k++) {
        EXPECT_LE(corridorRings[k].z, 0);
        if (k > 0) {
            EXPECT_NEAR(corridorRings[k - 1].z - corridorRings[k].z, 3, 1e-3) << "ring " << k;
        }
    }
    // The nearest ring stays within one spacing of the viewer, in (-3, 0].
    EXPECT_GT(corridorRings[0].z, -3);
}

// However many rings pass the viewer in one call, the new ones queue 3 apart
// behind the deepest old ring, even when no old ring is left.
TEST_F(CorridorDraw, RingsThatPassInOneCallQueueBehindTheDeepestOldRing)
{
    struct Case {
        float speed;
        int passed;
    } cases[] = {{0.8f, 1}, {7, 3}, {86.5f, 29}, {87.5f, 30}, {500, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed);
        // Fresh rings for each case; the speed set next overrides the 0.8 that SetUpCorridor
        // gives.
        SetUpCorridor();
        corridorSpeed = c.speed;
        CaptureDrawCorridor();
        float expected[corridorRingCount];
        for (int k = 0; k < corridorRingCount - c.passed; k++)
            expected[k] = -3.0f * (k + c.passed) + c.speed;
        // New rings start from the deepest old ring's moved depth, -87 + speed, and go 3 further
        // each; for speed 7 that is -83, -86 and -89.
        float behind = -3.0f * (corridorRingCount - 1) + c.speed;
        for (int k = corridorRingCount - c.passed; k < corridorRingCount; k++)
            expected[k] = behind -= 3;
        for (int k = 0; k < corridorRingCount; k++) {
            EXPECT_EQ(corridorRings[k].z, expected[k]) << "ring " << k;
            EXPECT_NEAR(corridorRings[k].x, diagonal, 1e-6) << "ring " << k;
            EXPECT_NEAR(corridorRings[k].y, diagonal, 1e-6) << "ring " << k;
        }
    }
}

TEST_F(CorridorDraw, FoggedCorridorLeavesFogSettingsLookAtAndNoCulling)
{
    MakeTexture();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The fog colour (0.25, 0.5, 0.75) is passed in and read back with alpha 1.
    DrawFoggedCorridor(texture, 0.25f, 0.5f, 0.75f);

    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_EXP);
    GLfloat density = 0, color[4];
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_FLOAT_EQ(density, 0.05f);
    glGetFloatv(GL_FOG_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    EXPECT_FLOAT_EQ(color[3], 1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, texture);

    // The look-at from (0, 0, -2) towards -z is a translation by (0, 0, 2).
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const GLfloat expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;
    // One DrawCorridor runs inside, so the roll goes from 0 to 1.
    EXPECT_EQ(corridorRoll, 1);
}

// Black walls in red fog: the end wall, 43 units from the eye, is nearly all fog;
// with clockwise front faces every wall is culled.
TEST_F(CorridorDraw, FoggedCorridorDrawsInFogWithBackFacesCulled)
{
    struct Case {
        GLenum frontFace;
        int minRed, maxRed;
    } cases[] = {{GL_CCW, 215, 235}, {GL_CW, 0, 0}};
    for (const Case& c : cases) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45, 800.0 / 600.0, 0.1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glFrontFace(c.frontFace);
        glColor3f(0, 0, 0);
        // Texture 0 and a black colour leave only the fog's red to reach the pixel.
        DrawFoggedCorridor(0, 1, 0, 0);
        std::vector<unsigned char> centre = ReadPixelsRgba(399, 299, 1, 1);
        EXPECT_GE(centre[0], c.minRed) << "front face " << c.frontFace;
        EXPECT_LE(centre[0], c.maxRed) << "front face " << c.frontFace;
        EXPECT_EQ(centre[1], 0);
        EXPECT_EQ(centre[2], 0);
    }
}

}  // namespace
