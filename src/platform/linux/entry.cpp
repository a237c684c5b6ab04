// entry.cpp — the process entry: starts SDL's video and hands over to the demo's
// WinMain, as Windows would.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/fsound.h"
#include "platform/win32.h"

int main()
{
    // The layer handles SIGTERM/SIGINT itself (display mode undone, then the
    // signal's own end); SDL would turn them into an SDL_QUIT nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        fprintf(stderr, "ostraven-halls: no video: %s\n", SDL_GetError());
    RegisterSoundShutdown();
    return WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOW);
}
