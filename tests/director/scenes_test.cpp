// Scene dispatch on a real GL context, driven with chosen SceneTime and frame
// seconds: time thresholds, the spectrum steps, and what the scenes draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "app/demo_window.h"
#include "assets/embedded_meshes.h"
#include "director/demo_setup.h"
#include "director/director_test_support.h"
#include "director/scenes.h"
#include "director/timeline.h"
#include "effects/butterflies.h"
#include "effects/flares.h"
#include "text/projection_2d.h"

#include <GL/glu.h>

namespace {

int chosenScene;
float chosenTime;
float chosenSeconds;

// One scene as DrawFrame draws it: identity modelview, the scene's clock set.
void DrawChosenScene()
{
    glLoadIdentity();
    SceneTime = chosenTime;
    DrawScene(chosenScene, chosenTime, chosenSeconds);
}

FeedbackCounts FeedbackOfScene(int scene, float time, float seconds = 1 / 60.0f)
{
    chosenScene = scene;
    chosenTime = time;
    chosenSeconds = seconds;
    return CountFeedback(DrawChosenScene);
}

void DrawSceneAt(int scene, float time, float seconds = 1 / 60.0f)
{
    chosenScene = scene;
    chosenTime = time;
    chosenSeconds = seconds;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawChosenScene();
}

float JustAfter(float t)
{
    return std::nextafter(t, 1e9f);
}

float JustBefore(float t)
{
    return std::nextafter(t, -1e9f);
}

}  // namespace

// ---- scenes that draw nothing --------------------------------------------------

TEST_F(DirectorTest, EmptyScenesShowOnlyTheClearedFrame)
{
    struct Case {
        int sceneBefore;
        float timeBefore;  // the last moment of the scene before
    } cases[] = {{7, 17.0f}, {10, 19.0f}};
    for (const Case& c : cases) {
        sceneIndex = c.sceneBefore;
        SceneTime = c.timeBefore;
        DrawFrame(0.01f);  // moves on to the empty scene and draws its first frame
        ASSERT_EQ(sceneIndex, c.sceneBefore + 1);
        std::vector<unsigned char> frame = ReadPixelsRgba(0, 0, 800, 600);
        size_t lit = 0;
        for (size_t i = 0; i < frame.size(); i += 4)
            lit += frame[i] || frame[i + 1] || frame[i + 2];
        EXPECT_EQ(lit, 0u) << "scene " << sceneIndex << " drew something";
    }
}

TEST_F(DirectorTest, EmptyScenesChangeNoState)
{
    for (int scene : {8, 11, 12, -1}) {
        glLoadIdentity();
        SceneState before = ReadSceneState();
        EXPECT_EQ(FeedbackOfScene(scene, 0.3f).polygons, 0);
        SceneState after = ReadSceneState();
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "scene " << scene;
    }
}

// ---- scene 2: the tiles appear at SceneTime >= their time ----------------------

namespace {

const float tileTimes[6] = {2.5f, 3.5f, 4.1f, 5.0f, 6.0f, 6.7f};
const float tileCentres[6][2] = {{-4.3f, 3}, {-4.3f, -3}, {4.3f, 3}, {4.3f, -3}, {4.3f, 0}, {-4.3f, 0}};

// Which tiles a frame of scene 2 drew: a tile is a triangle whose corners all lie on
// the projected corners of its 2 x 2 square at depth 10.
void TilesShown(float time, bool shown[6])
{
    chosenScene = 2;
    chosenTime = time;
    chosenSeconds = 1 / 60.0f;
    std::vector<std::vector<FeedbackVertex>> polygons = CaptureFeedbackPolygons(DrawChosenScene);

    GLdouble modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const GLint viewport[4] = {0, 0, 800, 600};
    for (int t = 0; t < 6; t++) {
        double corners[4][2];
        for (int c = 0; c < 4; c++) {
            double z;
            gluProject(tileCentres[t][0] + (c & 1 ? 1 : -1), tileCentres[t][1] + (c & 2 ? 1 : -1), -10,
                       modelview, projection, viewport, &corners[c][0], &corners[c][1], &z);
        }
        shown[t] = false;
        for (const auto& polygon : polygons) {
            bool onCorners = polygon.size() >= 3;
            for (const FeedbackVertex& v : polygon) {
                bool onOne = false;
                for (const auto& corner : corners)
                    onOne = onOne || (std::fabs(v.x - corner[0]) < 0.05 && std::fabs(v.y - corner[1]) < 0.05);
                onCorners = onCorners && onOne;
            }
            shown[t] = shown[t] || onCorners;
        }
    }
}

}  // namespace

TEST_F(DirectorTest, MetaballTilesAppearFromTheirTimeOn)
{
    for (int k = 0; k < 6; k++) {
        bool before[6], at[6];
        TilesShown(JustBefore(tileTimes[k]), before);
        TilesShown(tileTimes[k], at);
        for (int t = 0; t < 6; t++) {
            EXPECT_EQ(before[t], t < k) << "tile " << t << " just before " << tileTimes[k];
            EXPECT_EQ(at[t], t <= k) << "tile " << t << " at exactly " << tileTimes[k];
        }
    }
    bool late[6];
    TilesShown(14.5f, late);
    for (int t = 0; t < 6; t++)
        EXPECT_TRUE(late[t]) << "tile " << t << " at the end of the scene";
}

// ---- scenes 9 and 10: captions strictly inside their times ---------------------

TEST_F(DirectorTest, GreetingsJoinStrictlyAfterEachSecond)
{
    EXPECT_EQ(FeedbackOfScene(9, 0.0f).lines, 0) << "no caption in the scene's first frame";
    int previous = 0;
    for (int k = 0; k <= 8; k++) {
        int at = FeedbackOfScene(9, (float)k).lines;
        int after = FeedbackOfScene(9, JustAfter((float)k)).lines;
        EXPECT_EQ(at, previous) << "a line joined at exactly " << k << " s";
        EXPECT_GT(after, at) << "no line joined just after " << k << " s";
        previous = after;
    }
    EXPECT_EQ(FeedbackOfScene(9, 10.0f).lines, previous) << "all nine lines stay";
}

TEST_F(DirectorTest, CreditsShowStrictlyInsideTheirSpans)
{
    unsigned int knot = knotMeshList;
    knotMeshList = 0;  // only the captions draw lines now
    int first = FeedbackOfScene(10, 2.0f).lines;
    int second = FeedbackOfScene(10, 16.0f).lines;
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    struct Case {
        float time;
        bool first, second;
    } cases[] = {
        {0.0f, false, false},           {JustAfter(0.0f), true, false},
        {5.0f, true, false},            {JustAfter(5.0f), true, true},
        {JustBefore(15.0f), true, true}, {15.0f, false, true},
        {JustBefore(18.0f), false, true}, {18.0f, false, false},
        {18.99f, false, false},
    };
    for (const Case& c : cases) {
        int expected = (c.first ? first : 0) + (c.second ? second : 0);
        EXPECT_EQ(FeedbackOfScene(10, c.time).lines, expected) << "at " << c.time << " s";
    }
    knotMeshList = knot;
}

// ---- captions: texts and places ---------------------------------------------------

namespace {

struct Caption {
    const char* text;
    float x, y;
};
const Caption* expectedCaptions;
int expectedCaptionCount;

// The captions a scene should draw, as the scene draws them: white, untextured,
// in the fixed screen space.
void DrawExpectedCaptions()
{
    glLoadIdentity();
    Begin2D();
    glDisable(GL_TEXTURE_2D);
    for (int i = 0; i < expectedCaptionCount; i++)
        DrawSceneCaption(expectedCaptions[i].text, expectedCaptions[i].x, expectedCaptions[i].y);
    End2D();
    glEnable(GL_TEXTURE_2D);
}

// Window positions of the line segments a drawing emitted, in order.
std::vector<FeedbackPoint> LineVertices(const std::function<void()>& draw)
{
    std::vector<FeedbackPoint> points;
    for (const FeedbackItem& item : CaptureFeedback(draw))
        if (item.kind == GL_LINE_TOKEN)
            points.insert(points.end(), item.vertices.begin(), item.vertices.end());
    return points;
}

}  // namespace

// Each captioned scene draws exactly the outlines of its texts at their places:
// the same segments as the captions drawn on their own from the same point of
// the random sequence (the jitter draws from it).
TEST_F(DirectorTest, CaptionedScenesDrawTheirTextsAtTheirPlaces)
{
    static const Caption title[] = {{"OSTRAVEN-HALLS", (float)(800 / 1.905), 420}};
    static const Caption rust[] = {{"Rust and Steam", 400, 540}};
    static const Caption greetings[] = {
        {"Greets!", 400, 60},      {"Rivet Crew", 400, 120}, {"Slagheap", 400, 180},
        {"Coalface", 400, 240},    {"Voltwerk", 400, 300},   {"Smokestack", 400, 360},
        {"Gantry", 400, 420},      {"Pylon Kids", 400, 480}, {"Furnace", 400, 540},
    };
    static const Caption credits[] = {{"code'n Stuff: Kal", 400, 60}, {"Music: Dorvin", 400, 540}};
    struct Case {
        int scene;
        float time;
        const Caption* captions;
        int count;
    } cases[] = {
        {1, 3, title, 1},         {5, 2, rust, 1},          {9, 2.5f, greetings, 3},
        {9, 9.5f, greetings, 9},  {10, 2, credits, 1},      {10, 10, credits, 2},
        {10, 16, credits + 1, 1},
    };
    unsigned int knot = knotMeshList;
    knotMeshList = 0;  // scene 10's wire knot would add lines of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << " at " << c.time << " s");
        chosenScene = c.scene;
        chosenTime = c.time;
        chosenSeconds = 1 / 60.0f;
        SeedPseudoRandom(4242);
        std::vector<FeedbackPoint> drawn = LineVertices(DrawChosenScene);
        expectedCaptions = c.captions;
        expectedCaptionCount = c.count;
        SeedPseudoRandom(4242);
        std::vector<FeedbackPoint> expected = LineVertices(DrawExpectedCaptions);
        EXPECT_GT(expected.size(), 0u);
        if (drawn.size() != expected.size()) {
            ADD_FAILURE() << drawn.size() << " line vertices drawn, " << expected.size() << " expected";
            continue;
        }
        int wrong = 0;
        for (size_t i = 0; i < drawn.size(); i++)
            wrong += std::fabs(drawn[i].x - expected[i].x) > 1e-3f || std::fabs(drawn[i].y - expected[i].y) > 1e-3f;
        EXPECT_EQ(wrong, 0);
    }
    knotMeshList = knot;
}

// Scene 1 draws lit, as scene 0 leaves it: its colour, which follows sin
// SceneTime, tints neither the caption nor the backdrop.
TEST_F(DirectorTest, TitleSceneIsLitNotTintedByItsColour)
{
    std::vector<unsigned char> frames[2];
    const float times[2] = {0.2f, 1.5f};  // blue 0.2 and 1.0, were the colour in force
    for (int f = 0; f < 2; f++) {
        DrawSceneAt(0, 1);
        SeedPseudoRandom(77);
        DrawSceneAt(1, times[f]);
        frames[f] = ReadPixelsRgba(0, 0, 800, 600);
    }
    int lit = 0;
    for (size_t i = 0; i < frames[0].size(); i += 4)
        lit += frames[0][i] + frames[0][i + 1] + frames[0][i + 2] > 60;
    EXPECT_GT(lit, 100000) << "the backdrop should show";
    EXPECT_TRUE(frames[0] == frames[1]);
}

// ---- the spectrum steps ----------------------------------------------------------

TEST_F(DirectorTest, SilenceLeavesTheViewsUntouched)
{
    GLfloat matrix[16];
    for (void (*step)() : {SpectrumSway, SpectrumPush}) {
        ModelviewAfter(step, matrix);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    }
}

TEST_F(DirectorTest, SwayInterleavesPushesAndTurnsOverBins0To254)
{
    const float a = 0.8f, b = 0.6f;
    spectrum[0] = a;
    spectrum[1] = b;
    spectrum[255] = 1;  // beyond the bins the scenes read
    GLfloat m[16];
    ModelviewAfter(SpectrumSway, m);
    // push a, turn a/4 degrees about y, push b (now turned), turn b/4.
    double turnA = a / 4 * M_PI / 180, turnB = b / 4 * M_PI / 180;
    double pushA = std::sin(a / 15.0), pushB = std::sin(b / 15.0);
    EXPECT_NEAR(m[12], pushB * std::sin(turnA), 1e-6);
    EXPECT_NEAR(m[13], 0, 1e-6);
    EXPECT_NEAR(m[14], pushA + pushB * std::cos(turnA), 1e-6);
    EXPECT_NEAR(m[0], std::cos(turnA + turnB), 1e-6);
    EXPECT_NEAR(m[8], std::sin(turnA + turnB), 1e-6);
}

TEST_F(DirectorTest, PushMovesTheViewAlongZOnly)
{
    spectrum[0] = 1;
    spectrum[254] = 0.5f;
    spectrum[255] = 1;
    GLfloat m[16];
    ModelviewAfter(SpectrumPush, m);
    EXPECT_NEAR(m[14], std::sin(1 / 30.0) + std::sin(0.5 / 30.0), 1e-6);
    for (int i : {0, 5, 10, 15})
        EXPECT_EQ(m[i], 1.0f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 0.0f);
}

TEST_F(DirectorTest, LogoLettersSwayWithTheMusicOnlyAfter7Seconds)
{
    // Flip the letters into view first; then frames of 0 s keep them still.
    DrawSceneAt(0, 1.0f, 4.0f);
    struct Case {
        float time;
        float loudness;
        bool moved;
    } cases[] = {{6.5f, 0, false}, {7.5f, 0, false}, {7.0f, 0.9f, false}, {7.5f, 0.9f, true}};
    chosenScene = 0;
    chosenSeconds = 0;
    chosenTime = 6.0f;
    std::vector<std::vector<FeedbackVertex>> still = CaptureFeedbackPolygons(DrawChosenScene);
    ASSERT_FALSE(still.empty());
    for (const Case& c : cases) {
        for (int i = 0; i < 255; i++)
            spectrum[i] = c.loudness;
        chosenTime = c.time;
        std::vector<std::vector<FeedbackVertex>> drawn = CaptureFeedbackPolygons(DrawChosenScene);
        bool same = drawn.size() == still.size();
        for (size_t p = 0; same && p < drawn.size(); p++)
            for (size_t v = 0; same && v < drawn[p].size(); v++)
                same = drawn[p][v].x == still[p][v].x && drawn[p][v].y == still[p][v].y;
        EXPECT_EQ(!same, c.moved) << "at " << c.time << " s, spectrum " << c.loudness;
    }
}

TEST_F(DirectorTest, RustAndSteamBlobTurnsToLinesOnlyAboveTheThreshold)
{
    struct Case {
        float bin253, bin254;
        GLint mode;
    } cases[] = {
        {0, 0.016f, GL_LINE}, {0, 0.015f, GL_FILL}, {0, 0, GL_FILL},
        {1, 0, GL_FILL},  // only the last bin decides
        {0, 1, GL_LINE},
    };
    for (const Case& c : cases) {
        spectrum[253] = c.bin253;
        spectrum[254] = c.bin254;
        DrawSceneAt(5, 3.0f);
        GLint modes[2];
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], c.mode) << "s253 " << c.bin253 << " s254 " << c.bin254;
        EXPECT_EQ(modes[1], c.mode) << "s253 " << c.bin253 << " s254 " << c.bin254;
    }
}

TEST_F(DirectorTest, RustAndSteamLinesCarryIntoTheNextFrameButNotIntoItsBackdrop)
{
    // The backdrop alone, as the clipper hands it back.
    int backdrop = CountFeedback([] {
        glLoadIdentity();
        DrawTexturedQuad(0, 0, -2.0f, powerline3Texture.textureId);
    }).polygons;
    ASSERT_GT(backdrop, 0);
    spectrum[254] = 0.5f;
    DrawSceneAt(5, 3.0f);  // leaves GL_LINE
    // The next frame fills its backdrop again; only the blob is drawn as lines.
    FeedbackCounts wire = FeedbackOfScene(5, 3.1f);
    EXPECT_EQ(wire.polygons, backdrop) << "only the backdrop is filled";
    EXPECT_GT(wire.lines, 0);
    spectrum[254] = 0;
    EXPECT_GT(FeedbackOfScene(5, 3.2f).polygons, backdrop) << "a solid blob in silence";
    // Scene 6 fills again whatever scene 5 left.
    spectrum[254] = 0.5f;
    DrawSceneAt(5, 18.99f);
    DrawSceneAt(6, 0.0f);
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);
}

// ---- scene 6: the overlay pulses with sin SceneTime ------------------------------

TEST_F(DirectorTest, ButterflyOverlayIsInvisibleWhileTheSineIsNotPositive)
{
    // Scene 6 as the demo enters it: unlit (lit, the overlay would ignore its
    // colour's alpha), and past its first frame, which switches depth testing on.
    DrawSceneAt(5, 18.99f);
    DrawSceneAt(6, 0.0f);
    static Butterfly start[butterflyCount];
    memcpy(start, butterflies, sizeof start);
    uint32_t startRandom = randomState;
    // The same butterflies, colour and random sequence for every frame.
    auto frameAt = [&](float time) {
        memcpy(butterflies, start, sizeof start);
        randomState = startRandom;
        glColor4f(1, 1, 1, 1);
        DrawSceneAt(6, time);
        return ReadPixelsRgba(0, 0, 800, 600);
    };
    std::vector<unsigned char> hidden = frameAt(0.0f);
    for (float time : {3.1415927f, 4.0f, 4.712389f, 6.2f})
        EXPECT_TRUE(frameAt(time) == hidden) << "overlay visible at " << time << " s";
    EXPECT_FALSE(frameAt(1.5707964f) == hidden) << "overlay invisible at its peak";
}

// ---- the shiny mesh ----------------------------------------------------------------

TEST_F(DirectorTest, ShinyMeshLeavesLightingDepthAndTwoSidedOnAndCullingOff)
{
    struct Case {
        bool overlay, restore;
        GLint texGenMode;
        TextureId bound;
    } cases[] = {
        {true, true, GL_OBJECT_LINEAR, whiteTexture.textureId},
        {false, false, GL_SPHERE_MAP, gooTexture.textureId},
    };
    const struct {
        GLenum parameter;
        GLfloat value[4];
    } light[] = {
        {GL_AMBIENT, {0.1f, 0.1f, 0.1f, 1}},
        {GL_DIFFUSE, {1.2f, 1.2f, 1.2f, 1}},
        {GL_SPECULAR, {0.9f, 0.9f, 0.9f, 1}},
    };
    for (const Case& c : cases) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        const GLfloat other[4] = {0.3f, 0.4f, 0.5f, 0.6f};
        for (const auto& l : light)
            glLightfv(GL_LIGHT0, l.parameter, other);
        glLoadIdentity();
        DrawShinyMesh(blobMeshList, c.overlay, c.restore);
        SceneState s = ReadSceneState();
        EXPECT_TRUE(s.lighting && s.light0 && s.depthTest);
        EXPECT_FALSE(s.cullFace);
        EXPECT_EQ(s.twoSidedLighting, 1);
        for (const auto& l : light) {
            GLfloat value[4];
            glGetLightfv(GL_LIGHT0, l.parameter, value);
            for (int i = 0; i < 4; i++)
                EXPECT_FLOAT_EQ(value[i], l.value[i]) << "light parameter " << l.parameter << "[" << i << "]";
        }
        EXPECT_FALSE(s.texGenS || s.texGenT);
        EXPECT_EQ(s.texGenModeS, c.texGenMode);
        EXPECT_EQ(s.texGenModeT, c.texGenMode);
        EXPECT_EQ(s.polygonMode[0], GL_FILL);
        EXPECT_EQ((TextureId)s.boundTexture, c.bound);
    }
}
