// A small software canvas for the generated pictures: float RGBA pixels with
// y = 0 at the top, anti-aliased shapes, smooth noise, FreeType text, and the
// TGA / PNG encoders. Everything is deterministic (no clocks, no randomness).
#pragma once

#include <string>
#include <vector>

struct Colour {
    float r, g, b, a;
};
Colour Rgb(float r, float g, float b);
Colour Mix(Colour a, Colour b, float t);

struct Picture {
    int width = 0, height = 0;
    std::vector<Colour> pixels;  // row 0 is the top of the picture
    Colour& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Colour& At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
Picture NewPicture(int width, int height, Colour fill);

// Paints `colour` over a pixel with the given coverage (0..1), alpha taken into account.
void Blend(Picture& p, int x, int y, Colour colour, float coverage);

// Vertical gradient through evenly spaced colour stops, top to bottom.
void FillVerticalGradient(Picture& p, const std::vector<Colour>& stops);
void FillRect(Picture& p, float x0, float y0, float x1, float y1, Colour colour);
void FillEllipse(Picture& p, float cx, float cy, float rx, float ry, Colour colour);
// Soft disc: full strength inside `inner`, fading to nothing at `outer` (radii in pixels).
void FillGlow(Picture& p, float cx, float cy, float inner, float outer, Colour colour);
void DrawLine(Picture& p, float x0, float y0, float x1, float y1, float width, Colour colour);
// Closed polygon, even-odd rule, 4 x 4 samples per pixel.
void FillPolygon(Picture& p, const std::vector<float>& xy, Colour colour);
// Sagging wire between two points, `sag` pixels at its middle.
void DrawWire(Picture& p, float x0, float y0, float x1, float y1, float sag, float width, Colour colour);

// Smooth value noise, 0..1. With period > 0 it repeats every `period` units in x and y.
float ValueNoise(float x, float y, int period, unsigned seed);
// Sum of octaves (each twice the frequency, half the amplitude), normalised to 0..1.
float FractalNoise(float x, float y, int octaves, int period, unsigned seed);

// Text rendered with FreeType from the font fontconfig picks for `pattern`
// (e.g. "DejaVu Sans:bold"); `x` is the pen start, `baseline` the baseline row.
std::string FindFontFile(const std::string& pattern);
bool DrawText(Picture& p, const std::string& fontPattern, const std::string& text, int pixelHeight, float x,
              float baseline, Colour colour);
// Width in pixels of `text` at that size (advance widths).
float MeasureText(const std::string& fontPattern, const std::string& text, int pixelHeight);

// A TGA of the accepted subset: uncompressed true colour, ID length 0, bottom-left
// origin (rows stored bottom to top), 24 or 32 bits.
std::vector<unsigned char> EncodeTga(const Picture& p, int bitsPerPixel);
// An 8-bit RGB PNG (for review only).
std::vector<unsigned char> EncodePng(const Picture& p);
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
