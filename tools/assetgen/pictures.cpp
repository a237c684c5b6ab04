// The data archive: every picture drawn, encoded as TGA and packed into
// data/data.dat with minizip; and the contact sheet for reviewing them.
#include "pictures.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assetgen.h"

// The set-up's pictures in loading order, then the logo's letter tiles.
const PictureFile pictureFiles[] = {
    {"flare.tga", 128, 24, false, DrawFlare},
    {"korlot.tga", 256, 24, true, DrawGroupLogo},
    {"white.tga", 64, 24, false, DrawWhite},
    {"goo2.tga", 256, 24, true, DrawChromeMap},
    {"SHtex.tga", 256, 24, true, DrawSurfaceStripes},
    {"powerline.tga", 512, 24, true, DrawPowerlineNight},
    {"powerline2.tga", 512, 24, true, DrawPowerlineGlow},
    {"wall2.tga", 256, 24, true, DrawWallPanel},
    {"soluette.tga", 512, 24, true, DrawSilhouette},
    {"metatexjalla.tga", 256, 24, true, DrawLiquidMap},
    {"powerline3.tga", 512, 24, true, DrawRustAndSteam},
    {"gogo.tga", 256, 24, true, DrawTunnelCells},
    {"farm.tga", 512, 24, true, DrawFarm},
    {"factory.tga", 512, 24, true, DrawFactory},
    {"powerline5.tga", 512, 24, true, DrawPowerlineDusk},
    {"K.tga", 256, 24, false, DrawLetterK},
    {"O.tga", 256, 24, false, DrawLetterO},
    {"R.tga", 256, 24, false, DrawLetterR},
    {"L.tga", 256, 24, false, DrawLetterL},
    {"O2.tga", 256, 24, false, DrawLetterO2},
    {"T.tga", 256, 24, false, DrawLetterT},
};
const int pictureFileCount = sizeof pictureFiles / sizeof pictureFiles[0];

Picture DrawPictureFile(const PictureFile& file)
{
    Picture p = NewPicture(file.size, file.size, Rgb(0, 0, 0));
    file.draw(p);
    return p;
}

Picture TextMask(const std::string& fontPattern, const std::string& text, int pixelHeight)
{
    int side = pixelHeight * int(text.size() + 1) * 2;
    Picture canvas = NewPicture(side, pixelHeight * 3, Rgb(0, 0, 0));
    DrawText(canvas, fontPattern, text, pixelHeight, float(pixelHeight / 2), float(pixelHeight * 2), Rgb(1, 1, 1));
    int left = canvas.width, right = -1, top = canvas.height, bottom = -1;
    for (int y = 0; y < canvas.height; y++)
        for (int x = 0; x < canvas.width; x++)
            if (canvas.At(x, y).r > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return NewPicture(1, 1, Rgb(0, 0, 0));
    Picture mask = NewPicture(right - left + 1, bottom - top + 1, Rgb(0, 0, 0));
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++)
            mask.At(x, y) = canvas.At(left + x, top + y);
    return mask;
}

void StampMask(Picture& p, const Picture& mask, float cx, float cy, Colour top, Colour bottom, bool flip)
{
    int left = int(std::lround(cx - mask.width / 2.0f)), upper = int(std::lround(cy - mask.height / 2.0f));
    for (int y = 0; y < mask.height; y++) {
        Colour c = Mix(top, bottom, mask.height > 1 ? float(y) / (mask.height - 1) : 0);
        int row = flip ? mask.height - 1 - y : y;
        for (int x = 0; x < mask.width; x++)
            Blend(p, left + x, upper + y, c, mask.At(x, row).r);
    }
}

void StampMask(Picture& p, const Picture& mask, float cx, float cy, Colour colour, bool flip)
{
    StampMask(p, mask, cx, cy, colour, colour, flip);
}

bool WritePictures(const std::string& runtimeDir)
{
    std::string path = runtimeDir + "/data/data.dat";
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        fprintf(stderr, "assetgen: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = true;
    for (int i = 0; i < pictureFileCount && ok; i++) {
        const PictureFile& file = pictureFiles[i];
        std::vector<unsigned char> tga = EncodeTga(DrawPictureFile(file), file.bitsPerPixel);
        zip_fileinfo info = {};
        info.tmz_date = {0, 0, 12, 14, 2, 2004};  // a fixed date keeps the archive byte-identical
        ok = zipOpenNewFileInZip(zip, file.name, &info, nullptr, 0, nullptr, 0, nullptr,
                                 file.deflate ? Z_DEFLATED : 0, file.deflate ? 9 : 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, tga.data(), unsigned(tga.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        fprintf(stderr, "assetgen: writing %s failed\n", path.c_str());
    return ok;
}

// Every picture at 192 x 192 (point-sampled), six to a row, name underneath.
bool WriteContactSheet(const std::string& path)
{
    const int thumb = 192, label = 22, columns = 6;
    const int rows = (pictureFileCount + columns - 1) / columns;
    Picture sheet = NewPicture(columns * (thumb + 8) + 8, rows * (thumb + label + 8) + 8, Rgb(0.3f, 0.3f, 0.32f));
    for (int i = 0; i < pictureFileCount; i++) {
        Picture p = DrawPictureFile(pictureFiles[i]);
        int left = 8 + (i % columns) * (thumb + 8), top = 8 + (i / columns) * (thumb + label + 8);
        for (int y = 0; y < thumb; y++)
            for (int x = 0; x < thumb; x++)
                sheet.At(left + x, top + y) = p.At(x * p.width / thumb, y * p.height / thumb);
        DrawText(sheet, "DejaVu Sans", pictureFiles[i].name, 13, float(left), float(top + thumb + 16), Rgb(1, 1, 1));
    }
    return WriteFile(path, EncodePng(sheet));
}
