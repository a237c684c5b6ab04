// frame_scaler.cpp — resamples 800 x 600 frames to the output size with the
// aspect kept. A tent filter as wide as one output pixel (at least one input
// pixel): bilinear when enlarging, an area average when shrinking.
#include "capture.h"

#include <cmath>
#include <cstring>
#include <vector>

struct ScalerTaps {
    std::vector<int> first;       // per output sample: first input sample
    std::vector<int> count;       // per output sample: how many
    std::vector<float> weights;   // count weights per output sample, summing to 1
    int widest = 0;
};

struct FrameScaler {
    int outWidth, outHeight;
    int picX, picY, picWidth, picHeight;  // the picture inside the output
    ScalerTaps across, down;
    std::vector<float> rows;  // the frame scaled across only: 600 rows of picWidth pixels
};

static void MakeTaps(ScalerTaps* taps, int inSize, int outSize)
{
    double scale = (double) inSize / outSize;
    double radius = scale > 1 ? scale : 1;
    for (int o = 0; o < outSize; o++) {
        double centre = (o + 0.5) * scale - 0.5;
        int lo = (int) std::floor(centre - radius) + 1;
        int hi = (int) std::ceil(centre + radius) - 1;
        if (lo < 0)
            lo = 0;
        if (hi > inSize - 1)
            hi = inSize - 1;
        double sum = 0;
        for (int i = lo; i <= hi; i++)
            sum += 1 - std::fabs(i - centre) / radius;
        taps->first.push_back(lo);
        taps->count.push_back(hi - lo + 1);
        for (int i = lo; i <= hi; i++)
            taps->weights.push_back((float) ((1 - std::fabs(i - centre) / radius) / sum));
        if (hi - lo + 1 > taps->widest)
            taps->widest = hi - lo + 1;
    }
}

FrameScaler* CreateFrameScaler(int outWidth, int outHeight)
{
    FrameScaler* s = new FrameScaler;
    s->outWidth = outWidth;
    s->outHeight = outHeight;
    // Fit 4:3 inside the output; integer products keep it exact.
    if ((long long) outWidth * demoHeight <= (long long) outHeight * demoWidth) {
        s->picWidth = outWidth;
        s->picHeight = (int) (((long long) outWidth * demoHeight + demoWidth / 2) / demoWidth);
    } else {
        s->picHeight = outHeight;
        s->picWidth = (int) (((long long) outHeight * demoWidth + demoHeight / 2) / demoHeight);
    }
    if (s->picWidth < 1)
        s->picWidth = 1;
    if (s->picHeight < 1)
        s->picHeight = 1;
    s->picX = (outWidth - s->picWidth) / 2;
    s->picY = (outHeight - s->picHeight) / 2;
    MakeTaps(&s->across, demoWidth, s->picWidth);
    MakeTaps(&s->down, demoHeight, s->picHeight);
    s->rows.resize((size_t) demoHeight * s->picWidth * 3);
    return s;
}

void ScaleFrame(FrameScaler* s, const unsigned char* in, unsigned char* out)
{
    float* rows = s->rows.data();
    for (int y = 0; y < demoHeight; y++) {
        const unsigned char* src = in + (size_t) y * demoWidth * 3;
        float* dst = rows + (size_t) y * s->picWidth * 3;
        const float* w = s->across.weights.data();
        for (int x = 0; x < s->picWidth; x++) {
            float r = 0, g = 0, b = 0;
            const unsigned char* p = src + s->across.first[x] * 3;
            for (int t = 0; t < s->across.count[x]; t++, p += 3) {
                r += w[t] * p[0];
                g += w[t] * p[1];
                b += w[t] * p[2];
            }
            w += s->across.count[x];
            dst[x * 3] = r;
            dst[x * 3 + 1] = g;
            dst[x * 3 + 2] = b;
        }
    }

    memset(out, 0, (size_t) s->outWidth * s->outHeight * 3);
    const float* w = s->down.weights.data();
    for (int y = 0; y < s->picHeight; y++) {
        unsigned char* dst = out + ((size_t) (s->picY + y) * s->outWidth + s->picX) * 3;
        const float* src = rows + (size_t) s->down.first[y] * s->picWidth * 3;
        for (int x = 0; x < s->picWidth * 3; x++) {
            float v = 0;
            for (int t = 0; t < s->down.count[y]; t++)
                v += w[t] * src[(size_t) t * s->picWidth * 3 + x];
            int c = (int) (v + 0.5f);
            dst[x] = (unsigned char) (c < 0 ? 0 : c > 255 ? 255 : c);
        }
        w += s->down.count[y];
    }
}

void DestroyFrameScaler(FrameScaler* scaler)
{
    delete scaler;
}
