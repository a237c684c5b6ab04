// font.tga: the overlay printer's glyph atlas. 256 x 256, 8-bit grey (image type 3),
// read as alpha. Character c sits in column c mod 16, row c div 16 counted from the
// top of the picture; the file is stored bottom-up, so row 0 ends up in the last
// stored band, where the printer looks for it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <vector>

#include "assetgen.h"
#include "picture.h"

static const int atlasSide = 256, cell = 16;

// Coverage of the whole atlas, row 0 at the top; empty where a code has no glyph.
static std::vector<unsigned char> RenderFontAtlas()
{
    std::vector<unsigned char> atlas(atlasSide * atlasSide, 0);
    std::string file = FindFontFile("DejaVu Sans Mono");
    FT_Library library;
    FT_Face face;
    if (file.empty() || FT_Init_FreeType(&library))
        return atlas;
    if (FT_New_Face(library, file.c_str(), 0, &face)) {
        FT_Done_FreeType(library);
        return atlas;
    }
    FT_Set_Pixel_Sizes(face, 0, 14);
    const int baseline = 12;  // from the top of a cell; descenders reach the cell's bottom
    for (int c = 33; c < 256; c++) {
        if (c >= 127 && c < 161)  // control codes of Latin-1
            continue;
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
            continue;
        FT_GlyphSlot g = face->glyph;
        int left = (c % 16) * cell + (cell - int(g->advance.x >> 6)) / 2 + g->bitmap_left;
        int top = (c / 16) * cell + baseline - g->bitmap_top;
        for (unsigned row = 0; row < g->bitmap.rows; row++)
            for (unsigned column = 0; column < g->bitmap.width; column++) {
                int x = left + int(column), y = top + int(row);
                // Clip to the cell so that neighbours never bleed into each other.
                if (x < (c % 16) * cell || x >= (c % 16 + 1) * cell || y < (c / 16) * cell || y >= (c / 16 + 1) * cell)
                    continue;
                unsigned char v = g->bitmap.buffer[row * g->bitmap.pitch + column];
                atlas[y * atlasSide + x] = std::max(atlas[y * atlasSide + x], v);
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return atlas;
}

bool WriteFontAtlas(const std::string& path)
{
    std::vector<unsigned char> atlas = RenderFontAtlas();
    std::vector<unsigned char> tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 8, 0};
    for (int y = atlasSide - 1; y >= 0; y--)
        tga.insert(tga.end(), atlas.begin() + y * atlasSide, atlas.begin() + (y + 1) * atlasSide);
    return WriteFile(path, tga);
}
