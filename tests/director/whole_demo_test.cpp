// The whole demo, frame by frame at a fixed frame time on a real GL context, as
// the main loop drives it: every scene plays, the state each scene's last frame
// leaves is what the next one relies on, and the end comes with status 0.
#include <gtest/gtest.h>

#include "app/demo_window.h"
#include "director/demo_setup.h"
#include "director/director_test_support.h"
#include "director/timeline.h"
#include "effects/metaballs.h"
#include "text/logo_letters.h"

namespace {

struct ExpectedState {
    bool lighting, light0, depthTest, cullFace, fog;
    const TextureId* bound;
};

}  // namespace

TEST_F(DirectorTest, WholeDemoHandsEachSceneTheStateItReliesOn)
{
    for (int i = 0; i < 255; i++)
        spectrum[i] = 0.01f;  // enough to sway and push, not enough to switch to lines
    while (glGetError() != GL_NO_ERROR) {
    }

    // Coarse frames keep the run short; every scene still plays many of them.
    const float frameSeconds = 0.1f;
    static SceneState last[sceneCount];
    int frames[sceneCount] = {};
    GLenum firstError[sceneCount] = {};
    while (sceneIndex < 11) {
        UpdateMetaballField(SceneTime * 500);
        DrawFrame(frameSeconds);
        int scene = sceneIndex;
        frames[scene]++;
        for (GLenum error; (error = glGetError()) != GL_NO_ERROR;) {
            // Two known refusals that change nothing: the corridor's glDrawBuffer(GL_BACK)
            // where there is no back buffer to name, and the blob's shininess of 512,
            // beyond what GL accepts.
            bool corridorDrawBuffer = error == GL_INVALID_OPERATION && (scene == 4 || scene == 7);
            bool blobShininess = error == GL_INVALID_VALUE && (scene == 4 || scene == 5 || scene == 7);
            if (!corridorDrawBuffer && !blobShininess && firstError[scene] == GL_NO_ERROR)
                firstError[scene] = error;
        }
        last[scene] = ReadSceneState();
        ASSERT_EQ(last[scene].matrixMode, GL_MODELVIEW) << "scene " << scene << " at " << SceneTime;
        ASSERT_EQ(last[scene].modelviewDepth, 1) << "scene " << scene << " at " << SceneTime;
        ASSERT_EQ(last[scene].projectionDepth, 1) << "scene " << scene << " at " << SceneTime;
    }

    for (int scene = 0; scene < sceneCount; scene++) {
        EXPECT_GE(frames[scene], 1) << "scene " << scene;
        EXPECT_EQ(firstError[scene], (GLenum)GL_NO_ERROR) << "scene " << scene;
    }
    EXPECT_EQ(frames[8], 1) << "scene 8 lasts exactly one frame";

    const TextureId* letterT = &logoLetterTextures[5].textureId;
    const ExpectedState expected[sceneCount] = {
        // lighting, light0, depth test, culling, fog, bound texture
        {true, true, true, false, false, letterT},                       // 0
        {true, true, true, false, false, &powerline5Texture.textureId},  // 1 lit title
        {true, true, true, false, false, &whiteTexture.textureId},       // 2
        {true, true, true, false, true, &renderTargetTextures[0]},       // 3 fog left on
        {true, true, true, false, false, &whiteTexture.textureId},       // 4 lit into 5
        {false, false, false, true, false, &gooTexture.textureId},       // 5 for scene 6
        {false, false, true, true, false, &powerline2Texture.textureId}, // 6
        {true, true, true, false, false, &whiteTexture.textureId},       // 7 lit into 9, 10
        {true, true, true, false, false, &whiteTexture.textureId},       // 8 draws nothing
        {true, true, true, false, false, &farmTexture.textureId},        // 9
        {true, true, true, false, false, &factoryTexture.textureId},     // 10
        {true, true, true, false, false, &factoryTexture.textureId},     // 11 draws nothing
    };
    for (int scene = 0; scene < sceneCount; scene++) {
        const SceneState& s = last[scene];
        const ExpectedState& e = expected[scene];
        SCOPED_TRACE("state after the last frame of scene " + std::to_string(scene));
        EXPECT_EQ(s.lighting, e.lighting);
        EXPECT_EQ(s.light0, e.light0);
        EXPECT_EQ(s.depthTest, e.depthTest);
        EXPECT_EQ(s.cullFace, e.cullFace);
        EXPECT_EQ(s.fog, e.fog);
        EXPECT_EQ((TextureId)s.boundTexture, *e.bound);
        EXPECT_FALSE(s.blend);
        EXPECT_TRUE(s.texture2D);
        EXPECT_FALSE(s.normalize);
        EXPECT_FALSE(s.texGenS || s.texGenT);
        EXPECT_TRUE(s.depthMask);
        EXPECT_EQ(s.polygonMode[0], GL_FILL);
        EXPECT_EQ(s.polygonMode[1], GL_FILL);
        EXPECT_EQ(s.lineWidth, 1.0f);
        if (scene >= 2) {
            // The shiny mesh's light settings stay for the later scenes.
            EXPECT_EQ(s.twoSidedLighting, 1);
            EXPECT_FLOAT_EQ(s.light0Diffuse[0], 1.2f);
        }
    }
    EXPECT_EQ(last[5].texGenModeS, GL_SPHERE_MAP) << "scene 5 does not restore the mode";
    EXPECT_EQ(last[7].texGenModeS, GL_OBJECT_LINEAR);
    EXPECT_EQ(last[6].blendSrc, GL_SRC_ALPHA);
    EXPECT_EQ(last[6].blendDst, GL_ONE);
}

TEST_F(DirectorTest, DemoEndsWithStatus0HalfASecondIntoTheLastScene)
{
    // A fresh process runs this test again up to the exit: a forked copy of this one
    // would lack the audio and GL threads that the exit's destructors talk to.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sceneIndex = 10;
    SceneTime = 19.0f;
    DrawFrame(0.25f);
    ASSERT_EQ(sceneIndex, 11);
    DrawFrame(0.25f);
    DrawFrame(0.25f);  // exactly 0.5 s: not yet
    EXPECT_EXIT(DrawFrame(0.001f), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "fast");
}
