// Every GDI object the layer hands out (fonts, bitmaps) derives from this, so
// that one DeleteObject releases any of them.
#pragma once

struct GdiObject {
    virtual ~GdiObject() = default;
};
