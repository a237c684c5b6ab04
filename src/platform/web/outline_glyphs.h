// outline_glyphs.h — outline glyphs baked at build time. The browser has no
// font library of ours: the build runs the Linux layer's own outline path
// (fontconfig + FreeType, flattened with the demo's deviation) on the build
// machine through tools/outline_bake, and writes what it drew as this table
// (generated/outline_glyphs.cpp), which wglUseFontOutlinesA replays.
#pragma once

struct BakedGlyph {
    float blackBoxX, blackBoxY, originX, originY, cellIncX, cellIncY;  // GLYPHMETRICSFLOAT
    int firstStrip, stripCount;   // closed line strips in `strips`
    float advanceX, advanceY;     // the translation that ends the glyph's list
};

struct BakedStrip {
    int firstPoint, pointCount;   // x, y pairs in `points`, em units
};

struct BakedOutlines {
    const char* faceName;  // as the demo asks for it
    int weight;
    float deviation;
    unsigned first, count;  // the characters baked
    const BakedGlyph* glyphs;
    const BakedStrip* strips;
    const float* points;
};

extern const BakedOutlines bakedOutlines;
