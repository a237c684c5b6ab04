// font_outlines.cpp — CreateFontA, SelectObject and wglUseFontOutlinesA in the
// browser, from the outlines baked at build time (outline_glyphs.h). A request
// the table was not baked for (another face, weight, deviation or range of
// characters) fails as a missing font would.
#include <GL/gl.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/linux/gdi_object.h"
#include "platform/web/outline_glyphs.h"
#include "platform/win32.h"

namespace {

// Only the face name and weight are kept from CreateFontA, and they are matched against the baked
// table later.
struct WebFont : GdiObject {
    ~WebFont() override;
    std::string faceName;
    int weight = 0;
};

std::map<HDC, WebFont*>& SelectedFonts()
{
    // The map is allocated and never deleted here, so a font destroyed late in the process can
    // still remove itself from it.
    static std::map<HDC, WebFont*>* fonts = new std::map<HDC, WebFont*>;
    return *fonts;
}

// Every device context that still has this font selected loses its entry. A later
// wglUseFontOutlinesA on that context then fails instead of reaching a freed font.
WebFont::~WebFont()
{
    auto& fonts = SelectedFonts();
    for (auto it = fonts.begin(); it != fonts.end();)
        it = it->second == this ? fonts.erase(it) : std::next(it);
}

// Face, weight and deviation must match exactly, and the whole requested range must lie inside the
// baked one. For example, if 96 glyphs are baked from 32, then first 65 with count 26 passes,
// since 65 >= 32 and 91 <= 128.
bool Baked(const WebFont& font, DWORD first, DWORD count, float deviation)
{
    const BakedOutlines& b = bakedOutlines;
    return font.faceName == b.faceName && font.weight == b.weight && deviation == b.deviation &&
           first >= b.first && first + count <= b.first + b.count;
}

}  // namespace

HFONT CreateFontA(int, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, LPCSTR faceName)
{
    WebFont* font = new WebFont;
    font->faceName = faceName ? faceName : "";
    font->weight = weight;
    return static_cast<GdiObject*>(font);
}

HGDIOBJ SelectObject(HDC deviceContext, HGDIOBJ object)
{
    // Anything other than a font is refused with null and changes nothing. For a font, the
    // previous selection on that context is returned, or null if there was none.
    WebFont* font = dynamic_cast<WebFont*>(static_cast<GdiObject*>(object));
    if (!font)
        return nullptr;
    auto& fonts = SelectedFonts();
    auto it = fonts.find(deviceContext);
    GdiObject* previous = it == fonts.end() ? nullptr : it->second;
    fonts[deviceContext] = font;
    return previous;
}

BOOL wglUseFontOutlinesA(HDC deviceContext, DWORD first, DWORD count, DWORD listBase,
                         FLOAT deviation, FLOAT, int format, GLYPHMETRICSFLOAT* metrics)
{
    auto it = SelectedFonts().find(deviceContext);
    if (it == SelectedFonts().end() || format != WGL_FONT_LINES || !Baked(*it->second, first, count, deviation))
        return FALSE;
    const BakedOutlines& b = bakedOutlines;
    for (DWORD i = 0; i < count; i++) {
        // The glyph index is taken relative to the baked table's first character.
        const BakedGlyph& g = b.glyphs[first - b.first + i];
        GLYPHMETRICSFLOAT& m = metrics[i];
        m.gmfBlackBoxX = g.blackBoxX;
        m.gmfBlackBoxY = g.blackBoxY;
        m.gmfptGlyphOrigin.x = g.originX;
        m.gmfptGlyphOrigin.y = g.originY;
        m.gmfCellIncX = g.cellIncX;
        m.gmfCellIncY = g.cellIncY;
        glNewList(listBase + i, GL_COMPILE);
        for (int s = g.firstStrip; s < g.firstStrip + g.stripCount; s++) {
            const BakedStrip& strip = b.strips[s];
            glBegin(GL_LINE_STRIP);
            for (int p = strip.firstPoint; p < strip.firstPoint + strip.pointCount; p++)
                glVertex2f(b.points[2 * p], b.points[2 * p + 1]);
            glEnd();
        }
        // This translate is recorded in the list after the glyph's strips. Calling consecutive
        // lists therefore places each glyph at the previous glyph's advance.
        glTranslatef(g.advanceX, g.advanceY, 0);
        glEndList();
    }
    return TRUE;
}
