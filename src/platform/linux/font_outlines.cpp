// font_outlines.cpp — CreateFontA, SelectObject and wglUseFontOutlinesA.
// fontconfig maps the face name and weight to an installed scalable face
// ("Arial" heavy is Liberation Sans Bold here); FreeType reads its outlines
// unscaled, and each glyph becomes one display list of flat closed outlines in em
// units followed by the glyph's advance.
#include "platform/linux/font_outlines.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

std::map<HDC, FontObject*> selectedFonts;  // the font selected into each device context

bool IsScalableFace(const char* path, int index)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face;
    bool scalable = false;
    if (FT_New_Face(library, path, index, &face) == 0) {
        scalable = FT_IS_SCALABLE(face) && face->units_per_EM > 0;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return scalable;
}

// Candidates come sorted by closeness to the request; fontconfig's default
// substitution puts the generic sans faces after the named family, so an
// unknown face ends on a sans face rather than on nothing.
void ResolveFontFile(FontObject& font)
{
    if (!FcInit())
        return;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)font.faceName.c_str());
    FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(font.weight));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* candidates = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; candidates && i < candidates->nfont; i++) {
        FcChar8* file;
        int index = 0;
        if (FcPatternGetString(candidates->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(candidates->fonts[i], FC_INDEX, 0, &index);
        if (IsScalableFace((const char*)file, index)) {
            font.filePath = (const char*)file;
            font.faceIndex = index;
            break;
        }
    }
    if (candidates)
        FcFontSetDestroy(candidates);
    FcPatternDestroy(pattern);
}

// ---- outline flattening ------------------------------------------------------

struct Flattener {
    float emScale;          // font units -> em
    float deviation;        // allowed chordal deviation, font units
    std::vector<float> contour;  // x, y pairs of the contour being built
    FT_Vector pen;
};

// A contour is drawn as a closed line strip, which is the same lines as a line
// loop: Mesa 22.3 drops or crashes on consecutive line loops of a display list
// in feedback and selection mode.
void EmitContour(Flattener& f)
{
    size_t n = f.contour.size() / 2;
    // FreeType already returns to the start point at the end of most contours.
    if (n > 1 && f.contour[0] == f.contour[2 * n - 2] && f.contour[1] == f.contour[2 * n - 1])
        n--;
    if (n > 0) {
        glBegin(GL_LINE_STRIP);
        for (size_t i = 0; i <= n; i++)
            glVertex2f(f.contour[2 * (i % n)] * f.emScale, f.contour[2 * (i % n) + 1] * f.emScale);
        glEnd();
    }
    f.contour.clear();
}

// Uniform steps keep the chord within `deviation` of a curve whose second
// derivative is bounded by `bend`: the error of a step h is at most bend h^2 / 8.
int SegmentsFor(float bend, float deviation)
{
    float n = std::ceil(std::sqrt(bend / (8 * deviation)));
    return (int)std::min(std::max(n, 1.0f), 256.0f);
}

int MoveTo(const FT_Vector* to, void* user)
{
    Flattener& f = *(Flattener*)user;
    EmitContour(f);
    f.contour.push_back((float)to->x);
    f.contour.push_back((float)to->y);
    f.pen = *to;
    return 0;
}

int LineTo(const FT_Vector* to, void* user)
{
    Flattener& f = *(Flattener*)user;
    f.contour.push_back((float)to->x);
    f.contour.push_back((float)to->y);
    f.pen = *to;
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    Flattener& f = *(Flattener*)user;
    float x0 = (float)f.pen.x, y0 = (float)f.pen.y;
    float x1 = (float)control->x, y1 = (float)control->y;
    float x2 = (float)to->x, y2 = (float)to->y;
    float bend = 2 * std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
    int n = SegmentsFor(bend, f.deviation);
    for (int i = 1; i < n; i++) {
        float t = (float)i / n, s = 1 - t;
        f.contour.push_back(s * s * x0 + 2 * s * t * x1 + t * t * x2);
        f.contour.push_back(s * s * y0 + 2 * s * t * y1 + t * t * y2);
    }
    return LineTo(to, user);
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    Flattener& f = *(Flattener*)user;
    float x0 = (float)f.pen.x, y0 = (float)f.pen.y;
    float x1 = (float)control1->x, y1 = (float)control1->y;
    float x2 = (float)control2->x, y2 = (float)control2->y;
    float x3 = (float)to->x, y3 = (float)to->y;
    float bend = 6 * std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                              std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    int n = SegmentsFor(bend, f.deviation);
    for (int i = 1; i < n; i++) {
        float t = (float)i / n, s = 1 - t;
        float a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
        f.contour.push_back(a * x0 + b * x1 + c * x2 + d * x3);
        f.contour.push_back(a * y0 + b * y1 + c * y2 + d * y3);
    }
    return LineTo(to, user);
}

}  // namespace

FontObject::~FontObject()
{
    for (auto it = selectedFonts.begin(); it != selectedFonts.end();) {
        if (it->second == this)
            it = selectedFonts.erase(it);
        else
            ++it;
    }
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, DWORD, DWORD, LPCSTR faceName)
{
    FontObject* font = new FontObject;
    font->faceName = faceName ? faceName : "";
    font->height = height;
    font->weight = weight;
    ResolveFontFile(*font);
    return static_cast<GdiObject*>(font);
}

// Only fonts are ever selected in this program; the previous selection is handed back.
HGDIOBJ SelectObject(HDC deviceContext, HGDIOBJ object)
{
    FontObject* font = dynamic_cast<FontObject*>(static_cast<GdiObject*>(object));
    if (!font)
        return nullptr;
    auto it = selectedFonts.find(deviceContext);
    GdiObject* previous = it == selectedFonts.end() ? nullptr : it->second;
    selectedFonts[deviceContext] = font;
    return previous;
}

// Only flat line outlines (WGL_FONT_LINES, no extrusion) are built: that is all
// the demo asks for.
BOOL wglUseFontOutlinesA(HDC deviceContext, DWORD first, DWORD count, DWORD listBase,
                         FLOAT deviation, FLOAT, int format, GLYPHMETRICSFLOAT* metrics)
{
    auto it = selectedFonts.find(deviceContext);
    if (it == selectedFonts.end() || it->second->filePath.empty() || format != WGL_FONT_LINES)
        return FALSE;
    const FontObject& font = *it->second;

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return FALSE;
    FT_Face face;
    if (FT_New_Face(library, font.filePath.c_str(), font.faceIndex, &face) != 0) {
        FT_Done_FreeType(library);
        return FALSE;
    }

    const float em = (float)face->units_per_EM;
    Flattener flattener;
    flattener.emScale = 1 / em;
    flattener.deviation = deviation * em;
    FT_Outline_Funcs callbacks = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};

    BOOL ok = TRUE;
    for (DWORD i = 0; i < count && ok; i++) {
        FT_UInt glyph = FT_Get_Char_Index(face, first + i);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) {
            ok = FALSE;
            break;
        }
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        GLYPHMETRICSFLOAT& out = metrics[i];
        out.gmfBlackBoxX = m.width / em;
        out.gmfBlackBoxY = m.height / em;
        out.gmfptGlyphOrigin.x = m.horiBearingX / em;
        out.gmfptGlyphOrigin.y = m.horiBearingY / em;
        out.gmfCellIncX = m.horiAdvance / em;
        out.gmfCellIncY = 0;

        glNewList(listBase + i, GL_COMPILE);
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Decompose(&face->glyph->outline, &callbacks, &flattener);
            EmitContour(flattener);
        }
        glTranslatef(out.gmfCellIncX, out.gmfCellIncY, 0);
        glEndList();
    }

    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}
