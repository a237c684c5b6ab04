// A real Mesa OpenGL context for tests: an EGL pbuffer on the surfaceless
// platform (no display needed), RGBA8 with a 24-bit depth buffer, 800 x 600 by
// default. Compatibility profile: the whole fixed-function pipeline is there.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

// Makes a fresh context current; returns false (with a reason on stderr) if not possible.
bool CreateTestGlContext(int width = 800, int height = 600);
void DestroyTestGlContext();

// Test fixture: a fresh context per test, viewport set to its full size.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// RGBA bytes of a rectangle of the colour buffer, rows bottom to top.
std::vector<unsigned char> ReadPixelsRgba(int x, int y, int width, int height);
