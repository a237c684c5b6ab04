// entry.cpp — the process entry in the browser: the page calls main() when the
// user clicks to start (sound may only start after a gesture), and main hands
// over to the demo's WinMain, as Windows would. The demo's loop blocks; it
// runs under asyncify and yields to the browser at every SwapBuffers.
#include <cstdlib>

#include "platform/fsound.h"
#include "platform/win32.h"

int main()
{
    RegisterSoundShutdown();
    // Under asyncify main() has long returned to the page (at the first
    // yield) when WinMain ends: its status reaches the page only through exit().
    exit(WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW));
}
