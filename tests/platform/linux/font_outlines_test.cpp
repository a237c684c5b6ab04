/*
 * Checks how fonts are resolved to installed files and how wglUseFontOutlinesA turns a font
 * selected into a device context into GL display lists of line outlines. FreeType decomposes each
 * glyph into a reference outline, sampled finely and scaled to em units. Each list is replayed
 * under feedback capture with a fixed projection, and the captured segments are checked for
 * closure, one loop per contour, distance from the outline and full coverage of it. Other tests
 * compare the returned metrics with FreeType's, flatten cubic curves from a CFF font that
 * fontTools builds, and follow font selection per DC, including deletion while selected.
 */
#include "platform/linux/font_outlines.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/feedback_capture.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

struct Point {
    double x, y;
};

// Precondition: the handle must be a font from CreateFontA. The handle is the GdiObject pointer,
// so the cast goes through GdiObject before it narrows to FontObject.
const FontObject& Font(HFONT font)
{
    return *static_cast<const FontObject*>(static_cast<GdiObject*>(font));
}

// With no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
// returned.
std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Height 12 and the given weight; the resolution test expects both to be stored unchanged.
HFONT CreateHeavyFont(const char* face, int weight = FW_HEAVY)
{
    return CreateFontA(12, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, face);
}

// ---- reference outline: FreeType's curves, sampled far finer than any deviation

struct Reference {
    // Each contour starts with its move point and gets 400 samples per segment after that.
    // Coordinates are divided by em, so 1.0 is one em.
    std::vector<std::vector<Point>> contours;  // em units
    double em;
    // In unscaled font units: the last end point, which becomes p[0] of the next segment.
    Point pen;
};

// Starts a new contour at the move point. Returning 0 tells FreeType to continue.
int RefMove(const FT_Vector* to, void* user)
{
    Reference& r = *(Reference*)user;
    r.pen = {(double)to->x, (double)to->y};
    r.contours.push_back({{r.pen.x / r.em, r.pen.y / r.em}});
    return 0;
}

void RefCurve(Reference& r, int degree, const Point* p)  // p[0] is the pen
{
    // i starts at 1 because t = 0 is the pen, which is already in the contour. For a 2048-unit em,
    // a segment one em long gets samples 1/400 em apart.
    const int samples = 400;
    for (int i = 1; i <= samples; i++) {
        double t = (double)i / samples, s = 1 - t;
        Point q;
        if (degree == 1)
            q = {s * p[0].x + t * p[1].x, s * p[0].y + t * p[1].y};
        else if (degree == 2)
            q = {s * s * p[0].x + 2 * s * t * p[1].x + t * t * p[2].x,
                 s * s * p[0].y + 2 * s * t * p[1].y + t * t * p[2].y};
        else
            q = {s * s * s * p[0].x + 3 * s * s * t * p[1].x + 3 * s * t * t * p[2].x +
                     t * t * t * p[3].x,
                 s * s * s * p[0].y + 3 * s * s * t * p[1].y + 3 * s * t * t * p[2].y +
                     t * t * t * p[3].y};
        r.contours.back().push_back({q.x / r.em, q.y / r.em});
    }
    // p[degree] is the segment's end: p[1] for a line, p[3] for a cubic.
    r.pen = p[degree];
}

int RefLine(const FT_Vector* to, void* user)
{
    Reference& r = *(Reference*)user;
    Point p[2] = {r.pen, {(double)to->x, (double)to->y}};
    RefCurve(r, 1, p);
    return 0;
}

int RefConic(const FT_Vector* c, const FT_Vector* to, void* user)
{
    Reference& r = *(Reference*)user;
    Point p[3] = {r.pen, {(double)c->x, (double)c->y}, {(double)to->x, (double)to->y}};
    RefCurve(r, 2, p);
    return 0;
}

int RefCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    Reference& r = *(Reference*)user;
    Point p[4] = {r.pen, {(double)c1->x, (double)c1->y}, {(double)c2->x, (double)c2->y},
                  {(double)to->x, (double)to->y}};
    RefCurve(r, 3, p);
    return 0;
}

// FT_LOAD_NO_SCALE gives coordinates in font units, so dividing by units_per_EM matches the em
// scale of the GL lists.
Reference ReferenceOutline(FT_Face face, unsigned long ch)
{
    Reference r;
    r.em = face->units_per_EM;
    EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_NO_SCALE), 0);
    // Shift and delta are 0, so FreeType passes the coordinates to the callbacks unchanged.
    FT_Outline_Funcs funcs = {RefMove, RefLine, RefConic, RefCubic, 0, 0};
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &r);
    return r;
}

// Projects p onto ab and clamps t to [0, 1]. A zero-length segment uses t = 0, which is the
// distance to a. Example: p = (0.5, 1), a = (0, 0), b = (1, 0) gives t = 0.5 and a distance of 1.
double DistanceToSegment(Point p, Point a, Point b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double DistanceToReference(Point p, const Reference& r)
{
    // Stays 1e9 if no contour has two points.
    double best = 1e9;
    for (const auto& contour : r.contours)
        for (size_t i = 1; i < contour.size(); i++)
            best = std::min(best, DistanceToSegment(p, contour[i - 1], contour[i]));
    return best;
}

// Window coordinates of the em square: 400 pixels per em, origin at (100, 100).
Point FromWindow(const FeedbackPoint& v)
{
    // Example: window (500, 100) maps to (1, 0), one em to the right of the origin.
    return {(v.x - 100) / 400.0, (v.y - 100) / 400.0};
}

void ExpectListTracesOutline(GLuint list, const Reference& reference, double deviation)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The ortho projection maps GL units one to one onto an 800 by 600 window. The translate and
    // scale then put the em square where FromWindow expects it.
    glOrtho(0, 800, 0, 600, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(100, 100, 0);
    glScalef(400, 400, 1);
    auto items = CaptureFeedback([&] { glCallList(list); });

    // Mesa reports no line resets, so closed outlines are found by their chaining.
    std::vector<std::pair<Point, Point>> segments;
    // A new loop starts whenever a segment does not begin within 1e-6 em of the previous segment's
    // end.
    size_t loops = 0;
    Point loopStart = {0, 0};
    // The chain just ended must come back to its own start point.
    auto expectClosed = [&] {
        if (!segments.empty()) {
            EXPECT_LT(std::hypot(segments.back().second.x - loopStart.x,
                                 segments.back().second.y - loopStart.y), 1e-6);
        }
    };
    for (const auto& item : items) {
        // The ASSERT leaves the function at the first polygon or point token, so the checks below
        // see lines only.
        ASSERT_EQ(item.kind, (GLenum)GL_LINE_TOKEN) << "outlines are lines only";
        Point a = FromWindow(item.vertices[0]), b = FromWindow(item.vertices[1]);
        if (segments.empty() || std::hypot(segments.back().second.x - a.x,
                                           segments.back().second.y - a.y) > 1e-6) {
            expectClosed();
            loops++;
            loopStart = a;
        }
        segments.push_back({a, b});
    }
    expectClosed();
    EXPECT_EQ(loops, reference.contours.size()) << "one closed outline per contour";

    const double slack = 1e-4;  // float window coordinates and the reference's sampling
    for (const auto& s : segments) {
        // Segment ends must lie on the outline. Middles may sag from it by up to the deviation,
        // since the chord of a curve strays most near its middle.
        EXPECT_LT(DistanceToReference(s.first, reference), slack);
        Point middle = {(s.first.x + s.second.x) / 2, (s.first.y + s.second.y) / 2};
        EXPECT_LE(DistanceToReference(middle, reference), deviation + slack);
    }
    // ... and the lines cover the whole outline, not just part of it.
    for (const auto& contour : reference.contours)
        for (Point p : contour) {
            // Coverage check: each reference sample must lie near some segment, which catches
            // contours or pieces that were dropped. The ASSERT stops at the first miss, so one gap
            // does not flood the log.
            double best = 1e9;
            for (const auto& s : segments)
                best = std::min(best, DistanceToSegment(p, s.first, s.second));
            ASSERT_LE(best, deviation + slack) << "outline point " << p.x << ", " << p.y;
        }
}

// Owns one library and one face; the destructor frees the face before the library.
struct FreeTypeFace {
    explicit FreeTypeFace(const std::string& path)
    {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
    }
    ~FreeTypeFace()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Only the handle value matters to SelectObject and wglUseFontOutlinesA here; 0x10, 0x20 and 0x30
// act as separate DCs.
const HDC someDc = (HDC)0x10;

}  // namespace

// ---- face resolution ------------------------------------------------------------

TEST(FontResolution, FaceAndWeightPickTheInstalledFile)
{
    struct Case {
        const char* face;
        int weight;
        const char* file;
    } cases[] = {
        {"Arial", FW_HEAVY, "LiberationSans-Bold.ttf"},  // Arial's metric twin
        {"Arial", 400, "LiberationSans-Regular.ttf"},
        {"Liberation Mono", FW_HEAVY, "LiberationMono-Bold.ttf"},
    };
    // Each case checks the stored face, weight and height, and the file that resolution chose.
    for (const Case& c : cases) {
        HFONT font = CreateHeavyFont(c.face, c.weight);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(Font(font).faceName, c.face);
        EXPECT_EQ(Font(font).weight, c.weight);
        EXPECT_EQ(Font(font).height, 12);
        EXPECT_EQ(BaseName(Font(font).filePath), c.file) << c.face << " " << c.weight;
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST(FontResolution, UnknownFaceFallsBackToTheSansFaceOfFontconfig)
{
    HFONT font = CreateHeavyFont("No Such Face Anywhere");
    std::string sans =
        CommandOutput("fc-match -f '%{file}' 'sans-serif:weight=210'");  // 210: black, OT 900
    ASSERT_FALSE(sans.empty());
    EXPECT_EQ(Font(font).filePath, sans);
    DeleteObject(font);
}

// ---- outlines on a real context ---------------------------------------------------

class FontOutlines : public GlTest {};

TEST_F(FontOutlines, MetricsAreFreeTypesFiguresInEmUnits)
{
    HFONT font = CreateHeavyFont("Arial");
    SelectObject(someDc, font);
    GLYPHMETRICSFLOAT metrics[96];
    GLuint base = glGenLists(96);
    // Characters 32 to 127 go into lists base to base + 95, and metrics[ch - 32] belongs to ch.
    ASSERT_TRUE(wglUseFontOutlinesA(someDc, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics));

    FreeTypeFace ft(Font(font).filePath);
    double em = ft.face->units_per_EM;
    for (int ch = 32; ch < 128; ch++) {
        ASSERT_EQ(FT_Load_Char(ft.face, ch, FT_LOAD_NO_SCALE), 0);
        const FT_Glyph_Metrics& m = ft.face->glyph->metrics;
        const GLYPHMETRICSFLOAT& g = metrics[ch - 32];
        // Example: an advance of 569 units in a 2048-unit em gives 569 / 2048, about 0.278.
        EXPECT_NEAR(g.gmfCellIncX, m.horiAdvance / em, 1e-3) << (char)ch;
        EXPECT_NEAR(g.gmfCellIncY, 0, 1e-6);
        EXPECT_NEAR(g.gmfBlackBoxY, m.height / em, 1e-3) << (char)ch;
        EXPECT_NEAR(g.gmfBlackBoxX, m.width / em, 1e-3) << (char)ch;
        EXPECT_NEAR(g.gmfptGlyphOrigin.x, m.horiBearingX / em, 1e-3) << (char)ch;
        EXPECT_NEAR(g.gmfptGlyphOrigin.y, m.horiBearingY / em, 1e-3) << (char)ch;
    }
    // Arial Bold's published advances (2048 units per em), which its metric twin shares.
    EXPECT_NEAR(metrics['I' - 32].gmfCellIncX, 569 / 2048.0, 1e-4);
    EXPECT_NEAR(metrics['W' - 32].gmfCellIncX, 1933 / 2048.0, 1e-4);
    EXPECT_NEAR(metrics[' ' - 32].gmfCellIncX, 569 / 2048.0, 1e-4);

    // Each list leaves the pen one advance further on.
    for (int ch : {'I', 'W', ' '}) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glCallList(base + ch - 32);
        GLfloat m[16];
        // The GL matrix is column-major, so m[12] and m[13] hold the x and y translation that the
        // list left behind.
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_FLOAT_EQ(m[12], metrics[ch - 32].gmfCellIncX);
        EXPECT_FLOAT_EQ(m[13], 0);
    }
    DeleteObject(font);
}

TEST_F(FontOutlines, GlyphListsTraceTheOutlineWithinTheDeviation)
{
    HFONT font = CreateHeavyFont("Arial");
    SelectObject(someDc, font);
    FreeTypeFace ft(Font(font).filePath);
    // Each deviation gets fresh lists, and every glyph is checked against that deviation.
    for (float deviation : {0.015f, 0.06f}) {
        GLYPHMETRICSFLOAT metrics[96];
        GLuint base = glGenLists(96);
        ASSERT_TRUE(
            wglUseFontOutlinesA(someDc, 32, 96, base, deviation, 0, WGL_FONT_LINES, metrics));
        // These glyphs have curves and several contours. The std::string leaves out the literal's
        // terminating zero.
        for (char ch : std::string("OSg@&%W.")) {
            SCOPED_TRACE(std::string("glyph ") + ch + " deviation " + std::to_string(deviation));
            ExpectListTracesOutline(base + ch - 32, ReferenceOutline(ft.face, ch), deviation);
        }
    }
    DeleteObject(font);
}

// Cubic segments come from CFF faces; none is installed here, so fontTools builds one.
TEST_F(FontOutlines, CubicOutlinesAreFlattenedWithinTheDeviation)
{
    std::string dir = OSTRAVEN_BINARY_DIR "/test-fonts";
    std::string otf = dir + "/cubic.otf";
    std::string script = dir + "/make_cubic.py";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    FILE* py = fopen(script.c_str(), "w");
    ASSERT_NE(py, nullptr);
    // A 1000-unit em. 'C' is two cubic curves plus a triangle contour, with an advance of 720.
    fputs(R"(import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
def glyph(width, draw):
    pen = T2CharStringPen(width, None)
    draw(pen)
    return pen.getCharString()
def box(pen):
    pen.moveTo((50, 0)); pen.lineTo((450, 0)); pen.lineTo((450, 700)); pen.lineTo((50, 700))
    pen.closePath()
def cubic(pen):
    pen.moveTo((100, 0))
    pen.curveTo((600, -50), (700, 600), (300, 750))
    pen.curveTo((0, 850), (-100, 100), (100, 0))
    pen.closePath()
    pen.moveTo((250, 200)); pen.lineTo((400, 200)); pen.lineTo((320, 500)); pen.closePath()
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder([".notdef", "C"])
fb.setupCharacterMap({ord("C"): "C"})
fb.setupCFF("CubicTest", {"FullName": "CubicTest"},
            {".notdef": glyph(500, box), "C": glyph(720, cubic)}, {})
fb.setupHorizontalMetrics({".notdef": (500, 50), "C": (720, -20)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "CubicTest", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1])
)",
          py);
    fclose(py);
    ASSERT_EQ(system(("/usr/bin/python3 '" + script + "' '" + otf + "'").c_str()), 0);

    HFONT font = CreateHeavyFont("Arial");
    // Resolution still picks Arial's file, so filePath is overwritten to make the outlines come
    // from the generated OTF.
    static_cast<FontObject*>(static_cast<GdiObject*>(font))->filePath = otf;
    SelectObject(someDc, font);
    GLYPHMETRICSFLOAT metrics[96];
    GLuint base = glGenLists(96);
    ASSERT_TRUE(wglUseFontOutlinesA(someDc, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics));
    // 720 / 1000 font units.
    EXPECT_NEAR(metrics['C' - 32].gmfCellIncX, 0.72, 1e-6);
    FreeTypeFace ft(otf);
    ExpectListTracesOutline(base + 'C' - 32, ReferenceOutline(ft.face, 'C'), 0.015);
    DeleteObject(font);
}

TEST_F(FontOutlines, OutlinesComeFromTheFontSelectedIntoThatDeviceContext)
{
    const HDC otherDc = (HDC)0x20;
    GLYPHMETRICSFLOAT metrics[96];
    GLuint base = glGenLists(96);
    // No font was ever selected into 0x30.
    EXPECT_FALSE(wglUseFontOutlinesA((HDC)0x30, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics))
        << "nothing selected";

    HFONT sans = CreateHeavyFont("Arial");
    HFONT mono = CreateHeavyFont("Liberation Mono");
    // SelectObject returns the font it replaces: nothing the first time on each DC, then sans when
    // mono takes otherDc.
    EXPECT_EQ(SelectObject(someDc, sans), nullptr);
    EXPECT_EQ(SelectObject(otherDc, sans), nullptr);
    EXPECT_EQ(SelectObject(otherDc, mono), sans);

    ASSERT_TRUE(wglUseFontOutlinesA(otherDc, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics));
    // Both advances are equal only in a monospaced face, which shows otherDc uses mono.
    EXPECT_FLOAT_EQ(metrics['I' - 32].gmfCellIncX, metrics['W' - 32].gmfCellIncX) << "monospace";
    ASSERT_TRUE(wglUseFontOutlinesA(someDc, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics));
    EXPECT_LT(metrics['I' - 32].gmfCellIncX, metrics['W' - 32].gmfCellIncX);

    // The demo deletes its font while still selected: the DC must not keep it.
    DeleteObject(sans);
    // Deleting sans must leave someDc with no font, so building the lists fails.
    EXPECT_FALSE(wglUseFontOutlinesA(someDc, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics));
    DeleteObject(mono);
    EXPECT_FALSE(wglUseFontOutlinesA(otherDc, 32, 96, base, 0.015f, 0, WGL_FONT_LINES, metrics));
}
