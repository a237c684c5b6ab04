/*
 * Checks the marching-cubes polygonisation of the metaball field by capturing, through GL
 * feedback, the triangles PolygoniseMetaballGrid emits and mapping each vertex back to object
 * space. MetaballCube builds a one-cube grid and writes its eight corner values and normals
 * directly, which pins down triangle counts per corner configuration, where each cut lands, the
 * winding and how normals are blended. MetaballSurface works on the grid filled by
 * UpdateMetaballField and checks whole surfaces: closed (UnpairedEdges), wound outwards
 * (SignedVolume), sphere-sized, matching scikit-image, and the GL state DrawMetaballObject leaves.
 * Each capture replaces the shared `captured` list, and every Triangle's feedback pointers refer
 * into it.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "effects/metaballs.h"
#include "support/feedback_capture.h"
#include "support/gl_context.h"

namespace {

// The same value goes to SetObjectSpaceView and to ObjectSpace, so window coordinates convert back
// to the object positions that were drawn; the [-10, 10] grid box lies inside it.
const float viewHalfExtent = 20;

struct Triangle {
    Point3 v[3];
    // Points into `captured`, so these stay valid only until the next PolygoniseAndCapture call
    // replaces that list.
    const FeedbackFullVertex* feedback[3];
};

// Kept at namespace scope so the feedback vertices outlive PolygoniseAndCapture and the pointers
// stored in each Triangle still refer to live data.
std::vector<FeedbackPolygon> captured;

// The triangles PolygoniseMetaballGrid emits, in object space, in emission order.
std::vector<Triangle> PolygoniseAndCapture(float level = isoLevel)
{
    SetObjectSpaceView(viewHalfExtent);
    captured = CaptureFeedbackPolygonsColorTexture([level] { PolygoniseMetaballGrid(level); });
    std::vector<Triangle> triangles;
    for (const FeedbackPolygon& polygon : captured) {
        // Feedback can report polygons of any vertex count; every one emitted here is expected to
        // be a triangle.
        EXPECT_EQ(polygon.size(), 3u);
        Triangle t;
        for (int v = 0; v < 3; v++) {
            t.v[v] = ObjectSpace(polygon[v], viewHalfExtent);
            t.feedback[v] = &polygon[v];
        }
        triangles.push_back(t);
    }
    return triangles;
}

Point3 Sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Point3 a) { return std::sqrt(Dot(a, a)); }

// Sums v0 · (v1 × v2) / 6, the signed volume of the tetrahedron each triangle makes with the
// origin; for a closed surface this is the enclosed volume wherever the origin lies, positive when
// the front sides face outwards. Example: (1,0,0), (0,1,0), (0,0,1) gives (1,0,0) · (1,0,0) / 6 =
// 1/6.
double SignedVolume(const std::vector<Triangle>& triangles)
{
    double volume = 0;
    for (const Triangle& t : triangles)
        volume += Dot(t.v[0], Cross(t.v[1], t.v[2])) / 6;
    return volume;
}

// Half the cross product's length per triangle: legs of 2 and 3 along x and y give a cross product
// of length 6 and an area of 3.
double Area(const std::vector<Triangle>& triangles)
{
    double area = 0;
    for (const Triangle& t : triangles)
        area += Length(Cross(Sub(t.v[1], t.v[0]), Sub(t.v[2], t.v[0]))) / 2;
    return area;
}

// A closed, consistently wound surface uses every directed edge once and its
// reverse once. Neighbouring cubes interpolate a shared edge from opposite
// ends, so vertices are matched after rounding.
int UnpairedEdges(const std::vector<Triangle>& triangles)
{
    typedef std::tuple<long, long, long> Key;
    // Coordinates are scaled by 1000 and rounded, so x = 2.0004 from one cube and 1.9998 from its
    // neighbour both give 2000.
    auto key = [](Point3 p) { return Key(std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000)); };
    std::map<std::pair<Key, Key>, int> directed;
    for (const Triangle& t : triangles)
        for (int e = 0; e < 3; e++) {
            Key a = key(t.v[e]), b = key(t.v[(e + 1) % 3]);
            // Edges whose ends round to the same point are left out, so a triangle that collapses
            // where a cut lands on a corner adds nothing to match.
            if (a != b)
                directed[{a, b}]++;
        }
    int unpaired = 0;
    for (const auto& entry : directed) {
        auto reverse = directed.find({entry.first.second, entry.first.first});
        // A directed edge counts as unpaired when it is used more than once, or its reverse is
        // missing or used more than once; a single open triangle gives 3.
        if (entry.second != 1 || reverse == directed.end() || reverse->second != 1)
            unpaired++;
    }
    return unpaired;
}

// One cube over the whole [-10, 10] box; corner c is grid point (i, j, k) as numbered.
class MetaballCube : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(SetUpMetaballs());
        // Runs only after SetUpMetaballs succeeded; the ASSERTs end the test at the first failing
        // step.
        ASSERT_TRUE(BuildMetaballGrid(1));
    }
    // Returns the grid point through the cube's corner pointer, so writes here change the values
    // the polygoniser reads.
    GridPoint& Corner(int c) { return *metaballGrid.cubes[0].corners[c]; }
    // Corners whose bit is set in `index` lie below the level.
    void SetCorners(int index, float below, float above)
    {
        // Bit c of index picks the value for corner c: index 85 = 0b01010101 puts corners 0, 2, 4
        // and 6 below and the rest above.
        for (int c = 0; c < 8; c++)
            Corner(c).value = (index >> c) & 1 ? below : above;
    }
};

TEST_F(MetaballCube, TriangleCountPerConfiguration)
{
    struct Case {
        int index;
        float below, above;
        size_t triangles;
    } cases[] = {
        {0, 0, 6, 0},      // all at or above the level
        {255, 0, 6, 0},    // all below
        {0, 0, 3, 0},      // all exactly at the level count as inside
        {85, 0, 6, 4},     // corners 0, 2, 4, 6 below
        {170, 0, 6, 4},    // corners 1, 3, 5, 7 below
        {254, 0, 6, 1},    // only corner 0 inside
        {1, 0, 6, 1},      // only corner 0 outside
        {0x81, 0, 6, 2},   // corners 0 and 7 outside: two separate corners
    };
    for (const Case& c : cases) {
        SetCorners(c.index, c.below, c.above);
        // Each case rewrites all eight corners before polygonising, so no value carries over from
        // the previous case.
        std::vector<Triangle> triangles = PolygoniseAndCapture();
        EXPECT_EQ(triangles.size(), c.triangles) << "index " << c.index;
        // Values 0 and 6 put every cut halfway along a cube edge.
        for (const Triangle& t : triangles)
            for (const Point3& p : t.v) {
                // A halfway cut on an edge of the [-10, 10] cube has exactly one coordinate at 0
                // and the other two at ±10, e.g. (-10, -10, 0) on the edge along z from corner 0.
                int atMiddle = (std::fabs(p.x) < 1e-3) + (std::fabs(p.y) < 1e-3) + (std::fabs(p.z) < 1e-3);
                EXPECT_EQ(atMiddle, 1) << "index " << c.index << " vertex " << p.x << "," << p.y << "," << p.z;
            }
    }
}

TEST_F(MetaballCube, OnlyCornerZeroInsideGivesEdges0Then8Then3FacingAway)
{
    // Uneven values so that each cut shows which end it was interpolated from.
    for (int c = 0; c < 8; c++)
        Corner(c).value = 1;
    Corner(0).value = 5;
    Corner(1).value = 0;  // edge 0 from corner 0: mu 0.4
    Corner(3).value = 2;  // edge 3 from corner 3 to corner 0: mu 1/3
    // With the level at 3, as the halfway cuts of values 0 and 6 imply, edge 8 from corner 0 (5)
    // to corner 4 (1) gives mu (3 - 5) / (1 - 5) = 0.5, and edge 0 gives (3 - 5) / (0 - 5) = 0.4.
    std::vector<Triangle> triangles = PolygoniseAndCapture();
    ASSERT_EQ(triangles.size(), 1u);

    const Point3 expected[3] = {
        {-10, -10, -10 + 0.4 * 20},      // edge 0: corner 0 -> corner 1 (z)
        {0, -10, -10},                   // edge 8: corner 0 -> corner 4 (x), mu 0.5
        {-10, 10 - 20.0 / 3, -10},       // edge 3: corner 3 -> corner 0 (y)
    };
    for (int v = 0; v < 3; v++) {
        EXPECT_NEAR(triangles[0].v[v].x, expected[v].x, 1e-3) << "vertex " << v;
        EXPECT_NEAR(triangles[0].v[v].y, expected[v].y, 1e-3) << "vertex " << v;
        EXPECT_NEAR(triangles[0].v[v].z, expected[v].z, 1e-3) << "vertex " << v;
    }
    const Triangle& t = triangles[0];
    Point3 normal = Cross(Sub(t.v[1], t.v[0]), Sub(t.v[2], t.v[0]));
    // The right-hand normal of v0, v1, v2 must point the same way as the vector from corner 0 to
    // the first vertex, so the counter-clockwise front side faces away from the one inside corner.
    EXPECT_GT(Dot(normal, Sub(t.v[0], Point3{-10, -10, -10})), 0) << "front side must face away from corner 0";
}

// Lit with raw normals and a light along +z, a vertex's red is its normal's z.
TEST_F(MetaballCube, NormalsAreInterpolatedLikePositions)
{
    for (int c = 0; c < 8; c++)
        Corner(c).value = 1;
    Corner(0).value = 5;
    Corner(1).value = 0;
    Corner(3).value = 2;
    Corner(0).normal = Vec3(0, 0, 0.2f);
    Corner(1).normal = Vec3(0, 0, 0.7f);
    Corner(4).normal = Vec3(0, 0, 0.9f);
    Corner(3).normal = Vec3(0, 0, 0.8f);

    // GL_LIGHT0 shines along +z with white diffuse by default; with no ambient and full diffuse,
    // each vertex's red is N · (0, 0, 1), the normal's unnormalised z.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat none[4] = {0, 0, 0, 1}, full[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, full);
    std::vector<Triangle> triangles = PolygoniseAndCapture();
    ASSERT_EQ(triangles.size(), 1u);
    // Vertex 0 on edge 0: 0.2 + 0.4 × (0.7 - 0.2) = 0.4; vertex 1 on edge 8: 0.2 + 0.5 × (0.9 -
    // 0.2) = 0.55; vertex 2 on edge 3 from corner 3: 0.8 + (0.2 - 0.8) / 3 = 0.6.
    const float expected[3] = {0.2f + 0.4f * 0.5f, 0.2f + 0.5f * 0.7f, 0.8f + (0.2f - 0.8f) / 3};
    for (int v = 0; v < 3; v++)
        EXPECT_NEAR(triangles[0].feedback[v]->color[0], expected[v], 2e-3) << "vertex " << v;
}

class MetaballSurface : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // No BuildMetaballGrid call here, so these tests use the grid SetUpMetaballs leaves.
        ASSERT_TRUE(SetUpMetaballs());
    }
};

TEST_F(MetaballSurface, LoneMetaballIsAClosedSphereOfRadiusFromItsStrength)
{
    struct Case {
        float strength4, strength5;
    } cases[] = {{5, 0}, {0, 10}, {9, 10}, {3, 0}};
    for (const Case& c : cases) {
        // Every ball is zeroed first, so only balls 4 and 5 feed the field in each case.
        for (int b = 0; b < metaballCount; b++)
            metaballs[b].strength = 0;
        metaballs[4].strength = c.strength4;  // 4 and 5 stay at the origin
        metaballs[5].strength = c.strength5;
        // Must follow the strength changes: the grid values come from this call, not from the
        // strengths directly.
        UpdateMetaballField(0);
        std::vector<Triangle> triangles = PolygoniseAndCapture();
        // Total strength 5 gives sqrt(5 / 3) ≈ 1.29, 9 + 10 gives sqrt(19 / 3) ≈ 2.52 and 3 gives
        // exactly 1.
        double radius = std::sqrt((c.strength4 + c.strength5) / 3.0);
        ASSERT_GT(triangles.size(), 20u) << "radius " << radius;
        double half = 0.4;  // half a grid step
        for (const Triangle& t : triangles)
            for (const Point3& p : t.v)
                ASSERT_NEAR(Length(p), radius, half) << "radius " << radius;
        EXPECT_EQ(UnpairedEdges(triangles), 0) << "radius " << radius;
        double sphere = 4.0 / 3 * M_PI * radius * radius * radius;
        // A positive volume also shows the sphere is wound outwards; for radius 1 the volume must
        // lie between 2.93 and 4.61.
        EXPECT_GT(SignedVolume(triangles), 0.7 * sphere) << "radius " << radius;
        EXPECT_LT(SignedVolume(triangles), 1.1 * sphere) << "radius " << radius;
    }
}

TEST_F(MetaballSurface, DemoFieldIsClosedAndWoundOutwards)
{
    for (float sceneTime : {0.0f, 3.0f, 7.5f, 14.0f}) {
        // UpdateMetaballField takes scene seconds times 500; several times check the surface stays
        // closed as the balls move.
        UpdateMetaballField(sceneTime * 500);
        std::vector<Triangle> triangles = PolygoniseAndCapture();
        ASSERT_GT(triangles.size(), 100u) << "scene time " << sceneTime;
        EXPECT_EQ(UnpairedEdges(triangles), 0) << "scene time " << sceneTime;
        // Positive signed volume means the closed surface faces outwards overall.
        EXPECT_GT(SignedVolume(triangles), 0) << "scene time " << sceneTime;
    }
}

// The same field through scikit-image's classic marching cubes.
TEST_F(MetaballSurface, AgreesWithScikitImage)
{
    // The comparison runs only where python3 can import skimage; otherwise the test is skipped,
    // not failed.
    if (system("/usr/bin/python3 -c 'import skimage' 2>/dev/null") != 0)
        GTEST_SKIP() << "Debian's python3-skimage is needed for this comparison";
    for (float sceneTime : {0.0f, 5.0f, 12.0f}) {
        UpdateMetaballField(sceneTime * 500);
        std::string path = std::string(OSTRAVEN_BINARY_DIR) + "/metaball-field-" +
                           std::to_string((int)(sceneTime * 10)) + ".raw";
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        // Writes the grid values as raw native floats in point order, one per grid point, for the
        // script to read.
        for (int i = 0; i < metaballGrid.pointCount; i++)
            fwrite(&metaballGrid.points[i].value, sizeof(float), 1, file);
        fclose(file);

        std::string command = std::string("/usr/bin/python3 ") + OSTRAVEN_SOURCE_DIR +
                              "/tests/effects/skimage_marching_cubes.py " + path + " 26 0.8 3";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        int theirTriangles = 0;
        double theirArea = 0, seconds = 0;
        // The script must print one line "triangles N area A seconds S"; anything else leaves read
        // below 3.
        int read = fscanf(pipe, "triangles %d area %lf seconds %lf", &theirTriangles, &theirArea, &seconds);
        pclose(pipe);
        // The field file is deleted before the parse is checked, so a failing script leaves no
        // file behind.
        remove(path.c_str());
        ASSERT_EQ(read, 3) << command;

        std::vector<Triangle> triangles = PolygoniseAndCapture();
        double ourArea = Area(triangles);
        // Triangle count and area must both agree within 1% of scikit-image's.
        EXPECT_NEAR((double)triangles.size(), theirTriangles, 0.01 * theirTriangles) << "scene time " << sceneTime;
        EXPECT_NEAR(ourArea, theirArea, 0.01 * theirArea) << "scene time " << sceneTime;
        printf("scene time %.1f: ours %zu triangles, area %.4f; scikit-image %d triangles, area %.4f\n",
               sceneTime, triangles.size(), ourArea, theirTriangles, theirArea);
    }
}

TEST_F(MetaballSurface, DrawObjectSphereMapsAndLeavesItsTransform)
{
    UpdateMetaballField(0);
    GLuint texture;
    glGenTextures(1, &texture);
    // A complete texture, enabled: only then do texture coordinates reach feedback.
    const unsigned char texel[4] = {255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-20, 20, -20, 20, -40, 40);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A fixed current texture coordinate: any vertex reporting something else got its coordinates
    // from generation during the draw.
    glTexCoord4f(0.125f, 0.25f, 0, 1);
    const float angleTime = 1234;

    std::vector<FeedbackPolygon> polygons =
        CaptureFeedbackPolygonsColorTexture([&] { DrawMetaballObject(angleTime, texture); });
    ASSERT_GT(polygons.size(), 100u);
    int generated = 0;
    for (const FeedbackPolygon& polygon : polygons)
        for (const FeedbackFullVertex& v : polygon) {
            EXPECT_GE(v.texture[0], 0);
            EXPECT_LE(v.texture[0], 1);
            if (v.texture[0] != 0.125f || v.texture[1] != 0.25f)
                generated++;
        }
    // Generated coordinates must outnumber the polygons, so on average more than one vertex per
    // polygon was sphere-mapped.
    EXPECT_GT(generated, (int)polygons.size()) << "sphere-mapped coordinates expected while drawing";

    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
    // GL_OBJECT_LINEAR is GL's initial mode, so the draw must set back the mode it changed.
    for (GLenum coord : {GL_S, GL_T}) {
        GLint mode = 0;
        glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &mode);
        EXPECT_EQ(mode, GL_OBJECT_LINEAR);
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, texture);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // A depth of 1 means every matrix pushed during the draw was popped.
    EXPECT_EQ(depth, 1);

    // Modelview = translate(0, 0, -12) * rotate(angleTime / 10 degrees about (1, 0, 1)).
    GLfloat m[16];
    // The modelview left behind is the object's transform, kept after the call.
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12], 0, 1e-5);
    EXPECT_NEAR(m[13], 0, 1e-5);
    EXPECT_NEAR(m[14], -12, 1e-5);
    double axis[3] = {M_SQRT1_2, 0, M_SQRT1_2};
    // Column-major m[row + 4 × col]: the rotation must leave its axis (1, 0, 1) / √2 unchanged.
    for (int row = 0; row < 3; row++)
        EXPECT_NEAR(m[row] * axis[0] + m[4 + row] * axis[1] + m[8 + row] * axis[2], axis[row], 1e-5);
    double trace = m[0] + m[5] + m[10];
    // A rotation's trace is 1 + 2 cos θ; θ = 1234 / 10 = 123.4°, cos ≈ -0.551, so the trace is
    // about -0.10.
    EXPECT_NEAR(trace, 1 + 2 * std::cos(angleTime / 10 * M_PI / 180), 1e-5);
    glDeleteTextures(1, &texture);
}

}  // namespace
