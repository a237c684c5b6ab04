// Placeholder kernel calls until the window layer lands.
#include "platform/win32.h"

HMODULE GetModuleHandleA(LPCSTR)
{
    return reinterpret_cast<HMODULE>(1);
}
