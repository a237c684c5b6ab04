// Bitmap resource 105: the butterfly, 128 x 128, 24-bit, rows bottom to top, on
// black; written into generated/resource_data.cpp (and butterfly.bmp). The effect shows the red
// channel as brightness and folds the card along the diagonal from the picture's
// bottom-left to its top-right corner, so the body lies on that diagonal and the
// wings reach into the other two corners.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "assetgen.h"
#include "picture.h"

static float Smooth(float edge0, float edge1, float x)
{
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Inside an ellipse centred at (ca, cb) with radii (ra, rb), turned by `turn`: < 1.
static float EllipseDistance(float a, float b, float ca, float cb, float ra, float rb, float turn)
{
    float da = a - ca, db = b - cb, c = std::cos(turn), s = std::sin(turn);
    float u = (da * c + db * s) / ra, v = (-da * s + db * c) / rb;
    return std::sqrt(u * u + v * v);
}

static Picture DrawButterfly(int side)
{
    Picture p = NewPicture(side, side, Rgb(0, 0, 0));
    const float root2 = std::sqrt(2.0f);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // a: along the body, tail (-1) at bottom-left to head (+1) at top-right;
            // b: across it, the wings at either side.
            float px = (x + 0.5f) / side * 2 - 1, py = 1 - (y + 0.5f) / side * 2;
            float a = (px + py) / root2, b = (px - py) / root2;
            float side2 = std::fabs(b);
            float fore = EllipseDistance(a, side2, 0.22f, 0.5f, 0.42f, 0.5f, 0.5f);
            float hind = EllipseDistance(a, side2, -0.32f, 0.36f, 0.3f, 0.36f, -0.5f);
            float wing = std::min(fore, hind);
            Colour c = Rgb(0, 0, 0);
            if (wing < 1.02f) {
                // Veins radiating from the wing root, a dark rim, pale eye spots.
                float angle = std::atan2(side2, a + 0.05f);
                float vein = Smooth(0.86f, 0.97f, std::fabs(std::sin(angle * 9)));
                float rim = Smooth(0.78f, 0.92f, wing);
                Colour base = fore < hind ? Rgb(1.0f, 0.55f, 0.1f) : Rgb(0.95f, 0.35f, 0.15f);
                c = Mix(base, Rgb(0.25f, 0.08f, 0.03f), std::max(vein * 0.7f, rim));
                float spotFore = std::hypot(a - 0.38f, side2 - 0.72f), spotHind = std::hypot(a + 0.38f, side2 - 0.45f);
                c = Mix(c, Rgb(1, 0.95f, 0.85f), Smooth(0.09f, 0.06f, std::min(spotFore, spotHind)));
                c = Mix(c, Rgb(0.1f, 0.05f, 0.05f), Smooth(0.035f, 0.02f, std::min(spotFore, spotHind)));
                c = Mix(Rgb(0, 0, 0), c, Smooth(1.02f, 0.98f, wing));
            }
            // Body, head and antennae.
            float body = EllipseDistance(a, b, -0.05f, 0, 0.62f, 0.07f, 0);
            c = Mix(c, Rgb(0.55f, 0.4f, 0.3f), Smooth(1.05f, 0.9f, body));
            float head = std::hypot(a - 0.62f, b);
            c = Mix(c, Rgb(0.6f, 0.45f, 0.35f), Smooth(0.1f, 0.08f, head));
            for (float sign : {-1.0f, 1.0f}) {
                float ta = std::clamp((a - 0.66f) / 0.28f, 0.0f, 1.0f);
                float antenna = std::fabs(b - sign * (0.02f + 0.22f * ta * ta));
                if (a > 0.66f && a < 0.96f)
                    c = Mix(c, Rgb(0.7f, 0.6f, 0.5f), Smooth(0.025f, 0.01f, antenna));
            }
            p.At(x, y) = c;
        }
    return p;
}

static void Put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
static void Put32(std::vector<unsigned char>& b, unsigned v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The whole .bmp file: file header, info header, pixels.
static std::vector<unsigned char> ButterflyBitmap()
{
    const int side = 128, rowBytes = side * 3, pixelBytes = rowBytes * side;
    Picture butterfly = DrawButterfly(side);
    std::vector<unsigned char> bmp = {'B', 'M'};
    Put32(bmp, 14 + 40 + pixelBytes);
    Put32(bmp, 0);
    Put32(bmp, 14 + 40);
    Put32(bmp, 40);
    Put32(bmp, side);
    Put32(bmp, side);  // positive height: rows bottom to top
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);  // uncompressed
    Put32(bmp, pixelBytes);
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    std::vector<unsigned char> tga = EncodeTga(butterfly, 24);  // bottom-up BGR rows, as a DIB stores them
    bmp.insert(bmp.end(), tga.begin() + 18, tga.end());
    return bmp;
}

// For the Windows build's resource compiler.
bool WriteResourceBitmap(const std::string& path)
{
    std::vector<unsigned char> bmp = ButterflyBitmap();
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
    return ok;
}

bool WriteResourceSource(const std::string& path)
{
    std::vector<unsigned char> bmp = ButterflyBitmap();
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    fprintf(f, "// Generated by assetgen (tools/assetgen/butterfly.cpp). Do not edit.\n");
    fprintf(f, "#include \"platform/linux/resources.h\"\n\n");
    fprintf(f, "// Bitmap 105: the butterfly, a whole .bmp file.\n");
    fprintf(f, "static const unsigned char bitmap105[%zu] = {", bmp.size());
    for (size_t i = 0; i < bmp.size(); i++)
        fprintf(f, "%s%u,", i % 24 ? "" : "\n", bmp[i]);
    fprintf(f, "\n};\n\nconst EmbeddedResource embeddedResources[] = {{105, bitmap105, sizeof bitmap105}};\n");
    fprintf(f, "const int embeddedResourceCount = 1;\n");
    bool ok = fclose(f) == 0;
    if (!ok)
        fprintf(stderr, "assetgen: writing %s failed\n", path.c_str());
    return ok;
}
