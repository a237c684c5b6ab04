#include "text/outline_font.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/flares.h"
#include "support/feedback_capture.h"
#include "support/gl_context.h"
#include "text/projection_2d.h"

namespace {

const HDC captionDc = (HDC)0x40;

struct DrawnGlyph {
    int ch;
    float x, y;    // screen position of the glyph's turning point (y down)
    int segments;  // outline segments drawn
    float unitX[2], unitY[2];  // window-space images of the glyph's unit x and y vectors
};

// Number of PseudoRandom values taken since the generator stood at `seed`.
int RandomDrawsSince(uint32_t seed)
{
    uint32_t reached = randomState;
    SeedPseudoRandom(seed);
    for (int n = 0; n < 1000000; n++) {
        if (randomState == reached)
            return n;
        PseudoRandom();
    }
    return -1;
}

// The real font, with each list wrapped so that feedback shows which glyph is
// drawn (a pass-through marker) and where its turning point lands (a point at
// half its advance and half its height, which jitter neither moves nor scales).
class Captions : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        font = new OutlineFont(captionDc, "Arial");
        GLuint outlines = font->listBase;
        GLuint markers = glGenLists(96);
        for (int ch = 32; ch < 128; ch++) {
            const GLYPHMETRICSFLOAT& m = font->glyphMetrics[ch - 32];
            glNewList(markers + ch - 32, GL_COMPILE);
            glPassThrough((GLfloat)ch);
            glBegin(GL_POINTS);
            glVertex2f(m.gmfCellIncX / 2, m.gmfBlackBoxY / 2);
            glVertex2f(m.gmfCellIncX / 2 + 1, m.gmfBlackBoxY / 2);
            glVertex2f(m.gmfCellIncX / 2, m.gmfBlackBoxY / 2 + 1);
            glEnd();
            glCallList(outlines + ch - 32);
            glEndList();
        }
        font->listBase = markers;
    }
    void TearDown() override
    {
        delete font;
        GlTest::TearDown();
    }

    template <typename Draw>
    std::vector<DrawnGlyph> Capture(Draw draw)
    {
        auto items = CaptureFeedback([&] {
            Begin2D();
            draw();
            End2D();
        });
        std::vector<DrawnGlyph> glyphs;
        int points = 0;
        float centre[2] = {0, 0};
        for (const auto& item : items) {
            if (item.kind == GL_PASS_THROUGH_TOKEN) {
                glyphs.push_back({(int)item.marker, -1, -1, 0, {0, 0}, {0, 0}});
                points = 0;
            } else if (item.kind == GL_POINT_TOKEN) {
                const FeedbackPoint& v = item.vertices[0];
                DrawnGlyph& g = glyphs.back();
                if (points == 0) {
                    centre[0] = v.x;
                    centre[1] = v.y;
                    g.x = v.x;
                    g.y = 600 - v.y;
                } else {
                    float* unit = points == 1 ? g.unitX : g.unitY;
                    unit[0] = v.x - centre[0];
                    unit[1] = v.y - centre[1];
                }
                points++;
            } else if (item.kind == GL_LINE_TOKEN) {
                glyphs.back().segments++;
            }
        }
        return glyphs;
    }

    static std::string Characters(const std::vector<DrawnGlyph>& glyphs)
    {
        std::string s;
        for (const auto& g : glyphs)
            s += (char)g.ch;
        return s;
    }

    OutlineFont* font = nullptr;
};

}  // namespace

// The scenes' call: the pen block of advances centred on x, the block of glyph
// heights on y, upright, every glyph of every layer drawn.
TEST_F(Captions, SceneCaptionIsCentredOnItsPointAndFullyShown)
{
    const char* text = "OSTRAVEN-HALLS";
    const float scale = 800 * 0.097f;
    const float spacing = 0.2f;
    struct {
        float x, y;
    } points[] = {{400, 300}, {400, 60}, {401.5f, 550}};  // the caption is ~800 px wide
    for (auto p : points) {
        SeedPseudoRandom(250);
        auto glyphs = Capture([&] {
            font->DrawCaption(6, 3, -1, 1, 5, 7, p.x, p.y, scale, 0.6f, spacing, "%s", text);
        });
        EXPECT_EQ(RandomDrawsSince(250), 3 * 6 * 14);
        std::string t = text;
        ASSERT_EQ(Characters(glyphs), t + t + t + t + t + t);

        double width = 0, maxHeight = 0;
        for (const char* c = text; *c; c++) {
            width += (1 + spacing) * font->glyphMetrics[*c - 32].gmfCellIncX;
            maxHeight = std::max<double>(maxHeight, font->glyphMetrics[*c - 32].gmfBlackBoxY);
        }
        double left = p.x - scale * width / 2;        // block [left, left + scale * width]
        double bottom = p.y + scale * maxHeight / 2;  // block [bottom - scale * maxHeight, bottom]
        double pen = 0;
        for (int j = 0; j < 14; j++) {
            const GLYPHMETRICSFLOAT& m = font->glyphMetrics[text[j] - 32];
            double centreX = left + scale * (pen + m.gmfCellIncX / 2);
            double centreY = bottom - scale * m.gmfBlackBoxY / 2;  // glyphs have y up
            for (int layer = 0; layer < 6; layer++) {
                const DrawnGlyph& g = glyphs[layer * 14 + j];
                EXPECT_NEAR(g.x, centreX, 0.01) << text[j] << " layer " << layer;
                EXPECT_NEAR(g.y, centreY, 0.01) << text[j] << " layer " << layer;
                EXPECT_GT(g.segments, 3);
            }
            pen += (1 + spacing) * m.gmfCellIncX;
        }
    }
}

// A 4-glyph caption with 2 layers (the second lags 0.25 rad ahead) around the
// arrival, shown, leaving and gone phases; times are the caption clock with
// origin -1, inEnd 1, outStart 5, outEnd 7.
TEST_F(Captions, TimelineDrawsEachGlyphOnlyInItsVisiblePhase)
{
    struct Case {
        float time;
        const char* layer0;
        const char* layer1;
    } cases[] = {
        {-1.5f, "", ""},         // before the origin
        {-1.0f, "", "A"},        // glyph 0 at angle 0 is invisible; layer 1 is ahead
        {-0.94f, "", "A"},       // visibility 0.0088 < 0.01
        {-0.93f, "A", "A"},      // visibility 0.012
        {-0.5f, "AB", "ABC"},    // arriving one after the other
        {0.0f, "ABCD", "ABCD"},  // glyph 0 shown, the others still arriving
        {3.0f, "ABCD", "ABCD"},  // all shown
        {5.0f, "ABCD", "ABCD"},  // leaving starts only after outStart
        {6.1f, "BCD", "CD"},     // leaving: layer 1's glyph 1 passed pi first
        {6.68f, "D", ""},        // the last glyph's last visible moment
        {6.7f, "", ""},
        {8.0f, "", ""},  // gone
    };
    auto shown =
        Capture([&] { font->DrawCaption(2, 3, -1, 1, 5, 7, 400, 300, 100, 1, 0, "ABCD"); });
    ASSERT_EQ(Characters(shown), "ABCDABCD");

    for (const Case& c : cases) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        SeedPseudoRandom(7);
        auto glyphs = Capture(
            [&] { font->DrawCaption(2, c.time, -1, 1, 5, 7, 400, 300, 100, 1, 0, "ABCD"); });
        std::string expected = std::string(c.layer0) + c.layer1;
        EXPECT_EQ(Characters(glyphs), expected);
        EXPECT_EQ(RandomDrawsSince(7), 3 * (int)expected.size());
        // Skipped glyphs still advance the pen, so drawn ones stand where they stand when shown.
        for (const auto& g : glyphs) {
            EXPECT_FLOAT_EQ(g.x, shown[g.ch - 'A'].x);
            EXPECT_FLOAT_EQ(g.y, shown[g.ch - 'A'].y);
        }
    }
}

// The three random values of a drawn glyph: r1 jitters the angle, r2 the
// height and r3 the width, in that order.
TEST_F(Captions, JitterTakesR1ForTheAngleR2ForHeightAndR3ForWidth)
{
    const double pi = 3.14159265358979;
    struct Case {
        float time;
        double a;  // phase angle of the single glyph: n = 1, so inStep = 1
    } cases[] = {{3.0f, pi / 2}, {-0.5f, pi / 4}};
    for (const Case& c : cases) {
        SeedPseudoRandom(1234);
        int r1 = PseudoRandom(), r2 = PseudoRandom(), r3 = PseudoRandom();
        double k = (1 - cos(2 * c.a)) / 2;
        double angle = -2 * (sin(2 * c.a) + 2 * c.a) * 57.29578 + (r1 * 20 / 32767.0 - 10);
        double scaleY = 0.8 * 0.6 * (k + 0.2) * (1 + r2 / 32768.0);
        double scaleX = 0.8 * (k + 0.2) * (1 + r3 / 32768.0);

        SeedPseudoRandom(1234);
        auto glyphs =
            Capture([&] { font->DrawCaption(1, c.time, -1, 1, 5, 7, 400, 300, 100, 0.6f, 0, "A"); });
        ASSERT_EQ(glyphs.size(), 1u);
        const DrawnGlyph& g = glyphs[0];
        // Window space has y up like the glyph, so the caption's flip cancels here.
        EXPECT_NEAR(std::hypot(g.unitX[0], g.unitX[1]) / 100, scaleX, 1e-4) << c.time;
        EXPECT_NEAR(std::hypot(g.unitY[0], g.unitY[1]) / 100, scaleY, 1e-4) << c.time;
        double radians = angle * pi / 180;
        EXPECT_NEAR(g.unitX[0] / (100 * scaleX), cos(radians), 1e-4) << c.time;
        EXPECT_NEAR(g.unitX[1] / (100 * scaleX), sin(radians), 1e-4) << c.time;
    }
}

TEST_F(Captions, NoFormatNoLayersOrNoTextDrawNothingAndTakeNoRandomValue)
{
    GLint depthBefore;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    struct Case {
        int layers;
        const char* format;
    } cases[] = {{6, nullptr}, {0, "ABCD"}, {-3, "ABCD"}, {6, ""}};
    for (const Case& c : cases) {
        SeedPseudoRandom(99);
        auto glyphs = Capture([&] {
            font->DrawCaption(c.layers, 3, -1, 1, 5, 7, 400, 300, 77.6f, 0.6f, 0.2f, c.format);
        });
        EXPECT_TRUE(glyphs.empty()) << c.layers;
        EXPECT_EQ(RandomDrawsSince(99), 0) << c.layers;
        GLint depth;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, depthBefore);
    }
}

TEST_F(Captions, FormattedTextIsCutAt255Characters)
{
    std::string longText(300, 'W');
    auto glyphs = Capture([&] {
        font->DrawCaption(1, 3, -1, 1, 5, 7, 400, 300, 2, 0.6f, 0.2f, "%s", longText.c_str());
    });
    EXPECT_EQ(glyphs.size(), 255u);

    glyphs = Capture(
        [&] { font->DrawCaption(1, 3, -1, 1, 5, 7, 400, 300, 50, 0.6f, 0.2f, "N%dX", 42); });
    EXPECT_EQ(Characters(glyphs), "N42X");
}

// Bytes without a glyph take no room, no random value and are not drawn.
TEST_F(Captions, CharactersWithoutGlyphsAreLeftOut)
{
    auto plain = Capture([&] { font->DrawCaption(1, 3, -1, 1, 5, 7, 400, 300, 50, 1, 0, "AB"); });
    SeedPseudoRandom(5);
    auto mixed = Capture([&] {
        font->DrawCaption(1, 3, -1, 1, 5, 7, 400, 300, 50, 1, 0, "A\x01\xC9"
                                                                  "B\x80");
    });
    EXPECT_EQ(RandomDrawsSince(5), 6);
    ASSERT_EQ(Characters(mixed), "AB");
    EXPECT_FLOAT_EQ(mixed[1].x, plain[1].x);
}

// A repeated set-up makes a new font in a new context; deleting the old object
// then must not touch the new context's lists, which reuse the same names.
TEST_F(GlTest, ReplacedCaptionFontLeavesTheNewContextsListsAlone)
{
    OutlineFont* old = new OutlineFont(captionDc, "Arial");
    ASSERT_TRUE(CreateTestGlContext());
    OutlineFont* replacement = new OutlineFont(captionDc, "Arial");
    EXPECT_EQ(replacement->listBase, old->listBase);
    delete old;

    EXPECT_TRUE(glIsList(replacement->listBase + 'A' - 32));
    auto items = CaptureFeedback([&] {
        Begin2D();
        replacement->DrawCaption(1, 3, -1, 1, 5, 7, 400, 300, 77.6f, 0.6f, 0.2f, "A");
        End2D();
    });
    EXPECT_GT(items.size(), 3u);
    delete replacement;
}
