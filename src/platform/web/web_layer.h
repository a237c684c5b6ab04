// web_layer.h — what the files of the browser backend share.
#pragma once

// The canvas: the demo's 800 x 600 client area, whatever the page's size.
const int webCanvasWidth = 800;
const int webCanvasHeight = 600;

// kernel.cpp: the end of a frame (SwapBuffers). Counts the frame, advances the
// frame clock where the page asked for one, hands the page the pictures it
// asked for, and suspends the demo until the browser's next frame.
void EndWebFrame();

// kernel.cpp: the frame clock's rate where the page asked for one (frames a
// second), else 0; and the frames shown so far.
int WebFrameClock();
long long WebFramesShown();
