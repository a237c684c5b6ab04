// Outline-font captions: TrueType outlines as display lists, drawn as layered,
// spinning, jittering captions centred on a screen point.
#pragma once

#include "platform/win32.h"

class OutlineFont {
public:
    OutlineFont(HDC hdc, const char* faceName);

    float GlyphAdvance(int ch, float spacing) const;
    float GlyphHeight(int ch) const;
    void SkipGlyph(int ch, float spacing) const;
    void DrawGlyph(int ch, float scaleX, float scaleY, float angleDegrees, float spacing) const;
    void DrawCaption(int layers, float time, float origin, float inEnd, float outStart,
                     float outEnd, float x, float y, float scale, float heightFactor,
                     float spacing, const char* format, ...) const;

    GLYPHMETRICSFLOAT glyphMetrics[96];  // characters 32..127
    unsigned int listBase;
};

// "Arial", made by the set-up. A repeated set-up may `delete` the old one before
// making the next: the destructor leaves the display lists alone on purpose, as
// they died with the old context and their names are reused by the new one.
extern OutlineFont* captionFont;
