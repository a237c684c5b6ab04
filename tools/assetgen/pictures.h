// The pictures of data/data.dat: one drawing function per file, and the table
// that names, sizes and packs them.
#pragma once

#include "picture.h"

struct PictureFile {
    const char* name;   // member name, spelled as the demo asks for it
    int size;           // square, power of two
    int bitsPerPixel;   // 24 or 32
    bool deflate;       // packed deflated, or stored
    void (*draw)(Picture&);
};
extern const PictureFile pictureFiles[];
extern const int pictureFileCount;

Picture DrawPictureFile(const PictureFile& file);

// Effects and surfaces (picture_surfaces.cpp).
void DrawFlare(Picture& p);
void DrawGroupLogo(Picture& p);
void DrawWhite(Picture& p);
void DrawChromeMap(Picture& p);
void DrawLiquidMap(Picture& p);
void DrawWallPanel(Picture& p);
void DrawTunnelCells(Picture& p);
void DrawSurfaceStripes(Picture& p);
void DrawLetterK(Picture& p);
void DrawLetterO(Picture& p);
void DrawLetterR(Picture& p);
void DrawLetterL(Picture& p);
void DrawLetterO2(Picture& p);
void DrawLetterT(Picture& p);

// Backdrops of the industrial dusk (picture_backdrops.cpp).
void DrawPowerlineNight(Picture& p);   // powerline.tga
void DrawPowerlineGlow(Picture& p);    // powerline2.tga
void DrawRustAndSteam(Picture& p);     // powerline3.tga
void DrawPowerlineDusk(Picture& p);    // powerline5.tga
void DrawFarm(Picture& p);
void DrawFactory(Picture& p);
void DrawSilhouette(Picture& p);       // soluette.tga

// A mask (white on black) of `text`, cropped to its ink.
Picture TextMask(const std::string& fontPattern, const std::string& text, int pixelHeight);
// Paints through `mask` centred at (cx, cy), shading from `top` to `bottom` of the
// mask; `flip` turns the mask upside down.
void StampMask(Picture& p, const Picture& mask, float cx, float cy, Colour top, Colour bottom, bool flip = false);
void StampMask(Picture& p, const Picture& mask, float cx, float cy, Colour colour, bool flip = false);
