// Placeholder message boxes: reported on stderr only.
#include <cstdio>

#include "platform/win32.h"

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}
