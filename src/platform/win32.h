// win32.h — the subset of the Win32 user/GDI/kernel and WGL interfaces that the
// demo calls, declared by us and implemented on SDL2, FreeType and fontconfig
// (window.cpp, kernel.cpp, message_box.cpp, font_outlines.cpp, resources.cpp).
// Names and constant values are the ones the demo's code expects; behaviour is
// only what the demo relies on.
#pragma once

#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits, as on Windows, so the structures below that hold DWORDs keep their Windows
// sizes whatever the width of long.
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef float FLOAT;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
// WPARAM and LPARAM are pointer-sized, so a message can carry a pointer or, as in the browser
// layer's WM_SIZE, two 16-bit halves packed into one value.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef int64_t LONGLONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef union LARGE_INTEGER {
    LONGLONG QuadPart;
} LARGE_INTEGER;

// Handles are opaque pointers, distinct types as on Windows.
typedef struct HWND__* HWND;
typedef struct HDC__* HDC;
typedef struct HGLRC__* HGLRC;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef void* HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef void* HANDLE;

// LOWORD and HIWORD split a value into its two low 16-bit halves: the browser layer's WM_SIZE
// lParam 800 | 600 << 16 gives LOWORD 800 and HIWORD 600.
#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xffff))
// Truncates the id to 16 bits and passes it as a pointer whose value is the id, so IDI_WINLOGO is
// the pointer value 32517 with a zero high word, not a string to read.
#define MAKEINTRESOURCE(i) ((LPCSTR)((UINT_PTR)((WORD)(i))))

// ---- messages -------------------------------------------------------------
#define WM_SIZE 0x0005
// The values match Windows', which the demo's window procedure compares against; the browser layer
// posts WM_ACTIVATE with wParam 1, and WM_SIZE, when the window is shown.
#define WM_ACTIVATE 0x0006
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
// Alt chords and F10 arrive as the SYS pair; the browser layer's DefWindowProcA turns
// WM_SYSKEYDOWN with VK_F4 into WM_CLOSE.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCOMMAND 0x0112

#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170
#define SC_CLOSE 0xF060

#define PM_NOREMOVE 0x0000
// The browser layer's PeekMessageA pops the front message only when this bit is set; with
// PM_NOREMOVE the next peek returns the same message.
#define PM_REMOVE 0x0001

// ---- virtual-key codes ----------------------------------------------------
#define VK_BACK 0x08
// The browser layer takes the low byte of a DOM keyCode as the virtual key and compares it with
// these, so F1 arrives as DOM code 112, which is 0x70.
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_DECIMAL 0x6E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// ---- window classes and styles --------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Works out to 0x00CF0000: 0x00C00000, 0x00080000, 0x00040000, 0x00020000 and 0x00010000 combined
// with the zero WS_OVERLAPPED.
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_APPWINDOW 0x00040000L

#define SW_HIDE 0
#define SW_SHOW 5

#define IDI_WINLOGO MAKEINTRESOURCE(32517)
#define IDC_ARROW MAKEINTRESOURCE(32512)

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// The browser layer's RegisterClassA keeps only lpfnWndProc; the other fields, the class name
// included, are not read there.
typedef struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

typedef struct POINT {
    LONG x;
    LONG y;
} POINT;

// Messages the browser layer queues are zero-initialised, so time and pt are 0 there; only hwnd,
// message, wParam and lParam carry anything.
typedef struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

// ---- display settings -----------------------------------------------------
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define CDS_FULLSCREEN 0x00000004
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_FAILED (-1)
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// Laid out so that sizeof(DEVMODEA) is 148, the size the demo passes in dmSize.
typedef struct DEVMODEA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    // Bit mask of the fields below that are set; the browser layer checks dmPelsWidth only where
    // DM_PELSWIDTH is in it, and the height likewise.
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength;
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    // In the browser layer a mode whose width or height bit is set with a value other than 800 or
    // 600 fails; a mode with neither bit set is accepted.
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
} DEVMODEA;

// ---- message boxes --------------------------------------------------------
#define MB_OK 0x00000000L
#define MB_YESNO 0x00000004L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// ---- pixel formats --------------------------------------------------------
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

// The browser layer's ChoosePixelFormat reads none of these fields: any non-null descriptor with a
// device context gets format 1, the only one its SetPixelFormat accepts.
typedef struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR;

// ---- fonts and outline glyphs ---------------------------------------------
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4
#define WGL_FONT_LINES 0
#define WGL_FONT_POLYGONS 1

typedef struct POINTFLOAT {
    FLOAT x;
    FLOAT y;
} POINTFLOAT;

// The baked glyph table keeps these six floats in the same order; the outline font reads
// gmfCellIncX as its advance and gmfBlackBoxY as its height.
typedef struct GLYPHMETRICSFLOAT {
    FLOAT gmfBlackBoxX;
    FLOAT gmfBlackBoxY;
    POINTFLOAT gmfptGlyphOrigin;
    FLOAT gmfCellIncX;
    FLOAT gmfCellIncY;
} GLYPHMETRICSFLOAT;

// ---- bitmaps --------------------------------------------------------------
#define IMAGE_BITMAP 0
#define LR_CREATEDIBSECTION 0x00002000

typedef struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

// ---- functions ------------------------------------------------------------
// window.cpp: windows, messages, display mode, GL context
WORD RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
HWND SetFocus(HWND window);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
// Keeps a display count as on Windows: in the browser the cursor shows while the count is 0 or
// more, so one ShowCursor(FALSE) from 0 hides it.
int ShowCursor(BOOL show);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC deviceContext);
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// In the browser layer the window and filter arguments are ignored: the front of the one queue
// comes back whatever its message.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlag);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Unlike the layer's other posts, the quit message is queued even when no window exists, with a
// null hwnd, so DispatchMessageA passes it to no procedure.
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Order the browser layer needs: GetDC for a device context, ChoosePixelFormat, SetPixelFormat
// with format 1, then wglCreateContext and wglMakeCurrent; creating the context before a format is
// set fails.
int ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SwapBuffers(HDC deviceContext);
HGLRC wglCreateContext(HDC deviceContext);
BOOL wglMakeCurrent(HDC deviceContext, HGLRC context);
BOOL wglDeleteContext(HGLRC context);

// message_box.cpp
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// kernel.cpp
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
void Sleep(DWORD milliseconds);
HMODULE GetModuleHandleA(LPCSTR moduleName);

// font_outlines.cpp: GDI fonts and WGL outline glyphs
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  LPCSTR faceName);
HGDIOBJ SelectObject(HDC deviceContext, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Builds count display lists from listBase, one per character from first on, and writes count
// metrics; the outline font asks for 32..127, so 96 lists and 96 metrics.
BOOL wglUseFontOutlinesA(HDC deviceContext, DWORD first, DWORD count, DWORD listBase,
                         FLOAT deviation, FLOAT extrusion, int format,
                         GLYPHMETRICSFLOAT* metrics);

// resources.cpp: bitmap resources compiled into the executable
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
int GetObjectA(HANDLE object, int size, LPVOID buffer);

// The demo's entry point, called by the layer's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
