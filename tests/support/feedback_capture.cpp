/*
 * Switches GL into feedback mode around a caller's drawing and parses the returned token stream
 * into items, in drawing order. CaptureFeedback is the only parser; the three polygon views each
 * call it, drop every non-polygon item and copy fewer fields per vertex. SetObjectSpaceView and
 * ObjectSpace work as a pair: the second undoes the window mapping that the first sets up. The
 * feedback buffer is one static array shared by every call.
 */
#include "support/feedback_capture.h"

#include <gtest/gtest.h>

namespace {

// The floats GL_3D_COLOR_TEXTURE writes per vertex: x, y, z, four colour and four texture values.
// It must match the type passed to glFeedbackBuffer, or the parse loses step after the first
// vertex.
const int valuesPerVertex = 3 + 4 + 4;

FeedbackPoint ReadPoint(const GLfloat* values)
{
    FeedbackPoint p;
    p.x = values[0];
    p.y = values[1];
    p.z = values[2];
    for (int i = 0; i < 4; i++) {
        p.colour[i] = values[3 + i];
        p.texture[i] = values[7 + i];
    }
    return p;
}

}  // namespace

std::vector<FeedbackItem> CaptureFeedback(const std::function<void()>& draw)
{
    // Static because 4M floats (16 MB) would not fit on the stack.
    static GLfloat buffer[1 << 22];
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative count if the
    // buffer overflowed; then the loop reads nothing.
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflowed";
    std::vector<FeedbackItem> items;
    for (GLint i = 0; i < used;) {
        GLint token = (GLint)buffer[i++];
        FeedbackItem item{(GLenum)token, 0, std::vector<FeedbackPoint>()};
        int vertices = 0;
        if (token == GL_POINT_TOKEN) {
            vertices = 1;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            item.kind = GL_LINE_TOKEN;
            vertices = 2;
        } else if (token == GL_POLYGON_TOKEN) {
            // A polygon token is followed by its vertex count, then by that many vertices.
            vertices = (int)buffer[i++];
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            // A pass-through item carries one float and no vertices; every other kind keeps marker
            // 0.
            item.marker = buffer[i++];
        } else {
            // With an unknown token, the following floats cannot be split into items, so parsing
            // stops and only the items read so far are returned.
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        for (int v = 0; v < vertices; v++, i += valuesPerVertex)
            item.vertices.push_back(ReadPoint(buffer + i));
        items.push_back(item);
    }
    return items;
}

std::vector<std::vector<FeedbackVertex>> CaptureFeedbackPolygons(const std::function<void()>& draw)
{
    std::vector<std::vector<FeedbackVertex>> polygons;
    for (const FeedbackItem& item : CaptureFeedback(draw)) {
        if (item.kind != GL_POLYGON_TOKEN)
            continue;
        std::vector<FeedbackVertex> polygon;
        for (const FeedbackPoint& p : item.vertices)
            polygon.push_back({p.x, p.y, p.z});
        polygons.push_back(polygon);
    }
    return polygons;
}

std::vector<TexturedFeedbackPolygon> CaptureTexturedFeedbackPolygons(const std::function<void()>& draw)
{
    std::vector<TexturedFeedbackPolygon> polygons;
    for (const FeedbackItem& item : CaptureFeedback(draw)) {
        if (item.kind != GL_POLYGON_TOKEN)
            continue;
        TexturedFeedbackPolygon polygon;
        for (const FeedbackPoint& p : item.vertices)
            polygon.push_back({p.x, p.y, p.z, p.texture[0], p.texture[1]});
        polygons.push_back(polygon);
    }
    return polygons;
}

std::vector<FeedbackPolygon> CaptureFeedbackPolygonsColorTexture(const std::function<void()>& draw)
{
    std::vector<FeedbackPolygon> polygons;
    for (const FeedbackItem& item : CaptureFeedback(draw)) {
        if (item.kind != GL_POLYGON_TOKEN)
            continue;
        FeedbackPolygon polygon;
        for (const FeedbackPoint& p : item.vertices)
            polygon.push_back({p.x, p.y, p.z, {p.colour[0], p.colour[1], p.colour[2], p.colour[3]},
                               {p.texture[0], p.texture[1], p.texture[2], p.texture[3]}});
        polygons.push_back(polygon);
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
    // With halfExtent 2, window x 600 gives (600/400 - 1) * 2 = 1, and depth 0.25 gives (1 - 0.5)
    // * 2 = 1. z is inverted because glOrtho's near plane, at object z = +halfExtent, maps to
    // depth 0.
    return {(v.x / 400.0 - 1) * halfExtent, (v.y / 300.0 - 1) * halfExtent,
            (1 - 2.0 * v.z) * halfExtent};
}
