// picture_scaler.cpp — separable bilinear scaling in 8-bit fixed point: every
// source row across first (two channels per 32-bit multiply), then the output
// rows as blends of two of those rows, a loop the compiler vectorises.
#include "platform/picture_scaler.h"

#include <cmath>

namespace {

// Where output sample `o` of `outSize` falls between the input samples: the
// texel-centre mapping of GL_LINEAR, clamped to the edge samples.
void MakeTaps(int inSize, int outSize, std::vector<int>* first, std::vector<uint32_t>* weight)
{
    first->resize(outSize);
    weight->resize(outSize);
    for (int o = 0; o < outSize; o++) {
        double centre = (o + 0.5) * inSize / outSize - 0.5;
        int i = (int)std::floor(centre);
        double fraction = centre - i;
        if (i < 0) {
            i = 0;
            fraction = 0;
        }
        if (i > inSize - 2) {
            i = inSize - 2;
            fraction = 1;
        }
        (*first)[o] = i;
        (*weight)[o] = (uint32_t)std::lround(fraction * 256);
    }
}

}  // namespace

void SetPictureScale(PictureScaler* s, int sourceWidth, int sourceHeight, int width, int height)
{
    if (s->sourceWidth == sourceWidth && s->sourceHeight == sourceHeight && s->width == width &&
        s->height == height)
        return;
    s->sourceWidth = sourceWidth;
    s->sourceHeight = sourceHeight;
    s->width = width;
    s->height = height;
    MakeTaps(sourceWidth, width, &s->columnFirst, &s->columnWeight);
    MakeTaps(sourceHeight, height, &s->rowFirst, &s->rowWeight);
    s->rows.resize((size_t)sourceHeight * width);
}

void ScalePicture(PictureScaler* s, const uint32_t* source, uint8_t* out, int pitch)
{
    // Only the source rows that some output row reads are scaled across.
    int lowest = s->rowFirst[0], highest = s->rowFirst[s->height - 1] + 1;
    for (int y = lowest; y <= highest; y++) {
        const uint32_t* in = source + (size_t)y * s->sourceWidth;
        uint32_t* row = s->rows.data() + (size_t)y * s->width;
        for (int x = 0; x < s->width; x++) {
            uint32_t a = in[s->columnFirst[x]], b = in[s->columnFirst[x] + 1];
            uint32_t wb = s->columnWeight[x], wa = 256 - wb;
            uint32_t evens = ((a & 0xff00ff) * wa + (b & 0xff00ff) * wb + 0x800080) >> 8;
            uint32_t odds = ((a >> 8) & 0xff00ff) * wa + ((b >> 8) & 0xff00ff) * wb + 0x800080;
            row[x] = (evens & 0xff00ff) | (odds & 0xff00ff00);
        }
    }
    // Output row 0 is the top one; the tables count from the bottom, as GL does.
    const int bytes = s->width * 4;
    for (int y = 0; y < s->height; y++) {
        int r = s->height - 1 - y;
        const uint8_t* a = (const uint8_t*)(s->rows.data() + (size_t)s->rowFirst[r] * s->width);
        const uint8_t* b = a + bytes;
        const uint16_t wb = (uint16_t)s->rowWeight[r], wa = (uint16_t)(256 - wb);
        uint8_t* o = out + (size_t)y * pitch;
        for (int i = 0; i < bytes; i++)
            o[i] = (uint8_t)((a[i] * wa + b[i] * wb + 128) >> 8);
    }
}
