// software_present.h — SwapBuffers of the virtual display mode where the GL is
// a software renderer: the 800 x 600 surface read back and scaled on the CPU
// into SDL's window surface, which the window system shows.
//
//   StartSoftwarePresent(window, context)  once its surfaces are made
//   PresentInSoftware(window, context)     at every SwapBuffers
//   FinishSoftwarePresent(context)         before anything else draws on the window
//   StopSoftwarePresent(context)           before the context or its window goes
#pragma once

#include "platform/linux/window_layer.h"

// Starts the reader of `context`: a second GL context of its share group on a
// thread of its own, made current on `window`. False when the GL or the system
// cannot have one; frames are then shown one at a time on the caller's thread.
// Needs both of `context->surfaceColours`.
bool StartSoftwarePresent(LayerWindow* window, LayerContext* context);

// Returns once the frame handed over last is on the screen.
void FinishSoftwarePresent(LayerContext* context);

// Waits for the frame being shown, ends the reader's thread and deletes its context.
void StopSoftwarePresent(LayerContext* context);

// Shows the frame drawn into `context->surface` and, with a reader, makes the
// context draw on into its other surface. False when the window system offers
// no surface in a format it can fill (GL must present).
bool PresentInSoftware(LayerWindow* window, LayerContext* context);
