// picture_scaler.cpp — separable bilinear scaling in 8-bit fixed point: every
// source row across first (two channels per 32-bit multiply), then the output
// rows as blends of two of those rows, a loop the compiler vectorises. 800 x 600
// onto 1440 x 1080 takes 2.3 to 2.5 ms of CPU, so above a few hundred thousand
// pixels the lower half of the rows goes to a second thread (the software
// renderer's own threads are idle while the finished frame is presented).
#include "platform/linux/picture_scaler.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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
    for (std::vector<uint32_t>& rows : s->rows)
        rows.resize((size_t)sourceHeight * width);
}

namespace {

// Output rows [top, bottom) of the picture, with the source rows they read
// scaled across into `rows`.
void ScaleRows(PictureScaler* s, std::vector<uint32_t>& rows, const uint32_t* source, uint8_t* out,
               int pitch, int top, int bottom)
{
    // Output row 0 is the top one; the tables count from the bottom, as GL does.
    int lowest = s->rowFirst[s->height - bottom], highest = s->rowFirst[s->height - 1 - top] + 1;
    for (int y = lowest; y <= highest; y++) {
        const uint32_t* in = source + (size_t)y * s->sourceWidth;
        uint32_t* row = rows.data() + (size_t)y * s->width;
        for (int x = 0; x < s->width; x++) {
            uint32_t a = in[s->columnFirst[x]], b = in[s->columnFirst[x] + 1];
            uint32_t wb = s->columnWeight[x], wa = 256 - wb;
            uint32_t evens = ((a & 0xff00ff) * wa + (b & 0xff00ff) * wb + 0x800080) >> 8;
            uint32_t odds = ((a >> 8) & 0xff00ff) * wa + ((b >> 8) & 0xff00ff) * wb + 0x800080;
            row[x] = (evens & 0xff00ff) | (odds & 0xff00ff00);
        }
    }
    const int bytes = s->width * 4;
    for (int y = top; y < bottom; y++) {
        int r = s->height - 1 - y;
        const uint8_t* a = (const uint8_t*)(rows.data() + (size_t)s->rowFirst[r] * s->width);
        const uint8_t* b = a + bytes;
        const uint16_t wb = (uint16_t)s->rowWeight[r], wa = (uint16_t)(256 - wb);
        uint8_t* o = out + (size_t)y * pitch;
        for (int i = 0; i < bytes; i++)
            o[i] = (uint8_t)((a[i] * wa + b[i] * wb + 128) >> 8);
    }
}

// The helper thread and the one job it is given at a time. Made at the first
// large picture and kept until the process ends (the thread waits for work;
// nothing of it is destroyed at exit, where static objects die in any order).
struct Helper {
    std::mutex lock;
    std::condition_variable changed;
    bool busy = false;
    PictureScaler* scaler;
    const uint32_t* source;
    uint8_t* out;
    int pitch, top, bottom;
};
Helper* helper = nullptr;
bool noHelper = false;  // no second core, or no thread to be had

void RunHelper(Helper* h)
{
    std::unique_lock<std::mutex> held(h->lock);
    for (;;) {
        h->changed.wait(held, [h] { return h->busy; });
        held.unlock();
        ScaleRows(h->scaler, h->scaler->rows[1], h->source, h->out, h->pitch, h->top, h->bottom);
        held.lock();
        h->busy = false;
        h->changed.notify_all();
    }
}

bool StartHelper()
{
    if (helper || noHelper)
        return helper != nullptr;
    noHelper = std::thread::hardware_concurrency() < 2;
    if (noHelper)
        return false;
    Helper* h = new Helper;
    try {
        std::thread(RunHelper, h).detach();
    } catch (const std::system_error&) {
        delete h;
        noHelper = true;
        return false;
    }
    helper = h;
    return true;
}

}  // namespace

void ScalePicture(PictureScaler* s, const uint32_t* source, uint8_t* out, int pitch)
{
    const long shared = 300000;  // pixels: below this a thread hand-over costs more than it saves
    if ((long)s->width * s->height < shared || s->height < 2 || !StartHelper()) {
        ScaleRows(s, s->rows[0], source, out, pitch, 0, s->height);
        return;
    }
    int middle = s->height / 2;
    {
        std::lock_guard<std::mutex> held(helper->lock);
        helper->scaler = s;
        helper->source = source;
        helper->out = out;
        helper->pitch = pitch;
        helper->top = middle;
        helper->bottom = s->height;
        helper->busy = true;
        helper->changed.notify_all();
    }
    ScaleRows(s, s->rows[0], source, out, pitch, 0, middle);
    std::unique_lock<std::mutex> held(helper->lock);
    helper->changed.wait(held, [] { return !helper->busy; });
}
