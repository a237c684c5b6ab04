// picture_scaler.h — bilinear scaling of a 32-bit picture on the CPU, sampling
// as GL_LINEAR does (texel centres, edges clamped), for presenting the virtual
// display mode's surface where the GL is a software renderer: there every
// pixel GL writes costs as much as a textured one, so the CPU scales the
// picture and the window system shows it.
//
//   SetPictureScale(&scaler, 800, 600, 1440, 1080)   when a size changes
//   ScalePicture(&scaler, readBack, windowRow, pitch) every frame
#pragma once

#include <cstdint>
#include <vector>

struct PictureScaler {
    int sourceWidth = 0, sourceHeight = 0;
    int width = 0, height = 0;  // the scaled picture
    // Per output column / row: the first of the two source samples and the
    // second one's weight in 1/256.
    std::vector<int> columnFirst, rowFirst;
    std::vector<uint32_t> columnWeight, rowWeight;
    // Per output column, the two weights as 16-bit lanes: four times the
    // first sample's, four times the second's (one pixel's channels each).
    std::vector<uint16_t> columnLanes;
    std::vector<uint32_t> rows[2];  // two source rows scaled across, for each thread
};

// Makes the tables for these sizes (the source at least 2 x 2, the picture at
// least 1 x 1); does nothing when they are already made.
void SetPictureScale(PictureScaler* scaler, int sourceWidth, int sourceHeight, int width,
                     int height);

// `source`: sourceWidth x sourceHeight pixels, bottom row first (as glReadPixels
// gives them). `out`: the top-left pixel of the picture, rows `pitch` bytes
// apart, top row first. Each pixel's four bytes are filtered independently.
// A large picture is shared with a helper thread of the scaler's own (the lower
// half of the rows), which waits between calls; it returns when both are done.
void ScalePicture(PictureScaler* scaler, const uint32_t* source, uint8_t* out, int pitch);
