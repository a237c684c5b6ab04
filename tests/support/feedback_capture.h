// GL feedback capture that keeps everything in drawing order: points, line
// segments, polygons and glPassThrough markers, each vertex with its window
// position, colour and texture coordinate (GL_3D_COLOR_TEXTURE, RGBA mode).
// Mesa returns each quad as two triangles.
#pragma once

#include <GL/gl.h>

#include <functional>
#include <vector>

struct FeedbackPoint {
    float x, y, z;
    float colour[4];
    float texture[4];
};

struct FeedbackItem {
    GLenum kind;   // GL_POINT_TOKEN, GL_LINE_TOKEN (resets too; Mesa reports none),
                   // GL_POLYGON_TOKEN or GL_PASS_THROUGH_TOKEN
    float marker;  // value of a pass-through item
    std::vector<FeedbackPoint> vertices;
};

std::vector<FeedbackItem> CaptureFeedback(const std::function<void()>& draw);
