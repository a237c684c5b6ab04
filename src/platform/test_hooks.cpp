/*
 * These are hooks that tests set, and each one starts as null or false.
 */
#include "platform/test_hooks.h"

int (*testMessageBoxAnswerer)(LPCSTR text, LPCSTR caption, UINT type) = nullptr;
bool testFailDisplayChange = false;
bool testFailWindowCreation = false;
bool testPresentWithBlit = false;
