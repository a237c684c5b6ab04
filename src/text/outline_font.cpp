// Placeholder until the outline captions are built.
#include "text/outline_font.h"

OutlineFont* captionFont = nullptr;

OutlineFont::OutlineFont(HDC, const char*) : glyphMetrics(), listBase(0) {}
float OutlineFont::GlyphAdvance(int, float) const { return 0; }
float OutlineFont::GlyphHeight(int) const { return 0; }
void OutlineFont::SkipGlyph(int, float) const {}
void OutlineFont::DrawGlyph(int, float, float, float, float) const {}
void OutlineFont::DrawCaption(int, float, float, float, float, float, float, float, float, float,
                              float, const char*, ...) const {}
