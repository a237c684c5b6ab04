// font_outlines.h — the layer's GDI font object. CreateFontA resolves the
// requested face with fontconfig at once and keeps the file it found, so that
// wglUseFontOutlinesA only has to read outlines from it.
#pragma once

#include <string>

#include "platform/linux/gdi_object.h"
#include "platform/win32.h"

struct FontObject : GdiObject {
    ~FontObject() override;  // also forgets the font in every DC that selected it

    std::string faceName;  // as requested
    int height = 0;
    int weight = 0;        // Win32 scale, 100..900
    std::string filePath;  // scalable face fontconfig chose; empty if none at all
    int faceIndex = 0;     // face within filePath
};
