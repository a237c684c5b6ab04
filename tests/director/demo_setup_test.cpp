// The set-up's order effects: the one random sequence, the texture names, the
// fixed GL state, and what a repeated set-up (after F1) gives.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/demo_window.h"
#include "assets/embedded_meshes.h"
#include "assets/music_player.h"
#include "director/demo_setup.h"
#include "director/director_test_support.h"
#include "director/scenes.h"
#include "director/timeline.h"
#include "effects/butterflies.h"
#include "effects/flares.h"
#include "effects/render_to_texture.h"
#include "text/logo_letters.h"
#include "text/outline_font.h"
#include "text/printer.h"
#include "support/temp_dir.h"

namespace {

// The sequence as the set-up must have drawn it: seeded with 250, nothing drawn
// before the flare positions.
struct ExpectedDraws {
    int values[6420];
    ExpectedDraws()
    {
        SeedPseudoRandom(250);
        for (int& v : values)
            v = PseudoRandom();
    }
};

}  // namespace

TEST_F(DirectorTest, FirstParticleIsTheFirstThreeDrawsAfterSeed250)
{
    EXPECT_EQ(flareParticles[0].x, 855 % 80 - 40);
    EXPECT_EQ(flareParticles[0].y, 7845 % 80 - 40);
    EXPECT_EQ(flareParticles[0].z, 30833 % 100);
}

TEST_F(DirectorTest, FlaresTakeTheFirst6000DrawsAndTheButterfliesTheNext420)
{
    uint32_t stateAfterSetUp = randomState;
    static ExpectedDraws draws;  // large: keep it off the stack
    for (int i = 0; i < flareParticleCount; i++) {
        ASSERT_EQ(flareParticles[i].x, (float)(draws.values[3 * i] % 80 - 40)) << "particle " << i;
        ASSERT_EQ(flareParticles[i].y, (float)(draws.values[3 * i + 1] % 80 - 40)) << "particle " << i;
        ASSERT_EQ(flareParticles[i].z, (float)(draws.values[3 * i + 2] % 100)) << "particle " << i;
    }
    // Seventy butterflies of six draws each, then nothing more.
    SeedPseudoRandom(250);
    for (int i = 0; i < 6420; i++)
        PseudoRandom();
    EXPECT_EQ(stateAfterSetUp, randomState);
}

TEST_F(DirectorTest, RepeatedSetUpInANewContextGivesTheSameParticles)
{
    static FlareParticle first[flareParticleCount];
    for (int i = 0; i < flareParticleCount; i++)
        first[i] = flareParticles[i];
    Butterfly firstButterfly = butterflies[0];
    for (FlareParticle& p : flareParticles)
        p.z = 1000;  // as if the field had streamed on

    // F1: the old context goes, the set-up runs again in a new one.
    ASSERT_TRUE(CreateTestGlContext());
    ResizeView(800, 600);
    ASSERT_TRUE(SetUpDemo());

    for (int i = 0; i < flareParticleCount; i++) {
        ASSERT_EQ(flareParticles[i].x, first[i].x) << "particle " << i;
        ASSERT_EQ(flareParticles[i].y, first[i].y) << "particle " << i;
        ASSERT_EQ(flareParticles[i].z, first[i].z) << "particle " << i;
    }
    EXPECT_EQ(butterflies[0].x, firstButterfly.x);
    EXPECT_EQ(butterflies[0].fallSpeed, firstButterfly.fallSpeed);
    // The font is made anew for the new context; the earlier object is released
    // (the sanitizer build reports it as a leak otherwise).
    ASSERT_NE(captionFont, nullptr);
    EXPECT_TRUE(glIsList(captionFont->listBase));
}

TEST_F(DirectorTest, TexturesAreNamedInStepOrder)
{
    // printer atlas (step 6), the fifteen pictures in table order (step 8), the
    // render target (step 10), then the logo letters (step 15).
    const TextureId names[] = {
        fontTexture,
        flareTexture.textureId, logoTexture.textureId, whiteTexture.textureId,
        gooTexture.textureId, surfaceTexture.textureId, powerlineTexture.textureId,
        powerline2Texture.textureId, wallTexture.textureId, soluetteTexture.textureId,
        metaTexture.textureId, powerline3Texture.textureId, gogoTexture.textureId,
        farmTexture.textureId, factoryTexture.textureId, powerline5Texture.textureId,
        renderTargetTextures[0],
        logoLetterTextures[0].textureId, logoLetterTextures[5].textureId,
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        EXPECT_NE(names[i], 0u) << "texture " << i << " missing";
        EXPECT_TRUE(glIsTexture(names[i])) << "texture " << i;
        if (i > 0) {
            EXPECT_GT(names[i], names[i - 1]) << "texture " << i << " out of step order";
        }
    }
}

TEST_F(DirectorTest, RenderTargetIsA512SquareRgbTexture)
{
    glBindTexture(GL_TEXTURE_2D, renderTargetTextures[0]);
    GLint width = 0, height = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    EXPECT_TRUE(format == 3 || format == GL_RGB) << format;
}

// Before anything is captured, a tile of the render target shows black.
TEST_F(DirectorTest, RenderTargetIsBlackBeforeTheFirstCapture)
{
    std::vector<unsigned char> texels(512 * 512 * 3, 0xAB);
    glBindTexture(GL_TEXTURE_2D, renderTargetTextures[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    int lit = 0;
    for (unsigned char t : texels)
        lit += t != 0;
    EXPECT_EQ(lit, 0);

    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
    DrawFramedTile(0, 0, -3, renderTargetTextures[0]);
    auto centre = ReadPixelsRgba(400, 300, 1, 1);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 0);
}

// With no data files at all (no archive, no loose pictures, no atlas, no music)
// the set-up still succeeds, every picture is texture 0, and every scene draws.
TEST_F(DirectorTest, SetUpWithoutAnyDataFileSucceedsAndEverySceneDraws)
{
    TextureImage* pictures[] = {
        &flareTexture, &logoTexture, &whiteTexture, &gooTexture, &surfaceTexture,
        &powerlineTexture, &powerline2Texture, &wallTexture, &soluetteTexture, &metaTexture,
        &powerline3Texture, &gogoTexture, &farmTexture, &factoryTexture, &powerline5Texture,
    };
    // As at program start: no earlier set-up has named any texture.
    for (TextureImage* picture : pictures)
        picture->textureId = 0;
    for (TextureImage& letter : logoLetterTextures)
        letter.textureId = 0;
    TempDir empty;
    empty.Enter();
    ASSERT_TRUE(CreateTestGlContext());
    ResizeView(800, 600);
    ASSERT_TRUE(SetUpDemo());
    for (size_t i = 0; i < sizeof pictures / sizeof pictures[0]; i++)
        EXPECT_EQ(pictures[i]->textureId, 0u) << "picture " << i;
    for (const TextureImage& letter : logoLetterTextures)
        EXPECT_EQ(letter.textureId, 0u);

    for (int scene = 0; scene < sceneCount; scene++) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        float time = SceneTable[scene] / 2;
        SceneTime = time;
        DrawScene(scene, time, 1 / 60.0f);
        auto pixels = ReadPixelsRgba(0, 0, 800, 600);
        int drawn = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            drawn += pixels[i] + pixels[i + 1] + pixels[i + 2] > 0;
        if (scene == 8 || scene == 11)
            EXPECT_EQ(drawn, 0) << "scene " << scene;
        else
            EXPECT_GT(drawn, 1000) << "scene " << scene;
    }
}

TEST_F(DirectorTest, LeavesTheFixedStateTheScenesStartFrom)
{
    SceneState s = ReadSceneState();
    EXPECT_TRUE(s.lighting);
    EXPECT_TRUE(s.light0);
    EXPECT_TRUE(s.depthTest);
    EXPECT_TRUE(s.texture2D);
    EXPECT_FALSE(s.fog);  // set up, but only the tunnel and the corridor switch it on

    GLint value = 0;
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_SMOOTH);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
    EXPECT_EQ(value, GL_NICEST);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0);
    EXPECT_FLOAT_EQ(clear[1], 0);
    EXPECT_FLOAT_EQ(clear[2], 0);
    EXPECT_FLOAT_EQ(clear[3], 0.5f);
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    glGetIntegerv(GL_FOG_MODE, &value);
    EXPECT_EQ(value, GL_LINEAR);
    GLfloat fogEnd = 0;
    glGetFloatv(GL_FOG_END, &fogEnd);
    EXPECT_FLOAT_EQ(fogEnd, 30);
}

TEST_F(DirectorTest, BuildsTheMeshListsAndTheCaptionFont)
{
    for (unsigned int list : {ballMeshList, blobMeshList, knotMeshList}) {
        EXPECT_NE(list, 0u);
        EXPECT_TRUE(glIsList(list)) << list;
    }
    ASSERT_NE(captionFont, nullptr);
    EXPECT_TRUE(glIsList(captionFont->listBase + ('A' - 32)));
    EXPECT_GT(captionFont->glyphMetrics['A' - 32].gmfCellIncX, 0);
}

TEST_F(DirectorTest, StartsTheMusicOnceAndARepeatedSetUpKeepsItPlaying)
{
    if (!musicPlayer.initialised)
        GTEST_SKIP() << "no sound device: the demo runs silent";
    EXPECT_TRUE(musicPlayer.playing);
    FSOUND_STREAM* stream = musicPlayer.stream;
    ASSERT_TRUE(CreateTestGlContext());
    ResizeView(800, 600);
    ASSERT_TRUE(SetUpDemo());
    EXPECT_TRUE(musicPlayer.playing);
    EXPECT_EQ(musicPlayer.stream, stream) << "a second stream was opened";
}

// The bench times the steps through this hook: it must hear 0 as the set-up
// begins and each step as it ends, in order, with that step's work done (the
// texture it leaves bound tells which it was).
namespace {
std::vector<std::pair<int, GLint>> heardSteps;
void HearStep(int step)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    heardSteps.push_back({step, bound});
}
}  // namespace

TEST_F(DirectorTest, ReportsEveryStepAsItEnds)
{
    ASSERT_TRUE(CreateTestGlContext());
    ResizeView(800, 600);
    heardSteps.clear();
    setUpStepDone = HearStep;
    bool setUp = SetUpDemo();
    setUpStepDone = nullptr;
    ASSERT_TRUE(setUp);
    ASSERT_EQ(heardSteps.size(), 18u);
    for (int step = 0; step <= 17; step++)
        EXPECT_EQ(heardSteps[step].first, step);
    EXPECT_EQ(heardSteps[0].second, 0);  // a fresh context, nothing made yet
    EXPECT_EQ(heardSteps[6].second, (GLint)fontTexture);
    EXPECT_EQ(heardSteps[8].second, (GLint)powerline5Texture.textureId);
    EXPECT_EQ(heardSteps[10].second, (GLint)renderTargetTextures[0]);
}
