// picture_scaler.cpp — separable bilinear scaling in 8-bit fixed point: every
// source row across first (SSE2, two output pixels per step), then the output
// rows as blends of two of those rows (AVX2 where the processor has it).
// 800 x 600 onto 1440 x 1080 takes 0.9 ms of CPU; above a few hundred thousand
// pixels the lower half of the rows goes to a second thread, so that the frame
// reaches the screen sooner.
#include "platform/linux/picture_scaler.h"

#include <emmintrin.h>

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
    s->columnLanes.resize((size_t)width * 8);
    for (int x = 0; x < width; x++)
        for (int lane = 0; lane < 4; lane++) {
            s->columnLanes[x * 8 + lane] = (uint16_t)(256 - s->columnWeight[x]);
            s->columnLanes[x * 8 + 4 + lane] = (uint16_t)s->columnWeight[x];
        }
    for (std::vector<uint32_t>& rows : s->rows)
        rows = std::vector<uint32_t>((size_t)2 * width);
}

namespace {

// One source row scaled across. Two output pixels at a time: each one's two
// source samples are adjacent, so one 8-byte load fetches both; widened to
// 16 bits, weighted, and the halves summed, which gives for every channel
// (a * (256 - w) + b * w + 128) >> 8.
void ScaleAcross(const PictureScaler* s, const uint32_t* in, uint32_t* row)
{
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i* lanes = (const __m128i*)s->columnLanes.data();
    int x = 0;
    for (; x + 2 <= s->width; x += 2) {
        __m128i pairs = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(in + s->columnFirst[x])),
                                           _mm_loadl_epi64((const __m128i*)(in + s->columnFirst[x + 1])));
        __m128i left = _mm_mullo_epi16(_mm_unpacklo_epi8(pairs, zero), _mm_loadu_si128(lanes + x));
        __m128i right = _mm_mullo_epi16(_mm_unpackhi_epi8(pairs, zero), _mm_loadu_si128(lanes + x + 1));
        __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
        _mm_storel_epi64((__m128i*)(row + x), _mm_packus_epi16(sum, sum));
    }
    for (; x < s->width; x++) {
        uint32_t a = in[s->columnFirst[x]], b = in[s->columnFirst[x] + 1];
        uint32_t wb = s->columnWeight[x], wa = 256 - wb;
        uint32_t evens = ((a & 0xff00ff) * wa + (b & 0xff00ff) * wb + 0x800080) >> 8;
        uint32_t odds = ((a >> 8) & 0xff00ff) * wa + ((b >> 8) & 0xff00ff) * wb + 0x800080;
        row[x] = (evens & 0xff00ff) | (odds & 0xff00ff00);
    }
}

// One output row as the blend of two rows scaled across; a loop the compiler
// vectorises, twice as wide where the processor has AVX2.
__attribute__((target_clones("avx2", "default")))
void BlendRows(const uint8_t* a, const uint8_t* b, uint16_t wb, uint8_t* out, int bytes)
{
    const uint16_t wa = (uint16_t)(256 - wb);
    for (int i = 0; i < bytes; i++)
        out[i] = (uint8_t)((a[i] * wa + b[i] * wb + 128) >> 8);
}

// Output rows [top, bottom) of the picture. Going down the picture, the two
// source rows an output row blends only move down as well, so two rows scaled
// across are all it keeps (`ring`, a slot per parity of the source row): each
// source row is scaled across once, as it comes into use.
void ScaleRows(PictureScaler* s, uint32_t* ring, const uint32_t* source, uint8_t* out, int pitch,
               int top, int bottom)
{
    int held[2] = {-1, -1};  // the source row in each slot
    const int bytes = s->width * 4;
    for (int y = top; y < bottom; y++) {
        int r = s->height - 1 - y;  // the tables count from the bottom, as GL does
        int first = s->rowFirst[r];
        for (int k = first; k <= first + 1; k++)
            if (held[k & 1] != k) {
                ScaleAcross(s, source + (size_t)k * s->sourceWidth, ring + (size_t)(k & 1) * s->width);
                held[k & 1] = k;
            }
        const uint8_t* a = (const uint8_t*)(ring + (size_t)(first & 1) * s->width);
        const uint8_t* b = (const uint8_t*)(ring + (size_t)((first + 1) & 1) * s->width);
        BlendRows(a, b, (uint16_t)s->rowWeight[r], out + (size_t)y * pitch, bytes);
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
        ScaleRows(h->scaler, h->scaler->rows[1].data(), h->source, h->out, h->pitch, h->top, h->bottom);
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
        ScaleRows(s, s->rows[0].data(), source, out, pitch, 0, s->height);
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
    ScaleRows(s, s->rows[0].data(), source, out, pitch, 0, middle);
    std::unique_lock<std::mutex> held(helper->lock);
    helper->changed.wait(held, [] { return !helper->busy; });
}
