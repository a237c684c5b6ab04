// SDL.h (the page) — the shared sound layer takes its clock and its integer
// type from SDL on Linux and Windows. The page has no SDL: this is the part
// of it the layer uses, declared here and kept by the Web Audio output
// (output_webaudio.cpp) on the page's own high-resolution clock.
#pragma once

#include <cstdint>

typedef uint64_t Uint64;

Uint64 SDL_GetPerformanceCounter();
Uint64 SDL_GetPerformanceFrequency();
