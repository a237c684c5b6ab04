// What a text print must leave as it found it, checked after every fuzz input:
// the matrix stacks and mode (a lost pop overflows the stack within 32 prints),
// and the switches the printer turns for itself and turns back.
#pragma once

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

struct GlMatrixState {
    GLint mode = 0, modelviewDepth = 0, projectionDepth = 0;

    static GlMatrixState Read()
    {
        GlMatrixState s;
        glGetIntegerv(GL_MATRIX_MODE, &s.mode);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        return s;
    }

    void ExpectUnchanged() const
    {
        GlMatrixState now = Read();
        if (now.mode != mode || now.modelviewDepth != modelviewDepth ||
            now.projectionDepth != projectionDepth) {
            fprintf(stderr, "matrix state changed: mode %#x -> %#x, depths %d/%d -> %d/%d\n", mode,
                    now.mode, modelviewDepth, projectionDepth, now.modelviewDepth,
                    now.projectionDepth);
            abort();
        }
    }
};

// The state the demo prints in, one of two by `which`: as in the greetings
// (depth test and lighting on, texturing on, no blending, filled polygons) or
// as the butterflies and scene 5 leave it (additive blending, texturing off,
// polygons drawn as lines, the texture matrix current).
inline void SetDemoPrintState(int which)
{
    bool greetings = which % 2 == 0;
    if (greetings) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glMatrixMode(GL_MODELVIEW);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glMatrixMode(GL_TEXTURE);
    }
}

struct GlSwitchState {
    GLboolean depthTest = 0, lighting = 0, texture2d = 0, blend = 0, scissorTest = 0;
    GLint blendSrc = 0, blendDst = 0, polygonMode[2] = {0, 0};

    static GlSwitchState Read()
    {
        GlSwitchState s;
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.texture2d = glIsEnabled(GL_TEXTURE_2D);
        s.blend = glIsEnabled(GL_BLEND);
        s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.blendDst);
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
        return s;
    }

    void ExpectUnchanged() const
    {
        GlSwitchState now = Read();
        if (now.depthTest != depthTest || now.lighting != lighting || now.texture2d != texture2d ||
            now.blend != blend || now.scissorTest != scissorTest || now.blendSrc != blendSrc ||
            now.blendDst != blendDst || now.polygonMode[0] != polygonMode[0] ||
            now.polygonMode[1] != polygonMode[1]) {
            fprintf(stderr,
                    "GL switches changed: depth %d->%d lighting %d->%d texture %d->%d blend %d->%d "
                    "scissor %d->%d blend func %#x,%#x->%#x,%#x polygon mode %#x->%#x\n",
                    depthTest, now.depthTest, lighting, now.lighting, texture2d, now.texture2d, blend,
                    now.blend, scissorTest, now.scissorTest, blendSrc, blendDst, now.blendSrc,
                    now.blendDst, polygonMode[0], now.polygonMode[0]);
            abort();
        }
    }
};

// llvmpipe rasterises on the calling thread: one core per fuzzer, and no
// thread hand-off per draw. Call before the context is made.
inline void RasteriseOnThisThread()
{
    setenv("LP_NUM_THREADS", "0", 1);
}
