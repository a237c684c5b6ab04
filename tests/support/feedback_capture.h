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

// Fails the current test if the buffer overflows or an unknown token comes back.
std::vector<FeedbackItem> CaptureFeedback(const std::function<void()>& draw);

// ---- narrower views of the same capture, polygons only ----------------------

// Window x, y, z of each polygon's vertices.
struct FeedbackVertex {
    float x, y, z;
};
std::vector<std::vector<FeedbackVertex>> CaptureFeedbackPolygons(const std::function<void()>& draw);

struct TexturedFeedbackVertex {
    float x, y, z;  // window coordinates
    float s, t;
};
typedef std::vector<TexturedFeedbackVertex> TexturedFeedbackPolygon;
std::vector<TexturedFeedbackPolygon> CaptureTexturedFeedbackPolygons(const std::function<void()>& draw);

struct FeedbackFullVertex {
    float x, y, z;      // window coordinates
    float color[4];     // after lighting and fog, if enabled
    float texture[4];   // after texture generation, if enabled
};
typedef std::vector<FeedbackFullVertex> FeedbackPolygon;
std::vector<FeedbackPolygon> CaptureFeedbackPolygonsColorTexture(const std::function<void()>& draw);

// Projection: an orthographic box of half size `halfExtent` about the origin in
// every axis, viewport 800 x 600; modelview identity. Under it, window
// coordinates invert back into the coordinates the drawing code passed.
void SetObjectSpaceView(float halfExtent);

struct Point3 {
    double x, y, z;
};
Point3 ObjectSpace(const FeedbackFullVertex& v, float halfExtent);
