// Placeholder kernel calls until the window layer lands.
#include <chrono>
#include <thread>

#include "platform/win32.h"

// Stands in for Win32 timing, sleep and module-handle calls: the performance counter reads
// std::chrono's steady clock in nanoseconds, so its frequency is fixed at one billion ticks per
// second.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

HMODULE GetModuleHandleA(LPCSTR)
{
    // Always a non-null constant, so a caller testing for null never sees the call fail.
    return reinterpret_cast<HMODULE>(1);
}
