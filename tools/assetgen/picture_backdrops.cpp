// Backdrops of one industrial dusk: power lines, a farm, a factory, rust and
// steam, a silhouette. The title, farm and factory backdrops are shown stretched
// twice as wide as high and only their middle is seen, so their shapes are drawn
// narrow and kept near the centre.
#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace {

float Smooth(float edge0, float edge1, float x)
{
    // Standard smoothstep. For example, with edges 0.5 and 0.75, an x of 0.625 gives t 0.5 and a
    // result of 0.5.
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Sky gradient with soft streaks of cloud above the horizon row.
void DrawSky(Picture& p, const std::vector<Colour>& stops, float horizon, float clouds, Colour cloudColour,
             unsigned seed)
{
    FillVerticalGradient(p, stops);
    for (int y = 0; y < int(horizon); y++)
        for (int x = 0; x < p.width; x++) {
            // Dividing x by 90 and y by 22 stretches the noise sideways into streaks. Period 0
            // means the noise does not tile.
            float n = FractalNoise(x / 90.0f, y / 22.0f, 5, 0, seed);
            // Noise below 0.5 leaves clear sky. The cloud strength grows downwards from 0.4 times
            // clouds at row 0 to the full amount at the horizon, so halfway down it is 0.7 times
            // clouds.
            float amount = Smooth(0.5f, 0.75f, n) * clouds * (0.4f + 0.6f * y / horizon);
            Blend(p, x, y, cloudColour, amount);
        }
}

// Ground: everything below a noisy hill line.
void DrawHills(Picture& p, float baseY, float amplitude, float scale, Colour colour, unsigned seed)
{
    for (int x = 0; x < p.width; x++) {
        // The noise is read along the fixed row 0.5, so each column lifts the ground up to
        // `amplitude` above baseY.
        float top = baseY - amplitude * FractalNoise(x / scale, 0.5f, 3, 0, seed);
        // Each column fills a one-pixel-wide strip down to the bottom edge, and FillRect softens
        // the fractional top.
        FillRect(p, float(x), top, float(x + 1), float(p.height), colour);
    }
}

struct Pylon {
    float armX[4], armY[4];  // upper left, upper right, lower left, lower right
};

// A lattice tower: tapering legs, cross bracing, two cross-arms with insulators.
Pylon DrawPylon(Picture& p, float x, float ground, float height, float width, float line, Colour colour)
{
    // The waist, where the legs stop tapering fast, sits 62% of the height above the ground.
    float top = ground - height, waist = ground - height * 0.62f;
    float baseHalf = width / 2, waistHalf = width * 0.16f, topHalf = width * 0.1f;
    DrawLine(p, x - baseHalf, ground, x - waistHalf, waist, line * 1.5f, colour);
    DrawLine(p, x + baseHalf, ground, x + waistHalf, waist, line * 1.5f, colour);
    DrawLine(p, x - waistHalf, waist, x - topHalf, top, line * 1.3f, colour);
    DrawLine(p, x + waistHalf, waist, x + topHalf, top, line * 1.3f, colour);
    // Gives the tower's half-width at row y by linear interpolation between the top and the waist,
    // or between the waist and the base. For example, half(ground) is baseHalf and half(waist) is
    // waistHalf.
    auto half = [&](float y) {
        return y > waist ? waistHalf + (baseHalf - waistHalf) * (y - waist) / (ground - waist)
                         : topHalf + (waistHalf - topHalf) * (y - top) / (waist - top);
    };
    const int levels = 7;
    for (int i = 0; i < levels; i++) {
        // y0 is the lower edge of each of the 7 bracing bays and y1 is the upper one.
        float y0 = ground - height * i / levels, y1 = ground - height * (i + 1) / levels;
        // Each bay gets two crossing diagonals plus a horizontal strut along its top.
        DrawLine(p, x - half(y0), y0, x + half(y1), y1, line * 0.7f, colour);
        DrawLine(p, x + half(y0), y0, x - half(y1), y1, line * 0.7f, colour);
        DrawLine(p, x - half(y1), y1, x + half(y1), y1, line * 0.7f, colour);
    }
    Pylon result;
    // The cross-arms hang 12% and 30% of the height below the top, with the lower arm the wider of
    // the two.
    float armY[2] = {top + height * 0.12f, top + height * 0.3f};
    float armSpan[2] = {width * 0.75f, width * 1.0f};
    for (int a = 0; a < 2; a++) {
        float y = armY[a], span = armSpan[a];
        DrawLine(p, x - span, y, x + span, y, line * 1.2f, colour);
        // Stays run from each arm tip down to the body, 6% of the height below the arm.
        DrawLine(p, x - span, y, x - half(y + height * 0.06f), y + height * 0.06f, line * 0.7f, colour);
        DrawLine(p, x + span, y, x + half(y + height * 0.06f), y + height * 0.06f, line * 0.7f, colour);
        for (int side = 0; side < 2; side++) {
            // Insulators hang at 92% of the arm span on each side.
            float ax = side ? x + span * 0.92f : x - span * 0.92f;
            DrawLine(p, ax, y, ax, y + height * 0.05f, line * 1.4f, colour);
            // The index a * 2 + side follows the field order: 0 upper left, 1 upper right, 2 lower
            // left, 3 lower right. Wires hang from the insulators' lower ends.
            result.armX[a * 2 + side] = ax;
            result.armY[a * 2 + side] = y + height * 0.05f;
        }
    }
    DrawLine(p, x - topHalf, top, x, top - height * 0.05f, line, colour);
    DrawLine(p, x + topHalf, top, x, top - height * 0.05f, line, colour);
    return result;
}

void DrawWires(Picture& p, const Pylon& a, const Pylon& b, float sag, float width, Colour colour)
{
    // Joining equal indices links upper left to upper left and so on.
    for (int i = 0; i < 4; i++)
        DrawWire(p, a.armX[i], a.armY[i], b.armX[i], b.armY[i], sag, width, colour);
}

// Wires leaving a pylon towards a point beyond the picture's edge.
void DrawWiresOut(Picture& p, const Pylon& a, float toX, float toY, float sag, float width, Colour colour)
{
    // Each target sits off (toX, toY) by 1.5 times the arm's horizontal offset from arm 0, plus
    // its full vertical offset, so the bundle spreads as it leaves. For example, an arm 20 pixels
    // right of arm 0 ends 30 pixels right of toX.
    for (int i = 0; i < 4; i++)
        DrawWire(p, a.armX[i], a.armY[i], toX + (a.armX[i] - a.armX[0]) * 1.5f, toY + (a.armY[i] - a.armY[0]), sag,
                 width, colour);
}

}  // namespace

// Title backdrop: an orange horizon behind a line of pylons; the dark caption is
// drawn over the bright band.
void DrawPowerlineDusk(Picture& p)
{
    // Every coordinate, vertical ones included, scales with the width.
    float s = float(p.width);
    DrawSky(p, {Rgb(0.12f, 0.08f, 0.3f), Rgb(0.45f, 0.16f, 0.42f), Rgb(0.95f, 0.45f, 0.3f), Rgb(1, 0.8f, 0.45f),
                Rgb(1, 0.85f, 0.55f)},
            s * 0.78f, 0.7f, Rgb(0.55f, 0.25f, 0.45f), 31);
    // The glow goes down first and the sun disc over it, and the hills drawn afterwards cover the
    // lower part of both.
    FillGlow(p, s * 0.56f, s * 0.74f, s * 0.035f, s * 0.2f, Colour{1, 0.95f, 0.75f, 0.7f});
    FillEllipse(p, s * 0.56f, s * 0.74f, s * 0.025f, s * 0.05f, Rgb(1, 0.97f, 0.85f));
    DrawHills(p, s * 0.86f, s * 0.07f, s * 0.25f, Rgb(0.1f, 0.06f, 0.1f), 32);
    Colour iron = Rgb(0.08f, 0.05f, 0.08f);
    // The pylons are drawn far to near, so nearer iron covers farther iron.
    Pylon far = DrawPylon(p, s * 0.7f, s * 0.84f, s * 0.2f, s * 0.035f, 0.8f, iron);
    Pylon middle = DrawPylon(p, s * 0.55f, s * 0.86f, s * 0.38f, s * 0.06f, 1.2f, iron);
    Pylon near = DrawPylon(p, s * 0.35f, s * 0.95f, s * 0.7f, s * 0.11f, 2.0f, iron);
    DrawWires(p, near, middle, s * 0.05f, 1.2f, iron);
    DrawWires(p, middle, far, s * 0.02f, 0.9f, iron);
    // Targets beyond 0 and beyond s put the wire ends off the left and right edges.
    DrawWiresOut(p, near, -s * 0.1f, s * 0.2f, s * 0.06f, 1.5f, iron);
    DrawWiresOut(p, far, s * 1.1f, s * 0.68f, s * 0.01f, 0.7f, iron);
}

// Scene 3: pylons against a late, deep-blue sky with a moon.
void DrawPowerlineNight(Picture& p)
{
    float s = float(p.width);
    DrawSky(p, {Rgb(0.02f, 0.03f, 0.1f), Rgb(0.06f, 0.08f, 0.25f), Rgb(0.25f, 0.15f, 0.35f), Rgb(0.7f, 0.35f, 0.25f),
                Rgb(0.2f, 0.1f, 0.1f)},
            s * 0.75f, 0.5f, Rgb(0.2f, 0.2f, 0.4f), 41);
    FillGlow(p, s * 0.78f, s * 0.2f, s * 0.03f, s * 0.12f, Colour{0.8f, 0.85f, 1, 0.35f});
    FillEllipse(p, s * 0.78f, s * 0.2f, s * 0.035f, s * 0.035f, Rgb(0.95f, 0.95f, 0.88f));
    // A second disc in near-sky colour, shifted slightly right and up, covers most of the moon and
    // leaves a crescent.
    FillEllipse(p, s * 0.79f, s * 0.195f, s * 0.03f, s * 0.03f, Rgb(0.05f, 0.06f, 0.17f));
    for (int i = 0; i < 60; i++) {
        // Star positions come from ValueNoise at spread inputs, so they are the same on every run.
        // They fall across the full width and the upper half.
        float x = ValueNoise(i * 3.1f, 0.5f, 0, 42) * s, y = ValueNoise(i * 3.1f, 7.5f, 0, 43) * s * 0.5f;
        // The star brightness enters through alpha, between 0.3 and 0.9.
        FillGlow(p, x, y, 0.3f, 1.6f, Colour{1, 1, 0.9f, 0.3f + 0.6f * ValueNoise(i * 1.7f, 2.5f, 0, 44)});
    }
    // The hills come after the stars and cover any that fall low.
    DrawHills(p, s * 0.82f, s * 0.1f, s * 0.3f, Rgb(0.03f, 0.03f, 0.06f), 45);
    Colour iron = Rgb(0.01f, 0.01f, 0.03f);
    Pylon a = DrawPylon(p, s * 0.22f, s * 0.92f, s * 0.62f, s * 0.16f, 2.0f, iron);
    Pylon b = DrawPylon(p, s * 0.62f, s * 0.8f, s * 0.3f, s * 0.08f, 1.2f, iron);
    Pylon c = DrawPylon(p, s * 0.86f, s * 0.76f, s * 0.16f, s * 0.045f, 0.8f, iron);
    DrawWires(p, a, b, s * 0.06f, 1.3f, iron);
    DrawWires(p, b, c, s * 0.02f, 0.9f, iron);
    DrawWiresOut(p, a, -s * 0.1f, s * 0.25f, s * 0.05f, 1.6f, iron);
}

// Scene 6 adds this over the butterflies: black where nothing should show, the
// wires and insulators glowing.
void DrawPowerlineGlow(Picture& p)
{
    float s = float(p.width);
    FillVerticalGradient(p, {Rgb(0, 0, 0.02f), Rgb(0.02f, 0.02f, 0.08f), Rgb(0.1f, 0.04f, 0.12f)});
    // The wires and glows are drawn on a separate black canvas, so they can be added onto the
    // gradient rather than blended over it.
    Picture lines = NewPicture(p.width, p.height, Rgb(0, 0, 0));
    Colour wire = Rgb(0.4f, 0.85f, 1.0f);
    Pylon a = DrawPylon(lines, s * 0.3f, s * 1.0f, s * 0.75f, s * 0.2f, 1.6f, Rgb(0.25f, 0.35f, 0.6f));
    Pylon b = DrawPylon(lines, s * 0.78f, s * 0.9f, s * 0.42f, s * 0.1f, 1.1f, Rgb(0.25f, 0.35f, 0.6f));
    DrawWires(lines, a, b, s * 0.07f, 1.6f, wire);
    DrawWiresOut(lines, a, -s * 0.1f, s * 0.2f, s * 0.06f, 2.0f, wire);
    DrawWiresOut(lines, b, s * 1.1f, s * 0.5f, s * 0.03f, 1.2f, wire);
    for (int i = 0; i < 4; i++) {
        FillGlow(lines, a.armX[i], a.armY[i], 1.5f, s * 0.04f, Colour{1, 0.75f, 0.35f, 0.9f});
        FillGlow(lines, b.armX[i], b.armY[i], 1, s * 0.025f, Colour{1, 0.75f, 0.35f, 0.9f});
    }
    // Light adds up: the glow of the lines, then the lines themselves.
    for (size_t i = 0; i < p.pixels.size(); i++) {
        Colour& d = p.pixels[i];
        const Colour& l = lines.pixels[i];
        // Adds each channel and caps it at 1, so black parts of `lines` leave the gradient
        // unchanged. For example, 0.1 plus 0.4 gives 0.5. Rgb also resets alpha to 1.
        d = Rgb(std::min(1.0f, d.r + l.r), std::min(1.0f, d.g + l.g), std::min(1.0f, d.b + l.b));
    }
}

// Scene 5, "Rust and Steam": rusted pipes below, steam rising into a hazy sky, a
// pylon in the haze. The white caption sits over the dark pipes.
void DrawRustAndSteam(Picture& p)
{
    float s = float(p.width);
    // A horizon of s lets cloud streaks cover the whole height.
    DrawSky(p, {Rgb(0.35f, 0.2f, 0.18f), Rgb(0.75f, 0.42f, 0.25f), Rgb(0.95f, 0.7f, 0.45f)}, s, 0.4f,
            Rgb(0.9f, 0.6f, 0.45f), 51);
    Colour haze = Rgb(0.55f, 0.35f, 0.28f);
    // The pylon uses a colour close to the sky's, so it reads as seen through haze.
    Pylon far = DrawPylon(p, s * 0.72f, s * 0.7f, s * 0.45f, s * 0.12f, 1.5f, haze);
    DrawWiresOut(p, far, -s * 0.1f, s * 0.3f, s * 0.05f, 1.2f, haze);
    DrawWiresOut(p, far, s * 1.1f, s * 0.35f, s * 0.03f, 1.2f, haze);
    // Chimney stacks behind the pipes.
    FillRect(p, s * 0.12f, s * 0.3f, s * 0.2f, s * 0.7f, Rgb(0.3f, 0.16f, 0.1f));
    FillRect(p, s * 0.25f, s * 0.42f, s * 0.31f, s * 0.7f, Rgb(0.34f, 0.18f, 0.11f));
    // Pipes: horizontal cylinders with flanges, rust mottling.
    struct PipeRow {
        float y, radius;
    };
    for (PipeRow pipe : {PipeRow{s * 0.68f, s * 0.05f}, PipeRow{s * 0.8f, s * 0.065f}, PipeRow{s * 0.93f, s * 0.075f}}) {
        // The loop covers the rows across each pipe's diameter, drawn across the whole width.
        for (int y = int(pipe.y - pipe.radius); y <= int(pipe.y + pipe.radius); y++)
            for (int x = 0; x < p.width; x++) {
                // v runs from -1 at the pipe's top edge to 1 at its bottom edge.
                float v = (y + 0.5f - pipe.y) / pipe.radius;
                if (std::fabs(v) > 1)
                    continue;
                // sqrt(1 - v²) gives round shading, and (0.8 - 0.4v) makes the top brighter, over
                // a floor of 0.35. For example, v 0 gives 0.35 + 0.65 * 0.8 = 0.87, and either
                // edge gives 0.35.
                float light = 0.35f + 0.65f * std::sqrt(1 - v * v) * (0.8f - 0.4f * v);
                float rust = FractalNoise(x / 20.0f, y / 8.0f, 4, 0, 52);
                Colour c = Mix(Rgb(0.45f, 0.2f, 0.08f), Rgb(0.7f, 0.35f, 0.12f), rust);
                // (1 - |v|) * radius is the distance in pixels from the pipe's edge, so only the
                // outermost pixel fades.
                Blend(p, x, y, Rgb(c.r * light, c.g * light, c.b * light), std::min(1.0f, (1 - std::fabs(v)) * pipe.radius));
            }
        // Flanges start at 0.08s and repeat every 0.23s along each pipe, each with three bolts
        // down its middle.
        for (float x = s * 0.08f; x < s; x += s * 0.23f) {
            FillRect(p, x, pipe.y - pipe.radius * 1.2f, x + s * 0.025f, pipe.y + pipe.radius * 1.2f, Rgb(0.3f, 0.14f, 0.06f));
            for (int r = -1; r <= 1; r++)
                FillEllipse(p, x + s * 0.0125f, pipe.y + r * pipe.radius * 0.8f, 1.8f, 1.8f, Rgb(0.65f, 0.45f, 0.3f));
        }
    }
    // Steam: soft plumes rising from valves on the pipes and the stacks.
    struct Plume {
        float x, y, height;
    };
    // The first two plumes rise from the middles and tops of the two chimney stacks.
    for (Plume plume : {Plume{s * 0.16f, s * 0.3f, s * 0.3f}, Plume{s * 0.28f, s * 0.42f, s * 0.3f},
                        Plume{s * 0.45f, s * 0.62f, s * 0.45f}, Plume{s * 0.86f, s * 0.74f, s * 0.5f}}) {
        for (int y = std::max(0, int(plume.y - plume.height)); y < int(plume.y); y++)
            for (int x = 0; x < p.width; x++) {
                // rise runs from 0 at the source to 1 at the top.
                float rise = (plume.y - y) / plume.height;  // 0 at the source, 1 at the top
                // Each plume widens and drifts right as it rises, and the drift grows with the
                // square of rise.
                float width = s * (0.015f + 0.12f * rise);
                float drift = s * 0.08f * rise * rise;
                float d = std::fabs(x + 0.5f - plume.x - drift) / width;
                // Density is already 0 once d reaches 1, so this cutoff at 1.5 only skips work.
                if (d > 1.5f)
                    continue;
                // Adding plume.x to y gives each plume a different patch of noise.
                float n = FractalNoise(x / 24.0f, (y + plume.x) / 24.0f, 4, 0, 53);
                // The density fades to nothing at the plume's edges and at its top. For example, d
                // 0.5, rise 0.5 and n 0.5 give 0.5 * 0.5 * 0.85 ≈ 0.21, and about 0.28 after the
                // factor of 1.3.
                float density = std::max(0.0f, 1 - d) * (1 - rise) * (0.4f + 0.9f * n);
                Blend(p, x, y, Rgb(0.95f, 0.93f, 0.9f), std::min(1.0f, density * 1.3f));
            }
    }
}

// Scene 9: a farm at dusk, fields running towards the horizon, a power line in the
// distance. White greetings run down the middle, so the picture stays darkish.
void DrawFarm(Picture& p)
{
    float s = float(p.width);
    DrawSky(p, {Rgb(0.08f, 0.07f, 0.22f), Rgb(0.22f, 0.12f, 0.32f), Rgb(0.55f, 0.25f, 0.3f), Rgb(0.75f, 0.42f, 0.3f)},
            s * 0.62f, 0.6f, Rgb(0.4f, 0.2f, 0.35f), 61);
    Colour distant = Rgb(0.22f, 0.12f, 0.2f);
    Pylon a = DrawPylon(p, s * 0.3f, s * 0.62f, s * 0.12f, s * 0.018f, 0.7f, distant);
    Pylon b = DrawPylon(p, s * 0.62f, s * 0.62f, s * 0.1f, s * 0.015f, 0.6f, distant);
    DrawWires(p, a, b, s * 0.01f, 0.6f, distant);
    DrawWiresOut(p, b, s * 1.1f, s * 0.55f, s * 0.01f, 0.6f, distant);
    DrawWiresOut(p, a, -s * 0.1f, s * 0.53f, s * 0.01f, 0.6f, distant);
    // Fields: furrows converging on a point on the horizon.
    float horizon = s * 0.62f, vanish = s * 0.5f;
    // A base colour first, which shows where the furrow blend below is faint near the horizon.
    FillRect(p, 0, horizon, s, s, Rgb(0.17f, 0.12f, 0.08f));
    for (int y = int(horizon); y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            // depth is 0 at the horizon and 1 at row s.
            float depth = (y + 0.5f - horizon) / (s - horizon);
            // Dividing the offset from the vanishing point by depth makes the lanes converge on
            // (vanish, horizon). The 0.02 floor avoids dividing by zero on the horizon row.
            float lane = (x + 0.5f - vanish) / std::max(depth, 0.02f) / s;
            float furrow = 0.5f + 0.5f * std::cos(lane * 60);
            // The bands repeat every 1.2 lane units. For example, lane 0 gives 0.6, which is not
            // wheat, while lane 0.7 gives 1.3 mod 1.2 = 0.1, which is wheat.
            bool wheat = std::fmod(std::fabs(lane) + 0.6f, 1.2f) < 0.45f;
            Colour field = wheat ? Rgb(0.45f, 0.32f, 0.12f) : Rgb(0.16f, 0.2f, 0.1f);
            // Coverage depth * 20 fades the fields in over the first 5% of the depth below the
            // horizon.
            Blend(p, x, y, Mix(field, Rgb(0.05f, 0.04f, 0.03f), furrow * 0.5f), std::min(1.0f, depth * 20));
        }
    // Farmhouse with lit windows, a barn, a silo.
    Colour wall = Rgb(0.2f, 0.14f, 0.14f), roof = Rgb(0.1f, 0.07f, 0.09f);
    // The buildings stand 2 pixels below the horizon, so their bases sit on the field.
    float ground = horizon + 2;
    FillRect(p, s * 0.38f, ground - s * 0.08f, s * 0.47f, ground, wall);
    FillPolygon(p, {s * 0.37f, ground - s * 0.08f, s * 0.425f, ground - s * 0.13f, s * 0.48f, ground - s * 0.08f}, roof);
    // A small chimney rises above the roof peak.
    FillRect(p, s * 0.44f, ground - s * 0.15f, s * 0.45f, ground - s * 0.11f, roof);
    for (float wx : {s * 0.395f, s * 0.44f})
        FillRect(p, wx, ground - s * 0.06f, wx + s * 0.012f, ground - s * 0.04f, Rgb(1, 0.8f, 0.4f));
    Colour barn = Rgb(0.35f, 0.1f, 0.08f);
    FillRect(p, s * 0.52f, ground - s * 0.1f, s * 0.62f, ground, barn);
    // The barn's roof is a four-point polygon with a flat top.
    FillPolygon(p, {s * 0.51f, ground - s * 0.1f, s * 0.535f, ground - s * 0.15f, s * 0.605f, ground - s * 0.15f,
                    s * 0.63f, ground - s * 0.1f},
                Rgb(0.15f, 0.06f, 0.06f));
    // Two crossing lines form an X over the barn front.
    DrawLine(p, s * 0.545f, ground, s * 0.595f, ground - s * 0.07f, 1.2f, Rgb(0.6f, 0.5f, 0.4f));
    DrawLine(p, s * 0.595f, ground, s * 0.545f, ground - s * 0.07f, 1.2f, Rgb(0.6f, 0.5f, 0.4f));
    // A silo with a domed cap and five dark bands.
    FillRect(p, s * 0.64f, ground - s * 0.2f, s * 0.67f, ground, Rgb(0.3f, 0.3f, 0.33f));
    FillEllipse(p, s * 0.655f, ground - s * 0.2f, s * 0.015f, s * 0.015f, Rgb(0.4f, 0.4f, 0.45f));
    for (int band = 1; band < 6; band++)
        DrawLine(p, s * 0.64f, ground - s * 0.033f * band, s * 0.67f, ground - s * 0.033f * band, 1, Rgb(0.2f, 0.2f, 0.22f));
    // A tree beside the house.
    FillRect(p, s * 0.335f, ground - s * 0.06f, s * 0.34f, ground, Rgb(0.06f, 0.04f, 0.03f));
    // The tree's crown sits on its thin trunk.
    FillEllipse(p, s * 0.338f, ground - s * 0.09f, s * 0.02f, s * 0.045f, Rgb(0.06f, 0.08f, 0.05f));
}

// Scene 10: factory halls with saw-tooth roofs and smoking chimneys.
void DrawFactory(Picture& p)
{
    float s = float(p.width);
    DrawSky(p, {Rgb(0.1f, 0.05f, 0.15f), Rgb(0.4f, 0.1f, 0.15f), Rgb(0.85f, 0.35f, 0.15f), Rgb(1, 0.6f, 0.25f)},
            s * 0.7f, 0.5f, Rgb(0.35f, 0.12f, 0.15f), 71);
    // All chimneys and halls stand on this row.
    float ground = s * 0.8f;
    Colour dark = Rgb(0.08f, 0.05f, 0.07f);
    // Chimneys first, then their smoke, then the halls in front.
    struct Chimney {
        float x, top, width;
    };
    const Chimney chimneys[4] = {{s * 0.36f, s * 0.18f, s * 0.028f}, {s * 0.45f, s * 0.1f, s * 0.032f},
                                 {s * 0.57f, s * 0.22f, s * 0.026f}, {s * 0.66f, s * 0.3f, s * 0.022f}};
    for (const Chimney& c : chimneys) {
        // Each chimney is a trapezoid that narrows to 70% of its half-width at the top.
        FillPolygon(p, {c.x - c.width, ground, c.x - c.width * 0.7f, c.top, c.x + c.width * 0.7f, c.top, c.x + c.width, ground},
                    dark);
        for (int band = 0; band < 2; band++)
            FillRect(p, c.x - c.width * 0.75f, c.top + s * (0.02f + band * 0.03f), c.x + c.width * 0.75f,
                     c.top + s * (0.03f + band * 0.03f), Rgb(0.5f, 0.1f, 0.08f));
        // A small red glow marks each chimney's top.
        FillGlow(p, c.x, c.top, 1, s * 0.01f, Colour{1, 0.2f, 0.1f, 0.9f});
        // The smoke fills the rows from the picture's top down to the chimney top, after the
        // chimney itself so the smoke lies over the sky.
        for (int y = 0; y < int(c.top); y++)
            for (int x = 0; x < p.width; x++) {
                // rise is 0 at the chimney top and 1 at row 0. The drift to the right grows with
                // its square.
                float rise = (c.top - y) / c.top;
                float drift = s * 0.25f * rise * rise;
                float width = c.width * 0.7f + s * 0.09f * rise;
                float d = std::fabs(x + 0.5f - c.x - drift) / width;
                if (d > 1.2f)
                    continue;
                float n = FractalNoise(x / 18.0f, (y + c.x) / 18.0f, 4, 0, 72);
                // The density keeps at least 20% of its strength at the top instead of vanishing.
                float density = std::max(0.0f, 1 - d) * (1 - rise * 0.8f) * (0.3f + n);
                // The 0.9 cap leaves some sky showing through even the thickest smoke.
                Blend(p, x, y, Rgb(0.25f, 0.2f, 0.22f), std::min(0.9f, density));
            }
    }
    // Halls with saw-tooth roofs and rows of lit windows.
    for (int hall = 0; hall < 3; hall++) {
        // Odd-numbered halls are 0.03s taller. Each hall is 0.13s wide and starts 0.14s after the
        // previous one.
        float left = s * (0.28f + hall * 0.14f), right = left + s * 0.13f, top = ground - s * (0.1f + 0.03f * (hall % 2));
        Colour body = Rgb(0.12f + hall * 0.02f, 0.08f, 0.1f);
        FillRect(p, left, top, right, ground, body);
        // Each saw tooth is a right triangle, with its vertical side on the right.
        for (float x = left; x < right - 1; x += s * 0.026f)
            FillPolygon(p, {x, top, x + s * 0.026f, top - s * 0.025f, x + s * 0.026f, top}, body);
        for (int row = 0; row < 2; row++)
            for (float x = left + s * 0.008f; x < right - s * 0.012f; x += s * 0.016f) {
                // Whether a window is lit comes from noise, so the pattern is the same on every
                // run.
                bool lit = ValueNoise(x * 0.37f, row * 3.0f + hall, 0, 73) > 0.35f;
                FillRect(p, x, top + s * (0.025f + row * 0.035f), x + s * 0.008f, top + s * (0.045f + row * 0.035f),
                         lit ? Rgb(1, 0.75f, 0.35f) : Rgb(0.2f, 0.12f, 0.1f));
            }
    }
    // The ground is filled after the halls, whose bases end exactly at this row.
    FillRect(p, 0, ground, s, s, Rgb(0.06f, 0.04f, 0.05f));
    for (int x = 0; x < p.width; x++)
        for (int y = int(ground); y < p.height; y++)
            Blend(p, x, y, Rgb(0.2f, 0.1f, 0.08f), 0.5f * FractalNoise(x / 30.0f, y / 6.0f, 3, 0, 74));
    // Two horizontal lines run across the ground below the halls.
    DrawLine(p, 0, ground + s * 0.04f, s, ground + s * 0.04f, 2, Rgb(0.3f, 0.2f, 0.15f));
    DrawLine(p, 0, ground + s * 0.06f, s, ground + s * 0.06f, 2, Rgb(0.3f, 0.2f, 0.15f));
}

// Scene 6 draws this additively over the butterflies: the figure on the hill is
// black, so the butterflies show through it; the sky brightens everything else.
void DrawSilhouette(Picture& p)
{
    float s = float(p.width);
    FillVerticalGradient(p, {Rgb(0.08f, 0.05f, 0.2f), Rgb(0.3f, 0.12f, 0.3f), Rgb(0.6f, 0.28f, 0.22f), Rgb(0.7f, 0.45f, 0.25f)});
    FillGlow(p, s * 0.5f, s * 0.68f, s * 0.05f, s * 0.3f, Colour{0.9f, 0.6f, 0.3f, 0.5f});
    Colour black = Rgb(0, 0, 0);
    // Hill.
    for (int x = 0; x < p.width; x++) {
        // dx runs from -1 at the left edge to 1 at the right. The hill's top is 0.74s in the
        // middle and falls 0.1s lower at both edges.
        float dx = (x + 0.5f - s * 0.5f) / (s * 0.5f);
        FillRect(p, float(x), s * 0.74f + dx * dx * s * 0.1f, float(x + 1), s, black);
    }
    // A pylon behind the figure, wires out to both sides.
    Pylon pylon = DrawPylon(p, s * 0.68f, s * 0.76f, s * 0.42f, s * 0.1f, 1.5f, black);
    // The pylon is drawn before the figure, so the figure's black covers the part behind it.
    DrawWiresOut(p, pylon, -s * 0.1f, s * 0.42f, s * 0.06f, 1.3f, black);
    DrawWiresOut(p, pylon, s * 1.1f, s * 0.45f, s * 0.03f, 1.3f, black);
    // The figure: standing, coat to the knees, one hand raised to the brow.
    float cx = s * 0.45f, feet = s * 0.745f, h = s * 0.3f;
    FillEllipse(p, cx, feet - h * 0.92f, h * 0.065f, h * 0.08f, black);                       // head
    FillRect(p, cx - h * 0.025f, feet - h * 0.86f, cx + h * 0.025f, feet - h * 0.8f, black);   // neck
    FillPolygon(p, {cx - h * 0.12f, feet - h * 0.8f, cx + h * 0.12f, feet - h * 0.8f, cx + h * 0.15f, feet - h * 0.3f,
                    cx - h * 0.15f, feet - h * 0.3f},
                black);                                                                      // coat
    FillPolygon(p, {cx - h * 0.09f, feet - h * 0.32f, cx - h * 0.02f, feet - h * 0.32f, cx - h * 0.04f, feet,
                    cx - h * 0.1f, feet},
                black);                                                                      // legs
    FillPolygon(p, {cx + h * 0.02f, feet - h * 0.32f, cx + h * 0.09f, feet - h * 0.32f, cx + h * 0.1f, feet,
                    cx + h * 0.04f, feet},
                black);
    DrawLine(p, cx - h * 0.12f, feet - h * 0.76f, cx - h * 0.17f, feet - h * 0.42f, h * 0.06f, black);  // arm down
    DrawLine(p, cx + h * 0.12f, feet - h * 0.76f, cx + h * 0.2f, feet - h * 0.86f, h * 0.055f, black);  // arm up
    // The forearm runs from the raised elbow back to just above the head's centre, so the hand
    // lies at the brow.
    DrawLine(p, cx + h * 0.2f, feet - h * 0.86f, cx + h * 0.06f, feet - h * 0.93f, h * 0.05f, black);
}
