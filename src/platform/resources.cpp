// Placeholder until bitmap resources are built.
#include "platform/resources.h"
#include "platform/win32.h"

HANDLE LoadImageA(HINSTANCE, LPCSTR, UINT, int, int, UINT) { return nullptr; }
int GetObjectA(HANDLE, int, LPVOID) { return 0; }
