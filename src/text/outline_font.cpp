/*
 * Draws captions in stroked outline glyphs whose letters turn in, hold and turn out one after
 * another. The constructor builds one display list and one metrics entry per character 32..127,
 * both indexed by character minus 32, so it needs a current GL context behind the given device
 * context. DrawCaption measures the text to centre it, then draws it once per layer; each glyph's
 * phase sets its rotation and scale, and DrawGlyph turns it about its cell's middle before moving
 * the pen by the spaced advance.
 */
#include "text/outline_font.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "effects/flares.h"

OutlineFont* captionFont = nullptr;

namespace {

const float pi = 3.14159265f;

// Only characters 32..127 have glyphs; the caption skips any other byte
// entirely (no advance, no height, no random draw) rather than read past the
// metrics.
bool HasGlyph(int ch)
{
    return ch >= 32 && ch <= 127;
}

}  // namespace

OutlineFont::OutlineFont(HDC hdc, const char* faceName) : glyphMetrics(), listBase(0)
{
    HFONT font = CreateFontA(12, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, faceName);
    SelectObject(hdc, font);
    listBase = glGenLists(96);
    wglUseFontOutlinesA(hdc, 32, 96, listBase, 0.015f, 0.0f, WGL_FONT_LINES, glyphMetrics);
    DeleteObject(font);
}

float OutlineFont::GlyphAdvance(int ch, float spacing) const
{
    // With spacing 0.1 and a cell increment of 0.6 em the pen moves 0.66; spacing 0 gives the
    // font's own advance.
    return (spacing + 1) * glyphMetrics[ch - 32].gmfCellIncX;
}

float OutlineFont::GlyphHeight(int ch) const
{
    return glyphMetrics[ch - 32].gmfBlackBoxY;
}

void OutlineFont::SkipGlyph(int ch, float spacing) const
{
    glTranslatef(GlyphAdvance(ch, spacing), 0, 0);
}

void OutlineFont::DrawGlyph(int ch, float scaleX, float scaleY, float angleDegrees,
                            float spacing) const
{
    float w = glyphMetrics[ch - 32].gmfCellIncX;
    float h = glyphMetrics[ch - 32].gmfBlackBoxY;
    glPushMatrix();
    glTranslatef(w / 2, h / 2, 0);  // turn and scale about the middle of the cell
    glRotatef(angleDegrees, 0, 0, 1);
    glScalef(scaleX, scaleY, 1);
    glTranslatef(-w / 2, -h / 2, 0);
    glCallList(listBase + ch - 32);
    glPopMatrix();  // drops the list's own advance too
    glTranslatef((spacing + 1) * w, 0, 0);
}

void OutlineFont::DrawCaption(int layers, float time, float origin, float inEnd, float outStart,
                              float outEnd, float x, float y, float scale, float heightFactor,
                              float spacing, const char* format, ...) const
{
    if (!format)
        return;

    float T = time - origin;
    float A = inEnd - origin;
    float S = outStart - origin;
    float E = outEnd - origin;

    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);  // cut at 255 characters
    va_end(args);
    int n = (int)strlen(text);

    // The stagger of all letters spans half of each phase: with A = 2 and n = 10 each letter
    // starts 0.1 later, the last 0.9 later. With an empty string these divide by zero, but the
    // loops below never run.
    float inStep = A * 0.5f / n;
    float outStep = (E - S) * 0.5f / n;
    float layerUnit = 100.0f / layers;

    float width = 0;
    float maxHeight = 0;
    for (int j = 0; j < n; j++) {
        int ch = (unsigned char)text[j];
        if (!HasGlyph(ch))
            continue;
        width += GlyphAdvance(ch, spacing);
        if (GlyphHeight(ch) > maxHeight)
            maxHeight = GlyphHeight(ch);
    }

    float left = x - scale * width / 2;
    float top = y + scale * maxHeight / 2;  // the y flip below turns this into the bottom

    for (int L = 0; L < layers; L++) {
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(left, top, 0);
        glScalef(scale, -scale, 1);  // glyphs have y up, the screen space y down
        for (int j = 0; j < n; j++) {
            int ch = (unsigned char)text[j];
            if (!HasGlyph(ch))
                continue;
            float tIn = T - j * inStep;
            float tOut = T - S - j * outStep;

            float a;
            // The phase a runs from 0 to pi: with A = 2, tIn = 0.5 gives pi/4, and a letter
            // reaches pi/2, upright and full size, at tIn = 1, half of A.
            if (A * 0.5f > tIn)
                a = pi * tIn / A;  // arriving
            else if (!(tOut > 0))
                a = pi / 2;  // shown
            else if ((E - S) * 0.5f > tOut)
                a = pi / 2 + pi * tOut / (E - S);  // leaving
            else
                a = pi;  // gone

            a = a + L * layerUnit / 200;  // later layers lag behind
            // k equals the square of sin(a): 0 at both ends and 1 at pi/2, so letters grow as they
            // arrive and shrink as they leave.
            float k = (1 - cos(2 * a)) / 2;

            // A skipped glyph still advances the pen, so the letters after it keep their places,
            // and it draws no random numbers.
            if (a < 0 || a > pi || k < 0.01f) {
                SkipGlyph(ch, spacing);
                continue;
            }

            int r1 = PseudoRandom();
            int r2 = PseudoRandom();
            int r3 = PseudoRandom();
            // 57.29578 converts radians to degrees; at a = pi/2 the base angle is -360, a whole
            // turn, so a shown letter stands upright apart from the r1 jitter, which runs from -10
            // degrees at 0 to +10 at 32767.
            float angle = -2 * (sin(2 * a) + 2 * a) * 57.29578f + (r1 * 20 / 32767.0f - 10);
            float scaleY = 0.8f * heightFactor * (k + 0.2f) * (1 + r2 / 32768.0f);
            float scaleX = 0.8f * (k + 0.2f) * (1 + r3 / 32768.0f);
            DrawGlyph(ch, scaleX, scaleY, angle, spacing);
        }
        glPopMatrix();
    }
}
