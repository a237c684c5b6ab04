// Compiled into every test program that links the window layer: a message box
// that a test did not answer itself fails that test at once. Without this, a
// box that slips through blocks on any display with fonts until someone
// presses OK (SDL can draw its box only where X core fonts are installed).
// A test that expects boxes installs its own answerer; this one is put back
// before every test, as tests reset the hook to null when they end.
#include <gtest/gtest.h>

#include "platform/linux/test_hooks.h"

namespace {

int FailUnansweredBox(LPCSTR text, LPCSTR caption, UINT type)
{
    ADD_FAILURE() << "a message box was shown that no test answered: \"" << caption << "\": \"" << text << "\"";
    // The answer a machine without a display gets: go on cautiously.
    return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
}

class UnansweredBoxGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { testMessageBoxAnswerer = FailUnansweredBox; }
    void OnTestEnd(const testing::TestInfo&) override { testMessageBoxAnswerer = FailUnansweredBox; }
};

const bool installed = [] {
    testMessageBoxAnswerer = FailUnansweredBox;
    testing::UnitTest::GetInstance()->listeners().Append(new UnansweredBoxGuard);
    return true;
}();

}  // namespace
