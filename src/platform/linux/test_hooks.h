// test_hooks.h — switches that let tests reach the paths a healthy machine never
// takes: answer message boxes instead of a user, refuse the display-mode change,
// fail window creation. The program itself never touches them.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>

#include "platform/win32.h"

// Answers every MessageBoxA (after it is written to stderr) instead of showing it.
extern int (*testMessageBoxAnswerer)(LPCSTR text, LPCSTR caption, UINT type);
extern bool testFailDisplayChange;   // ChangeDisplaySettingsA refuses every mode
extern bool testFailWindowCreation;  // CreateWindowExA returns null
// The virtual display mode presents with the GL blit even where it would scale
// on the CPU (a software renderer): the picture to compare against, and the
// bench's A/B of the two.
extern bool testPresentWithBlit;
// The software presenter's reader thread: a reader that stops answering (it
// waits before each read-back while this is set), one whose GL context
// cannot be made current.
extern std::atomic<bool> testStallReader;
extern bool testFailReaderMakeCurrent;

// The SDL window behind a window handle, for tests that feed it SDL events.
SDL_Window* SdlWindowOf(HWND window);
