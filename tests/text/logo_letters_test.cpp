/*
 * Drives DrawLogo and LoadLogoLetters on a real GL context under a 60-degree perspective, through
 * the globals letterAngles and logoLetterTextures. The Logo fixture zeroes the angles before each
 * test and clears the texture names after it. Tests cover how the angles grow with frame time, the
 * feedback geometry of the first two frames, the pixels of the resting pose, and the colours
 * loaded from TGA files.
 */
#include "text/logo_letters.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/feedback_capture.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

class Logo : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        for (float& angle : letterAngles)
            angle = 0;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60, 800.0 / 600.0, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        for (TextureImage& image : logoLetterTextures)
            image.textureId = 0;  // the names die with the context
        GlTest::TearDown();
    }
};

// A 2 x 2 texture: the bottom row (t = 0) in `colour`, the top row grey.
TextureId TwoRowTexture(const unsigned char colour[3])
{
    unsigned char texels[12] = {colour[0], colour[1], colour[2], colour[0], colour[1], colour[2],
                                128, 128, 128, 128, 128, 128};
    TextureId id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows of two RGB texels are 6 bytes; with the default alignment of 4, the grey row would be
    // read from byte 8 and overrun the 12-byte array.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Nearest filtering keeps each sample an exact texel colour, which the pixel checks compare
    // byte for byte.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    return id;
}

}  // namespace

TEST_F(Logo, AnglesFollowTheFrameTimeAndStopPastNinety)
{
    // The expected values imply 25 degrees per second. 0.5 s gives 12.5. Forty steps of 3.125
    // reach 87.5 after 28 steps and 90.625 after 29, then stay there. Two 2 s frames give 50, then
    // 100.
    struct Case {
        const char* name;
        std::vector<float> frames;
        float angle;  // odd positions; even ones turn the other way
    } cases[] = {
        {"no time", {0, 0}, 0},
        {"a long first frame", {0.5f}, 12.5f},
        {"3.6 s in 0.4 s frames", std::vector<float>(9, 0.4f), 90},
        {"and then no further", std::vector<float>(12, 0.4f), 90},
        {"overshoot by part of a step", std::vector<float>(40, 0.125f), 90.625f},
        {"two long frames", {2, 2}, 100},
    };
    for (const Case& c : cases) {
        // Angles accumulate across DrawLogo calls, so each case starts again from zero.
        for (float& angle : letterAngles)
            angle = 0;
        for (float seconds : c.frames)
            DrawLogo(seconds);
        for (int i = 0; i < logoLetterCount; i++)
            EXPECT_FLOAT_EQ(letterAngles[i], i % 2 ? c.angle : -c.angle) << c.name << ", tile " << i;
    }
}

// Each call draws with the angles from before its own update.
TEST_F(Logo, FirstFrameShowsEveryTileEdgeOn)
{
    auto first = CaptureFeedback([] { DrawLogo(0.5f); });
    EXPECT_EQ(first.size(), 12u);
    // The first call draws with the zeroed angles, and every vertex sits on window row 300, the
    // centre of the 600-pixel viewport.
    for (const auto& item : first)
        for (const auto& v : item.vertices)
            EXPECT_NEAR(v.y, 300, 1e-3) << "a tile at 90 degrees is a line through the centre";

    auto second = CaptureFeedback([] { DrawLogo(0.5f); });
    ASSERT_EQ(second.size(), 12u);  // six squares, two triangles each
    for (size_t i = 0; i < second.size(); i += 2) {
        float minY = 1e9, maxY = -1e9, x = 0;
        for (size_t k = i; k < i + 2; k++)
            for (const auto& v : second[k].vertices) {
                minY = std::min(minY, v.y);
                maxY = std::max(maxY, v.y);
                x += v.x / 6;
            }
        EXPECT_GT(maxY - minY, 5) << "turned 12.5 degrees into view";
        // Tile t = i / 2 sits at x = 2t - 5 at depth 11, where the visible half width is 11 * tan
        // 30 * 4 / 3, about 8.47. Tile 0 therefore lands near 400 - 5 * 400 / 8.47, about 164. The
        // int cast turns the unsigned result back into a value from -5 to 5.
        EXPECT_NEAR(x, 400 + (int)(i / 2 * 2 - 5) * 400 / (11 * std::tan(3.14159265 / 6) * 4 / 3),
                    40)
            << "tiles run left to right";
    }
}

// At rest even tiles stand upright; odd tiles are turned 180 degrees about x
// and show their images upside down. Positions 1 and 4 take the two O files
// crosswise.
TEST_F(Logo, FinalPoseShowsTheLettersInOrderWithOddTilesFlipped)
{
    const unsigned char colours[logoLetterCount][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int i = 0; i < logoLetterCount; i++)  // K, O, R, L, O2, T
        logoLetterTextures[i].textureId = TwoRowTexture(colours[i]);
    const int textureOfPosition[logoLetterCount] = {0, 4, 2, 3, 1, 5};

    // Setting the rest angles directly skips the turning animation; the check below confirms that
    // DrawLogo leaves them unchanged.
    for (int i = 0; i < logoLetterCount; i++)
        letterAngles[i] = i % 2 ? 90 : -90;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    DrawLogo(1);

    const double halfWidth = 11 * std::tan(30 * 3.14159265 / 180) * 800 / 600;  // at z = -11
    for (int i = 0; i < logoLetterCount; i++) {
        SCOPED_TRACE("position " + std::to_string(i));
        EXPECT_FLOAT_EQ(letterAngles[i], i % 2 ? 90 : -90) << "no further turn at rest";
        int x = (int)(400 + (2 * i - 5) / halfWidth * 400);
        auto lower = ReadPixelsRgba(x, 300 - 20, 1, 1);
        auto upper = ReadPixelsRgba(x, 300 + 20, 1, 1);
        const unsigned char* letter = colours[textureOfPosition[i]];
        // A flipped tile shows its t = 0 letter row above the centre instead of below it.
        const auto& letterHalf = i % 2 ? upper : lower;
        const auto& greyHalf = i % 2 ? lower : upper;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(letterHalf[k], letter[k]);
            EXPECT_EQ(greyHalf[k], 128);
        }
    }
}

// Loose files in the working directory stand in for the archive members.
TEST_F(Logo, LettersLoadFromTheArchivePathInTheirOrder)
{
    TempDir dir;
    const char* files[logoLetterCount] = {"K.tga", "O.tga", "R.tga", "L.tga", "O2.tga", "T.tga"};
    const char* colours[logoLetterCount] = {"#ff0000", "#00ff00", "#0000ff",
                                            "#ffff00", "#00ffff", "#ff00ff"};
    // Each file is a 4 x 4 uncompressed true-colour TGA in one solid colour; ASSERT stops the test
    // if the convert command fails.
    for (int i = 0; i < logoLetterCount; i++)
        ASSERT_EQ(RunCommand(std::string("/usr/bin/convert -size 4x4 xc:'") + colours[i] +
                             "' -type TrueColor -compress None '" + dir.path() + "/" + files[i] +
                             "'"),
                  0);
    // LoadLogoLetters takes no path, so the files must be in the working directory; TempDir
    // restores the old one at the end of the scope.
    dir.Enter();
    LoadLogoLetters();
    for (int i = 0; i < logoLetterCount; i++) {
        SCOPED_TRACE(files[i]);
        ASSERT_NE(logoLetterTextures[i].textureId, 0u);
        unsigned char texel[4 * 4 * 4];
        glBindTexture(GL_TEXTURE_2D, logoLetterTextures[i].textureId);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        // Packs the first texel's RGB as 0xRRGGBB to compare with the hex colour after its '#';
        // for example, #ff0000 gives 0xff0000.
        unsigned int rgb = texel[0] << 16 | texel[1] << 8 | texel[2];
        EXPECT_EQ(rgb, std::stoul(colours[i] + 1, nullptr, 16));
    }
}
