// Placeholder entry until the window layer lands.
#include "app/main_loop.h"

#include <cstdio>

#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    fprintf(stderr, "ostraven-halls: not built yet\n");
    return 1;
}
