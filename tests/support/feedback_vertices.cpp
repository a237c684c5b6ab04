/*
 * Runs a draw callback in GL feedback mode and turns the buffer into polygons with window
 * position, colour and texture coordinates, skipping other primitives; ObjectSpace inverts exactly
 * the view that SetObjectSpaceView sets.
 */
#include "support/feedback_vertices.h"

#include <GL/gl.h>

std::vector<FeedbackPolygon> CaptureFeedbackPolygonsColorTexture(const std::function<void()>& draw)
{
    static std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // A negative count means the buffer overflowed; the loop then never runs and no polygons come
    // back.
    GLint used = glRenderMode(GL_RENDER);
    const int vertexSize = 11;  // x y z, r g b a, s t r q
    std::vector<FeedbackPolygon> polygons;
    for (GLint i = 0; i < used;) {
        GLint token = (GLint)buffer[i++];
        if (token == GL_POLYGON_TOKEN) {
            GLint n = (GLint)buffer[i++];
            FeedbackPolygon polygon;
            // A triangle takes 1 + 1 + 3 * 11 = 35 floats: the token, the vertex count, then 11
            // floats per vertex.
            for (GLint v = 0; v < n; v++, i += vertexSize) {
                const GLfloat* f = &buffer[i];
                polygon.push_back({f[0], f[1], f[2], {f[3], f[4], f[5], f[6]},
                                   {f[7], f[8], f[9], f[10]}});
            }
            polygons.push_back(polygon);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * vertexSize;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += vertexSize;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            break;
        }
    }
    return polygons;
}

void SetObjectSpaceView(float halfExtent)
{
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-halfExtent, halfExtent, -halfExtent, halfExtent, -halfExtent, halfExtent);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

Point3 ObjectSpace(const FeedbackFullVertex& v, float halfExtent)
{
    // With halfExtent 2, window x 600 gives (1.5 - 1) * 2 = 1, and window z 0.25 gives (1 - 0.5) *
    // 2 = 1; z is negated because glOrtho maps object z = -halfExtent to depth 1.
    return {(v.x / 400.0 - 1) * halfExtent, (v.y / 300.0 - 1) * halfExtent,
            (1 - 2.0 * v.z) * halfExtent};
}
