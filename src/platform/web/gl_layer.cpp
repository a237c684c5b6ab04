// gl_layer.cpp — the part of OpenGL 1.1 that emscripten's fixed-function
// emulation lacks, done on our side of it (see gl_layer.h for the list).
//
// Every glBegin/glEnd batch is collected here, vertex by vertex with the
// current normal, colour and texture coordinates, then turned into what WebGL
// can draw (triangles, lines or points; the edges of the polygons in line
// mode; generated texture coordinates filled in) and handed to the emulation
// as one client-array draw. A display list is a recording of the same batches
// and of the few state calls made between glNewList and glEndList, replayed
// through this layer, so that polygon mode and texture generation apply as
// they stand when the list is called.
#define OSTRAVEN_GL_LAYER_ITSELF
#include "platform/web/gl_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

struct Vertex {
    float position[3];
    float texCoord[2];
    float normal[3];
    float colour[4];
};

struct Batch {
    GLenum mode;
    std::vector<Vertex> vertices;
};

// What a display list holds: batches and the state calls the demo makes
// while compiling one (materials, and the advance after a glyph).
struct ListOp {
    enum Kind { draw, material, translate } kind;
    Batch batch;
    GLenum name;
    float values[4];
};

struct LayerState {
    Vertex current = {{0, 0, 0}, {0, 0}, {0, 0, 1}, {1, 1, 1, 1}};
    bool inBatch = false;
    Batch batch;
    GLenum polygonMode[2] = {GL_FILL, GL_FILL};  // front, back
    float lineWidth = 1;
    bool texGen[2] = {false, false};
    GLenum texGenMode[2] = {GL_EYE_LINEAR, GL_EYE_LINEAR};
    bool lighting = false;
    bool texture2d = false;  // the emulation's glIsEnabled does not know it
    bool normalize = false;
    GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
    GLenum matrixMode = GL_MODELVIEW;
    GLint unpackAlignment = 4;
    // Display lists: the one being compiled (0: none) and every list made.
    GLuint compiling = 0;
    GLuint nextList = 1;
    std::map<GLuint, std::vector<ListOp>> lists;
    std::vector<Vertex> drawn;  // scratch for the converted batch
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

// The polygons of a batch as triangles, each given by three vertex indices,
// in the winding GL gives them.
void Triangulate(GLenum mode, size_t n, std::vector<unsigned>& out)
{
    auto add = [&](size_t a, size_t b, size_t c) {
        out.push_back((unsigned)a);
        out.push_back((unsigned)b);
        out.push_back((unsigned)c);
    };
    switch (mode) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3)
            add(i, i + 1, i + 2);
        break;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 0; i + 2 < n; i++)
            i % 2 ? add(i + 1, i, i + 2) : add(i, i + 1, i + 2);
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (size_t i = 1; i + 1 < n; i++)
            add(0, i, i + 1);
        break;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4) {
            add(i, i + 1, i + 2);
            add(i, i + 2, i + 3);
        }
        break;
    case GL_QUAD_STRIP:
        for (size_t i = 0; i + 3 < n; i += 2) {
            add(i, i + 1, i + 3);
            add(i, i + 3, i + 2);
        }
        break;
    }
}

// The outline edges of each polygon (not the diagonals a triangulation adds),
// as pairs of vertex indices.
void PolygonEdges(GLenum mode, size_t n, std::vector<unsigned>& out)
{
    auto edge = [&](size_t a, size_t b) {
        out.push_back((unsigned)a);
        out.push_back((unsigned)b);
    };
    switch (mode) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3) {
            edge(i, i + 1); edge(i + 1, i + 2); edge(i + 2, i);
        }
        break;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 0; i + 2 < n; i++) {
            edge(i, i + 1); edge(i + 1, i + 2); edge(i + 2, i);
        }
        break;
    case GL_TRIANGLE_FAN:
        for (size_t i = 1; i + 1 < n; i++) {
            edge(0, i); edge(i, i + 1); edge(i + 1, 0);
        }
        break;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4) {
            edge(i, i + 1); edge(i + 1, i + 2); edge(i + 2, i + 3); edge(i + 3, i);
        }
        break;
    case GL_QUAD_STRIP:
        for (size_t i = 0; i + 3 < n; i += 2) {
            edge(i, i + 1); edge(i + 1, i + 3); edge(i + 3, i + 2); edge(i + 2, i);
        }
        break;
    case GL_POLYGON:
        for (size_t i = 0; i < n && n > 1; i++)
            edge(i, (i + 1) % n);
        break;
    }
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

void DrawArrays(GLenum mode, std::vector<Vertex>& vertices)
{
    if (vertices.empty())
        return;
    LayerState& s = State();
    const GLsizei stride = sizeof(Vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Lit, the material gives the colour; unlit, the vertices do.
    if (s.lighting) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
    }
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
        if (s.lighting)
            glNormalPointer(GL_FLOAT, stride, v.normal);
        else
            glColorPointer(4, GL_FLOAT, stride, v.colour);
        glDrawArrays(mode, 0, n);
        if (first + n >= count)
            break;
        first += mode == GL_LINE_STRIP ? n - 1 : n;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// WebGL draws every line 1 pixel wide. A wider one becomes a quad (two
// triangles) of its width in window pixels, made in eye space under an
// identity modelview, so that the projection, lighting and fog still see
// each vertex where it was. Positions and normals go to eye space with the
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
        float eye[3], normal[3];
        for (int i = 0; i < 3; i++) {
            eye[i] = m[i] * v.position[0] + m[4 + i] * v.position[1] + m[8 + i] * v.position[2] + m[12 + i];
            normal[i] = m[i] * v.normal[0] + m[4 + i] * v.normal[1] + m[8 + i] * v.normal[2];
        }
        memcpy(v.position, eye, sizeof eye);
        memcpy(v.normal, normal, sizeof normal);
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
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    DrawArrays(GL_TRIANGLES, quads);
    glPopMatrix();
    glMatrixMode(State().matrixMode);
}

void DrawBatch(const Batch& batch)
{
    LayerState& s = State();
    const std::vector<Vertex>& in = batch.vertices;
    std::vector<Vertex>& out = s.drawn;
    out.clear();
    GLenum mode = batch.mode;
    std::vector<unsigned> indices;
    if (IsPolygonMode(mode) && s.polygonMode[0] == GL_LINE) {
        PolygonEdges(mode, in.size(), indices);
        mode = GL_LINES;
    } else if (IsPolygonMode(mode)) {
        Triangulate(mode, in.size(), indices);
        mode = GL_TRIANGLES;
    } else if (mode == GL_LINE_LOOP) {
        for (size_t i = 0; i < in.size() && in.size() > 1; i++) {
            indices.push_back((unsigned)i);
            indices.push_back((unsigned)((i + 1) % in.size()));
        }
        mode = GL_LINES;
    } else {
        out = in;
    }
    for (unsigned i : indices)
        out.push_back(in[i]);
    if (s.texGen[0] || s.texGen[1])
        GenerateTexCoords(out);
    if (s.lineWidth > 1 && (mode == GL_LINES || mode == GL_LINE_STRIP)) {
        if (mode == GL_LINE_STRIP) {
            std::vector<Vertex> segments;
            for (size_t i = 0; i + 1 < out.size(); i++) {
                segments.push_back(out[i]);
                segments.push_back(out[i + 1]);
            }
            out.swap(segments);
        }
        DrawWideLines(out, s.lineWidth);
        return;
    }
    DrawArrays(mode, out);
}

void ApplyMaterial(GLenum pname, const float* values)
{
    switch (pname) {
    case GL_SHININESS:
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
        glMaterialfv(GL_FRONT_AND_BACK, pname, values);
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, values);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, values);
        break;
    default:
        // GL_EMISSION: the emulation's lighting has no emitted term. The
        // demo's meshes emit nothing (black), which is GL's default anyway.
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
}

void LayerEnd()
{
    LayerState& s = State();
    if (!s.inBatch)
        return;
    s.inBatch = false;
    if (s.compiling) {
        ListOp op{ListOp::draw, Batch{s.batch.mode, s.batch.vertices}, 0, {}};
        Record(std::move(op));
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
}

void LayerTexCoord2fv(const GLfloat* v) { LayerTexCoord2f(v[0], v[1]); }

void LayerNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    float* n = State().current.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
}

void LayerColor3f(GLfloat r, GLfloat g, GLfloat b) { LayerColor4f(r, g, b, 1); }

void LayerColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    float* c = State().current.colour;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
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
}

void LayerEndList()
{
    State().compiling = 0;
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

void LayerLightModeli(GLenum pname, GLint param)
{
    if (pname == GL_LIGHT_MODEL_TWO_SIDE)
        glLightModelf(pname, (float)param);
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
    case GL_NORMALIZE: s.normalize = true; return;  // the emulation's lighting normalises anyway
    case GL_LIGHTING: s.lighting = true; break;
    case GL_TEXTURE_2D: s.texture2d = true; break;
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
    case GL_LIGHTING: s.lighting = false; break;
    case GL_TEXTURE_2D: s.texture2d = false; break;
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
