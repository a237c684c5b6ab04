// entry.cpp — the process entry: starts SDL's video and hands over to the demo's
// WinMain, as Windows would.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/fsound.h"
#include "platform/win32.h"
#include "platform/linux/window_layer.h"

// The layer handles SIGTERM/SIGINT itself (display mode undone, then the
// signal's own end); SDL would turn them into an SDL_QUIT nobody reads. SDL
// installs its handlers when any subsystem starts, and the music player starts
// the sound during static construction: so this runs before every static
// constructor of the program (a prioritised constructor runs ahead of them all).
__attribute__((constructor(101))) static void TakeTerminationSignals()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    InstallTerminationHandlers();
}

int main()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        fprintf(stderr, "ostraven-halls: no video: %s\n", SDL_GetError());
    RegisterSoundShutdown();
    return WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW);
}
