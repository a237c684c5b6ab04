// web_sound.h — what the page's frame loop asks of its sound output.
#pragma once

// Reads the AudioContext's output timestamp and sets the layer's heard clock
// from it (output_webaudio.cpp). Main thread only: the context is the page's.
void UpdateWebSoundClock();
