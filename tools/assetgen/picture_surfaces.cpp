// Pictures that dress effects and meshes: the flare sprite, the group logo, plain
// white, the two sphere maps, the corridor panel, the tunnel cells, the harmonic
// surface's stripes and the six logo letter tiles.
#include <algorithm>
#include <cmath>

#include "pictures.h"

static const float pi = 3.14159265f;

static float Smooth(float edge0, float edge1, float x)
{
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Drawn additively over everything: black must stay black right up to the edges.
void DrawFlare(Picture& p)
{
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            float u = (x + 0.5f) / p.width * 2 - 1, v = (y + 0.5f) / p.height * 2 - 1;
            float r = std::sqrt(u * u + v * v);
            float core = std::exp(-r * r / 0.012f);
            float halo = std::exp(-r * r / 0.12f) * 0.55f;
            float rays = std::exp(-std::fabs(u * v) * 90) * std::exp(-r * 3.2f) * 0.35f;
            float fade = 1 - Smooth(0.75f, 1.0f, r);
            float i = (core + halo + rays) * fade;
            p.At(x, y) = {std::min(1.0f, i * 1.0f), std::min(1.0f, i * 0.93f), std::min(1.0f, i * 0.8f), 1};
        }
}

void DrawWhite(Picture& p)
{
    for (Colour& c : p.pixels)
        c = Rgb(1, 1, 1);
}

// A steel plate with a bevelled rim and brushed grain.
static void DrawPlate(Picture& p, Colour base, unsigned seed)
{
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            float grain = FractalNoise(x / 64.0f, y / 3.0f, 3, 0, seed) - 0.5f;
            float cloud = FractalNoise(x / 40.0f, y / 40.0f, 4, 0, seed + 9) - 0.5f;
            float shade = 1 + grain * 0.18f + cloud * 0.25f - 0.25f * float(y) / p.height;
            p.At(x, y) = Rgb(base.r * shade, base.g * shade, base.b * shade);
        }
    float rim = p.width / 32.0f, w = float(p.width), h = float(p.height);
    FillPolygon(p, {0, 0, w, 0, w - rim, rim, rim, rim, rim, h - rim, 0, h}, Colour{1, 1, 1, 0.22f});
    FillPolygon(p, {w, h, 0, h, rim, h - rim, w - rim, h - rim, w - rim, rim, w, 0}, Colour{0, 0, 0, 0.45f});
    for (float cx : {rim * 2.2f, w - rim * 2.2f})
        for (float cy : {rim * 2.2f, h - rim * 2.2f}) {
            FillEllipse(p, cx + 1, cy + 1, rim * 0.7f, rim * 0.7f, Colour{0, 0, 0, 0.5f});
            FillEllipse(p, cx, cy, rim * 0.7f, rim * 0.7f, Mix(base, Rgb(1, 1, 1), 0.35f));
        }
}

void DrawGroupLogo(Picture& p)
{
    DrawPlate(p, Rgb(0.16f, 0.17f, 0.22f), 11);
    float w = float(p.width);
    // A small pylon over the name.
    Colour amber = Rgb(1.0f, 0.62f, 0.15f);
    float base = w * 0.46f, top = w * 0.14f, cx = w * 0.5f;
    DrawLine(p, cx - w * 0.09f, base, cx - w * 0.015f, top, 3, amber);
    DrawLine(p, cx + w * 0.09f, base, cx + w * 0.015f, top, 3, amber);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        float y0 = base + (top - base) * (t - 0.25f), y1 = base + (top - base) * t;
        float h0 = w * 0.09f - w * 0.075f * (t - 0.25f), h1 = w * 0.09f - w * 0.075f * t;
        DrawLine(p, cx - h0, y0, cx + h1, y1, 2, amber);
        DrawLine(p, cx + h0, y0, cx - h1, y1, 2, amber);
    }
    DrawLine(p, cx - w * 0.16f, w * 0.2f, cx + w * 0.16f, w * 0.2f, 3, amber);
    DrawLine(p, cx - w * 0.12f, w * 0.28f, cx + w * 0.12f, w * 0.28f, 3, amber);
    FillGlow(p, cx, top, 2, w * 0.06f, Colour{1, 0.85f, 0.5f, 0.8f});

    Picture name = TextMask("DejaVu Sans:bold", "Korlot", int(w * 0.25f));
    StampMask(p, name, cx + 3, w * 0.69f + 3, Colour{0, 0, 0, 0.7f});
    StampMask(p, name, cx, w * 0.69f, Rgb(1, 0.9f, 0.45f), Rgb(0.8f, 0.38f, 0.06f));
    DrawLine(p, w * 0.18f, w * 0.84f, w * 0.82f, w * 0.84f, 2, Colour{1, 0.62f, 0.15f, 0.8f});
}

// Sphere maps: each texel stands for the direction reflected by a sphere seen from
// the front; the environment is a sky over a horizon and dark ground.
struct Environment {
    Colour zenith, horizonSky, horizonGround, nadir, sun;
    float sunX, sunY, sunZ, bands;
};

static void DrawSphereMap(Picture& p, const Environment& e)
{
    float sunLength = std::sqrt(e.sunX * e.sunX + e.sunY * e.sunY + e.sunZ * e.sunZ);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            float u = (x + 0.5f) / p.width * 2 - 1, v = 1 - (y + 0.5f) / p.height * 2;
            float r2 = std::min(u * u + v * v, 0.999f);
            float nz = std::sqrt(1 - r2);
            float rx = 2 * nz * u, ry = 2 * nz * v, rz = 2 * nz * nz - 1;
            Colour c;
            if (ry >= 0) {
                c = Mix(e.horizonSky, e.zenith, std::pow(ry, 0.6f));
                float cloud = FractalNoise(rx * 3 + 7, rz * 3 + 7, 4, 0, 21);
                c = Mix(c, Rgb(1, 1, 1), std::max(0.0f, cloud - 0.55f) * 1.2f * (1 - ry));
            } else {
                c = Mix(e.horizonGround, e.nadir, std::pow(-ry, 0.5f));
            }
            // Bright horizon line and a few soft bands: what makes metal read as chrome.
            c = Mix(c, Rgb(1, 0.95f, 0.85f), std::exp(-ry * ry * 900) * 0.8f);
            c = Mix(c, Rgb(1, 1, 1), e.bands * std::pow(std::max(0.0f, std::sin(ry * 14 + rx * 2)), 12.0f) * (ry > 0));
            float sun = (rx * e.sunX + ry * e.sunY + rz * e.sunZ) / sunLength;
            c = Mix(c, e.sun, Smooth(0.96f, 0.995f, sun));
            p.At(x, y) = c;
        }
}

void DrawChromeMap(Picture& p)
{
    DrawSphereMap(p, {Rgb(0.20f, 0.28f, 0.55f), Rgb(1.0f, 0.72f, 0.45f), Rgb(0.45f, 0.3f, 0.2f),
                      Rgb(0.05f, 0.04f, 0.04f), Rgb(1, 1, 0.92f), 0.5f, 0.35f, 0.8f, 0.35f});
}

void DrawLiquidMap(Picture& p)
{
    DrawSphereMap(p, {Rgb(0.35f, 0.10f, 0.45f), Rgb(0.30f, 0.95f, 0.90f), Rgb(0.2f, 0.3f, 0.5f),
                      Rgb(0.02f, 0.02f, 0.08f), Rgb(1, 0.9f, 1), -0.4f, 0.5f, 0.75f, 0.6f});
}

// One panel of the corridor: the whole texture per panel, so the frame is uniform
// on all four sides and neighbouring panels meet seamlessly.
void DrawWallPanel(Picture& p)
{
    float w = float(p.width), h = float(p.height);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            float n = FractalNoise(x / 32.0f, y / 32.0f, 4, int(p.width / 32), 5);
            float rust = Smooth(0.55f, 0.75f, FractalNoise(x / 48.0f, y / 48.0f, 3, int(p.width / 48), 6));
            Colour steel = Rgb(0.42f + n * 0.2f, 0.45f + n * 0.2f, 0.5f + n * 0.2f);
            p.At(x, y) = Mix(steel, Rgb(0.45f, 0.22f, 0.1f), rust * 0.6f);
        }
    // Frame seam, then a raised inner panel with bevels.
    float seam = w * 0.03f, inset = w * 0.12f;
    FillRect(p, 0, 0, w, seam, Rgb(0.1f, 0.1f, 0.12f));
    FillRect(p, 0, h - seam, w, h, Rgb(0.1f, 0.1f, 0.12f));
    FillRect(p, 0, 0, seam, h, Rgb(0.1f, 0.1f, 0.12f));
    FillRect(p, w - seam, 0, w, h, Rgb(0.1f, 0.1f, 0.12f));
    float bevel = w * 0.03f;
    FillPolygon(p, {inset, inset, w - inset, inset, w - inset - bevel, inset + bevel, inset + bevel, inset + bevel,
                    inset + bevel, h - inset - bevel, inset, h - inset},
                Colour{1, 1, 1, 0.3f});
    FillPolygon(p, {w - inset, h - inset, inset, h - inset, inset + bevel, h - inset - bevel, w - inset - bevel,
                    h - inset - bevel, w - inset - bevel, inset + bevel, w - inset, inset},
                Colour{0, 0, 0, 0.4f});
    // Hazard stripes across the middle of the inner panel.
    float y0 = h * 0.44f, y1 = h * 0.56f;
    for (int y = int(y0); y < int(y1); y++)
        for (int x = int(inset + bevel); x < int(w - inset - bevel); x++)
            if (std::fmod(x + (y1 - y), w * 0.08f) < w * 0.04f)
                Blend(p, x, y, Rgb(0.95f, 0.7f, 0.1f), 0.85f);
    DrawLine(p, inset + bevel, y0, w - inset - bevel, y0, 2, Colour{0, 0, 0, 0.6f});
    DrawLine(p, inset + bevel, y1, w - inset - bevel, y1, 2, Colour{0, 0, 0, 0.6f});
    float rivet = w * 0.018f;
    for (int i = 0; i < 8; i++) {
        float t = (i + 0.5f) / 8;
        for (auto [cx, cy] : {std::pair{seam + inset * 0.35f, h * t}, std::pair{w - seam - inset * 0.35f, h * t},
                              std::pair{w * t, seam + inset * 0.35f}, std::pair{w * t, h - seam - inset * 0.35f}}) {
            FillEllipse(p, cx + 1, cy + 1, rivet, rivet, Colour{0, 0, 0, 0.5f});
            FillEllipse(p, cx, cy, rivet, rivet, Rgb(0.7f, 0.72f, 0.75f));
        }
    }
}

// The tunnel wraps the texture once round each ring and streams it along: a
// repeating grid of glowing cells, seamless in both directions.
void DrawTunnelCells(Picture& p)
{
    const int cells = 8;
    float cell = float(p.width) / cells;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            int cx = int(x / cell), cy = int(y / cell);
            float fx = x / cell - cx - 0.5f, fy = y / cell - cy - 0.5f;
            float edge = std::max(std::fabs(fx), std::fabs(fy));  // 0 centre, 0.5 border
            float hue = ValueNoise(cx * 0.7f, cy * 0.7f, 0, 77) * 2 * pi;
            float n = FractalNoise(x / 16.0f, y / 16.0f, 3, p.width / 16, 78);
            Colour body = Rgb(0.25f + 0.2f * std::sin(hue), 0.12f + 0.1f * std::sin(hue + 2), 0.35f + 0.2f * std::sin(hue + 4));
            body = Mix(body, Rgb(0, 0, 0), 0.4f * n + 0.6f * Smooth(0.0f, 0.45f, edge) * 0.5f);
            float glow = Smooth(0.36f, 0.48f, edge);
            float core = Smooth(0.1f, 0.0f, std::hypot(fx, fy));
            Colour c = Mix(body, Rgb(1.0f, 0.75f, 0.3f), glow);
            c = Mix(c, Rgb(0.5f, 0.95f, 1.0f), core * 0.8f);
            p.At(x, y) = c;
        }
}

// The harmonic surface shows one column per quad, stretched along t: bands that
// change with t, colours that change with s; repeats in t.
void DrawSurfaceStripes(Picture& p)
{
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            float s = float(x) / p.width, t = float(y) / p.height;
            float hue = 2 * pi * (s + 2 * t);
            float band = 0.5f + 0.5f * std::sin(2 * pi * 8 * t);
            band = band * band;
            p.At(x, y) = Rgb(0.5f * band * (0.55f + 0.45f * std::sin(hue)),
                             0.5f * band * (0.55f + 0.45f * std::sin(hue + 2.1f)),
                             0.5f * band * (0.55f + 0.45f * std::sin(hue + 4.2f)));
        }
}

// Letter tiles. The tiles at odd positions of the logo end turned half round the
// x axis and show their image upside down, so those letters are drawn flipped.
static void DrawLetterTile(Picture& p, const char* letter, Colour plate, Colour ink, bool flipped)
{
    DrawPlate(p, plate, unsigned(letter[0]) + (flipped ? 100 : 0));
    Picture mask = TextMask("DejaVu Sans:bold", letter, int(p.width * 0.78f));
    float c = p.width / 2.0f;
    StampMask(p, mask, c + p.width * 0.02f, c + p.width * (flipped ? -0.02f : 0.02f), Colour{0, 0, 0, 0.6f}, flipped);
    StampMask(p, mask, c, c, ink, flipped);
}

void DrawLetterK(Picture& p) { DrawLetterTile(p, "K", Rgb(0.22f, 0.24f, 0.3f), Rgb(1, 0.62f, 0.15f), false); }
void DrawLetterO(Picture& p) { DrawLetterTile(p, "O", Rgb(0.22f, 0.24f, 0.3f), Rgb(1, 0.62f, 0.15f), false); }
void DrawLetterR(Picture& p) { DrawLetterTile(p, "R", Rgb(0.22f, 0.24f, 0.3f), Rgb(1, 0.62f, 0.15f), false); }
void DrawLetterL(Picture& p) { DrawLetterTile(p, "L", Rgb(0.3f, 0.22f, 0.2f), Rgb(1, 0.82f, 0.3f), true); }
void DrawLetterO2(Picture& p) { DrawLetterTile(p, "O", Rgb(0.3f, 0.22f, 0.2f), Rgb(1, 0.82f, 0.3f), true); }
void DrawLetterT(Picture& p) { DrawLetterTile(p, "T", Rgb(0.3f, 0.22f, 0.2f), Rgb(1, 0.82f, 0.3f), true); }
