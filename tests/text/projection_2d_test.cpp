/*
 * Checks Begin2D and End2D. Begin2D maps an 800 × 600 space with y pointing down onto whatever
 * viewport is set and leaves modelview selected. End2D restores the projection and modelview
 * matrices from before Begin2D and selects modelview again.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/feedback_capture.h"
#include "support/gl_context.h"
#include "text/projection_2d.h"

namespace {

// One triangle with vertices at three corners of the 800 × 600 space, so feedback shows where
// those corners land.
void DrawCornerTriangle()
{
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(800, 600);
    glVertex2f(0, 600);
    glEnd();
}

TEST_F(GlTest, ScreenSpaceCornersLandOnTheViewportCorners)
{
    glViewport(0, 0, 640, 480);  // not the demo's own size
    Begin2D();
    auto polygons = CaptureFeedbackPolygons(DrawCornerTriangle);
    End2D();
    ASSERT_EQ(polygons.size(), 1u);
    ASSERT_EQ(polygons[0].size(), 3u);
    // (0, 0) is the top-left corner (window y counts up from the bottom).
    EXPECT_FLOAT_EQ(polygons[0][0].x, 0);
    // (0, 0) maps to window y 480, the top of a 480-pixel viewport, and (800, 600) maps to the
    // bottom-right corner (640, 0).
    EXPECT_FLOAT_EQ(polygons[0][0].y, 480);
    EXPECT_FLOAT_EQ(polygons[0][1].x, 640);
    EXPECT_FLOAT_EQ(polygons[0][1].y, 0);
}

TEST_F(GlTest, EndRestoresBothMatricesAndSelectsTheModelview)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30, 0, 1, 0);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);

    Begin2D();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    // A translation made between the two calls must not survive End2D.
    glTranslatef(5, 5, 0);
    End2D();

    GLfloat after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    EXPECT_EQ(0, memcmp(after, projection, sizeof after));
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(0, memcmp(after, modelview, sizeof after));
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

}  // namespace
