// The three embedded meshes, built here and written as constant tables
// (generated/mesh_tables.cpp) in the layout of assets/embedded_meshes.h:
//   ballMesh  a dimpled ball: 60 outer vertices, 12 dimples of 10-triangle fans, 20 gap triangles
//   blobMesh  an irregular closed lump: a 43 x 32 latitude-longitude sphere pushed by smooth noise
//   knotMesh  a trefoil tube: 120 rings of 12 round a (2, 3) torus knot
// Every mesh sits in -0.5..0.5 with a largest extent of exactly 1, its triangles
// counter-clockwise seen from outside. Normals and texture coordinates are numbered
// in the order the faces first use them. The table sizes are fixed by the format;
// where a mesh needs fewer entries than its table holds, the rest is padding that
// no face refers to.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "assetgen.h"

namespace {

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Normalize(Vec a) { return a * (1.0 / Length(a)); }
double& Axis(Vec& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

struct Corner {
    int vertex, normal, texCoord;  // normal and texCoord index the candidate lists until numbered
};
struct Mesh {
    std::vector<std::array<Corner, 3>> faces;
    std::vector<Vec> vertices;
    std::vector<Vec> normals;
    std::vector<std::array<double, 2>> texCoords;
};

Vec FaceNormal(const std::vector<Vec>& v, int a, int b, int c)
{
    return Normalize(Cross(v[b] - v[a], v[c] - v[a]));
}

// Renumbers the candidates by first use and drops the unused ones.
template <typename T>
std::vector<T> NumberByFirstUse(std::vector<std::array<Corner, 3>>& faces, const std::vector<T>& candidates,
                                int Corner::*field)
{
    std::vector<int> number(candidates.size(), -1);
    std::vector<T> used;
    for (auto& face : faces)
        for (Corner& corner : face) {
            int& index = corner.*field;
            if (number[index] < 0) {
                number[index] = int(used.size());
                used.push_back(candidates[index]);
            }
            index = number[index];
        }
    return used;
}

// ---- ball ---------------------------------------------------------------------

// The ball has the connectivity of a truncated dodecahedron whose decagons are sunk
// into fans: an icosahedron's vertices are the dimple axes, its faces the gap
// triangles. The sphere it sits on (radius 0.541) is wider than the unit cube, so the
// outer vertices are relaxed on the sphere, held together by their edges, until none
// pokes through a face of the cube; the first three table rows are pinned.
const double ballRadius = 0.540866, ballDimpleRadius = 0.202;
const Vec ballFirstRows[3] = {{0.380418, 0, 0.384471}, {-0.380418, 0, 0.384471}, {0.5, 0.193488, 0.071401}};

// Rotation taking a onto c and the plane of (a, b) onto the plane of (c, d).
struct Rotation {
    Vec row[3];
};
Rotation FrameRotation(Vec a, Vec b, Vec c, Vec d)
{
    Vec from[3] = {Normalize(a), Normalize(Cross(a, b)), {}};
    Vec to[3] = {Normalize(c), Normalize(Cross(c, d)), {}};
    from[2] = Cross(from[1], from[0]);
    to[2] = Cross(to[1], to[0]);
    Rotation r;
    for (int i = 0; i < 3; i++)
        r.row[i] = from[0] * Axis(to[0], i) + from[1] * Axis(to[1], i) + from[2] * Axis(to[2], i);
    return r;
}
Vec Rotate(const Rotation& r, Vec p) { return {Dot(r.row[0], p), Dot(r.row[1], p), Dot(r.row[2], p)}; }

Mesh BuildBall()
{
    const double phi = (1 + std::sqrt(5.0)) / 2;
    std::vector<Vec> ico;
    for (double a : {1.0, -1.0})
        for (double b : {phi, -phi}) {
            ico.push_back(Normalize({0, a, b}));
            ico.push_back(Normalize({a, b, 0}));
            ico.push_back(Normalize({b, 0, a}));
        }
    std::vector<std::array<int, 3>> icoFaces;
    for (int i = 0; i < 12; i++)
        for (int j = i + 1; j < 12; j++)
            for (int k = j + 1; k < 12; k++)
                if (Dot(ico[i], ico[j]) > 0.4 && Dot(ico[j], ico[k]) > 0.4 && Dot(ico[i], ico[k]) > 0.4)
                    icoFaces.push_back({i, j, k});
    auto hasCorner = [&](int face, int corner) {
        auto& f = icoFaces[face];
        return f[0] == corner || f[1] == corner || f[2] == corner;
    };
    auto sharedCorners = [&](int f, int g) {
        return int(hasCorner(g, icoFaces[f][0])) + hasCorner(g, icoFaces[f][1]) + hasCorner(g, icoFaces[f][2]);
    };

    // Outer vertex i lies on the arc from gap triangle gap[i] towards its neighbour toward[i].
    const double t = 0.33;
    std::vector<int> gap, toward;
    std::vector<Vec> p;
    for (int f = 0; f < 20; f++)
        for (int g = 0; g < 20; g++)
            if (f != g && sharedCorners(f, g) == 2) {
                gap.push_back(f);
                toward.push_back(g);
                Vec cf = ico[icoFaces[f][0]] + ico[icoFaces[f][1]] + ico[icoFaces[f][2]];
                Vec cg = ico[icoFaces[g][0]] + ico[icoFaces[g][1]] + ico[icoFaces[g][2]];
                p.push_back(Normalize(Normalize(cf) * (1 - t) + Normalize(cg) * t));
            }
    std::vector<std::pair<int, int>> edges;  // gap-triangle sides and ridges between dimples
    for (int i = 0; i < 60; i++)
        for (int j = i + 1; j < 60; j++)
            if (gap[i] == gap[j] || (gap[i] == toward[j] && gap[j] == toward[i]))
                edges.push_back({i, j});
    std::vector<int> antipode(60);
    for (int i = 0; i < 60; i++)
        for (int j = 0; j < 60; j++)
            if (Length(p[i] + p[j]) < Length(p[i] + p[antipode[i]]))
                antipode[i] = j;

    // Outer vertex 0 and a corner of its gap triangle go to the first and third rows,
    // so that (row 0, third corner, row 2) runs counter-clockwise; the nearest vertex
    // to the second row takes that row.
    Vec target[3];
    for (int i = 0; i < 3; i++)
        target[i] = Normalize(ballFirstRows[i]);
    std::vector<int> corners;
    for (int i = 1; i < 60; i++)
        if (gap[i] == gap[0])
            corners.push_back(i);
    int second = corners[0], third = corners[1];
    if (Dot(Cross(p[third] - p[0], p[second] - p[0]), p[0]) < 0)
        std::swap(second, third);
    Rotation turn = FrameRotation(p[0], p[second], target[0], target[2]);
    for (Vec& v : p)
        v = Rotate(turn, v);
    int first = -1;
    for (int i = 1; i < 60; i++)
        if (i != second && i != third && (first < 0 || Length(p[i] - target[1]) < Length(p[first] - target[1])))
            first = i;

    std::vector<double> rest;
    for (auto& e : edges)
        rest.push_back(Length(p[e.first] - p[e.second]));
    std::vector<std::pair<int, Vec>> pins = {{0, target[0]}, {first, target[1]}, {second, target[2]}};
    for (int i = 0; i < 3; i++)
        pins.push_back({antipode[pins[i].first], target[i] * -1.0});
    const double cap = 0.5 / ballRadius;  // largest coordinate allowed on the unit sphere
    for (int iteration = 0; iteration < 3000; iteration++) {
        std::vector<Vec> moved = p;
        for (size_t e = 0; e < edges.size(); e++) {
            Vec d = p[edges[e].second] - p[edges[e].first];
            Vec pull = d * (0.2 * (Length(d) - rest[e]) / Length(d));
            moved[edges[e].first] = moved[edges[e].first] + pull;
            moved[edges[e].second] = moved[edges[e].second] - pull;
        }
        for (int i = 0; i < 60; i++) {
            Vec v = Normalize((moved[i] - moved[antipode[i]]) * 0.5);
            for (int axis = 0; axis < 3; axis++)
                if (std::fabs(Axis(v, axis)) > cap) {
                    double side = Axis(v, axis) < 0 ? -cap : cap;
                    Axis(v, axis) = 0;
                    v = Normalize(v) * std::sqrt(1 - cap * cap);
                    Axis(v, axis) = side;
                }
            p[i] = v;
        }
        for (auto& pin : pins)
            p[pin.first] = pin.second;
    }

    // Rows: the pinned ones, the gap triangle's third corner at 17, the rest in order.
    std::vector<int> row(60, -1);
    row[0] = 0;
    row[first] = 1;
    row[second] = 2;
    row[third] = 17;
    for (int i = 0, next = 3; i < 60; i++)
        if (row[i] < 0) {
            next += next == 17;
            row[i] = next++;
        }
    Mesh mesh;
    mesh.vertices.resize(72);
    for (int i = 0; i < 60; i++)
        mesh.vertices[row[i]] = p[i] * ballRadius;

    // Dimple centres, then texture coordinates: a planar (x, y) map, split per dimple
    // like the normals; gap triangles take their corner's entry of its first dimple.
    std::vector<std::vector<int>> rims(12);
    for (int d = 0; d < 12; d++) {
        Vec axis = {0, 0, 0};
        for (int i = 0; i < 60; i++)
            if (hasCorner(gap[i], d) && hasCorner(toward[i], d)) {
                rims[d].push_back(row[i]);
                axis = axis + p[i];
            }
        mesh.vertices[60 + d] = Normalize(axis) * ballDimpleRadius;
    }
    std::vector<std::array<double, 2>> texCoords;
    std::map<std::pair<int, int>, int> texCoordOf;  // (vertex, dimple) -> candidate
    for (int d = 0; d < 12; d++)
        for (int v : rims[d]) {
            texCoordOf[{v, d}] = int(texCoords.size());
            texCoords.push_back({mesh.vertices[v].x, mesh.vertices[v].y});
        }
    auto firstDimple = [&](int v) {
        for (int d = 0; d < 12; d++)
            if (std::count(rims[d].begin(), rims[d].end(), v))
                return d;
        return -1;
    };

    // Gap triangles, flat; the triangle of rows 0, 17, 2 leads.
    std::vector<Vec> normals;
    std::vector<int> gapOrder = {gap[0]};
    for (int f = 0; f < 20; f++)
        if (f != gap[0])
            gapOrder.push_back(f);
    for (int f : gapOrder) {
        std::vector<int> c;
        for (int i = 0; i < 60; i++)
            if (gap[i] == f)
                c.push_back(row[i]);
        if (f == gap[0])
            c = {0, 17, 2};
        else if (Dot(FaceNormal(mesh.vertices, c[0], c[1], c[2]), mesh.vertices[c[0]]) < 0)
            std::swap(c[1], c[2]);
        int normal = int(normals.size());
        normals.push_back(FaceNormal(mesh.vertices, c[0], c[1], c[2]));
        std::array<Corner, 3> face;
        for (int k = 0; k < 3; k++)
            face[k] = {c[k], normal, texCoordOf[{c[k], firstDimple(c[k])}]};
        mesh.faces.push_back(face);
    }

    // Dimples: fans smooth inside, rim counter-clockwise seen from outside.
    for (int d = 0; d < 12; d++) {
        int centre = 60 + d;
        Vec axis = Normalize(mesh.vertices[centre]);
        Vec u = Normalize(Cross(axis, std::fabs(axis.x) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0}));
        Vec w = Cross(axis, u);
        std::vector<std::pair<double, int>> around;
        for (int v : rims[d])
            around.push_back({std::atan2(Dot(mesh.vertices[v], w), Dot(mesh.vertices[v], u)), v});
        std::sort(around.begin(), around.end());
        Vec fan[10];
        Vec sum = {0, 0, 0};
        for (int k = 0; k < 10; k++) {
            fan[k] = FaceNormal(mesh.vertices, centre, around[k].second, around[(k + 1) % 10].second);
            sum = sum + fan[k];
        }
        int centreNormal = int(normals.size());
        normals.push_back(Normalize(sum));
        for (int k = 0; k < 10; k++)
            normals.push_back(Normalize(fan[k] + fan[(k + 9) % 10]));
        int centreTexCoord = int(texCoords.size());
        texCoords.push_back({mesh.vertices[centre].x, mesh.vertices[centre].y});
        for (int k = 0; k < 10; k++) {
            int a = around[k].second, b = around[(k + 1) % 10].second;
            mesh.faces.push_back({{{centre, centreNormal, centreTexCoord},
                                   {a, centreNormal + 1 + k, texCoordOf[{a, d}]},
                                   {b, centreNormal + 1 + (k + 1) % 10, texCoordOf[{b, d}]}}});
        }
    }
    mesh.normals = NumberByFirstUse(mesh.faces, normals, &Corner::normal);
    mesh.texCoords = NumberByFirstUse(mesh.faces, texCoords, &Corner::texCoord);
    return mesh;
}

// ---- blob ---------------------------------------------------------------------

// Smooth bumps on the unit sphere: a few low waves along tilted directions.
double BlobBumps(Vec d)
{
    // Tuned so that the finished lump reaches from 0.199 to 0.564 from its centre.
    static const double wave[][5] = {
        // direction x, y, z, frequency, phase
        {0.8, 0.3, 0.5, 1.650600, 5.85},
        {-0.2, 0.9, 0.4, 2.122200, 6.85},
        {0.4, -0.5, 0.76, 2.672400, 5.75},
        {0.6, 0.6, -0.52, 3.379800, 4.58},
        {-0.7, 0.1, 0.7, 4.087200, 5.99}};
    double sum = 0;
    for (auto& w : wave)
        sum += std::sin(w[3] * Dot(d, Normalize({w[0], w[1], w[2]})) + w[4]);
    return sum;
}

Mesh BuildBlob()
{
    const int around = 43, rings = 32;  // 43 x 32 + 2 poles = 1378 vertices, 2752 faces
    const double pi = 3.14159265358979323846;
    std::vector<Vec> v;
    v.push_back({0, 0, 1});
    for (int r = 0; r < rings; r++)
        for (int a = 0; a < around; a++) {
            double polar = pi * (r + 1) / (rings + 1), azimuth = 2 * pi * a / around;
            v.push_back({std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)});
        }
    v.push_back({0, 0, -1});
    for (Vec& p : v)
        p = p * std::exp(0.211 * BlobBumps(p));

    // Fit the box to x +-0.4456, y +-0.4715, z +-0.5.
    Vec low = v[0], high = v[0];
    for (Vec& p : v)
        for (int axis = 0; axis < 3; axis++) {
            Axis(low, axis) = std::min(Axis(low, axis), Axis(p, axis));
            Axis(high, axis) = std::max(Axis(high, axis), Axis(p, axis));
        }
    const double extent[3] = {0.8912, 0.943, 1.0};
    for (Vec& p : v)
        for (int axis = 0; axis < 3; axis++)
            Axis(p, axis) = (Axis(p, axis) - (Axis(low, axis) + Axis(high, axis)) / 2) * extent[axis] /
                            (Axis(high, axis) - Axis(low, axis));

    auto ringVertex = [&](int r, int a) { return 1 + r * around + (a % around); };
    const int southPole = int(v.size()) - 1;
    std::vector<std::array<int, 3>> tri;
    for (int a = 0; a < around; a++)
        tri.push_back({0, ringVertex(0, a), ringVertex(0, a + 1)});
    for (int r = 0; r + 1 < rings; r++)
        for (int a = 0; a < around; a++) {
            tri.push_back({ringVertex(r, a), ringVertex(r + 1, a), ringVertex(r + 1, a + 1)});
            tri.push_back({ringVertex(r, a), ringVertex(r + 1, a + 1), ringVertex(r, a + 1)});
        }
    for (int a = 0; a < around; a++)
        tri.push_back({southPole, ringVertex(rings - 1, a + 1), ringVertex(rings - 1, a)});

    // Smooth normals, weighted by face area.
    std::vector<Vec> normals(v.size(), Vec{0, 0, 0});
    for (auto& f : tri) {
        Vec n = Cross(v[f[1]] - v[f[0]], v[f[2]] - v[f[0]]);
        for (int k = 0; k < 3; k++)
            normals[f[k]] = normals[f[k]] + n;
    }
    for (Vec& n : normals)
        n = Normalize(n);

    // A face from the middle of the surface leads, its corners renamed 346, 693, 34.
    const int lead = around + 2 * (around * 12 + 17);
    std::rotate(tri.begin(), tri.begin() + lead, tri.begin() + lead + 1);

    // The last normal the list sends stays the current normal after it, and the
    // greetings and credits draw lit with it: it must face light 0, which shines
    // along +z. So a face at the vertex whose normal leans furthest towards +z
    // goes last, its corners turned (winding kept) to send that normal last.
    const int up = int(std::max_element(normals.begin(), normals.end(),
                                        [](Vec a, Vec b) { return a.z < b.z; }) -
                       normals.begin());
    auto top = std::find_if(tri.begin() + 1, tri.end(), [&](const std::array<int, 3>& f) {
        return std::count(f.begin(), f.end(), up) > 0;
    });
    std::rotate(top, top + 1, tri.end());
    std::array<int, 3>& last = tri.back();
    std::rotate(last.begin(), std::find(last.begin(), last.end(), up) + 1, last.end());
    std::vector<int> name(v.size());
    for (size_t i = 0; i < v.size(); i++)
        name[i] = int(i);
    const int leadNames[3] = {346, 693, 34};
    for (int k = 0; k < 3; k++) {
        int holder = int(std::find(name.begin(), name.end(), leadNames[k]) - name.begin());
        std::swap(name[tri[0][k]], name[holder]);
    }
    Mesh mesh;
    mesh.vertices.resize(v.size());
    for (size_t i = 0; i < v.size(); i++)
        mesh.vertices[name[i]] = v[i];
    for (auto& f : tri)
        mesh.faces.push_back({{{name[f[0]], f[0], 0}, {name[f[1]], f[1], 0}, {name[f[2]], f[2], 0}}});
    mesh.normals = NumberByFirstUse(mesh.faces, normals, &Corner::normal);
    mesh.texCoords = {{0, 0}};
    return mesh;
}

// ---- knot ---------------------------------------------------------------------

// Centre line: a (2, 3) torus knot, stretched in z so that the strands clear each other.
Vec KnotCentre(double angle)
{
    double r = 1 + 0.45 * std::cos(3 * angle);
    return {r * std::cos(2 * angle), r * std::sin(2 * angle), 0.8 * std::sin(3 * angle)};
}

Mesh BuildKnot()
{
    const int rings = 120, sides = 12;
    const double pi = 3.14159265358979323846, tubeRadius = 0.1426;
    // Ring frames carried along the line without twisting (double reflection), the
    // small turn left over when the line closes spread evenly over the rings.
    Vec centre[rings], tangent[rings], normal[rings], binormal[rings];
    for (int k = 0; k < rings; k++) {
        double angle = 2 * pi * k / rings, h = 1e-5;
        centre[k] = KnotCentre(angle);
        tangent[k] = Normalize(KnotCentre(angle + h) - KnotCentre(angle - h));
    }
    Vec up = {0, 0, 1};
    normal[0] = Normalize(up - tangent[0] * Dot(up, tangent[0]));
    auto carry = [&](Vec n, int from, int to) {
        Vec v1 = centre[to] - centre[from];
        Vec nL = n - v1 * (2 * Dot(v1, n) / Dot(v1, v1));
        Vec tL = tangent[from] - v1 * (2 * Dot(v1, tangent[from]) / Dot(v1, v1));
        Vec v2 = tangent[to] - tL;
        return Normalize(nL - v2 * (2 * Dot(v2, nL) / Dot(v2, v2)));
    };
    for (int k = 1; k < rings; k++)
        normal[k] = carry(normal[k - 1], k - 1, k);
    Vec closed = carry(normal[rings - 1], rings - 1, 0);
    double leftOver = std::atan2(Dot(Cross(closed, normal[0]), tangent[0]), Dot(closed, normal[0]));
    for (int k = 0; k < rings; k++) {
        Vec b = Cross(tangent[k], normal[k]);
        double turn = leftOver * k / rings;
        normal[k] = normal[k] * std::cos(turn) + b * std::sin(turn);
        binormal[k] = Cross(tangent[k], normal[k]);
    }
    // The tube radius is a share of the finished size, which depends on the tube radius.
    std::vector<Vec> v(rings * sides), direction(rings * sides);
    for (int k = 0; k < rings; k++)
        for (int j = 0; j < sides; j++) {
            double a = 2 * pi * j / sides;
            direction[k * sides + j] = normal[k] * std::cos(a) - binormal[k] * std::sin(a);
        }
    double radius = 1, scale = 1;
    Vec middle = {0, 0, 0};
    for (int pass = 0; pass < 40; pass++) {
        Vec low = {1e9, 1e9, 1e9}, high = {-1e9, -1e9, -1e9};
        for (int i = 0; i < rings * sides; i++) {
            v[i] = centre[i / sides] + direction[i] * radius;
            for (int axis = 0; axis < 3; axis++) {
                Axis(low, axis) = std::min(Axis(low, axis), Axis(v[i], axis));
                Axis(high, axis) = std::max(Axis(high, axis), Axis(v[i], axis));
            }
        }
        double size = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
        radius = tubeRadius * size;
        scale = 1 / size;
        middle = (low + high) * 0.5;
    }
    Mesh mesh;
    for (Vec& p : v)
        mesh.vertices.push_back((p - middle) * scale);

    std::vector<std::array<double, 2>> texCoords;
    for (int k = 0; k <= rings; k++)
        for (int j = 0; j <= sides; j++)
            texCoords.push_back({double(k) / rings, double(j) / sides});
    auto corner = [&](int k, int j) {
        int vertex = (k % rings) * sides + j % sides;
        return Corner{vertex, vertex, k * (sides + 1) + j};
    };
    for (int k = 0; k < rings; k++)
        for (int j = 0; j < sides; j++) {
            mesh.faces.push_back({corner(k, j), corner(k + 1, j), corner(k + 1, j + 1)});
            mesh.faces.push_back({corner(k, j), corner(k + 1, j + 1), corner(k, j + 1)});
        }
    mesh.normals = NumberByFirstUse(mesh.faces, direction, &Corner::normal);
    mesh.texCoords = NumberByFirstUse(mesh.faces, texCoords, &Corner::texCoord);
    return mesh;
}

// ---- writer -------------------------------------------------------------------

// Six decimals, and never "-0.000000".
void PrintNumber(FILE* f, double value)
{
    double rounded = std::round(value * 1e6) / 1e6;
    fprintf(f, "%.6ff", rounded == 0 ? 0.0 : rounded);
}

struct TableSizes {
    size_t normals, texCoords;
};

bool WriteMesh(FILE* f, const char* name, const char* indexType, Mesh mesh, TableSizes size,
               const char* material)
{
    if (mesh.normals.size() > size.normals || mesh.texCoords.size() > size.texCoords) {
        fprintf(stderr, "assetgen: %s needs %zu normals and %zu texture coordinates\n", name,
                mesh.normals.size(), mesh.texCoords.size());
        return false;
    }
    // Padding: unit axis directions and the first texture coordinate.
    for (size_t i = mesh.normals.size(); i < size.normals; i++)
        mesh.normals.push_back({double(i % 3 == 0), double(i % 3 == 1), double(i % 3 == 2)});
    while (mesh.texCoords.size() < size.texCoords)
        mesh.texCoords.push_back(mesh.texCoords[0]);

    fprintf(f, "\n// %s: %zu faces, %zu vertices, %zu normals, %zu texture coordinates\n", name,
            mesh.faces.size(), mesh.vertices.size(), mesh.normals.size(), mesh.texCoords.size());
    fprintf(f, "static const MeshMaterial %sMaterials[1] = {%s};\n", name, material);
    fprintf(f, "static const MeshFace<%s> %sFaces[%zu] = {\n", indexType, name, mesh.faces.size());
    for (auto& face : mesh.faces)
        fprintf(f, "    {{%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}},\n", face[0].vertex, face[1].vertex,
                face[2].vertex, face[0].normal, face[1].normal, face[2].normal, face[0].texCoord,
                face[1].texCoord, face[2].texCoord);
    fprintf(f, "};\n");
    auto table = [&](const char* what, const std::vector<Vec>& rows) {
        fprintf(f, "static const float %s%s[%zu][3] = {\n", name, what, rows.size());
        for (const Vec& r : rows) {
            fprintf(f, "    {");
            PrintNumber(f, r.x);
            fprintf(f, ", ");
            PrintNumber(f, r.y);
            fprintf(f, ", ");
            PrintNumber(f, r.z);
            fprintf(f, "},\n");
        }
        fprintf(f, "};\n");
    };
    table("Vertices", mesh.vertices);
    table("Normals", mesh.normals);
    fprintf(f, "static const float %sTexCoords[%zu][2] = {\n", name, mesh.texCoords.size());
    for (auto& t : mesh.texCoords) {
        fprintf(f, "    {");
        PrintNumber(f, t[0]);
        fprintf(f, ", ");
        PrintNumber(f, t[1]);
        fprintf(f, "},\n");
    }
    fprintf(f, "};\n");
    fprintf(f, "static const MaterialRun %sRuns[1] = {{0, %zu}};\n", name, mesh.faces.size());
    fprintf(f,
            "const EmbeddedMesh<%s> %s = {%sMaterials, %sFaces, %sVertices, %sNormals, %sTexCoords, "
            "%sRuns, %zu};\n",
            indexType, name, name, name, name, name, name, name, mesh.faces.size());
    return true;
}

}  // namespace

bool WriteMeshSource(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    fprintf(f, "// Generated by assetgen (tools/assetgen/meshes.cpp). Do not edit.\n");
    fprintf(f, "#include \"assets/embedded_meshes.h\"\n");
    // ambient, diffuse, specular, emission, alpha, shininess, texture
    const char* shiny =
        "{{0.117647f, 0.117647f, 0.117647f}, {0.752941f, 0.752941f, 0.752941f}, "
        "{0.752941f, 0.752941f, 0.752941f}, {0, 0, 0}, 1, 8, -1}";
    const char* blob =
        "{{0.588235f, 0.588235f, 0.588235f}, {0.588235f, 0.588235f, 0.588235f}, "
        "{0.978863f, 0.978863f, 0.978863f}, {0, 0, 0}, 1, 512, -1}";
    bool ok = WriteMesh(f, "ballMesh", "uint8_t", BuildBall(), {158, 142}, shiny) &&
              WriteMesh(f, "blobMesh", "int16_t", BuildBlob(), {1378, 1}, blob) &&
              WriteMesh(f, "knotMesh", "int16_t", BuildKnot(), {1702, 1812}, shiny);
    ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "assetgen: writing %s failed\n", path.c_str());
    return ok;
}
