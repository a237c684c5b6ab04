// Transformed vertices with their texture coordinates, captured in GL feedback
// mode (GL_3D_COLOR_TEXTURE), for tests that check which texel lands where.
// Polygons only; Mesa hands each quad back as two triangles.
#pragma once

#include <functional>
#include <vector>

struct TexturedFeedbackVertex {
    float x, y, z;  // window coordinates
    float s, t;
};
typedef std::vector<TexturedFeedbackVertex> TexturedFeedbackPolygon;

// Fails the current test (and returns what fitted) if the buffer overflows.
std::vector<TexturedFeedbackPolygon> CaptureTexturedFeedbackPolygons(const std::function<void()>& draw);
