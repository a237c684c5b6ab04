/*
 * Tests the flare effect's three drawing paths (the eye-space textured quad, the flare field and
 * the billboard) under an orthographic view whose window coordinates map straight back to eye
 * space. The fixture gives every test a grey-64 flare texture, a zero field offset and angle, and
 * particles filled from the shared generator seeded with 250. Field tests steer that generator
 * through randomState. PeekRandom reads ahead without consuming, ValuesDrawnBetween counts the
 * draws between two states, and FindSeed searches for a seed whose first draws give a wanted case.
 * Geometry is checked through feedback capture, GL state through glGet queries, and blending
 * through pixel reads.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>

#include "director/demo_setup.h"
#include "effects/flares.h"
#include "support/gl_context.h"
#include "support/feedback_capture.h"

namespace {

// Orthographic view 8 x 6 units wide over 800 x 600 pixels (100 pixels per unit),
// depth linear from 0 to 100 in front of the eye: window depth = -eyeZ / 100.
void SetOrthoView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // For example, eye z -10 lands at window depth 0.1, the value the quad and billboard depth
    // checks expect.
    glOrtho(-4, 4, -3, 3, 0, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Builds a 4 x 4 RGB texture whose every channel equals grey and leaves it bound. Nearest
// filtering makes each sample exactly grey, which the additive pixel test relies on.
GLuint MakeGreyTexture(unsigned char grey)
{
    unsigned char pixels[4 * 4 * 3];
    memset(pixels, grey, sizeof pixels);
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return id;
}

// The set-up's fill, in its order: x, y, z per particle.
void FillFlareParticlesAsSetUp()
{
    // Three draws per particle in particle order, so the generator ends in the same state as it
    // would after the set-up's own fill.
    for (FlareParticle& p : flareParticles) {
        p.x = (float)(PseudoRandom() % 80 - 40);
        p.y = (float)(PseudoRandom() % 80 - 40);
        p.z = (float)(PseudoRandom() % 100);
    }
}

// Putting every particle at one point means only a particle a test moves afterwards can wrap, and
// any drawn polygon can be checked against a single position.
void PlaceAllFlares(float x, float y, float z)
{
    for (FlareParticle& p : flareParticles)
        p = {x, y, z};
}

// The next `count` values of the shared sequence, leaving it untouched.
void PeekRandom(int* values, int count)
{
    // Restoring the state makes the peeked values exactly the next ones DrawFlareField will draw.
    uint32_t saved = randomState;
    for (int i = 0; i < count; i++)
        values[i] = PseudoRandom();
    randomState = saved;
}

// How many values were drawn to get from one generator state to another.
int ValuesDrawnBetween(uint32_t before, uint32_t after)
{
    uint32_t saved = randomState;
    randomState = before;
    int n = 0;
    // The cap stops a state that is never reached from looping forever: the count then comes back
    // as 100000 and fails any exact check. The live state is restored afterwards.
    while (randomState != after && n < 100000) {
        PseudoRandom();
        n++;
    }
    randomState = saved;
    return n;
}

// First seed, searching upwards from `start`, whose first draws satisfy `accept`.
uint32_t FindSeed(uint32_t start, bool (*accept)(const int* values))
{
    int values[4];
    // There is no upper bound: the loop ends only when accept holds. Callers reseed with the
    // returned seed before using it.
    for (uint32_t seed = start;; seed++) {
        SeedPseudoRandom(seed);
        PeekRandom(values, 4);
        if (accept(values))
            return seed;
    }
}

class FlareTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        SetOrthoView();
        glEnable(GL_TEXTURE_2D);
        flareTexture.textureId = MakeGreyTexture(64);
        // Zeroed so the dolly and tumble tests start from known values.
        flareFieldOffset = 0;
        flareFieldAngle = 0;
        // A fixed seed makes the particle fill, and every later draw, repeat from run to run.
        SeedPseudoRandom(250);
        FillFlareParticlesAsSetUp();
    }
    void TearDown() override
    {
        // The name is zeroed so the global keeps no texture name from this test's context.
        flareTexture.textureId = 0;
        GlTest::TearDown();
    }
};

}  // namespace

// ---- textured quad ----------------------------------------------------------

TEST_F(FlareTest, TexturedQuadSitsAtTheEyeSpacePointWhateverTheCamera)
{
    GLuint texture = MakeGreyTexture(200);
    glRotatef(30, 0.2f, 1, 0.5f);
    glTranslatef(3, -2, 7);
    float before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    glEnable(GL_BLEND);
    // The capture callback is a lambda without captures, so the texture name is passed in through
    // a static.
    static GLuint drawn;
    drawn = texture;
    auto polygons = CaptureTexturedFeedbackPolygons([] { DrawTexturedQuad(1, 0.5f, -10, drawn); });

    // The quad reaches feedback as two triangles.
    ASSERT_EQ(polygons.size(), 2u);
    for (const auto& polygon : polygons) {
        for (const TexturedFeedbackVertex& v : polygon) {
            // Texel corner (s, t) sits at eye (1 + 2s - 1, 0.5 + 2t - 1, -10).
            EXPECT_NEAR(v.x, 400 + (1 + 2 * v.s - 1) * 100, 0.01);
            EXPECT_NEAR(v.y, 300 + (0.5f + 2 * v.t - 1) * 100, 0.01);
            // Depth 10 / 100 = 0.1 even though the modelview was rotated and translated, so the
            // quad is placed in eye space and ignores the camera.
            EXPECT_NEAR(v.z, 0.1, 1e-5);
        }
    }
    float after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    // The caller's matrix comes back unchanged, the quad's own texture stays bound and blending
    // stays on.
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    GLint bound;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, texture);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

// ---- flare field --------------------------------------------------------------

TEST_F(FlareTest, WrapsOnlyAboveFortyCarryingTheOvershootAndDrawsYBeforeX)
{
    // The cases show the rule: a particle wraps only when z + seconds is strictly above 40, and
    // its new z is z + seconds - 100. For example, 40 + 0.3 gives -59.7, while 39.5 + 0.5 reaches
    // exactly 40 and stays.
    struct Case {
        float z, seconds;
        bool wraps;
        float expectedZ;
    } cases[] = {
        {40, 0, false, 40},
        {40, 0.3f, true, -59.7f},
        {39.5f, 0.5f, false, 40},
        {-59.7f, 0.3f, false, -59.4f},
        {45, 0, true, -55},  // left above 40 by someone else: wraps without moving
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z " << c.z << " + " << c.seconds);
        // At depth 0 no other particle can pass 40 with at most 0.3 s, so only particle 7 can draw
        // values.
        PlaceAllFlares(5, 5, 0);
        flareParticles[7].z = c.z;
        SeedPseudoRandom(1234);
        int next[2];
        PeekRandom(next, 2);
        // Differing values also rule out both being 40, so the zero-pair retry cannot happen in
        // this test.
        ASSERT_NE(next[0] % 80, next[1] % 80);  // otherwise y/x order would not show
        uint32_t before = randomState;

        DrawFlareField(c.seconds);

        const FlareParticle& p = flareParticles[7];
        EXPECT_NEAR(p.z, c.expectedZ, 1e-4);
        if (c.wraps) {
            EXPECT_EQ(p.y, next[0] % 80 - 40);
            EXPECT_EQ(p.x, next[1] % 80 - 40);
            // A wrap without a retry costs exactly two draws, y first and then x.
            EXPECT_EQ(ValuesDrawnBetween(before, randomState), 2);
        } else {
            EXPECT_EQ(p.x, 5);
            EXPECT_EQ(p.y, 5);
            // A particle that does not wrap draws nothing.
            EXPECT_EQ(randomState, before);
        }
    }
}

// When the first pair both come out 0 (each value % 80 == 40), y and then x are drawn again from %
// 20 - 10. The second case shows there is no further retry even if that pair is zero too: exactly
// four draws.
TEST_F(FlareTest, ZeroPairIsRedrawnOnceFromTheInnerRange)
{
    struct Case {
        const char* name;
        bool (*accept)(const int* v);
    } cases[] = {
        {"retry leaves the axis",
         [](const int* v) { return v[0] % 80 == 40 && v[1] % 80 == 40 && v[2] % 20 != v[3] % 20; }},
        {"retry gives zero again",
         [](const int* v) { return v[0] % 80 == 40 && v[1] % 80 == 40 && v[2] % 20 == 10 && v[3] % 20 == 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seed = FindSeed(1, c.accept);
        PlaceAllFlares(5, 5, 0);
        // Only particle 3 wraps: 40 + 0.5 is above 40.
        flareParticles[3].z = 40;
        SeedPseudoRandom(seed);
        int next[4];
        PeekRandom(next, 4);

        DrawFlareField(0.5f);

        EXPECT_EQ(flareParticles[3].y, next[2] % 20 - 10);
        EXPECT_EQ(flareParticles[3].x, next[3] % 20 - 10);
        EXPECT_EQ(ValuesDrawnBetween(seed, randomState), 4);
    }
}

TEST_F(FlareTest, ZeroSecondsStepsOnlyTheOffset)
{
    // The set-up fill leaves depths up to 99: the first call wraps every
    // particle above 40 whatever the time. Settle that first.
    DrawFlareField(0);
    // The settling call stepped the offset, so it is reset to make the next step start from 0.
    flareFieldOffset = 0;
    flareParticles[11].z = 40;  // on the threshold, stays
    // With zero seconds the angle, which advances 40 degrees per second, must stay at 123.
    flareFieldAngle = 123;
    static FlareParticle before[flareParticleCount];
    memcpy(before, flareParticles, sizeof before);
    uint32_t stateBefore = randomState;

    DrawFlareField(0);

    // Particles are compared byte for byte, so even a z change of 0 + 0 must leave them untouched.
    EXPECT_EQ(memcmp(before, flareParticles, sizeof before), 0);
    EXPECT_EQ(flareFieldAngle, 123);
    EXPECT_EQ(randomState, stateBefore);
    // From 0 the offset steps to -10, which is the first step of the dolly cycle.
    EXPECT_EQ(flareFieldOffset, -10);
}

TEST_F(FlareTest, DollyUsesTheOffsetThenStepsItInACycleOfTwentyOneCalls)
{
    PlaceAllFlares(0, 0, -20);
    for (int call = 0; call < 44; call++) {
        int k = call % 21;
        // The offset used on call k is 0 when k is 0, and -10 + 0.5 (k - 1) otherwise. The values
        // climb from -10 to -0.5, and one more step of 0.5 returns to 0, which gives 21 calls.
        // Forty-four calls cover two cycles and the start of a third.
        float expectedOffset = k == 0 ? 0 : -10 + 0.5f * (k - 1);
        auto polygons = CaptureFeedbackPolygons([] { DrawFlareField(0); });
        ASSERT_EQ(polygons.size(), 2u * flareParticleCount);
        // With particles at z -20, eye z is -20 + offset. For example, offset -10 gives depth 30 /
        // 100 = 0.3.
        EXPECT_NEAR(polygons[0][0].z, (20 - expectedOffset) / 100, 1e-5) << "call " << call;
    }
}

TEST_F(FlareTest, TumblesAboutXThenYThenZAtFortyDegreesPerSecond)
{
    DrawFlareField(0.25f);
    DrawFlareField(1.5f);
    // 0.25 s + 1.5 s = 1.75 s at 40 degrees per second gives 70.
    EXPECT_FLOAT_EQ(flareFieldAngle, 70);

    // The whole field in front of and behind the eye: window depth = (50 - eyeZ) / 100.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -3, 3, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    const float angle = 60, offset = -4;
    flareFieldAngle = angle;
    flareFieldOffset = offset;
    // Every particle at one point means the first vertex stands for all of them.
    PlaceAllFlares(1, 0.5f, -2);

    auto polygons = CaptureTexturedFeedbackPolygons([] { DrawFlareField(0); });

    // Expected: translate(offset) * Rx(a) * Ry(a / 20) * Rz(a / 2) * p.
    const double toRadians = 3.141592653589793 / 180;
    double x = 1, y = 0.5, z = -2, c, s, t;
    // The rotations are applied to the point rightmost first: Rz by a/2, then Ry by a/20, then Rx
    // by a. With a = 60 that is 30, 3 and 60 degrees.
    c = cos(angle / 2 * toRadians), s = sin(angle / 2 * toRadians);
    t = c * x - s * y, y = s * x + c * y, x = t;
    c = cos(angle / 20 * toRadians), s = sin(angle / 20 * toRadians);
    t = c * x + s * z, z = -s * x + c * z, x = t;
    c = cos(angle * toRadians), s = sin(angle * toRadians);
    t = c * y - s * z, z = s * y + c * z, y = t;
    z += offset;
    ASSERT_EQ(polygons.size(), 2u * flareParticleCount);
    const TexturedFeedbackVertex& v = polygons[0][0];
    // Removing the corner's offset of (2s - 1) x 20 pixels leaves the billboard centre, which must
    // land on the transformed point.
    EXPECT_NEAR(v.x - (2 * v.s - 1) * 20, 400 + x * 100, 0.02);
    EXPECT_NEAR(v.y - (2 * v.t - 1) * 20, 300 + y * 100, 0.02);
    EXPECT_NEAR(v.z, (50 - z) / 100, 1e-5);
}

TEST_F(FlareTest, ValuesDrawnPerCallAreTwoPerWrapPlusTwoPerRetry)
{
    int totalRetries = 0;
    for (int call = 0; call < 30; call++) {
        // Every third call takes 7 s and the rest take 100 s, so over 30 calls many particles wrap
        // and a zero-pair retry becomes likely.
        float seconds = call % 3 == 0 ? 7.0f : 100.0f;
        static FlareParticle before[flareParticleCount];
        memcpy(before, flareParticles, sizeof before);
        uint32_t stateBefore = randomState;

        DrawFlareField(seconds);

        // Replay the draws in particle order against the outcome.
        uint32_t saved = randomState;
        // The outcome is replayed from the state before the call, using the same rule and draw
        // order as the earlier tests, and checked particle by particle.
        randomState = stateBefore;
        int wraps = 0, retries = 0;
        for (int i = 0; i < flareParticleCount; i++) {
            if (!(before[i].z + seconds > 40))
                continue;
            wraps++;
            float y = (float)(PseudoRandom() % 80 - 40);
            float x = (float)(PseudoRandom() % 80 - 40);
            // A retry happens only when both y and x are 0, and it is done once.
            if (x == 0 && y == 0) {
                retries++;
                y = (float)(PseudoRandom() % 20 - 10);
                x = (float)(PseudoRandom() % 20 - 10);
            }
            ASSERT_EQ(flareParticles[i].x, x) << "call " << call << " particle " << i;
            ASSERT_EQ(flareParticles[i].y, y) << "call " << call << " particle " << i;
        }
        randomState = saved;
        // Each wrap costs two draws and each retry two more.
        EXPECT_EQ(ValuesDrawnBetween(stateBefore, randomState), 2 * wraps + 2 * retries);
        EXPECT_GT(wraps, 0);
        totalRetries += retries;
    }
    EXPECT_GT(totalRetries, 0) << "no retry happened: the case was not exercised";
}

TEST_F(FlareTest, FieldLeavesTheCallersMatrixAndBlendingOff)
{
    glTranslatef(1, 2, -3);
    float before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    glEnable(GL_BLEND);
    // Blending on and depth writes off going in show that the field sets both itself afterwards,
    // not merely leaves them as found.
    glDepthMask(GL_FALSE);

    DrawFlareField(0.016f);

    float after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
}

// ---- billboards ---------------------------------------------------------------

TEST_F(FlareTest, BillboardCornersFaceTheViewerForRotationsAndTranslation)
{
    struct Rotation {
        float angle, x, y, z;
    };
    struct Case {
        Rotation first, second, third;
        float tx, ty, tz;
    } cases[] = {
        {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, 0, 0, -20},
        {{90, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, 0.5f, 0, -30},
        {{37, 1, 0, 0}, {37 / 20.0f, 0, 1, 0}, {37 / 2.0f, 0, 0, 1}, -1, 0, -9.5f},
        {{200, 0.3f, -1, 0.2f}, {-75, 1, 1, 1}, {13, 0, 0, 1}, 0.5f, 0.3f, -50},
        {{180, 0, 1, 0}, {45, 0, 0, 1}, {0, 1, 0, 0}, 0, 0, -60},
    };
    static float px, py, pz;
    px = 0.5f, py = -1, pz = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotations " << c.first.angle << ", " << c.second.angle
                                        << ", " << c.third.angle);
        // The camera is a translation followed by three rotations. The third case mirrors the
        // field's tumble, and the others use arbitrary axes.
        glLoadIdentity();
        glTranslatef(c.tx, c.ty, c.tz);
        glRotatef(c.first.angle, c.first.x, c.first.y, c.first.z);
        glRotatef(c.second.angle, c.second.x, c.second.y, c.second.z);
        glRotatef(c.third.angle, c.third.x, c.third.y, c.third.z);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // The point is transformed by the column-major modelview: m[12] to m[14] are the
        // translation.
        float ex = m[0] * px + m[4] * py + m[8] * pz + m[12];
        float ey = m[1] * px + m[5] * py + m[9] * pz + m[13];
        float ez = m[2] * px + m[6] * py + m[10] * pz + m[14];

        auto polygons = CaptureTexturedFeedbackPolygons([] { DrawFlareBillboard(px, py, pz); });

        ASSERT_EQ(polygons.size(), 2u);
        for (const auto& polygon : polygons) {
            for (const TexturedFeedbackVertex& v : polygon) {
                // An upright square of half-edge 0.2 (20 pixels), texture upright,
                // all corners at the same depth.
                EXPECT_NEAR(v.x, 400 + ex * 100 + (2 * v.s - 1) * 20, 0.01);
                EXPECT_NEAR(v.y, 300 + ey * 100 + (2 * v.t - 1) * 20, 0.01);
                // Every corner shares the centre's depth and sits 20 pixels around its window
                // position, so the square faces the screen whatever the rotation.
                EXPECT_NEAR(v.z, -ez / 100, 1e-5);
            }
        }
    }
}

TEST_F(FlareTest, BillboardLeavesBlendingOffDepthWritesOnAndItsColour)
{
    for (bool blendBefore : {false, true}) {
        SCOPED_TRACE(blendBefore ? "blending on before" : "blending off before");
        if (blendBefore)
            glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glBlendFunc(GL_ONE, GL_ZERO);
        // Depth writes off, blend function ONE/ZERO and red are all states the billboard must
        // override.
        glColor3f(1, 0, 0);

        DrawFlareBillboard(0, 0, -10);

        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLboolean depthWrites;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
        EXPECT_TRUE(depthWrites);
        GLint source, destination, bound;
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // The billboard leaves the additive function SRC_ALPHA, ONE selected, with blending
        // disabled.
        EXPECT_EQ(source, GL_SRC_ALPHA);
        EXPECT_EQ(destination, GL_ONE);
        EXPECT_EQ((GLuint)bound, flareTexture.textureId);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        // Red and green at 1 and alpha 0.7 are left current; blue is not checked.
        EXPECT_FLOAT_EQ(colour[0], 1);
        EXPECT_FLOAT_EQ(colour[1], 1);
        EXPECT_FLOAT_EQ(colour[3], 0.7f);
    }
}

TEST_F(FlareTest, FlaresAddUpWithoutHidingEachOtherButNearerGeometryHidesThem)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // An opaque blue wall over the left half of where the flares go, nearer.
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 0, 1);
    // Depth 0 is nearer than the billboards' 0.1, so the wall must hide them.
    glRectf(-1, -1, 0, 1);  // at eye z 0: window depth 0
    glEnable(GL_TEXTURE_2D);

    DrawFlareBillboard(0, 0, -10);
    // Both billboards sit at the same depth. If the first had written depth and the test rejected
    // equal depths, the second would be dropped, so a doubled value shows that flares do not hide
    // each other.
    DrawFlareBillboard(0, 0, -10);

    // Pixel 395 is eye x -0.05, under the wall (x from -1 to 0); pixel 405 is eye x 0.05, in the
    // open.
    auto behindWall = ReadPixelsRgba(395, 300, 1, 1);
    auto open = ReadPixelsRgba(405, 300, 1, 1);
    EXPECT_EQ(behindWall[0], 0);
    // Pure blue here means nothing of either flare was added over the nearer wall.
    EXPECT_EQ(behindWall[2], 255);
    // Grey 64 texel x alpha 0.7, added twice.
    EXPECT_NEAR(open[0], 2 * 64 * 0.7, 2);
    EXPECT_NEAR(open[2], 2 * 64 * 0.7, 2);
}

