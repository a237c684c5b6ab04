#include <gtest/gtest.h>
#include "capture.h"
TEST(Capture, Placeholder) { EXPECT_EQ(demoWidth, 800); }
