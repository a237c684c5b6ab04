// png_writer.cpp — 8-bit RGB PNG files with zlib: one IHDR, one IDAT, IEND.
// Rows use the Sub filter, which roughly halves rendered frames.
#include "capture.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

static void PutBigEndian(unsigned char* p, unsigned int value)
{
    p[0] = (unsigned char) (value >> 24);
    p[1] = (unsigned char) (value >> 16);
    p[2] = (unsigned char) (value >> 8);
    p[3] = (unsigned char) value;
}

static bool WriteChunk(FILE* file, const char* type, const unsigned char* data, unsigned int size)
{
    unsigned char head[8];
    PutBigEndian(head, size);
    for (int i = 0; i < 4; i++)
        head[4 + i] = (unsigned char) type[i];
    unsigned long crc = crc32(0, head + 4, 4);
    if (size)
        crc = crc32(crc, data, size);
    unsigned char tail[4];
    PutBigEndian(tail, (unsigned int) crc);
    return fwrite(head, 1, 8, file) == 8 && (size == 0 || fwrite(data, 1, size, file) == size) &&
           fwrite(tail, 1, 4, file) == 4;
}

bool WritePng(const char* path, const unsigned char* rgb, int width, int height)
{
    // Kept between calls: frames of one size reuse them.
    static std::vector<unsigned char> filtered, packed;
    size_t stride = (size_t) width * 3;
    filtered.resize((stride + 1) * height);
    for (int y = 0; y < height; y++) {
        const unsigned char* row = rgb + y * stride;
        unsigned char* out = &filtered[y * (stride + 1)];
        out[0] = 1;  // Sub: each byte minus the byte of the pixel to its left
        for (size_t i = 0; i < stride; i++)
            out[1 + i] = (unsigned char) (row[i] - (i >= 3 ? row[i - 3] : 0));
    }
    uLongf packedSize = compressBound(filtered.size());
    packed.resize(packedSize);
    if (compress2(packed.data(), &packedSize, filtered.data(), filtered.size(), 6) != Z_OK)
        return false;

    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char header[13];
    PutBigEndian(header, (unsigned int) width);
    PutBigEndian(header + 4, (unsigned int) height);
    header[8] = 8;   // bits per sample
    header[9] = 2;   // truecolour
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    bool ok = fwrite(signature, 1, 8, file) == 8 && WriteChunk(file, "IHDR", header, 13) &&
              WriteChunk(file, "IDAT", packed.data(), (unsigned int) packedSize) &&
              WriteChunk(file, "IEND", nullptr, 0);
    return fclose(file) == 0 && ok;
}
