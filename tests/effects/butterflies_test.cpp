/*
 * Tests the falling butterfly cards: the six draws RespawnButterfly takes from the seeded
 * pseudo-random sequence and their ranges, SetUpButterflies respawning the whole set, and what
 * each DrawButterflies call does to motion, geometry, texture and GL state. The drawing tests run
 * on a GL context from GlTest; ButterflyDraw seeds 250 and sets up all butterflies first, and
 * ParkAll then moves every card aside so a test can place just the ones it checks. Geometry comes
 * back through feedback capture and is mapped to object space with the same half extent passed to
 * SetObjectSpaceView. The butterfly array, the random sequence and bitmapResourceTextures are
 * shared, so each test reseeds or overwrites what it reads.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "assets/texture_image.h"
#include "effects/butterflies.h"
#include "effects/flares.h"
#include "platform/win32.h"
#include "support/feedback_capture.h"
#include "support/gl_context.h"

namespace {

// Pins the six draws by value and order: texture index, x, z, spin rate, fold rate, then fall
// speed, while y and fold are fixed rather than drawn. For x, 7845 mod 34 is 25, and 25 - 17 gives
// 8.
TEST(Butterflies, RespawnAfterSeedTakesSixDrawsInOrder)
{
    // Seed 250 gives 855, 7845, 30833, 21721, 31594, 10439, 46.
    butterflies[0].angle = 42;
    SeedPseudoRandom(250);
    RespawnButterfly(0);
    const Butterfly& b = butterflies[0];
    EXPECT_EQ(b.textureIndex, 0);
    EXPECT_EQ(b.x, 8);                          // 7845 mod 34 - 17
    EXPECT_EQ(b.y, 18);
    EXPECT_FLOAT_EQ(b.z, -10.833f);             // -(833 / 1000 + 10)
    EXPECT_FLOAT_EQ(b.spinRate, -0.6558f);      // 1721 / 5000 - 1
    EXPECT_EQ(b.fold, 0);
    EXPECT_FLOAT_EQ(b.foldRate, 0.144f);        // 94 / 1000 + 0.05
    EXPECT_FLOAT_EQ(b.fallSpeed, 0.0449f);      // 439 / 10000 + 0.001, drawn last
    EXPECT_EQ(b.angle, 42) << "a respawn keeps the angle";
    EXPECT_EQ(PseudoRandom(), 46) << "exactly six values drawn: the seventh comes next";
}

TEST(Butterflies, RespawnsStayInTheirRanges)
{
    // 2000 respawns cycle through every slot more than 28 times; the bounds are the extremes the
    // draws can reach, such as fold rate 0.05 to 0.149 and fall speed 0.001 to 0.1009.
    SeedPseudoRandom(12345);
    for (int round = 0; round < 2000; round++) {
        RespawnButterfly(round % butterflyCount);
        const Butterfly& b = butterflies[round % butterflyCount];
        // x must be a whole number, since it is an integer draw shifted by 17.
        ASSERT_EQ(b.x, std::floor(b.x));
        ASSERT_GE(b.x, -17);
        ASSERT_LE(b.x, 16);
        ASSERT_LE(b.z, -10);
        ASSERT_GT(b.z, -40);
        ASSERT_GE(b.spinRate, -1);
        ASSERT_LE(b.spinRate, 0.9998f);
        ASSERT_GE(b.foldRate, 0.05f);
        ASSERT_LE(b.foldRate, 0.149f + 1e-6f);
        ASSERT_GE(b.fallSpeed, 0.001f);
        ASSERT_LE(b.fallSpeed, 0.1009f + 1e-6f);
    }
}

class ButterflyDraw : public GlTest {
protected:
    // Reseeding before SetUpButterflies gives every drawing test the same starting butterflies,
    // the ones SetUpRespawnsAllSeventyFromTheSequence checks.
    void SetUp() override
    {
        GlTest::SetUp();
        SeedPseudoRandom(250);
        SetUpButterflies();
    }
    // Every butterfly far off to the side, still, not about to respawn.
    void ParkAll()
    {
        for (Butterfly& b : butterflies) {
            b.x = 1000;
            b.y = 0;
            b.z = -20;
            // Zero fall speed keeps y above -18, so no draw triggers a respawn that would pull
            // fresh values from the sequence.
            b.fallSpeed = 0;
            b.angle = 0;
            b.spinRate = 0;
            b.fold = 0;
            b.foldRate = 0;
        }
    }
};

TEST_F(ButterflyDraw, SetUpRespawnsAllSeventyFromTheSequence)
{
    SeedPseudoRandom(250);
    // Reading ahead 420 values finds the 421st, which must come next after SetUpButterflies if it
    // makes 70 respawns of six draws each.
    for (int i = 0; i < 420; i++)
        PseudoRandom();
    int next = PseudoRandom();
    SeedPseudoRandom(250);
    SetUpButterflies();
    EXPECT_EQ(PseudoRandom(), next) << "70 respawns draw 420 values";
    EXPECT_EQ(butterflies[0].x, 8);
    for (const Butterfly& b : butterflies) {
        // y is fixed at 18 and fold at 0 on every respawn, whatever the draws.
        EXPECT_EQ(b.y, 18);
        EXPECT_EQ(b.fold, 0);
    }
}

// The card, folded along its diagonal: translated, tilted 45 degrees about x,
// spun about its normal.
TEST_F(ButterflyDraw, CardIsTwoTrianglesFoldedAlongTheDiagonal)
{
    ParkAll();
    // Only butterfly 0 is in view; at angle 90 its corners turn a quarter turn before the tilt.
    butterflies[0].x = 2;
    butterflies[0].y = 3;
    butterflies[0].z = -20;
    butterflies[0].fold = 0.5f;
    butterflies[0].angle = 90;
    const float half = 50;
    SetObjectSpaceView(half);
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A 1x1 white texture with a non-mipmap minification filter is complete, so texture
    // coordinates reach the feedback buffer.
    const unsigned char texel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    // Butterfly 0's texture index from seed 250 is 0, so the draw binds this texture; the slot is
    // cleared again at the end so no later test sees the deleted name.
    bitmapResourceTextures[0] = texture;

    std::vector<FeedbackPolygon> polygons = CaptureFeedbackPolygonsColorTexture([] { DrawButterflies(); });
    ASSERT_GE(polygons.size(), 2u);
    // Card corners (u, v, lift) -> rotate 90 about z: (-v, u, lift) -> tilt 45 about x.
    struct Expected {
        float u, v, lift, s, t;
    } corners[6] = {{1, 1, 0, 1, 1}, {-1, 1, 1, 0, 1}, {-1, -1, 0, 0, 0},
                    {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {1, -1, 1, 1, 0}};
    // Worked corner: (1, 1, 0) rotates to (-1, 1, 0), and the tilt then gives x 2 - 1 = 1, y 3 +
    // 0.707 and z -20 + 0.707.
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    for (int i = 0; i < 6; i++) {
        // Vertex i is corner i % 3 of triangle i / 3; both triangles share the diagonal from (1,
        // 1) to (-1, -1).
        const FeedbackFullVertex& f = polygons[i / 3][i % 3];
        Point3 p = ObjectSpace(f, half);
        double rx = -corners[i].v, ry = corners[i].u, rz = corners[i].lift;
        EXPECT_NEAR(p.x, 2 + rx, 1e-3) << "vertex " << i;
        EXPECT_NEAR(p.y, 3 + c * ry - s * rz, 1e-3) << "vertex " << i;
        EXPECT_NEAR(p.z, -20 + s * ry + c * rz, 1e-3) << "vertex " << i;
        EXPECT_EQ(f.texture[0], corners[i].s) << "vertex " << i;
        EXPECT_EQ(f.texture[1], corners[i].t) << "vertex " << i;
    }
    bitmapResourceTextures[0] = 0;
    glDeleteTextures(1, &texture);
}

// The butterfly texture is one luminance channel taken from the bitmap's red,
// which in the resource's BGR pixels is the third byte of each.
TEST_F(ButterflyDraw, TextureTakesTheBitmapsRedChannel)
{
    // LR_CREATEDIBSECTION keeps the pixels in a DIB section, so bmBits points at the raw BGR rows
    // the check reads.
    HANDLE handle = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(105), IMAGE_BITMAP, 0, 0,
                               LR_CREATEDIBSECTION);
    ASSERT_NE(handle, nullptr);
    BITMAP bitmap;
    ASSERT_NE(GetObjectA(handle, sizeof bitmap, &bitmap), 0);
    ASSERT_EQ(bitmap.bmBitsPixel, 24);
    std::vector<unsigned char> luminance((size_t)bitmap.bmWidth * bitmap.bmHeight);
    glBindTexture(GL_TEXTURE_2D, bitmapResourceTextures[0]);
    // Tightly packed rows match the y * width + x indexing below; the bitmap side uses
    // bmWidthBytes because its rows are padded.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, luminance.data());
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    ASSERT_EQ(width, bitmap.bmWidth);

    const unsigned char* bits = (const unsigned char*)bitmap.bmBits;
    int redDiffersFromBlue = 0, wrong = 0;
    for (int y = 0; y < bitmap.bmHeight; y++)
        for (int x = 0; x < bitmap.bmWidth; x++) {
            const unsigned char* bgr = bits + y * bitmap.bmWidthBytes + 3 * x;
            // Counts pixels whose red and blue differ clearly, so a texture built from the wrong
            // byte fails the comparison instead of passing by chance.
            redDiffersFromBlue += std::abs(bgr[2] - bgr[0]) > 16;
            // Row y of the texture is compared with row y of the bitmap, so this also pins the row
            // order of the upload.
            wrong += luminance[y * bitmap.bmWidth + x] != bgr[2];
        }
    DeleteObject(handle);
    ASSERT_GT(redDiffersFromBlue, 500) << "the picture must tell red from blue";
    EXPECT_EQ(wrong, 0);
}

// Each call draws the card at the butterfly's angle, then turns it by its spin
// rate: the second call shows the first angle plus one step.
TEST_F(ButterflyDraw, EachCallDrawsTheAngleThenSpinsByTheRate)
{
    const float half = 50;
    // A large rate, a negative one and the largest a respawn can give; for rate 7 the second call
    // shows 17 degrees and the angle ends at 31.
    for (float spinRate : {7.0f, -0.75f, 0.9998f}) {
        SCOPED_TRACE(testing::Message() << "spin rate " << spinRate);
        ParkAll();
        // y stays 0 from ParkAll, so the corner's height comes only from the rotation and tilt.
        butterflies[0].x = 0;
        butterflies[0].z = -20;
        butterflies[0].angle = 10;
        butterflies[0].spinRate = spinRate;
        SetObjectSpaceView(half);
        for (int call = 0; call < 3; call++) {
            std::vector<FeedbackPolygon> polygons = CaptureFeedbackPolygonsColorTexture([] { DrawButterflies(); });
            ASSERT_GE(polygons.size(), 2u);
            // Corner (1, 1, 0) after the spin about z and the 45-degree tilt about x.
            double angle = (10 + call * (double)spinRate) * M_PI / 180;
            // The spun corner (1, 1) is (cos a - sin a, sin a + cos a); the tilt then splits its y
            // between height and depth by cos and sin of 45 degrees.
            double rx = std::cos(angle) - std::sin(angle), ry = std::sin(angle) + std::cos(angle);
            Point3 p = ObjectSpace(polygons[0][0], half);
            EXPECT_NEAR(p.x, rx, 1e-3) << "call " << call;
            EXPECT_NEAR(p.y, ry * std::cos(M_PI / 4), 1e-3) << "call " << call;
            EXPECT_NEAR(p.z, -20 + ry * std::sin(M_PI / 4), 1e-3) << "call " << call;
        }
        EXPECT_FLOAT_EQ(butterflies[0].angle, 10 + 3 * spinRate);
    }
}

// A butterfly falls by its speed per call and is respawned on the call that
// takes it below -18, after being drawn; its fold check then sees the fresh 0.
TEST_F(ButterflyDraw, RespawnsAfterFallingBelowTheView)
{
    struct Case {
        float y, fallSpeed;
        bool respawned;
    } cases[] = {{-17.5f, 0.5f, false}, {-17.5f, 0.75f, true}, {0, 0.1f, false}};
    for (const Case& c : cases) {
        ParkAll();
        Butterfly& b = butterflies[0];
        b.x = 0;
        b.y = c.y;
        b.fallSpeed = c.fallSpeed;
        b.fold = 0.9f;
        b.foldRate = 0.144f;  // 1.044 after this call: would flip if checked before the respawn
        // Reseeding makes the respawn repeat the seed-250 values checked in
        // RespawnAfterSeedTakesSixDrawsInOrder.
        SeedPseudoRandom(250);
        SetObjectSpaceView(50);
        std::vector<FeedbackPolygon> polygons = CaptureFeedbackPolygonsColorTexture([] { DrawButterflies(); });
        ASSERT_GE(polygons.size(), 1u);
        // First vertex: card corner (1, 1, 0) tilted, at the height before the fall.
        EXPECT_NEAR(ObjectSpace(polygons[0][0], 50).y, c.y + std::cos(M_PI / 4), 1e-3);
        if (c.respawned) {
            EXPECT_EQ(b.x, 8) << "respawned from seed 250";
            EXPECT_EQ(b.y, 18);
            EXPECT_EQ(b.fold, 0);
            EXPECT_FLOAT_EQ(b.foldRate, 0.144f) << "the fold check saw the respawned fold";
        } else {
            EXPECT_EQ(b.y, c.y - c.fallSpeed);
            // 0.9 + 0.144 = 1.044 is past 1, so the rate turns to -0.144 while the fold keeps its
            // overshoot.
            EXPECT_FLOAT_EQ(b.fold, 1.044f);
            EXPECT_FLOAT_EQ(b.foldRate, -0.144f);
        }
        EXPECT_EQ(butterflies[1].y, 0) << "the others are left alone";
    }
}

TEST_F(ButterflyDraw, FoldSwingsPastOneByAtMostOneStep)
{
    // Only x changes, so the rates and speeds stay those from seed 250; even the largest fall
    // speed, 0.1009, drops a card about 4 units from 18 in 40 calls, well short of a respawn that
    // would replace its fold rate.
    for (Butterfly& b : butterflies)
        b.x = 1000;  // off screen; the motion is what counts
    std::vector<float> maxFold(butterflyCount, 0);
    std::vector<int> flips(butterflyCount, 0);
    // 40 calls suffice: even the smallest fold rate, 0.05, carries a fold from 0 past 1 by about
    // the 21st step.
    for (int call = 0; call < 40; call++) {
        std::vector<float> rates(butterflyCount);
        for (int i = 0; i < butterflyCount; i++)
            rates[i] = butterflies[i].foldRate;
        DrawButterflies();
        for (int i = 0; i < butterflyCount; i++) {
            const Butterfly& b = butterflies[i];
            float step = std::fabs(rates[i]);
            // A fold may overshoot 1 by at most the step that crossed it, because the rate is
            // reversed only after that step.
            ASSERT_LE(std::fabs(b.fold), 1 + step + 1e-5f) << "butterfly " << i;
            maxFold[i] = std::max(maxFold[i], std::fabs(b.fold));
            if (std::fabs(b.fold) > 1) {
                ASSERT_LT(b.fold * b.foldRate, 0) << "past the end the fold turns back, butterfly " << i;
            }
            // Any change of rate must be an exact sign flip, since no respawn happens here to set
            // a new one.
            if (b.foldRate != rates[i]) {
                ASSERT_EQ(b.foldRate, -rates[i]);
                flips[i]++;
            }
        }
    }
    for (int i = 0; i < butterflyCount; i++) {
        EXPECT_GT(maxFold[i], 1) << "butterfly " << i;
        EXPECT_GE(flips[i], 1) << "butterfly " << i;
    }
}

TEST_F(ButterflyDraw, ClearsTheFrameLeavesAdditiveBlendingAndThePause)
{
    ParkAll();
    // The last butterfly sits beyond the 100-unit far plane, so it adds nothing to the frame while
    // its transform is the one left on the modelview matrix.
    butterflies[69].x = 3;
    butterflies[69].y = 4;
    butterflies[69].z = -1000;  // beyond the far plane
    glClearColor(0, 0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(45, 800.0 / 600.0, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    // Whatever was drawn before in the frame is wiped.
    glLoadIdentity();
    // A white quad over the centre proves the frame has content before the call, so the all-zero
    // read afterwards shows the call cleared it.
    glBegin(GL_QUADS);
    glVertex3f(-10, -10, -5);
    glVertex3f(10, -10, -5);
    glVertex3f(10, 10, -5);
    glVertex3f(-10, 10, -5);
    glEnd();
    ASSERT_EQ(ReadPixelsRgba(400, 300, 1, 1)[0], 255);

    auto start = std::chrono::steady_clock::now();
    DrawButterflies();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.015) << "the call pauses 15 ms";

    std::vector<unsigned char> pixels = ReadPixelsRgba(0, 0, 800, 600);
    size_t lit = 0;
    for (unsigned char p : pixels)
        lit += p != 0;
    EXPECT_EQ(lit, 0u);

    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 3) << "the last butterfly's transform stays";
    EXPECT_FLOAT_EQ(m[13], 4);
    EXPECT_FLOAT_EQ(m[14], -1000);
    // m[5] is cos 45 from the tilt about x; angle 0 adds no spin.
    EXPECT_NEAR(m[5], std::cos(M_PI / 4), 1e-6);
}

// No colour of its own, added onto what is there: one card at a quarter grey
// gives 64, two on top of each other 128.
TEST_F(ButterflyDraw, OverlappingCardsAddUp)
{
    glMatrixMode(GL_PROJECTION);
    gluPerspective(45, 800.0 / 600.0, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    for (int count : {1, 2, 3}) {
        ParkAll();
        for (int i = 0; i < count; i++) {
            // Cards 0, 10 and 20 share x 0, y 0 and z -10, so they cover the same centre pixel.
            butterflies[10 * i].x = 0;
            butterflies[10 * i].z = -10;
        }
        // Each call clears first, so every count starts from black; 0.25 of 255 rounds to 64,
        // giving 64, 128 and 192.
        glColor4f(0.25f, 0.25f, 0.25f, 1);
        DrawButterflies();
        std::vector<unsigned char> centre = ReadPixelsRgba(400, 300, 1, 1);
        EXPECT_NEAR(centre[0], 64 * count, 1) << count << " cards";
    }
}

}  // namespace
