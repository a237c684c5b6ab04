// The demo's one window: display mode, OpenGL context and window procedure.
#pragma once

#include "platform/win32.h"

extern HINSTANCE moduleHandle;
extern HWND windowHandle;
extern HDC deviceContext;
extern HGLRC glContext;
extern bool fullScreen;
extern bool active;
extern bool KeyState[256];

bool OpenDemoWindow(const char* title, int width, int height, int bits, bool fullScreenFlag);
void CloseDemoWindow();
void ResizeView(int width, int height);
LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
