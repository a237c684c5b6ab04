// Placeholder window layer: every creation fails until it is built.
#include "platform/win32.h"

// Returns 0, the failure value, for any class; the calls below likewise return their failure value
// or do nothing.
WORD RegisterClassA(const WNDCLASSA*) { return 0; }
BOOL UnregisterClassA(LPCSTR, HINSTANCE) { return FALSE; }
HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) { return nullptr; }
BOOL DestroyWindow(HWND) { return FALSE; }
BOOL ShowWindow(HWND, int) { return FALSE; }
BOOL SetForegroundWindow(HWND) { return FALSE; }
HWND SetFocus(HWND) { return nullptr; }
BOOL AdjustWindowRectEx(RECT*, DWORD, BOOL, DWORD) { return FALSE; }
// Returns a display count of 0 whether showing or hiding.
int ShowCursor(BOOL) { return 0; }
HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }
// Even a null mode, the request to restore the desktop, reports DISP_CHANGE_FAILED.
LONG ChangeDisplaySettingsA(DEVMODEA*, DWORD) { return DISP_CHANGE_FAILED; }
// The queue always reads empty and PostQuitMessage queues nothing, so a loop waiting for WM_QUIT
// through PeekMessageA never receives it.
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageA(const MSG*) { return 0; }
void PostQuitMessage(int) {}
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
int ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR*) { return 0; }
BOOL SetPixelFormat(HDC, int, const PIXELFORMATDESCRIPTOR*) { return FALSE; }
BOOL SwapBuffers(HDC) { return FALSE; }
HGLRC wglCreateContext(HDC) { return nullptr; }
BOOL wglMakeCurrent(HDC, HGLRC) { return FALSE; }
BOOL wglDeleteContext(HGLRC) { return FALSE; }
