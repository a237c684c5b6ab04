// What a text print must leave as it found it, checked after every fuzz input:
// the matrix stacks and mode (a lost pop overflows the stack within 32 prints).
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

// llvmpipe rasterises on the calling thread: one core per fuzzer, and no
// thread hand-off per draw. Call before the context is made.
inline void RasteriseOnThisThread()
{
    setenv("LP_NUM_THREADS", "0", 1);
}
