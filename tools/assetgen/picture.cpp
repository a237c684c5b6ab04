// The picture canvas: shapes, noise, text, encoders.
#include "picture.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

// Alpha is fixed at 1, so Blend paints this colour at the full strength of whatever coverage it is
// given.
Colour Rgb(float r, float g, float b) { return {r, g, b, 1}; }

Colour Mix(Colour a, Colour b, float t)
{
    // Plain linear interpolation on all four channels, alpha included, and t is not clamped. For
    // example, a.r 0 and b.r 1 at t 0.25 give 0.25, while t 1.5 would give 1.5.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Picture NewPicture(int width, int height, Colour fill)
{
    Picture p;
    p.width = width;
    p.height = height;
    // The product is formed in size_t, so a large width times height does not overflow int. Every
    // pixel starts as fill.
    p.pixels.assign(size_t(width) * height, fill);
    return p;
}

void Blend(Picture& p, int x, int y, Colour colour, float coverage)
{
    // Pixels off the canvas are ignored, so shapes may overhang any edge without their callers
    // clipping. Zero or negative coverage leaves the pixel untouched.
    if (x < 0 || y < 0 || x >= p.width || y >= p.height || coverage <= 0)
        return;
    // The blend weight is the coverage, capped at 1, times the colour's alpha. For example,
    // coverage 0.5 with alpha 0.7 gives t 0.35, and painting 0 over a channel of 1 leaves 1 + (0 -
    // 1) * 0.35 = 0.65.
    float t = std::min(coverage, 1.0f) * colour.a;
    Colour& d = p.At(x, y);
    // Only r, g and b move towards the colour. The destination's alpha keeps whatever value it
    // had.
    d.r += (colour.r - d.r) * t;
    d.g += (colour.g - d.g) * t;
    d.b += (colour.b - d.b) * t;
}

void FillVerticalGradient(Picture& p, const std::vector<Colour>& stops)
{
    for (int y = 0; y < p.height; y++) {
        // Maps row 0 to stop 0 and the last row to the last stop. For example, with height 5 and 3
        // stops, row 2 gives f = 0.5 * 2 = 1.0, which is exactly the middle stop.
        float f = float(y) / (p.height - 1) * (stops.size() - 1);
        // Capping i at size - 2 keeps i + 1 inside the vector on the last row. There f equals size
        // - 1, so with 3 stops it gives i 1 and weight 1, which is the last stop.
        size_t i = std::min(size_t(f), stops.size() - 2);
        Colour c = Mix(stops[i], stops[i + 1], f - i);
        for (int x = 0; x < p.width; x++)
            p.At(x, y) = c;
    }
}

// Coverage of a pixel by a shape given as a signed distance (negative inside).
static float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

void FillRect(Picture& p, float x0, float y0, float x1, float y1, Colour colour)
{
    // The scan runs one pixel past the truncated bounds on each side, so partly covered border
    // pixels are reached. Their coverage can come out as 0, and Blend then skips them.
    for (int y = std::max(0, int(y0) - 1); y <= std::min(p.height - 1, int(y1) + 1); y++)
        for (int x = std::max(0, int(x0) - 1); x <= std::min(p.width - 1, int(x1) + 1); x++) {
            // Each axis contributes the length of overlap between the pixel's unit span and the
            // rectangle, and their product is the covered area. For example, with x0 = 2.25, pixel
            // 2 overlaps by min(3, x1) - 2.25 = 0.75.
            float cx = std::clamp(std::min(x + 1.0f, x1) - std::max(float(x), x0), 0.0f, 1.0f);
            float cy = std::clamp(std::min(y + 1.0f, y1) - std::max(float(y), y0), 0.0f, 1.0f);
            Blend(p, x, y, colour, cx * cy);
        }
}

void FillEllipse(Picture& p, float cx, float cy, float rx, float ry, Colour colour)
{
    for (int y = std::max(0, int(cy - ry) - 1); y <= std::min(p.height - 1, int(cy + ry) + 1); y++)
        for (int x = std::max(0, int(cx - rx) - 1); x <= std::min(p.width - 1, int(cx + rx) + 1); x++) {
            // Offsets are taken from the pixel centre and divided by each radius, so d is 1
            // exactly on the ellipse outline.
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            float d = std::sqrt(dx * dx + dy * dy);
            // (d - 1) times the smaller radius approximates the signed distance in pixels to the
            // outline. For example, with both radii 10, a centre 10.2 pixels out gives d = 1.02, a
            // distance of 0.2 and a coverage of 0.5 - 0.2 = 0.3.
            Blend(p, x, y, colour, Coverage((d - 1) * std::min(rx, ry)));
        }
}

void FillGlow(Picture& p, float cx, float cy, float inner, float outer, Colour colour)
{
    // No extra margin is needed, because beyond `outer` the weight is 0 anyway.
    for (int y = std::max(0, int(cy - outer)); y <= std::min(p.height - 1, int(cy + outer)); y++)
        for (int x = std::max(0, int(cx - outer)); x <= std::min(p.width - 1, int(cx + outer)); x++) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // t is 1 at distance inner or less and 0 at outer or more. For example, with inner 2
            // and outer 10, a pixel 6 away gets t 0.5, and the smoothstep on the next line keeps
            // that at 0.5.
            float t = std::clamp((outer - d) / (outer - inner), 0.0f, 1.0f);
            Blend(p, x, y, colour, t * t * (3 - 2 * t));
        }
}

void DrawLine(Picture& p, float x0, float y0, float x1, float y1, float width, Colour colour)
{
    float half = width / 2, dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    // The box is the segment's extent grown by half the width plus one pixel, clamped to the
    // canvas.
    int left = std::max(0, int(std::min(x0, x1) - half) - 1), right = std::min(p.width - 1, int(std::max(x0, x1) + half) + 1);
    int top = std::max(0, int(std::min(y0, y1) - half) - 1), bottom = std::min(p.height - 1, int(std::max(y0, y1) + half) + 1);
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // Projects the pixel centre onto the segment and clamps the result to its ends, which
            // gives the line rounded caps. A zero-length segment gives t 0, so it draws a round
            // dot at the start point.
            float t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f) : 0;
            float d = std::hypot(px - t * dx, py - t * dy);
            // Lines thinner than a pixel fade instead of breaking up.
            float strength = std::min(1.0f, width);
            // The radius never drops below half a pixel. For example, a line of width 0.4 is laid
            // down about one pixel wide, and each of its pixels is painted at 0.4 of its coverage.
            Blend(p, x, y, colour, Coverage(d - std::max(half, 0.5f)) * strength);
        }
}

void FillPolygon(Picture& p, const std::vector<float>& xy, Colour colour)
{
    // xy holds flat x, y pairs, so a trailing odd value is ignored.
    size_t n = xy.size() / 2;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (size_t i = 0; i < n; i++) {
        minX = std::min(minX, xy[2 * i]);
        maxX = std::max(maxX, xy[2 * i]);
        minY = std::min(minY, xy[2 * i + 1]);
        maxY = std::max(maxY, xy[2 * i + 1]);
    }
    // The bounding box is not padded, since every sample lies inside its own pixel.
    for (int y = std::max(0, int(minY)); y <= std::min(p.height - 1, int(maxY)); y++)
        for (int x = std::max(0, int(minX)); x <= std::min(p.width - 1, int(maxX)); x++) {
            int inside = 0;
            for (int s = 0; s < 16; s++) {
                // The 16 samples sit on a 4 x 4 grid, each at the centre of a quarter cell. For
                // example, s 5 is column 1 and row 1, which gives (x + 0.375, y + 0.375).
                float sx = x + (s % 4 + 0.5f) / 4, sy = y + (s / 4 + 0.5f) / 4;
                bool in = false;
                // j trails i, starting at the last vertex, so the closing edge from the last
                // vertex back to the first is included.
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
                    // Toggles for each edge that straddles the sample's row and crosses it to the
                    // right of the sample. Horizontal edges fail the straddle test, so the
                    // division never sees yj equal to yi.
                    if ((yi > sy) != (yj > sy) && sx < (xj - xi) * (sy - yi) / (yj - yi) + xi)
                        in = !in;
                }
                inside += in;
            }
            Blend(p, x, y, colour, inside / 16.0f);
        }
}

void DrawWire(Picture& p, float x0, float y0, float x1, float y1, float sag, float width, Colour colour)
{
    // The curve is drawn as 48 straight DrawLine segments.
    const int steps = 48;
    float px = x0, py = y0;
    for (int i = 1; i <= steps; i++) {
        float t = float(i) / steps;
        // The offset sag * 4t(1 - t) is 0 at both ends and equals sag at t 0.5, because 4 * 0.5 *
        // 0.5 = 1. Since y grows downwards, a positive sag makes the wire hang.
        float x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t + sag * 4 * t * (1 - t);
        DrawLine(p, px, py, x, y, width, colour);
        px = x;
        py = y;
    }
}

// ---- noise --------------------------------------------------------------------

static float LatticeValue(int x, int y, unsigned seed)
{
    // Hashes the lattice point and the seed into an unsigned integer. Unsigned wraparound makes
    // the result the same on every run.
    unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Only the low 24 bits are kept, which a float holds exactly, scaled to the range 0..1.
    return (h & 0xFFFFFF) / float(0xFFFFFF);
}

float ValueNoise(float x, float y, int period, unsigned seed)
{
    // floor rather than truncation keeps the cell correct for negative coordinates.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    // A smoothstep on the fractional parts flattens the interpolation at lattice points, so the
    // cell edges do not show as creases.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    // The double modulo keeps negative values in range. For example, with period 4, -1 wraps to
    // ((-1 % 4) + 4) % 4 = 3. A period of 0 or less leaves v unwrapped.
    auto wrap = [period](int v) { return period > 0 ? ((v % period) + period) % period : v; };
    int xa = wrap(x0), xb = wrap(x0 + 1), ya = wrap(y0), yb = wrap(y0 + 1);
    // Interpolates bilinearly between the four corner values, first along x on the two rows and
    // then along y.
    float top = LatticeValue(xa, ya, seed) + (LatticeValue(xb, ya, seed) - LatticeValue(xa, ya, seed)) * fx;
    float bottom = LatticeValue(xa, yb, seed) + (LatticeValue(xb, yb, seed) - LatticeValue(xa, yb, seed)) * fx;
    return top + (bottom - top) * fy;
}

float FractalNoise(float x, float y, int octaves, int period, unsigned seed)
{
    float sum = 0, amplitude = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        // seed + o gives each octave its own lattice.
        sum += ValueNoise(x, y, period, seed + o) * amplitude;
        total += amplitude;
        x *= 2;
        y *= 2;
        // Doubling the period along with the coordinates keeps every octave tiling at the same
        // spacing in the caller's units. For example, period 8 at octave 0 becomes period 16 for
        // coordinates doubled once, which still repeats every 8 input units.
        period *= 2;
        amplitude /= 2;
    }
    // Dividing by the sum of the amplitudes keeps the result in 0..1. For example, 3 octaves give
    // a total of 1 + 0.5 + 0.25 = 1.75.
    return sum / total;
}

// ---- text ---------------------------------------------------------------------

std::string FindFontFile(const std::string& pattern)
{
    // Caches each pattern's result for the life of the process, failures included. A missing font
    // is therefore reported once, and fontconfig is queried once per pattern.
    static std::map<std::string, std::string> found;
    auto it = found.find(pattern);
    if (it != found.end())
        return it->second;
    std::string file;
    if (FcInit()) {
        FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
        // The config and default substitutions fill in the unset properties before matching, as
        // fontconfig's matching expects.
        FcConfigSubstitute(nullptr, query, FcMatchPattern);
        FcDefaultSubstitute(query);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, query, &result);
        FcChar8* path = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(query);
    }
    if (file.empty())
        fprintf(stderr, "assetgen: no font for \"%s\"\n", pattern.c_str());
    // An empty result is stored as well, so later calls return it without searching again.
    found[pattern] = file;
    return file;
}

namespace {
// Owns one FreeType library and face for the span of a single text call. The destructor frees
// whichever of the two was created.
struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool Open(const std::string& pattern, int pixelHeight)
    {
        std::string file = FindFontFile(pattern);
        // The checks short-circuit, so an empty file name never starts FreeType. If the library
        // starts but the face fails to open, the destructor still frees the library.
        if (file.empty() || FT_Init_FreeType(&library) || FT_New_Face(library, file.c_str(), 0, &face)) {
            fprintf(stderr, "assetgen: cannot open font %s\n", file.c_str());
            return false;
        }
        // A width of 0 tells FreeType to derive the width from the height.
        FT_Set_Pixel_Sizes(face, 0, pixelHeight);
        return true;
    }
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};
}  // namespace

float MeasureText(const std::string& fontPattern, const std::string& text, int pixelHeight)
{
    Face f;
    if (!f.Open(fontPattern, pixelHeight))
        return 0;
    float width = 0;
    // Each byte is taken as its own character code, so a multibyte UTF-8 sequence becomes several
    // separate codes.
    for (unsigned char c : text)
        if (!FT_Load_Char(f.face, c, FT_LOAD_DEFAULT))
            width += f.face->glyph->advance.x / 64.0f;
    return width;
}

bool DrawText(Picture& p, const std::string& fontPattern, const std::string& text, int pixelHeight, float x,
              float baseline, Colour colour)
{
    Face f;
    if (!f.Open(fontPattern, pixelHeight))
        return false;
    float pen = x;
    for (unsigned char c : text) {
        // A glyph that fails to load stops the call with false, and the glyphs already drawn stay
        // on the picture.
        if (FT_Load_Char(f.face, c, FT_LOAD_RENDER))
            return false;
        FT_GlyphSlot g = f.face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; row++)
            for (unsigned column = 0; column < g->bitmap.width; column++) {
                // pitch is the byte stride between bitmap rows. Each byte is scaled from 0..255 to
                // a coverage in 0..1.
                float coverage = g->bitmap.buffer[row * g->bitmap.pitch + column] / 255.0f;
                // bitmap_left offsets the glyph from the truncated pen position. bitmap_top is the
                // height of the glyph's top above the baseline, so it is subtracted because y
                // grows downwards.
                Blend(p, int(pen) + g->bitmap_left + int(column), int(baseline) - g->bitmap_top + int(row), colour,
                      coverage);
            }
        pen += g->advance.x / 64.0f;
    }
    return true;
}

// ---- encoders -------------------------------------------------------------------

static unsigned char ToByte(float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); }

std::vector<unsigned char> EncodeTga(const Picture& p, int bitsPerPixel)
{
    // The 18-byte header has image type 2 and gives width, height and colour-map fields
    // little-endian. Its last byte sets 8 alpha bits for 32-bit output and leaves the top-left
    // origin bit clear.
    std::vector<unsigned char> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      (unsigned char)(p.width & 0xFF), (unsigned char)(p.width >> 8),
                                      (unsigned char)(p.height & 0xFF), (unsigned char)(p.height >> 8),
                                      (unsigned char)bitsPerPixel, (unsigned char)(bitsPerPixel == 32 ? 8 : 0)};
    // Rows are written last to first, which matches the bottom-left origin declared in the header.
    for (int y = p.height - 1; y >= 0; y--)
        for (int x = 0; x < p.width; x++) {
            const Colour& c = p.pixels[size_t(y) * p.width + x];
            // TGA stores each pixel blue first, then green, then red.
            out.push_back(ToByte(c.b));
            out.push_back(ToByte(c.g));
            out.push_back(ToByte(c.r));
            if (bitsPerPixel == 32)
                out.push_back(ToByte(c.a));
        }
    return out;
}

static void PutBig32(std::vector<unsigned char>& out, unsigned v)
{
    // Writes v most significant byte first, as PNG requires.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((unsigned char)(v >> shift));
}

static void PngChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    // The length counts only the data bytes, not the type or the CRC.
    PutBig32(out, unsigned(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and data bytes from start onwards, but not the length field written
    // before them.
    PutBig32(out, unsigned(crc32(0, out.data() + start, unsigned(out.size() - start))));
}

std::vector<unsigned char> EncodePng(const Picture& p)
{
    std::vector<unsigned char> raw;
    for (int y = 0; y < p.height; y++) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < p.width; x++) {
            const Colour& c = p.pixels[size_t(y) * p.width + x];
            raw.push_back(ToByte(c.r));
            raw.push_back(ToByte(c.g));
            raw.push_back(ToByte(c.b));
        }
    }
    // compressBound gives the worst-case output size. compress2 then overwrites packedSize with
    // the real length, which the resize uses.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6);
    packed.resize(packedSize);

    // Every PNG file begins with this eight-byte signature.
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBig32(header, unsigned(p.width));
    PutBig32(header, unsigned(p.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", packed);
    // IEND carries no data, so it is just its length, its type and its CRC.
    PngChunk(out, "IEND", {});
    return out;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    // A short write shows up as a count smaller than the size.
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is evaluated first, so the file is closed even after a failed write, and a failing
    // close also makes ok false.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "assetgen: writing %s failed\n", path.c_str());
    return ok;
}
