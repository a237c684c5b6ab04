// Placeholder until the window is built.
#include "app/demo_window.h"

HINSTANCE moduleHandle = nullptr;
HWND windowHandle = nullptr;
HDC deviceContext = nullptr;
HGLRC glContext = nullptr;
bool fullScreen = true;
bool active = true;
bool KeyState[256];

bool OpenDemoWindow(const char*, int, int, int, bool) { return false; }
void CloseDemoWindow() {}
void ResizeView(int, int) {}
LRESULT CALLBACK DemoWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
