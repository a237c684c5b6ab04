// What the director's tests share: a GL context with the demo set up in it, a
// chosen spectrum, a snapshot of the GL state the scenes hand to each other, and
// GL feedback counts of what a drawing call emitted.
#pragma once

#include <GL/gl.h>

#include "support/feedback_capture.h"
#include "support/gl_context.h"

// A fresh context sized as the window sizes it, the working directory at the
// runnable tree, SetUpDemo run, SceneTime and sceneIndex at 0, and a silent
// spectrum fed to the spectrum steps.
class DirectorTest : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    float spectrum[512] = {};  // what the spectrum steps read; silence unless a test sets it
};

// The state that scenes leave to each other.
struct SceneState {
    bool lighting, light0, depthTest, cullFace, blend, texture2D, fog, normalize;
    bool texGenS, texGenT, depthMask;
    GLint polygonMode[2];  // front, back
    GLint boundTexture;
    GLint texGenModeS, texGenModeT;
    GLint matrixMode, modelviewDepth, projectionDepth;
    GLint blendSrc, blendDst;
    GLint twoSidedLighting;
    GLfloat light0Diffuse[4];
    GLfloat lineWidth;
    GLfloat modelview[16];
};
SceneState ReadSceneState();

// Counts of what a drawing call sent down the pipeline, taken in GL feedback mode
// (window coordinates; Mesa hands each quad back as two triangles).
struct FeedbackCounts {
    int polygons;
    int lines;
};
FeedbackCounts CountFeedback(void (*draw)());

// Modelview matrix after `step` runs on the identity.
void ModelviewAfter(void (*step)(), GLfloat matrix[16]);
