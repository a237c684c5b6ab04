// resources.cpp — LoadImageA and GetObjectA for the bitmap resources that the
// build compiles into the executable (see resources.h). A loaded bitmap is a
// "DIB section": its header facts plus a pointer to the pixel rows.
#include "platform/linux/resources.h"

#include <cstring>

#include "platform/linux/gdi_object.h"
#include "platform/win32.h"

namespace {

struct DibSection : GdiObject {
    BITMAP bitmap;
};

unsigned ReadLittleEndian(const unsigned char* p, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Accepts what the build embeds: uncompressed 24-bit .bmp files. Anything the
// table holds is ours, but a malformed entry is still refused rather than read
// out of bounds.
DibSection* MakeDibSection(const EmbeddedResource& resource)
{
    const unsigned char* b = resource.bytes;
    if (resource.size < 54 || b[0] != 'B' || b[1] != 'M')
        return nullptr;
    unsigned pixelOffset = ReadLittleEndian(b + 10, 4);
    int width = (int)ReadLittleEndian(b + 18, 4);
    int height = (int)ReadLittleEndian(b + 22, 4);
    unsigned bitsPerPixel = ReadLittleEndian(b + 28, 2);
    unsigned compression = ReadLittleEndian(b + 30, 4);
    if (width <= 0 || height <= 0 || bitsPerPixel != 24 || compression != 0)
        return nullptr;
    unsigned rowBytes = (width * 3 + 3) & ~3u;
    if (pixelOffset > resource.size || (resource.size - pixelOffset) / rowBytes < (unsigned)height)
        return nullptr;

    DibSection* dib = new DibSection;
    dib->bitmap.bmType = 0;
    dib->bitmap.bmWidth = width;
    dib->bitmap.bmHeight = height;
    dib->bitmap.bmWidthBytes = (LONG)rowBytes;
    dib->bitmap.bmPlanes = 1;
    dib->bitmap.bmBitsPixel = 24;
    dib->bitmap.bmBits = const_cast<unsigned char*>(b + pixelOffset);
    return dib;
}

}  // namespace

HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int, int, UINT)
{
    if (type != IMAGE_BITMAP)
        return nullptr;
    int id = (int)(UINT_PTR)name;  // only numeric resource identifiers exist here
    for (int i = 0; i < embeddedResourceCount; i++)
        if (embeddedResources[i].id == id)
            return MakeDibSection(embeddedResources[i]);
    return nullptr;
}

int GetObjectA(HANDLE object, int size, LPVOID buffer)
{
    DibSection* dib = dynamic_cast<DibSection*>(static_cast<GdiObject*>(object));
    if (!dib || size < (int)sizeof(BITMAP) || !buffer)
        return 0;
    memcpy(buffer, &dib->bitmap, sizeof(BITMAP));
    return sizeof(BITMAP);
}
