// The software presentation's scaler on its own: exact at the same size, rows
// turned top first, and filtering as GL_LINEAR does (a GL comparison on the real
// window is in window_layer_test.cpp).
#include "platform/linux/picture_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint32_t> Noise(int width, int height)
{
    std::vector<uint32_t> pixels((size_t)width * height);
    uint32_t seed = 7;
    for (uint32_t& p : pixels) {
        seed = seed * 1664525 + 1013904223;
        p = seed;
    }
    return pixels;
}

}  // namespace

TEST(PictureScaler, SameSizeKeepsEveryByteAndTurnsTheRowsTopFirst)
{
    const int width = 37, height = 23, pitch = width * 4 + 12;
    std::vector<uint32_t> source = Noise(width, height);
    std::vector<uint8_t> out((size_t)pitch * height, 0xAB);
    PictureScaler scaler;
    SetPictureScale(&scaler, width, height, width, height);
    ScalePicture(&scaler, source.data(), out.data(), pitch);
    for (int y = 0; y < height; y++) {
        const uint32_t* row = (const uint32_t*)(out.data() + (size_t)y * pitch);
        for (int x = 0; x < width; x++)
            ASSERT_EQ(row[x], source[(size_t)(height - 1 - y) * width + x]) << x << ", " << y;
        for (int i = width * 4; i < pitch; i++)
            ASSERT_EQ(out[(size_t)y * pitch + i], 0xAB) << "wrote past the picture";
    }
}

// Doubling two pixels across (and two equal rows down): the outer samples are
// the pixels themselves (clamped at the edges), the inner ones quarter mixes,
// as GL_LINEAR samples at texel centres; each byte on its own.
TEST(PictureScaler, FiltersEachByteAsLinearSamplingDoes)
{
    const uint32_t left = 0x10FF0080, right = 0x90000000;
    std::vector<uint32_t> source = {left, right, left, right};
    std::vector<uint32_t> out(4);
    PictureScaler scaler;
    SetPictureScale(&scaler, 2, 2, 4, 1);
    ScalePicture(&scaler, source.data(), (uint8_t*)out.data(), 16);
    auto mix = [](uint32_t a, uint32_t b, int weightB) {  // weight of b in 1/4
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
            result |= (uint32_t)((ca * (4 - weightB) * 64 + cb * weightB * 64 + 128) >> 8) << shift;
        }
        return result;
    };
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], mix(left, right, 1));
    EXPECT_EQ(out[2], mix(left, right, 3));
    EXPECT_EQ(out[3], right);
}

// Every output pixel against a plain reading of the same filter, pixel by
// pixel: the two columns and two rows GL_LINEAR samples, the rows blended
// across first, each in 1/256. Up, down and odd sizes, and pictures large
// enough to be shared with the helper thread, whose half starts mid-picture.
TEST(PictureScaler, EveryPixelIsTheBlendOfItsFourSourcePixels)
{
    struct Size {
        int sourceWidth, sourceHeight, width, height;
    };
    const Size sizes[] = {
        {800, 600, 1440, 1080},  // 4:3 on a 1920 x 1080 screen, the helper taking half
        {800, 600, 640, 480},    // smaller than the picture, the helper taking half
        {800, 600, 1024, 768},   // up by 1.28, the helper taking half
        {37, 23, 11, 7},         // down by more than two: source rows skipped
        {5, 3, 29, 31},          // odd sizes, many output rows per source row, one thread
    };
    auto tap = [](int o, int inSize, int outSize, int* first, int* weight) {
        double centre = (o + 0.5) * inSize / outSize - 0.5;
        if (centre <= 0) {
            *first = 0, *weight = 0;
        } else if (centre >= inSize - 1) {
            *first = inSize - 2, *weight = 256;
        } else {
            *first = (int)centre;
            *weight = (int)std::lround((centre - *first) * 256);
        }
    };
    auto blend = [](uint32_t a, uint32_t b, int wb) {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
            result |= (uint32_t)((ca * (256 - wb) + cb * wb + 128) >> 8) << shift;
        }
        return result;
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.sourceWidth << " x " << size.sourceHeight << " onto "
                                        << size.width << " x " << size.height);
        std::vector<uint32_t> source = Noise(size.sourceWidth, size.sourceHeight);
        const int pitch = size.width * 4 + 8;
        std::vector<uint8_t> out((size_t)pitch * size.height);
        PictureScaler scaler;
        SetPictureScale(&scaler, size.sourceWidth, size.sourceHeight, size.width, size.height);
        ScalePicture(&scaler, source.data(), out.data(), pitch);
        for (int y = 0; y < size.height; y++) {
            int row, wy;  // counted from the bottom, as the source is
            tap(size.height - 1 - y, size.sourceHeight, size.height, &row, &wy);
            const uint32_t* lower = source.data() + (size_t)row * size.sourceWidth;
            const uint32_t* upper = lower + size.sourceWidth;
            for (int x = 0; x < size.width; x++) {
                int column, wx;
                tap(x, size.sourceWidth, size.width, &column, &wx);
                uint32_t expected = blend(blend(lower[column], lower[column + 1], wx),
                                          blend(upper[column], upper[column + 1], wx), wy);
                uint32_t got;
                std::memcpy(&got, out.data() + (size_t)y * pitch + x * 4, 4);
                ASSERT_EQ(got, expected) << x << ", " << y;
            }
        }
    }
}
