// kernel.cpp — the Win32 kernel calls the demo makes: the performance counter,
// Sleep and the module handle, on SDL's timer functions.
#include <SDL2/SDL.h>

#include "platform/win32.h"

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = (LONGLONG)SDL_GetPerformanceFrequency();
    return frequency->QuadPart != 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    count->QuadPart = (LONGLONG)SDL_GetPerformanceCounter();
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    SDL_Delay(milliseconds);
}

// The program is its one module; there is no other to name.
HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    static char program;
    return moduleName ? nullptr : (HMODULE)&program;
}
