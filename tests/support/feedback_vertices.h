// GL feedback capture with colour and texture coordinates, and an orthographic
// view that makes the captured window coordinates invertible back into the
// coordinates the drawing code passed (with an identity modelview).
#pragma once

#include <functional>
#include <vector>

struct FeedbackFullVertex {
    float x, y, z;      // window coordinates
    float color[4];     // after lighting and fog, if enabled
    float texture[4];   // after texture generation, if enabled
};
typedef std::vector<FeedbackFullVertex> FeedbackPolygon;

// Polygons drawn by `draw` in GL_3D_COLOR_TEXTURE feedback mode (RGBA context).
std::vector<FeedbackPolygon> CaptureFeedbackPolygonsColorTexture(const std::function<void()>& draw);

// Projection: an orthographic box of half size `halfExtent` about the origin in
// every axis, viewport 800 x 600; modelview identity.
void SetObjectSpaceView(float halfExtent);

struct Point3 {
    double x, y, z;
};
// The coordinates that were passed to glVertex under SetObjectSpaceView(halfExtent).
Point3 ObjectSpace(const FeedbackFullVertex& v, float halfExtent);
