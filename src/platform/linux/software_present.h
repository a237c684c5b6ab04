// software_present.h — SwapBuffers of the virtual display mode where the GL is
// a software renderer: the 800 x 600 surface read back and scaled on the CPU
// into SDL's window surface, which the window system shows. All SDL video
// calls stay on the caller's (the main) thread.
//
//   StartSoftwarePresent(window, context)  once its surfaces are made
//   PresentInSoftware(window, context)     at every SwapBuffers
//   FinishSoftwarePresent(context)         before anything else draws on the window
//                                          or changes its size
//   StopSoftwarePresent(context)           before the context or its window goes
#pragma once

#include "platform/linux/window_layer.h"

// Starts the reader of `context`: a second GL context of its share group on a
// thread of its own, current on a hidden window of its own. False when the GL
// or the system cannot have one (said on stderr where it should have worked);
// frames are then shown one at a time on the caller's thread.
// Needs both of `context->surfaceColours`.
bool StartSoftwarePresent(LayerWindow* window, LayerContext* context);

// Returns once the frame handed over last is on the screen.
void FinishSoftwarePresent(LayerContext* context);

// Ends the reader's thread after the frame it is reading and deletes its
// context; that frame is not shown.
void StopSoftwarePresent(LayerContext* context);

// Shows the frame the reader finished, if any, and hands it the frame drawn
// into `context->surface`; the context then draws on into its other surface.
// Without a reader, or once it stops answering, the frame is shown here. False
// when the window system offers no surface in a format it can fill (GL must
// present).
bool PresentInSoftware(LayerWindow* window, LayerContext* context);
