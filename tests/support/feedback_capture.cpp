#include "support/feedback_capture.h"

#include <gtest/gtest.h>

namespace {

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
    static GLfloat buffer[1 << 21];
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint used = glRenderMode(GL_RENDER);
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
            vertices = (int)buffer[i++];
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            item.marker = buffer[i++];
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        for (int v = 0; v < vertices; v++, i += valuesPerVertex)
            item.vertices.push_back(ReadPoint(buffer + i));
        items.push_back(item);
    }
    return items;
}
