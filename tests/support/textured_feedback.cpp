/*
 * Parses a GL_3D_COLOR_TEXTURE feedback buffer into polygons, keeping only window position and the
 * s and t texture coordinates, and reports overflow or an unknown token as a test failure instead
 * of ending the test.
 */
#include "support/textured_feedback.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

std::vector<TexturedFeedbackPolygon> CaptureTexturedFeedbackPolygons(const std::function<void()>& draw)
{
    const int vertexFloats = 3 + 4 + 4;  // window xyz, RGBA, strq
    static GLfloat buffer[1 << 20];
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflowed";
    std::vector<TexturedFeedbackPolygon> polygons;
    for (GLint i = 0; i < used;) {
        GLint token = (GLint)buffer[i++];
        if (token == GL_POLYGON_TOKEN) {
            GLint n = (GLint)buffer[i++];
            TexturedFeedbackPolygon polygon;
            for (GLint v = 0; v < n; v++, i += vertexFloats) {
                const GLfloat* f = buffer + i;
                // Offsets 7 and 8 are s and t, past 3 position floats and 4 colour floats; r and q
                // are dropped.
                polygon.push_back({f[0], f[1], f[2], f[7], f[8]});
            }
            polygons.push_back(polygon);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * vertexFloats;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += vertexFloats;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            // Without knowing the token, its length is unknown, so the rest of the buffer cannot
            // be walked.
            ADD_FAILURE() << "unknown feedback token " << token;
            break;
        }
    }
    return polygons;
}
