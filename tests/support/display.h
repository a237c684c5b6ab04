// Tests that need an X display (./test starts Xvfb) skip without one, except in
// CI: there an empty DISPLAY means the X server did not come up, and that must
// fail rather than pass as skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

inline bool HaveDisplay()
{
    const char* display = getenv("DISPLAY");
    return display && *display;
}

inline bool InCi()
{
    const char* ci = getenv("CI");
    return ci && *ci;
}

// In a test body or SetUp: skips (or fails in CI) when there is no display.
#define SKIP_WITHOUT_DISPLAY()                                                        \
    do {                                                                              \
        if (!HaveDisplay()) {                                                         \
            if (InCi())                                                               \
                FAIL() << "DISPLAY is empty in CI: the X server did not start";       \
            GTEST_SKIP() << "needs an X display (./test starts Xvfb)";                \
        }                                                                             \
    } while (0)
