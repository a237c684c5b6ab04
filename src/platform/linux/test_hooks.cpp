/*
 * Defines the test switches, each off or null at start, so the program takes its normal paths
 * until a test sets one.
 */
#include "platform/linux/test_hooks.h"

int (*testMessageBoxAnswerer)(LPCSTR text, LPCSTR caption, UINT type) = nullptr;
bool testFailDisplayChange = false;
bool testFailWindowCreation = false;
bool testPresentWithBlit = false;
// Atomic because the reader's own thread checks it while the test's thread sets it.
std::atomic<bool> testStallReader{false};
bool testFailReaderMakeCurrent = false;
