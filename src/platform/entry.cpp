// The process entry: hands over to the demo's WinMain as Windows would.
#include "platform/win32.h"

int main()
{
    return WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW);
}
