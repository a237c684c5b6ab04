/*
 * Checks the three generated meshes (ball, blob, knot) and the display lists that
 * BuildMeshDisplayList compiles from them. MeshView widens each mesh's faces to plain ints, so
 * that one set of table tests covers every index width. DeclaredTableSizes reads the array bounds
 * out of the generated source, and the tests compare them with the counts that AllMeshes passes to
 * View. The GL tests build a list on a GlTest context and read back what it draws through feedback
 * mode, then compare each corner's position, texture coordinate and lit colour with the tables.
 */
#include "assets/embedded_meshes.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/gl_context.h"

namespace {

// A mesh seen through plain ints, whatever its index width.
struct MeshView {
    const char* name;
    // Pointers into the mesh's own tables; the view copies only the faces.
    const MeshMaterial* materials;
    const MaterialRun* runs;
    int faceCount;
    // Rows of three floats, indexed by the first three entries of a face.
    const float (*vertices)[3];
    const float (*normals)[3];
    const float (*texCoords)[2];
    std::vector<std::array<int, 9>> faces;  // vertex x3, normal x3, texCoord x3
    int vertexCount, normalCount, texCoordCount;  // sizes of the tables, fixed by the mesh format
};

// The table sizes come in as arguments because the mesh itself carries only its face count.
template <typename Index>
MeshView View(const char* name, const EmbeddedMesh<Index>& mesh, int vertices, int normals, int texCoords)
{
    // Aggregate order must follow the fields: the empty faces vector comes before the three table
    // sizes.
    MeshView view = {name,           mesh.materials, mesh.runs, mesh.faceCount, mesh.vertices,
                     mesh.normals,   mesh.texCoords, {},        vertices,       normals,
                     texCoords};
    // Each face is flattened as vertex, normal, texCoord, so face[k], face[3 + k] and face[6 + k]
    // are corner k's three indices.
    for (int f = 0; f < mesh.faceCount; f++) {
        const MeshFace<Index>& face = mesh.faces[f];
        view.faces.push_back({face.vertex[0], face.vertex[1], face.vertex[2], face.normal[0], face.normal[1],
                              face.normal[2], face.texCoord[0], face.texCoord[1], face.texCoord[2]});
    }
    return view;
}

// Tests index this by position (0 ball, 1 blob, 2 knot), and their expected arrays use the same
// order. The blob has a single texture coordinate.
std::vector<MeshView> AllMeshes()
{
    return {View("ballMesh", ballMesh, 72, 158, 142), View("blobMesh", blobMesh, 1378, 1378, 1),
            View("knotMesh", knotMesh, 1440, 1702, 1812)};
}

// Table sizes as declared in the generated source, e.g. "ballMeshNormals" -> 158.
std::map<std::string, int> DeclaredTableSizes()
{
    // If the file cannot be opened, the text and the map stay empty and every lookup in the test
    // yields 0 through operator[].
    std::ifstream file(OSTRAVEN_BINARY_DIR "/generated/mesh_tables.cpp");
    std::stringstream text;
    text << file.rdbuf();
    std::string source = text.str();
    std::map<std::string, int> sizes;
    // Captures the name and the first bound, and allows an optional one-digit second bound:
    // "ballMeshNormals[158][3] = " gives ballMeshNormals -> 158.
    std::regex declaration(R"((\w+)\[(\d+)\](\[\d\])? = )");
    for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it)
        sizes[(*it)[1]] = std::stoi((*it)[2]);
    return sizes;
}

// Squares and sums in double, so float rounding stays well inside the tests' 1e-5 and 1e-3
// tolerances.
double Length(const float* v) { return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]); }

}  // namespace

// Ties three sources together: the bounds in the generated source, the table sizes given in
// AllMeshes, and the face counts stored in the meshes.
TEST(EmbeddedMeshes, TablesHaveTheFixedSizes)
{
    auto sizes = DeclaredTableSizes();
    for (const MeshView& mesh : AllMeshes()) {
        SCOPED_TRACE(mesh.name);
        std::string name = mesh.name;
        EXPECT_EQ(sizes[name + "Faces"], mesh.faceCount);
        EXPECT_EQ(sizes[name + "Vertices"], mesh.vertexCount);
        EXPECT_EQ(sizes[name + "Normals"], mesh.normalCount);
        EXPECT_EQ(sizes[name + "TexCoords"], mesh.texCoordCount);
        EXPECT_EQ(sizes[name + "Materials"], 1);
        EXPECT_EQ(sizes[name + "Runs"], 1);
    }
    EXPECT_EQ(ballMesh.faceCount, 140);
    EXPECT_EQ(blobMesh.faceCount, 2752);
    EXPECT_EQ(knotMesh.faceCount, 2880);
}

// Once every index is known to be in range, a set of used vertices as large as the table proves
// that no vertex is orphaned.
TEST(EmbeddedMeshes, IndicesStayInsideTheTablesAndEveryVertexIsUsed)
{
    for (const MeshView& mesh : AllMeshes()) {
        SCOPED_TRACE(mesh.name);
        std::set<int> usedVertices;
        for (auto& face : mesh.faces)
            for (int k = 0; k < 3; k++) {
                EXPECT_GE(face[k], 0);
                EXPECT_LT(face[k], mesh.vertexCount);
                EXPECT_GE(face[3 + k], 0);
                EXPECT_LT(face[3 + k], mesh.normalCount);
                EXPECT_GE(face[6 + k], 0);
                EXPECT_LT(face[6 + k], mesh.texCoordCount);
                usedVertices.insert(face[k]);
            }
        // Holds only together with the range checks above, since an out-of-range index would also
        // add to the set.
        EXPECT_EQ(int(usedVertices.size()), mesh.vertexCount);
    }
}

TEST(EmbeddedMeshes, OneRunCoversEveryFaceWithTheGivenMaterial)
{
    struct Expected {
        float ambient, diffuse, specular, shininess;
    };
    // One row per mesh, in AllMeshes order. Each value is expected in all three colour channels.
    const Expected expected[3] = {{0.117647f, 0.752941f, 0.752941f, 8},
                                  {0.588235f, 0.588235f, 0.978863f, 512},
                                  {0.117647f, 0.752941f, 0.752941f, 8}};
    auto meshes = AllMeshes();
    for (int m = 0; m < 3; m++) {
        const MeshView& mesh = meshes[m];
        SCOPED_TRACE(mesh.name);
        EXPECT_EQ(mesh.runs[0].material, 0);
        EXPECT_EQ(mesh.runs[0].faceCount, mesh.faceCount);
        const MeshMaterial& material = mesh.materials[0];
        for (int c = 0; c < 3; c++) {
            EXPECT_FLOAT_EQ(material.ambient[c], expected[m].ambient);
            EXPECT_FLOAT_EQ(material.diffuse[c], expected[m].diffuse);
            EXPECT_FLOAT_EQ(material.specular[c], expected[m].specular);
            EXPECT_EQ(material.emission[c], 0.0f);
        }
        EXPECT_EQ(material.alpha, 1.0f);
        EXPECT_EQ(material.shininess, expected[m].shininess);
        EXPECT_EQ(material.texture, -1);
    }
}

// Spot-checks the start of the tables so that a reordered or regenerated table shows up even if it
// still passes the structural tests.
TEST(EmbeddedMeshes, FirstRowsAreTheGivenOnes)
{
    const float ballFirst[3][3] = {{0.380418f, 0, 0.384471f}, {-0.380418f, 0, 0.384471f}, {0.5f, 0.193488f, 0.071401f}};
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(ballMesh.vertices[i][c], ballFirst[i][c]) << "vertex " << i;

    struct FirstFace {
        const char* name;
        std::array<int, 9> face;
    };
    // Each face is in View's order: three vertex, three normal and three texture indices.
    const FirstFace expected[3] = {{"ballMesh", {0, 17, 2, 0, 0, 0, 0, 1, 2}},
                                   {"blobMesh", {346, 693, 34, 0, 1, 2, 0, 0, 0}},
                                   {"knotMesh", {0, 12, 13, 0, 1, 2, 0, 1, 2}}};
    auto meshes = AllMeshes();
    for (int m = 0; m < 3; m++)
        EXPECT_EQ(meshes[m].faces[0], expected[m].face) << expected[m].name;
}

// low starts at 1 and high at -1, so the first vertex inside [-0.5, 0.5] replaces both. An extent
// of exactly 1.0 on the widest axis means it runs from -0.5 to 0.5, as in the test's name.
TEST(EmbeddedMeshes, FitTheUnitCubeWithALargestExtentOfExactlyOne)
{
    for (const MeshView& mesh : AllMeshes()) {
        SCOPED_TRACE(mesh.name);
        float low[3] = {1, 1, 1}, high[3] = {-1, -1, -1};
        for (int v = 0; v < mesh.vertexCount; v++)
            for (int c = 0; c < 3; c++) {
                low[c] = std::min(low[c], mesh.vertices[v][c]);
                high[c] = std::max(high[c], mesh.vertices[v][c]);
            }
        float largest = 0;
        for (int c = 0; c < 3; c++) {
            EXPECT_GE(low[c], -0.5f);
            EXPECT_LE(high[c], 0.5f);
            largest = std::max(largest, high[c] - low[c]);
        }
        // An exact comparison: a mesh scaled by some other factor, e.g. a widest extent of 0.999,
        // fails.
        EXPECT_EQ(largest, 1.0f);
    }
}

TEST(EmbeddedMeshes, NormalsAreUnitLengthAndAgreeWithTheirFaces)
{
    for (const MeshView& mesh : AllMeshes()) {
        SCOPED_TRACE(mesh.name);
        for (int n = 0; n < mesh.normalCount; n++)
            EXPECT_NEAR(Length(mesh.normals[n]), 1.0, 1e-5) << "normal " << n;
        // Smooth normals lean, but never away from the face they shade.
        for (auto& face : mesh.faces) {
            const float *a = mesh.vertices[face[0]], *b = mesh.vertices[face[1]], *c = mesh.vertices[face[2]];
            float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // n is e1 x e2, the unnormalised face normal for a counter-clockwise corner order.
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            for (int k = 0; k < 3; k++) {
                const float* normal = mesh.normals[face[3 + k]];
                // A positive dot product keeps each corner's table normal within 90 degrees of its
                // face normal.
                EXPECT_GT(n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2], 0);
            }
        }
    }
}

// Closed and consistently wound: every directed edge once, its reverse once; the
// signed volume is positive, so the counter-clockwise sides face outwards.
TEST(EmbeddedMeshes, SurfacesAreClosedAndWoundOutwards)
{
    for (const MeshView& mesh : AllMeshes()) {
        SCOPED_TRACE(mesh.name);
        // Counts each directed edge (a, b) as the faces walk their corners in order.
        std::map<std::pair<int, int>, int> directed;
        double volume = 0;
        for (auto& face : mesh.faces) {
            for (int k = 0; k < 3; k++)
                directed[{face[k], face[(k + 1) % 3]}]++;
            const float *a = mesh.vertices[face[0]], *b = mesh.vertices[face[1]], *c = mesh.vertices[face[2]];
            // a . (b x c) / 6 is the signed volume of the tetrahedron made by the origin and the
            // face. Summed over a closed surface it gives the enclosed volume whatever the origin,
            // and it is positive only if the faces wind outwards.
            volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0])) /
                      6.0;
        }
        int bad = 0;
        // The count() check short-circuits before operator[], so no reverse edge is inserted into
        // the map while it is being iterated.
        for (auto& [edge, count] : directed)
            bad += count != 1 || directed.count({edge.second, edge.first}) == 0 ||
                   directed[{edge.second, edge.first}] != 1;
        EXPECT_EQ(bad, 0);
        // 3 x faceCount distinct directed edges means that no face repeats an edge of another in
        // the same direction.
        EXPECT_EQ(directed.size(), size_t(3 * mesh.faceCount));
        EXPECT_GT(volume, 0.05);
    }
}

TEST(EmbeddedMeshes, BallIsDimpled)
{
    MeshView ball = AllMeshes()[0];
    int outer = 0, inner = 0;
    std::map<int, int> fanSize;
    // 72 vertices on two shells: 60 near radius 0.541 and 12 near 0.202. Anything else fails with
    // its radius.
    for (int v = 0; v < 72; v++) {
        double r = Length(ball.vertices[v]);
        if (std::fabs(r - 0.541) < 0.001)
            outer++;
        else if (std::fabs(r - 0.202) < 0.001)
            inner++;
        else
            ADD_FAILURE() << "vertex " << v << " at radius " << r;
    }
    EXPECT_EQ(outer, 60);
    EXPECT_EQ(inner, 12);
    int gaps = 0;
    for (auto& face : ball.faces) {
        int inside = 0;
        for (int k = 0; k < 3; k++)
            if (Length(ball.vertices[face[k]]) < 0.3) {
                inside++;
                fanSize[face[k]]++;
            }
        EXPECT_LE(inside, 1);
        // Faces with no inner vertex fill the gaps between dimples. With 12 dimples of 10 faces
        // each plus 20 gaps, this accounts for all 140 faces.
        gaps += inside == 0;
    }
    EXPECT_EQ(gaps, 20);
    EXPECT_EQ(fanSize.size(), 12u);
    for (auto& [centre, size] : fanSize)
        EXPECT_EQ(size, 10) << "dimple at vertex " << centre;
    for (int t = 0; t < 142; t++)
        for (int c = 0; c < 2; c++) {
            EXPECT_GE(ball.texCoords[t][c], -0.5f);
            EXPECT_LE(ball.texCoords[t][c], 0.5f);
        }
}

TEST(EmbeddedMeshes, BlobIsAnIrregularLumpWithOneTextureCoordinate)
{
    MeshView blob = AllMeshes()[1];
    EXPECT_EQ(blob.texCoords[0][0], 0.0f);
    EXPECT_EQ(blob.texCoords[0][1], 0.0f);
    // The maxima of absolute coordinates start at 0, and nearest starts at 1, which is above any
    // radius inside the unit cube.
    float high[3] = {0, 0, 0};
    double nearest = 1, farthest = 0;
    for (int v = 0; v < blob.vertexCount; v++) {
        for (int c = 0; c < 3; c++)
            high[c] = std::max(high[c], std::fabs(blob.vertices[v][c]));
        nearest = std::min(nearest, Length(blob.vertices[v]));
        farthest = std::max(farthest, Length(blob.vertices[v]));
    }
    EXPECT_NEAR(high[0], 0.4456, 1e-4);
    EXPECT_NEAR(high[1], 0.4715, 1e-4);
    EXPECT_EQ(high[2], 0.5f);
    EXPECT_NEAR(nearest, 0.199, 0.002);
    EXPECT_NEAR(farthest, 0.564, 0.002);
}

TEST(EmbeddedMeshes, KnotIsATubeOfTwelveRoundOneHundredAndTwentyRings)
{
    MeshView knot = AllMeshes()[2];
    // Vertices are stored ring by ring, 12 consecutive per ring, so ring r holds indices 12r to
    // 12r + 11.
    for (int ring = 0; ring < 120; ring++) {
        float centre[3] = {0, 0, 0};
        for (int j = 0; j < 12; j++)
            for (int c = 0; c < 3; c++)
                centre[c] += knot.vertices[ring * 12 + j][c] / 12;
        for (int j = 0; j < 12; j++) {
            const float* v = knot.vertices[ring * 12 + j];
            float d[3] = {v[0] - centre[0], v[1] - centre[1], v[2] - centre[2]};
            // Every vertex sits at the tube radius of about 0.1426 from its ring's average. An
            // ASSERT stops at the first miss instead of flooding the output over 1440 vertices.
            ASSERT_NEAR(Length(d), 0.1426, 2e-4) << "ring " << ring << " vertex " << j;
        }
    }
    // Faces join ring k to ring k + 1 (the last to the first); texture coordinates
    // run k/120 along the tube and j/12 around it.
    for (auto& face : knot.faces) {
        int lowRing = 120, highRing = -1;
        for (int k = 0; k < 3; k++) {
            // Integer division gives the ring: vertex 13 is in ring 1, vertex 1439 in ring 119.
            lowRing = std::min(lowRing, face[k] / 12);
            highRing = std::max(highRing, face[k] / 12);
        }
        // Neighbouring rings only. The one pair 0 and 119 closes the loop.
        EXPECT_TRUE(highRing - lowRing == 1 || (lowRing == 0 && highRing == 119));
    }
    for (int t = 0; t < 1812; t++) {
        // Scaling by 120 and 12 should land on whole numbers, and the range check allows the
        // closing values 120 and 12 themselves.
        float s = knot.texCoords[t][0] * 120, u = knot.texCoords[t][1] * 12;
        EXPECT_NEAR(s, std::round(s), 1e-3);
        EXPECT_NEAR(u, std::round(u), 1e-3);
        EXPECT_TRUE(s >= -1e-3 && s <= 120.001 && u >= -1e-3 && u <= 12.001);
    }
}

// ---- display lists in a real GL context ---------------------------------------

namespace {

// Matches one GL_3D_COLOR_TEXTURE feedback vertex: 3 + 4 + 4 = 11 floats, which is what the memcpy
// and the stride of 11 rely on.
struct LitVertex {
    float x, y, z, colour[4], texCoord[4];
};

std::vector<std::vector<LitVertex>> CaptureLitTriangles(unsigned int list)
{
    // 262144 floats. A triangle takes 2 + 3 x 11 = 35, so there is room for about 7489, well above
    // the largest mesh's 2880 faces.
    static GLfloat buffer[1 << 18];
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    // Leaving feedback mode returns the number of values written. A negative count on overflow
    // leaves the loop below without a pass.
    GLint used = glRenderMode(GL_RENDER);
    std::vector<std::vector<LitVertex>> polygons;
    for (GLint i = 0; i < used;) {
        GLint token = GLint(buffer[i++]);
        // Stops at the first token that is not a polygon, so anything after it is not returned.
        if (token != GL_POLYGON_TOKEN)
            break;
        GLint n = GLint(buffer[i++]);
        std::vector<LitVertex> polygon(n);
        for (GLint v = 0; v < n; v++, i += 11)
            memcpy(&polygon[v], &buffer[i], sizeof(LitVertex));
        polygons.push_back(polygon);
    }
    return polygons;
}

template <typename Index>
void ExpectFeedbackMatchesTable(const EmbeddedMesh<Index>& mesh)
{
    unsigned int list = BuildMeshDisplayList(mesh);
    ASSERT_NE(list, 0u);
    auto triangles = CaptureLitTriangles(list);
    // One captured polygon per face, so faces must come out in table order for the index
    // comparison below.
    ASSERT_EQ(int(triangles.size()), mesh.faceCount);
    // Identity matrices, 800 x 600 viewport: window = ((x + 1) 400, (y + 1) 300, (z + 1) / 2).
    for (int f = 0; f < mesh.faceCount; f++) {
        ASSERT_EQ(triangles[f].size(), 3u);
        for (int k = 0; k < 3; k++) {
            const float* v = mesh.vertices[mesh.faces[f].vertex[k]];
            const float* t = mesh.texCoords[mesh.faces[f].texCoord[k]];
            const LitVertex& seen = triangles[f][k];
            // With identity matrices, e.g. x = 0.5 maps to 600 and y = -0.5 to 150.
            ASSERT_NEAR(seen.x, (v[0] + 1) * 400, 1e-2) << "face " << f;
            ASSERT_NEAR(seen.y, (v[1] + 1) * 300, 1e-2) << "face " << f;
            ASSERT_NEAR(seen.z, (v[2] + 1) / 2, 1e-4) << "face " << f;
            ASSERT_EQ(seen.texCoord[0], t[0]) << "face " << f;
            ASSERT_EQ(seen.texCoord[1], t[1]) << "face " << f;
        }
    }
}

}  // namespace

// Lit by three white directional lights along the axes (one colour channel
// each, from the positive or the negative side), a corner's colour is its
// material's emission plus diffuse times the clamped component of the corner's
// table normal: every corner must carry the normal its face names.
template <typename Index>
void ExpectLitColoursFollowTheTableNormals(const EmbeddedMesh<Index>& mesh)
{
    unsigned int list = BuildMeshDisplayList(mesh);
    ASSERT_NE(list, 0u);
    const GLfloat black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glEnable(GL_LIGHTING);
    // Both signs are needed: one side alone would see only the clamped positive half of each
    // normal component.
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << "lights on the " << (side > 0 ? "positive" : "negative") << " side");
        for (int axis = 0; axis < 3; axis++) {
            GLfloat direction[4] = {0, 0, 0, 0}, colour[4] = {0, 0, 0, 1};
            // w is 0, which makes the light directional along the axis. Each axis lights only its
            // own colour channel, so the red, green and blue values read back as the normal's x, y
            // and z parts.
            direction[axis] = side;
            colour[axis] = 1;
            glLightfv(GL_LIGHT0 + axis, GL_POSITION, direction);
            glLightfv(GL_LIGHT0 + axis, GL_DIFFUSE, colour);
            glLightfv(GL_LIGHT0 + axis, GL_AMBIENT, black);
            glLightfv(GL_LIGHT0 + axis, GL_SPECULAR, black);
            glEnable(GL_LIGHT0 + axis);
        }
        auto triangles = CaptureLitTriangles(list);
        ASSERT_EQ(int(triangles.size()), mesh.faceCount);
        // Walks the runs beside the faces. With runs {0, 3}, {1, 1}, faces 0 to 2 use material 0,
        // then leftInRun reaches 0 and face 3 moves to run 1. The while loop also skips runs of
        // zero faces.
        int run = 0, leftInRun = mesh.runs[0].faceCount, wrong = 0;
        for (int f = 0; f < mesh.faceCount; f++) {
            while (leftInRun == 0)
                leftInRun = mesh.runs[++run].faceCount;
            leftInRun--;
            const MeshMaterial& material = mesh.materials[mesh.runs[run].material];
            for (int k = 0; k < 3; k++) {
                const float* n = mesh.normals[mesh.faces[f].normal[k]];
                for (int c = 0; c < 3; c++) {
                    // With black ambient and black specular light, only emission plus diffuse
                    // times the clamped cosine is left. Lit colours saturate at 1.
                    float expected = material.emission[c] + material.diffuse[c] * std::max(0.0f, side * n[c]);
                    expected = std::min(1.0f, expected);
                    // wrong counts every mismatch, but only the first three are reported.
                    if (std::fabs(triangles[f][k].colour[c] - expected) > 2e-3f && wrong++ < 3)
                        ADD_FAILURE() << "face " << f << " corner " << k << " channel " << c << ": "
                                      << triangles[f][k].colour[c] << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GlTest, MeshListsLightEachCornerByItsTableNormal)
{
    ExpectLitColoursFollowTheTableNormals(ballMesh);
    ExpectLitColoursFollowTheTableNormals(blobMesh);
    ExpectLitColoursFollowTheTableNormals(knotMesh);
}

TEST_F(GlTest, EachMeshListDrawsItsTableTriangleByTriangle)
{
    ExpectFeedbackMatchesTable(ballMesh);
    ExpectFeedbackMatchesTable(blobMesh);  // every corner at texture coordinate (0, 0)
    ExpectFeedbackMatchesTable(knotMesh);
}

TEST_F(GlTest, MeshListSetsItsMaterialAndLeavesTheMatricesAlone)
{
    // Set to 20 first, so that the 8 read back below can only come from the list.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20);
    unsigned int ball = BuildMeshDisplayList(ballMesh);
    glCallList(ball);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const GLenum names[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
    const float expected[4] = {0.117647f, 0.752941f, 0.752941f, 0};
    for (GLenum face : {GL_FRONT, GL_BACK})
        for (int i = 0; i < 4; i++) {
            GLfloat colour[4];
            glGetMaterialfv(face, names[i], colour);
            EXPECT_FLOAT_EQ(colour[0], expected[i]);
            EXPECT_FLOAT_EQ(colour[2], expected[i]);
            EXPECT_EQ(colour[3], 1.0f);
        }
    GLfloat shininess;
    glGetMaterialfv(GL_BACK, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, 8.0f);
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // Entries 0 and 12 are the x scale and x translation of the modelview matrix; identity values
    // show that the list did not change it.
    EXPECT_EQ(modelview[0], 1.0f);
    EXPECT_EQ(modelview[12], 0.0f);
}

// Shininess 512 is out of OpenGL's range: the setting is refused and the blob keeps
// whatever shininess was current.
TEST_F(GlTest, BlobListKeepsTheCurrentShininess)
{
    unsigned int blob = BuildMeshDisplayList(blobMesh);
    // Drains any pending errors, so that the check after the call sees only what the list's own
    // commands raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20);
    glCallList(blob);
    // The out-of-range 512 shininess raises GL_INVALID_VALUE when the list runs.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    GLfloat shininess, specular[4];
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    EXPECT_EQ(shininess, 20.0f);
    // The specular colour set in the same list is still applied; only the shininess is refused.
    EXPECT_FLOAT_EQ(specular[0], 0.978863f);
}

// The greetings and credits draw lit with the normal the blob's list leaves
// current (scene 7 draws the blob last): it faces light 0, which shines along +z.
TEST_F(GlTest, BlobListLeavesANormalFacingTheLight)
{
    unsigned int blob = BuildMeshDisplayList(blobMesh);
    // Starts from a normal pointing away from +z, so a passing result can only come from the list.
    glNormal3f(0, 0, -1);
    glCallList(blob);
    GLfloat normal[3];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    EXPECT_GT(normal[2], 0.99f) << normal[0] << ", " << normal[1] << ", " << normal[2];
}

TEST_F(GlTest, ListsAreCompiledNotDrawn)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    BuildMeshDisplayList(knotMesh);
    // Only the red channel is counted. Any pixel drawn in white would light it.
    auto pixels = ReadPixelsRgba(0, 0, 800, 600);
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] != 0;
    EXPECT_EQ(lit, 0);
}

// A mesh of two runs changes material exactly where the first run's count is used
// up, and the material is in force before the first vertex. With lighting on and
// only emission set, feedback colours show which material lit each face.
namespace {

// Only emission is set, red for the first and blue for the second. The remaining fields are alpha
// 1, shininess 0 and texture -1.
const MeshMaterial twoMaterials[2] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1, 0, -1},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, 0, -1},
};
// Face fields in order: vertex, normal, texCoord. Every corner shares normal 0 and texture
// coordinate 0.
const MeshFace<int16_t> fourFaces[4] = {
    {{0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
    {{0, 2, 3}, {0, 0, 0}, {0, 0, 0}},
    {{0, 1, 3}, {0, 0, 0}, {0, 0, 0}},
    {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
};
const float squareCorners[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
const float upNormal[1][3] = {{0, 0, 1}};
const float originTexCoord[1][2] = {{0, 0}};
// Each run is {material, faceCount}: three faces of material 0, then one of material 1.
const MaterialRun blueAfterThree[2] = {{0, 3}, {1, 1}};
// Fields in order: materials, faces, vertices, normals, texCoords, runs, faceCount.
const EmbeddedMesh<int16_t> twoRunMesh = {twoMaterials, fourFaces, squareCorners, upNormal, originTexCoord,
                                          blueAfterThree, 4};

}  // namespace

TEST_F(GlTest, MaterialChangesWhereARunEnds)
{
    GLfloat black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glEnable(GL_LIGHTING);
    // Start from the second material so that a late first selection would show.
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, twoMaterials[1].emission);
    unsigned int list = BuildMeshDisplayList(twoRunMesh);
    auto triangles = CaptureLitTriangles(list);
    ASSERT_EQ(triangles.size(), 4u);
    for (int f = 0; f < 4; f++)
        for (const LitVertex& v : triangles[f]) {
            // Faces 0 to 2 must be pure red and face 3 pure blue. A face left blue from the
            // starting emission, or a switch one face early or late, fails here.
            EXPECT_FLOAT_EQ(v.colour[0], f < 3 ? 1.0f : 0.0f) << "face " << f;
            EXPECT_FLOAT_EQ(v.colour[2], f < 3 ? 0.0f : 1.0f) << "face " << f;
        }
}
