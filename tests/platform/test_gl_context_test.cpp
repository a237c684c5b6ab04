#include <GL/gl.h>
#include <gtest/gtest.h>

#include "support/gl_context.h"

// The fixture every GL test relies on: a real context that draws and reads back.
TEST_F(GlTest, ClearsAndReadsBackTheFramebuffer)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto pixel = ReadPixelsRgba(400, 300, 1, 1);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
}
