// gl_layer.cpp — the part of OpenGL 1.1 that emscripten's fixed-function
// emulation lacks, done on our side of it (see gl_layer.h for the list).
//
// Every glBegin/glEnd batch is collected here, vertex by vertex with the
// current normal, colour and texture coordinates, then turned into what WebGL
// can draw (triangles, lines or points; the edges of the polygons in line
// mode, each polygon's facing decided here for that and for two-sided
// lighting; generated texture coordinates filled in) and handed to the
// emulation as client-array draws. A display list is a recording of the same batches
// and of the few state calls made between glNewList and glEndList, replayed
// through this layer, so that polygon mode and texture generation apply as
// they stand when the list is called.
#define OSTRAVEN_GL_LAYER_ITSELF
#include "platform/web/gl_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

namespace {

struct Vertex {
    float position[3];
    float texCoord[2];
    float normal[3];
    float colour[4];
};

// The vertex attributes a display list may set or leave to its caller.
enum Attribute { normalAttribute, texCoordAttribute, colourAttribute };

struct Batch {
    GLenum mode;
    std::vector<Vertex> vertices;
    // Recorded in a display list: how many leading vertices came before the
    // list set each attribute; those take the caller's current value when the
    // list is called, as in GL.
    size_t inherited[3] = {0, 0, 0};
};

// What a display list holds: batches and the state calls the demo makes
// while compiling one (materials, the advance after a glyph), and at its end
// the attributes it set, which calling it makes current.
struct ListOp {
    enum Kind { draw, material, translate, normal, texCoord, colour } kind;
    Batch batch;
    GLenum name;
    float values[4];
};

// A light as GL keeps it; the position in eye coordinates, as the modelview
// was when it was given.
struct Light {
    bool enabled;
    float ambient[4], diffuse[4], specular[4], position[4];
};

// The material (the demo gives both sides the same one).
struct Material {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
};

struct LayerState {
    Vertex current = {{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}};
    bool inBatch = false;
    Batch batch;
    GLenum polygonMode[2] = {GL_FILL, GL_FILL};  // front, back
    float lineWidth = 1;
    bool texGen[2] = {false, false};
    GLenum texGenMode[2] = {GL_EYE_LINEAR, GL_EYE_LINEAR};
    // Lighting is done here, per vertex, and the emulation draws the colours
    // (its own lights every face from the front and normalises every normal).
    bool lighting = false;
    bool twoSidedLighting = false;
    Light lights[8] = {
        {false, {0, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
        {false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}},
    };
    float sceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1};  // GL_LIGHT_MODEL_AMBIENT
    Material material;
    bool texture2d = false;  // the emulation's glIsEnabled does not know it
    bool normalize = false;
    GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
    GLenum matrixMode = GL_MODELVIEW;
    GLint unpackAlignment = 4;
    // Display lists: the one being compiled (0: none) and every list made.
    // Compiling changes no current attribute (GL_COMPILE): `current` is the
    // list's own while it is compiled and `beforeList` the caller's.
    GLuint compiling = 0;
    GLuint nextList = 1;
    std::map<GLuint, std::vector<ListOp>> lists;
    Vertex beforeList;
    unsigned listSets = 0;  // bit per Attribute the list being compiled has set
    // Scratch for the batch being drawn: its vertices, its polygons' corners,
    // their clip coordinates, and what goes to WebGL.
    std::vector<Vertex> source;
    std::vector<unsigned> corners;
    std::vector<float> clipXYW;
    std::vector<Vertex> drawn;
    std::vector<Vertex> edges;
};

LayerState& State()
{
    static LayerState* state = new LayerState;  // lives until exit, whatever is destroyed first
    return *state;
}

// ---- turning a batch into what WebGL draws -------------------------------------

bool IsPolygonMode(GLenum mode)
{
    return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN ||
           mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON;
}

// The polygons of a batch, each as its corners (vertex indices) in the order
// GL goes round it, which gives its winding: every polygon's corners in turn
// in `out`. Returns the corner count, the same for every polygon of a batch
// (0: no polygon).
size_t PolygonCorners(GLenum mode, size_t n, std::vector<unsigned>& out)
{
    auto add = [&](std::initializer_list<size_t> corners) {
        for (size_t c : corners)
            out.push_back((unsigned)c);
    };
    switch (mode) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3)
            add({i, i + 1, i + 2});
        return n >= 3 ? 3 : 0;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 0; i + 2 < n; i++)
            i % 2 ? add({i + 1, i, i + 2}) : add({i, i + 1, i + 2});
        return n >= 3 ? 3 : 0;
    case GL_TRIANGLE_FAN:
        for (size_t i = 1; i + 1 < n; i++)
            add({0, i, i + 1});
        return n >= 3 ? 3 : 0;
    case GL_QUADS:
        // Started from the second corner, so that the fan cuts each quad
        // from its second corner to its fourth, as Mesa does: a quad that is
        // not flat, or not a parallelogram, shows a different surface and
        // texture across the other diagonal.
        for (size_t i = 0; i + 3 < n; i += 4)
            add({i + 1, i + 2, i + 3, i});
        return n >= 4 ? 4 : 0;
    case GL_QUAD_STRIP:
        for (size_t i = 0; i + 3 < n; i += 2)
            add({i, i + 1, i + 3, i + 2});
        return n >= 4 ? 4 : 0;
    case GL_POLYGON:
        if (n < 3)
            return 0;
        for (size_t i = 0; i < n; i++)
            add({i});
        return n;
    }
    return 0;
}

void Normalise(float v[3])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
        for (int i = 0; i < 3; i++)
            v[i] /= length;
}

// Texture generation as GL does it per vertex: object-linear with the default
// planes (s = x, t = y), and the sphere map from the eye-space position and
// normal under the current modelview matrix.
void GenerateTexCoords(std::vector<Vertex>& vertices)
{
    LayerState& s = State();
    bool sphere = false;
    for (int c = 0; c < 2; c++)
        sphere |= s.texGen[c] && s.texGenMode[c] == GL_SPHERE_MAP;
    float m[16];
    if (sphere)
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (Vertex& v : vertices) {
        float generated[2] = {v.position[0], v.position[1]};
        if (sphere) {
            const float* p = v.position;
            float u[3], n[3];
            for (int i = 0; i < 3; i++) {
                u[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
                n[i] = m[i] * v.normal[0] + m[4 + i] * v.normal[1] + m[8 + i] * v.normal[2];
            }
            Normalise(u);
            Normalise(n);
            float d = u[0] * n[0] + u[1] * n[1] + u[2] * n[2];
            float r[3] = {u[0] - 2 * n[0] * d, u[1] - 2 * n[1] * d, u[2] - 2 * n[2] * d};
            float k = 2 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
            if (k > 0) {
                float sphereS = r[0] / k + 0.5f, sphereT = r[1] / k + 0.5f;
                if (s.texGenMode[0] == GL_SPHERE_MAP)
                    generated[0] = sphereS;
                if (s.texGenMode[1] == GL_SPHERE_MAP)
                    generated[1] = sphereT;
            }
        }
        for (int c = 0; c < 2; c++)
            if (s.texGen[c])
                v.texCoord[c] = generated[c];
    }
}

// The matrix that takes normals to eye coordinates: the inverse of the
// modelview's upper 3 x 3, transposed (column-major, as GL's matrices).
void NormalMatrix(const float m[16], float out[9])
{
    const float a = m[0], b = m[4], c = m[8];
    const float d = m[1], e = m[5], f = m[9];
    const float g = m[2], h = m[6], i = m[10];
    const float cofactors[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                                c * h - b * i, a * i - c * g, b * g - a * h,
                                b * f - c * e, c * d - a * f, a * e - b * d};
    const float determinant = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
    // The inverse is the cofactors transposed over the determinant, so its
    // transpose is the cofactors themselves over it.
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            out[3 * column + row] = determinant != 0 ? cofactors[3 * row + column] / determinant : 0;
}

// GL's lighting, per vertex, into the vertex colours: emission, the scene's
// ambient light, and for each light on its ambient, diffuse and specular
// terms with the viewer far away (GL's default), clamped to 0..1; alpha is
// the diffuse material's. As GL does and the emulation does not, the normal
// keeps the length the modelview gives it unless GL_NORMALIZE is on (the
// credits' knot is drawn a quarter of its size, so its normals come out four
// times as long and it lights four times as bright, clamped), and a normal
// reversed for a back face (two-sided lighting) is lit as given. Lights keep
// GL's default attenuation and spot (none), which the demo never changes.
void LightVertices(std::vector<Vertex>& vertices)
{
    LayerState& s = State();
    if (!s.lighting || vertices.empty())
        return;
    float m[16], normalMatrix[9];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    NormalMatrix(m, normalMatrix);
    const Material& material = s.material;
    float base[3];
    for (int c = 0; c < 3; c++)
        base[c] = material.emission[c] + s.sceneAmbient[c] * material.ambient[c];
    for (Vertex& v : vertices) {
        float n[3], eye[3];
        for (int i = 0; i < 3; i++) {
            n[i] = normalMatrix[i] * v.normal[0] + normalMatrix[3 + i] * v.normal[1] + normalMatrix[6 + i] * v.normal[2];
            eye[i] = m[i] * v.position[0] + m[4 + i] * v.position[1] + m[8 + i] * v.position[2] + m[12 + i];
        }
        if (s.normalize)
            Normalise(n);
        float colour[3] = {base[0], base[1], base[2]};
        for (const Light& light : s.lights) {
            if (!light.enabled)
                continue;
            // Towards the light: its direction, or from the vertex to it.
            float toLight[3];
            for (int i = 0; i < 3; i++)
                toLight[i] = light.position[3] != 0 ? light.position[i] / light.position[3] - eye[i] : light.position[i];
            Normalise(toLight);
            float half[3] = {toLight[0], toLight[1], toLight[2] + 1};
            Normalise(half);
            const float diffuse = n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2];
            const float facing = n[0] * half[0] + n[1] * half[1] + n[2] * half[2];
            const float specular = diffuse > 0 ? std::pow(std::max(facing, 0.0f), material.shininess) : 0;
            for (int c = 0; c < 3; c++)
                colour[c] += light.ambient[c] * material.ambient[c] +
                             std::max(diffuse, 0.0f) * light.diffuse[c] * material.diffuse[c] +
                             specular * light.specular[c] * material.specular[c];
        }
        for (int c = 0; c < 3; c++)
            v.colour[c] = std::min(std::max(colour[c], 0.0f), 1.0f);
        v.colour[3] = std::min(std::max(material.diffuse[3], 0.0f), 1.0f);
    }
}

void DrawArrays(GLenum mode, std::vector<Vertex>& vertices)
{
    if (vertices.empty())
        return;
    const GLsizei stride = sizeof(Vertex);
    // Lit or not, the vertices carry their colour (see LightVertices).
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The emulation copies client arrays, from their start, through
    // temporary buffers of a few megabytes at most: a large batch (a whole
    // mesh in line mode, as wide lines) goes in parts, each whole primitives
    // and each with the arrays pointed at its own first vertex; a line
    // strip's parts share their end vertex.
    const GLsizei part = 6144;  // a multiple of 2 and 3
    GLsizei count = (GLsizei)vertices.size();
    for (GLsizei first = 0; first < count;) {
        GLsizei n = std::min(part, count - first);
        const Vertex& v = vertices[first];
        glVertexPointer(3, GL_FLOAT, stride, v.position);
        glTexCoordPointer(2, GL_FLOAT, stride, v.texCoord);
        glColorPointer(4, GL_FLOAT, stride, v.colour);
        glDrawArrays(mode, 0, n);
        if (first + n >= count)
            break;
        first += mode == GL_LINE_STRIP ? n - 1 : n;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// WebGL draws every line 1 pixel wide. A wider one becomes a quad (two
// triangles) of its width in window pixels, made in eye space under an
// identity modelview, so that the projection and fog still see each vertex
// where it was (the vertices come lit). Positions go to eye space with the
// modelview; the offset across the line is the pixel width taken back
// through the projection's scale at that vertex's depth (w).
void DrawWideLines(std::vector<Vertex>& lines, float width)
{
    float m[16], p[16];
    GLint viewport[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (p[0] == 0 || p[5] == 0 || viewport[2] <= 0 || viewport[3] <= 0)
        return;
    for (Vertex& v : lines) {
        float eye[3];
        for (int i = 0; i < 3; i++)
            eye[i] = m[i] * v.position[0] + m[4 + i] * v.position[1] + m[8 + i] * v.position[2] + m[12 + i];
        memcpy(v.position, eye, sizeof eye);
    }
    auto clipW = [&](const float* e) { return p[3] * e[0] + p[7] * e[1] + p[11] * e[2] + p[15]; };
    auto windowXY = [&](const float* e, float out[2]) {
        float w = clipW(e);
        if (w == 0)
            w = 1e-6f;
        out[0] = (p[0] * e[0] + p[4] * e[1] + p[8] * e[2] + p[12]) / w * viewport[2] / 2;
        out[1] = (p[1] * e[0] + p[5] * e[1] + p[9] * e[2] + p[13]) / w * viewport[3] / 2;
    };
    std::vector<Vertex> quads;
    quads.reserve(lines.size() * 3);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const Vertex& a = lines[i];
        const Vertex& b = lines[i + 1];
        float wa[2], wb[2];
        windowXY(a.position, wa);
        windowXY(b.position, wb);
        float dx = wb[0] - wa[0], dy = wb[1] - wa[1];
        float length = std::sqrt(dx * dx + dy * dy);
        if (length == 0)
            continue;
        // Half the width across the line, in window pixels.
        float across[2] = {-dy / length * width / 2, dx / length * width / 2};
        auto shifted = [&](const Vertex& v, float sign) {
            Vertex out = v;
            float w = clipW(v.position);
            out.position[0] += sign * across[0] * 2 / viewport[2] * w / p[0];
            out.position[1] += sign * across[1] * 2 / viewport[3] * w / p[5];
            return out;
        };
        Vertex a0 = shifted(a, -1), a1 = shifted(a, 1), b0 = shifted(b, -1), b1 = shifted(b, 1);
        for (const Vertex* v : {&a0, &b0, &b1, &a0, &b1, &a1})
            quads.push_back(*v);
    }
    // GL never culls a line; the quads standing in for one must not be
    // culled either, whichever way round they come out.
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    DrawArrays(GL_TRIANGLES, quads);
    glPopMatrix();
    glMatrixMode(State().matrixMode);
    if (culling)
        glEnable(GL_CULL_FACE);
}

// Independent line segments, each pair of vertices one line, as wide as
// glLineWidth says.
void DrawLineSegments(std::vector<Vertex>& lines)
{
    LightVertices(lines);
    if (State().lineWidth > 1)
        DrawWideLines(lines, State().lineWidth);
    else
        DrawArrays(GL_LINES, lines);
}

// ---- which way a polygon faces ------------------------------------------------

// What GL's facing rule and culling need for one batch: the matrices of the
// moment as one (projection times modelview), glFrontFace and glCullFace.
struct Facing {
    float clip[16];
    bool clockwiseIsFront;
    bool cullFront, cullBack;
};

Facing CurrentFacing()
{
    Facing f;
    float m[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (int column = 0; column < 4; column++)
        for (int row = 0; row < 4; row++) {
            const float* mc = m + 4 * column;
            f.clip[4 * column + row] = p[row] * mc[0] + p[4 + row] * mc[1] + p[8 + row] * mc[2] + p[12 + row] * mc[3];
        }
    GLint frontFace = GL_CCW, culled = GL_BACK;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    glGetIntegerv(GL_CULL_FACE_MODE, &culled);
    const bool culling = glIsEnabled(GL_CULL_FACE);
    f.clockwiseIsFront = frontFace == GL_CW;
    f.cullFront = culling && (culled == GL_FRONT || culled == GL_FRONT_AND_BACK);
    f.cullBack = culling && (culled == GL_BACK || culled == GL_FRONT_AND_BACK);
    return f;
}

// Clip-space x, y and w of every vertex, three floats each.
void ClipXYW(const Facing& f, const std::vector<Vertex>& vertices, std::vector<float>& out)
{
    out.resize(vertices.size() * 3);
    const float* c = f.clip;
    for (size_t i = 0; i < vertices.size(); i++) {
        const float* p = vertices[i].position;
        float* o = &out[3 * i];
        o[0] = c[0] * p[0] + c[4] * p[1] + c[8] * p[2] + c[12];
        o[1] = c[1] * p[0] + c[5] * p[1] + c[9] * p[2] + c[13];
        o[2] = c[3] * p[0] + c[7] * p[1] + c[11] * p[2] + c[15];
    }
}

// GL's rule: a polygon is front-facing when its area in window coordinates
// is positive, going round it counter-clockwise (clockwise after
// glFrontFace(GL_CW)). The viewport only scales and moves, so the sign is
// that of the area after the projection's divide. The determinant of a
// triangle's clip-space (x, y, w) rows is that area times the three w's,
// and summed over the polygon's fan it keeps the sign of the part in front
// of the eye even when the polygon reaches behind it, with no divide by w.
bool IsFrontFacing(const Facing& f, const std::vector<float>& clipXYW, const unsigned* corners, size_t count)
{
    const float* a = &clipXYW[3 * corners[0]];
    double area = 0;
    for (size_t i = 1; i + 1 < count; i++) {
        const float* b = &clipXYW[3 * corners[i]];
        const float* c = &clipXYW[3 * corners[i + 1]];
        area += (double)a[0] * ((double)b[1] * c[2] - (double)b[2] * c[1]) -
                (double)a[1] * ((double)b[0] * c[2] - (double)b[2] * c[0]) +
                (double)a[2] * ((double)b[0] * c[1] - (double)b[1] * c[0]);
    }
    return f.clockwiseIsFront ? area < 0 : area > 0;
}

// A polygon's vertex as drawn; a back face lit from both sides has its
// normal reversed.
void AddCorner(std::vector<Vertex>& out, const Vertex& v, bool reversed)
{
    out.push_back(v);
    if (reversed)
        for (float& n : out.back().normal)
            n = -n;
}

void AddFan(std::vector<Vertex>& out, const std::vector<Vertex>& in, const unsigned* corners,
            size_t count, bool reversed)
{
    for (size_t i = 1; i + 1 < count; i++) {
        AddCorner(out, in[corners[0]], reversed);
        AddCorner(out, in[corners[i]], reversed);
        AddCorner(out, in[corners[i + 1]], reversed);
    }
}

// The polygon's outline, not the diagonals of its fan.
void AddOutline(std::vector<Vertex>& out, const std::vector<Vertex>& in, const unsigned* corners,
                size_t count, bool reversed)
{
    for (size_t i = 0; i < count; i++) {
        AddCorner(out, in[corners[i]], reversed);
        AddCorner(out, in[corners[(i + 1) % count]], reversed);
    }
}

// Polygons as GL draws them: filled or outlined as glPolygonMode says for
// the side each one shows, culled as glCullFace says, and with two-sided
// lighting a back face lit with its normals reversed. WebGL can fill and
// cull by itself, but it has no polygon mode, so whenever that or the side
// a face is lit from matters, each polygon's facing is decided here. (The
// filled polygons of a batch go before its outlines; the demo never mixes
// the two in one batch. GL_POINT is filled.)
void DrawPolygons(GLenum mode, const std::vector<Vertex>& in)
{
    LayerState& s = State();
    std::vector<unsigned>& corners = s.corners;
    corners.clear();
    const size_t count = PolygonCorners(mode, in.size(), corners);
    if (count == 0)
        return;
    std::vector<Vertex>& filled = s.drawn;
    std::vector<Vertex>& outlines = s.edges;
    filled.clear();
    outlines.clear();
    const bool twoSided = s.lighting && s.twoSidedLighting;
    if (!twoSided && s.polygonMode[0] == GL_FILL && s.polygonMode[1] == GL_FILL) {
        // WebGL culls these as GL would.
        for (size_t first = 0; first < corners.size(); first += count)
            AddFan(filled, in, &corners[first], count, false);
        LightVertices(filled);
        DrawArrays(GL_TRIANGLES, filled);
        return;
    }
    const Facing facing = CurrentFacing();
    ClipXYW(facing, in, s.clipXYW);
    for (size_t first = 0; first < corners.size(); first += count) {
        const unsigned* polygon = &corners[first];
        const bool front = IsFrontFacing(facing, s.clipXYW, polygon, count);
        if (front ? facing.cullFront : facing.cullBack)
            continue;
        const bool reversed = twoSided && !front;
        if (s.polygonMode[front ? 0 : 1] == GL_LINE)
            AddOutline(outlines, in, polygon, count, reversed);
        else
            AddFan(filled, in, polygon, count, reversed);
    }
    LightVertices(filled);
    DrawArrays(GL_TRIANGLES, filled);
    DrawLineSegments(outlines);
}

// A recorded batch takes the caller's current attributes where its list had
// not set them yet.
void InheritCurrent(const Batch& batch, std::vector<Vertex>& vertices)
{
    const Vertex& current = State().current;
    for (size_t i = 0; i < batch.inherited[normalAttribute]; i++)
        memcpy(vertices[i].normal, current.normal, sizeof current.normal);
    for (size_t i = 0; i < batch.inherited[texCoordAttribute]; i++)
        memcpy(vertices[i].texCoord, current.texCoord, sizeof current.texCoord);
    for (size_t i = 0; i < batch.inherited[colourAttribute]; i++)
        memcpy(vertices[i].colour, current.colour, sizeof current.colour);
}

void DrawBatch(const Batch& batch)
{
    LayerState& s = State();
    std::vector<Vertex>& in = s.source;
    in = batch.vertices;
    InheritCurrent(batch, in);
    // Per vertex, from the normals as given: GL generates texture
    // coordinates before it knows which way a polygon faces.
    if (s.texGen[0] || s.texGen[1])
        GenerateTexCoords(in);
    const GLenum mode = batch.mode;
    if (IsPolygonMode(mode)) {
        DrawPolygons(mode, in);
        return;
    }
    std::vector<Vertex>& lines = s.edges;
    lines.clear();
    if (mode == GL_LINE_LOOP || (mode == GL_LINE_STRIP && s.lineWidth > 1)) {
        for (size_t i = 0; i + 1 < in.size(); i++) {
            lines.push_back(in[i]);
            lines.push_back(in[i + 1]);
        }
        if (mode == GL_LINE_LOOP && in.size() > 2) {
            lines.push_back(in.back());
            lines.push_back(in.front());
        }
        DrawLineSegments(lines);
    } else if (mode == GL_LINES) {
        DrawLineSegments(in);
    } else {
        LightVertices(in);
        DrawArrays(mode, in);
    }
}

// One material for both sides: the demo gives GL_FRONT_AND_BACK.
void ApplyMaterial(GLenum pname, const float* values)
{
    Material& material = State().material;
    const size_t colour = sizeof material.ambient;
    switch (pname) {
    case GL_SHININESS:
        // Outside 0 to 128 GL refuses it (GL_INVALID_VALUE) and keeps the
        // one before. The blob asks for 512.
        if (values[0] >= 0 && values[0] <= 128)
            material.shininess = values[0];
        break;
    case GL_AMBIENT: memcpy(material.ambient, values, colour); break;
    case GL_DIFFUSE: memcpy(material.diffuse, values, colour); break;
    case GL_SPECULAR: memcpy(material.specular, values, colour); break;
    case GL_EMISSION: memcpy(material.emission, values, colour); break;
    case GL_AMBIENT_AND_DIFFUSE:
        memcpy(material.ambient, values, colour);
        memcpy(material.diffuse, values, colour);
        break;
    }
}

void Record(ListOp op)
{
    LayerState& s = State();
    s.lists[s.compiling].push_back(std::move(op));
}

void AddVertex(float x, float y, float z)
{
    LayerState& s = State();
    Vertex v = s.current;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    s.batch.vertices.push_back(v);
    if (s.compiling)
        for (int a = 0; a < 3; a++)
            if (!(s.listSets & (1u << a)))
                s.batch.inherited[a] = s.batch.vertices.size();
}

// A current attribute has been given; a list being compiled now sets it.
void Given(Attribute a)
{
    if (State().compiling)
        State().listSets |= 1u << a;
}

int ComponentsOf(GLenum format)
{
    switch (format) {
    case GL_RGBA:
    case GL_BGRA_EXT: return 4;
    case GL_RGB:
    case GL_BGR_EXT: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
    }
}

// The internal formats GL 1.1 takes by component count or sized name, as the
// unsized format WebGL 1 wants (which must also be the upload's format).
GLenum WebFormatOf(GLint internalFormat)
{
    switch (internalFormat) {
    case 1:
    case GL_LUMINANCE:
    case GL_LUMINANCE8: return GL_LUMINANCE;
    case 2:
    case GL_LUMINANCE_ALPHA: return GL_LUMINANCE_ALPHA;
    case 3:
    case GL_RGB:
    case GL_RGB8: return GL_RGB;
    case GL_ALPHA: return GL_ALPHA;
    default: return GL_RGBA;
    }
}

// Pixels in the caller's format, type and row alignment, as tightly packed
// bytes in `webFormat`: the channels GL would keep (one component keeps red,
// as luminance), BGR turned round, wider types cut to their top byte.
std::vector<unsigned char> ConvertPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                                         const void* data, GLenum webFormat)
{
    int inComponents = ComponentsOf(format), outComponents = ComponentsOf(webFormat);
    int bytes = type == GL_UNSIGNED_INT || type == GL_INT || type == GL_FLOAT ? 4
              : type == GL_UNSIGNED_SHORT || type == GL_SHORT ? 2 : 1;
    size_t rowBytes = (size_t)width * inComponents * bytes;
    size_t align = (size_t)State().unpackAlignment;
    rowBytes = (rowBytes + align - 1) / align * align;
    std::vector<unsigned char> out((size_t)width * height * outComponents);
    bool bgr = format == GL_BGR_EXT || format == GL_BGRA_EXT;
    for (GLsizei y = 0; y < height; y++) {
        const unsigned char* row = (const unsigned char*)data + y * rowBytes;
        for (GLsizei x = 0; x < width; x++) {
            float rgba[4] = {0, 0, 0, 1};
            for (int c = 0; c < inComponents; c++) {
                const unsigned char* p = row + ((size_t)x * inComponents + c) * bytes;
                float value;
                if (type == GL_FLOAT)
                    memcpy(&value, p, 4);
                else if (bytes == 4)
                    value = (float)(*(const uint32_t*)p / 4294967295.0);
                else if (bytes == 2)
                    value = *(const uint16_t*)p / 65535.0f;
                else
                    value = *p / 255.0f;
                int channel = c;
                if (inComponents == 1 && format == GL_ALPHA)
                    channel = 3;
                else if (inComponents <= 2 && c == 0)
                    channel = 0;
                else if (inComponents == 2)
                    channel = 3;
                else if (bgr && c < 3)
                    channel = 2 - c;
                rgba[channel] = value;
                if (inComponents <= 2 && c == 0)
                    rgba[1] = rgba[2] = value;
            }
            unsigned char* o = &out[((size_t)y * width + x) * outComponents];
            float picked[4];
            switch (webFormat) {
            case GL_LUMINANCE: picked[0] = rgba[0]; break;
            case GL_LUMINANCE_ALPHA: picked[0] = rgba[0]; picked[1] = rgba[3]; break;
            case GL_ALPHA: picked[0] = rgba[3]; break;
            default: memcpy(picked, rgba, sizeof picked); break;
            }
            for (int c = 0; c < outComponents; c++)
                o[c] = (unsigned char)std::lround(std::min(std::max(picked[c], 0.0f), 1.0f) * 255);
        }
    }
    return out;
}

void Upload(GLenum target, GLint level, GLenum webFormat, GLsizei width, GLsizei height,
            const unsigned char* pixels)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, level, webFormat, width, height, 0, webFormat, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, State().unpackAlignment);
}

}  // namespace

// ---- batches ---------------------------------------------------------------------

void LayerBegin(GLenum mode)
{
    LayerState& s = State();
    s.inBatch = true;
    s.batch.mode = mode;
    s.batch.vertices.clear();
    for (size_t& n : s.batch.inherited)
        n = 0;
}

void LayerEnd()
{
    LayerState& s = State();
    if (!s.inBatch)
        return;
    s.inBatch = false;
    if (s.compiling) {
        Record(ListOp{ListOp::draw, s.batch, 0, {}});
        return;
    }
    DrawBatch(s.batch);
}

void LayerVertex2f(GLfloat x, GLfloat y) { AddVertex(x, y, 0); }
void LayerVertex2i(GLint x, GLint y) { AddVertex((float)x, (float)y, 0); }
void LayerVertex3f(GLfloat x, GLfloat y, GLfloat z) { AddVertex(x, y, z); }

void LayerTexCoord2f(GLfloat s, GLfloat t)
{
    State().current.texCoord[0] = s;
    State().current.texCoord[1] = t;
    Given(texCoordAttribute);
}

void LayerTexCoord2fv(const GLfloat* v) { LayerTexCoord2f(v[0], v[1]); }

void LayerNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    float* n = State().current.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
    Given(normalAttribute);
}

void LayerColor3f(GLfloat r, GLfloat g, GLfloat b) { LayerColor4f(r, g, b, 1); }

void LayerColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    float* c = State().current.colour;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    Given(colourAttribute);
}

void LayerColor4fv(const GLfloat* v) { LayerColor4f(v[0], v[1], v[2], v[3]); }

void LayerTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    if (State().compiling)
        Record(ListOp{ListOp::translate, {}, 0, {x, y, z, 0}});
    else
        glTranslatef(x, y, z);
}

// ---- display lists ---------------------------------------------------------------

GLuint LayerGenLists(GLsizei range)
{
    LayerState& s = State();
    GLuint first = s.nextList;
    s.nextList += (GLuint)range;
    for (GLsizei i = 0; i < range; i++)
        s.lists[first + (GLuint)i];
    return first;
}

// Only GL_COMPILE is used: the list is recorded, not drawn.
void LayerNewList(GLuint list, GLenum)
{
    LayerState& s = State();
    s.compiling = list;
    s.lists[list].clear();
    s.beforeList = s.current;
    s.listSets = 0;
}

// Calling the list leaves current what it set; compiling it leaves the
// caller's attributes as they were.
void LayerEndList()
{
    LayerState& s = State();
    const Vertex& v = s.current;
    if (s.listSets & (1u << normalAttribute))
        Record(ListOp{ListOp::normal, {}, 0, {v.normal[0], v.normal[1], v.normal[2], 0}});
    if (s.listSets & (1u << texCoordAttribute))
        Record(ListOp{ListOp::texCoord, {}, 0, {v.texCoord[0], v.texCoord[1], 0, 0}});
    if (s.listSets & (1u << colourAttribute))
        Record(ListOp{ListOp::colour, {}, 0, {v.colour[0], v.colour[1], v.colour[2], v.colour[3]}});
    s.current = s.beforeList;
    s.compiling = 0;
}

void LayerCallList(GLuint list)
{
    LayerState& s = State();
    auto it = s.lists.find(list);
    if (it == s.lists.end())
        return;
    for (const ListOp& op : it->second) {
        switch (op.kind) {
        case ListOp::draw: DrawBatch(op.batch); break;
        case ListOp::material: ApplyMaterial(op.name, op.values); break;
        case ListOp::translate: glTranslatef(op.values[0], op.values[1], op.values[2]); break;
        case ListOp::normal: memcpy(s.current.normal, op.values, sizeof s.current.normal); break;
        case ListOp::texCoord: memcpy(s.current.texCoord, op.values, sizeof s.current.texCoord); break;
        case ListOp::colour: memcpy(s.current.colour, op.values, sizeof s.current.colour); break;
        }
    }
}

// ---- state -----------------------------------------------------------------------

void LayerMaterialfv(GLenum, GLenum pname, const GLfloat* params)
{
    float values[4] = {params[0], 0, 0, 0};
    if (pname != GL_SHININESS)
        memcpy(values, params, sizeof values);
    if (State().compiling)
        Record(ListOp{ListOp::material, {}, pname, {values[0], values[1], values[2], values[3]}});
    else
        ApplyMaterial(pname, values);
}

void LayerMaterialf(GLenum face, GLenum pname, GLfloat param)
{
    LayerMaterialfv(face, pname, &param);
}

void LayerLightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    if (light < GL_LIGHT0 || light >= GL_LIGHT0 + 8)
        return;
    Light& l = State().lights[light - GL_LIGHT0];
    switch (pname) {
    case GL_AMBIENT: memcpy(l.ambient, params, sizeof l.ambient); break;
    case GL_DIFFUSE: memcpy(l.diffuse, params, sizeof l.diffuse); break;
    case GL_SPECULAR: memcpy(l.specular, params, sizeof l.specular); break;
    case GL_POSITION: {
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        for (int i = 0; i < 4; i++)
            l.position[i] = m[i] * params[0] + m[4 + i] * params[1] + m[8 + i] * params[2] + m[12 + i] * params[3];
        break;
    }
    }
}

void LayerLightModeli(GLenum pname, GLint param)
{
    if (pname == GL_LIGHT_MODEL_TWO_SIDE)
        State().twoSidedLighting = param != 0;
}

void LayerPolygonMode(GLenum face, GLenum mode)
{
    LayerState& s = State();
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK)
        s.polygonMode[0] = mode;
    if (face == GL_BACK || face == GL_FRONT_AND_BACK)
        s.polygonMode[1] = mode;
}

void LayerLineWidth(GLfloat width)
{
    State().lineWidth = width;
    glLineWidth(width);  // WebGL draws 1 pixel wide whatever it is told
}

void LayerTexGeni(GLenum coord, GLenum pname, GLint param)
{
    if (pname != GL_TEXTURE_GEN_MODE)
        return;
    if (coord == GL_S)
        State().texGenMode[0] = (GLenum)param;
    else if (coord == GL_T)
        State().texGenMode[1] = (GLenum)param;
}

void LayerEnable(GLenum cap)
{
    LayerState& s = State();
    switch (cap) {
    case GL_TEXTURE_GEN_S: s.texGen[0] = true; return;
    case GL_TEXTURE_GEN_T: s.texGen[1] = true; return;
    case GL_NORMALIZE: s.normalize = true; return;
    case GL_LIGHTING: s.lighting = true; return;
    case GL_TEXTURE_2D: s.texture2d = true; break;
    }
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) {
        s.lights[cap - GL_LIGHT0].enabled = true;
        return;
    }
    glEnable(cap);
}

void LayerDisable(GLenum cap)
{
    LayerState& s = State();
    switch (cap) {
    case GL_TEXTURE_GEN_S: s.texGen[0] = false; return;
    case GL_TEXTURE_GEN_T: s.texGen[1] = false; return;
    case GL_NORMALIZE: s.normalize = false; return;
    case GL_LIGHTING: s.lighting = false; return;
    case GL_TEXTURE_2D: s.texture2d = false; break;
    }
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) {
        s.lights[cap - GL_LIGHT0].enabled = false;
        return;
    }
    glDisable(cap);
}

GLboolean LayerIsEnabled(GLenum cap)
{
    LayerState& s = State();
    switch (cap) {
    case GL_TEXTURE_GEN_S: return s.texGen[0];
    case GL_TEXTURE_GEN_T: return s.texGen[1];
    case GL_LIGHTING: return s.lighting;
    case GL_TEXTURE_2D: return s.texture2d;
    case GL_NORMALIZE: return s.normalize;
    }
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8)
        return s.lights[cap - GL_LIGHT0].enabled;
    return glIsEnabled(cap);
}

void LayerGetIntegerv(GLenum pname, GLint* params)
{
    LayerState& s = State();
    switch (pname) {
    case GL_POLYGON_MODE:
        params[0] = (GLint)s.polygonMode[0];
        params[1] = (GLint)s.polygonMode[1];
        return;
    case GL_BLEND_SRC: params[0] = (GLint)s.blendSource; return;
    case GL_BLEND_DST: params[0] = (GLint)s.blendDestination; return;
    case GL_MATRIX_MODE: params[0] = (GLint)s.matrixMode; return;
    case GL_UNPACK_ALIGNMENT: params[0] = s.unpackAlignment; return;
    }
    glGetIntegerv(pname, params);
}

void LayerBlendFunc(GLenum source, GLenum destination)
{
    State().blendSource = source;
    State().blendDestination = destination;
    glBlendFunc(source, destination);
}

void LayerMatrixMode(GLenum mode)
{
    State().matrixMode = mode;
    glMatrixMode(mode);
}

// The demo draws to the back buffer, which is all a WebGL canvas has.
void LayerDrawBuffer(GLenum) {}

// Hints change nothing that WebGL lets us choose.
void LayerHint(GLenum, GLenum) {}

void LayerPixelStorei(GLenum pname, GLint param)
{
    if (pname == GL_UNPACK_ALIGNMENT)
        State().unpackAlignment = param;
    glPixelStorei(pname, param);
}

void LayerTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                     GLint, GLenum format, GLenum type, const void* pixels)
{
    GLenum webFormat = WebFormatOf(internalFormat);
    if (!pixels) {
        glTexImage2D(target, level, webFormat, width, height, 0, webFormat, GL_UNSIGNED_BYTE, nullptr);
        return;
    }
    std::vector<unsigned char> converted = ConvertPixels(width, height, format, type, pixels, webFormat);
    Upload(target, level, webFormat, width, height, converted.data());
}

void LayerShadeModel(GLenum) {}  // smooth, the only model the emulation has

// Every level, each a 2 x 2 box filter of the one above, as GLU does for sizes
// that are powers of two (the only ones the demo hands over).
GLint LayerBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                          GLenum format, GLenum type, const void* data)
{
    GLenum webFormat = WebFormatOf(internalFormat);
    std::vector<unsigned char> level = ConvertPixels(width, height, format, type, data, webFormat);
    int components = ComponentsOf(webFormat);
    for (GLint n = 0;; n++) {
        Upload(target, n, webFormat, width, height, level.data());
        if (width == 1 && height == 1)
            break;
        GLsizei w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
        std::vector<unsigned char> next((size_t)w * h * components);
        for (GLsizei y = 0; y < h; y++)
            for (GLsizei x = 0; x < w; x++)
                for (int c = 0; c < components; c++) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; dy++)
                        for (int dx = 0; dx < 2; dx++) {
                            GLsizei sx = std::min(2 * x + dx, width - 1), sy = std::min(2 * y + dy, height - 1);
                            sum += level[((size_t)sy * width + sx) * components + c];
                        }
                    next[((size_t)y * w + x) * components + c] = (unsigned char)((sum + 2) / 4);
                }
        level.swap(next);
        width = w;
        height = h;
    }
    return 0;
}

void LayerLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                 GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ)
{
    double f[3] = {centerX - eyeX, centerY - eyeY, centerZ - eyeZ};
    double up[3] = {upX, upY, upZ};
    auto normalise = [](double v[3]) {
        double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0)
            for (int i = 0; i < 3; i++)
                v[i] /= length;
    };
    auto cross = [](const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalise(f);
    double side[3], u[3];
    cross(f, up, side);
    normalise(side);
    cross(side, f, u);
    GLfloat m[16] = {(float)side[0], (float)u[0], (float)-f[0], 0,
                     (float)side[1], (float)u[1], (float)-f[1], 0,
                     (float)side[2], (float)u[2], (float)-f[2], 0,
                     0, 0, 0, 1};
    glMultMatrixf(m);
    glTranslatef((float)-eyeX, (float)-eyeY, (float)-eyeZ);
}
