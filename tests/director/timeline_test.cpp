#include <GL/gl.h>
#include <gtest/gtest.h>

#include "director/timeline.h"
#include "support/gl_context.h"

namespace {

// Scenes 8, 9 at its first instant, and 11 draw nothing that needs the set-up,
// so the timeline can be driven through them on a bare context.
class TimelineTest : public GlTest {
protected:
    void Start(int scene, float time)
    {
        sceneIndex = scene;
        SceneTime = time;
    }
};

TEST_F(TimelineTest, SceneTableAddsUpToTheLengthOfTheDemo)
{
    double total = 0;
    for (int i = 0; i <= 10; i++)
        total += SceneTable[i];
    EXPECT_NEAR(total, 154.060175, 1e-4);
    EXPECT_EQ(SceneTable[0], 14.460175f);
    EXPECT_EQ(SceneTable[8], 0.0f);
}

TEST_F(TimelineTest, ZeroFrameTimeNeverChangesTheScene)
{
    Start(8, 0);  // SceneTime equals the duration: not past it
    DrawFrame(0);
    DrawFrame(0);
    EXPECT_EQ(sceneIndex, 8);
    EXPECT_EQ(SceneTime, 0.0f);
}

TEST_F(TimelineTest, SceneEightLastsExactlyOneFrame)
{
    Start(8, 0);
    DrawFrame(1.0f / 1000);
    EXPECT_EQ(sceneIndex, 9);
    EXPECT_EQ(SceneTime, 0.0f);
}

TEST_F(TimelineTest, ALongFrameMovesExactlyOneSceneAndDropsTheOverrun)
{
    Start(10, 18.5f);
    DrawFrame(30);  // far past scenes 10 and 11 both
    EXPECT_EQ(sceneIndex, 11);
    EXPECT_EQ(SceneTime, 0.0f);
}

TEST_F(TimelineTest, FrameIsClearedAndModelviewReset)
{
    Start(11, 0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0.5f);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    DrawFrame(0.01f);
    auto pixel = ReadPixelsRgba(10, 10, 1, 1);
    EXPECT_EQ(pixel[2], 0);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[14], 0.0f);
}

TEST_F(TimelineTest, TheDemoEndsInTheFirstFramePastHalfASecondOfTheLastScene)
{
    Start(11, 0.25f);
    DrawFrame(0.25f);  // exactly 0.5: not yet
    EXPECT_EQ(sceneIndex, 11);
    // A fresh process: a forked copy would inherit an open audio device without its thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawFrame(0.001f), testing::ExitedWithCode(0), "");
}

TEST_F(TimelineTest, AFrameThatSkipsPastTheLastSceneStillEndsTheDemo)
{
    // At 4 frames per second scene 11 goes 0, 0.25, 0.5, then 0.75: past its
    // whole 0.6 s entry without a frame between 0.5 and 0.6.
    Start(11, 0.5f);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawFrame(0.25f), testing::ExitedWithCode(0), "");
}

}  // namespace
