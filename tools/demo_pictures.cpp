/*
 * Draws pictures as functions of the texel position: each factory fixes its parameters and returns
 * a closure that computes one texel from x and y and keeps nothing between calls. Noise is a hash
 * of position and seed, so the same arguments give the same picture. Surface patterns and bursts
 * mark holes with the seeThrough flag, while the cockpit and muzzle overlays paint them in
 * kOverlayKey. The hands draw the cockpit's own panel function behind them, so a change to the
 * panel changes both pictures.
 */
#include "demo_pictures.h"

#include <algorithm>
#include <cmath>

namespace {

// Each step is reversible (xor-shifts, and products with odd constants modulo 2^32), so different
// inputs never collide here, and 0 stays 0.
uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

// A repeatable value in -1..1 for a texel.
float Jitter(int32_t x, int32_t y, uint32_t seed) {
    const uint32_t h = Mix(static_cast<uint32_t>(x) * 73856093U ^
                           static_cast<uint32_t>(y) * 19349663U ^ seed * 83492791U);
    // The low 16 bits, 0 to 65535, become 0 to 2 and then -1 to 1, both ends included.
    return static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f;
}

int32_t Clamp(float v) {
    // Clamping comes before the cast, because converting a float outside the integer's range is
    // undefined. Adding 0.5 rounds to nearest: 99.6 gives 100, and 255 becomes 255.5, which still
    // truncates to 255.
    return static_cast<int32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

Rgb Scale(Rgb c, float s) {
    return {Clamp(c.red * s), Clamp(c.green * s), Clamp(c.blue * s)};
}

Rgb Blend(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {Clamp(a.red + (b.red - a.red) * t), Clamp(a.green + (b.green - a.green) * t),
            Clamp(a.blue + (b.blue - a.blue) * t)};
}

Texel Opaque(Rgb c) {
    return {c, false};
}

float Distance(float x, float y, float cx, float cy) {
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
}

constexpr Rgb kPanelDark{38, 44, 52};
constexpr Rgb kPanelLight{92, 100, 112};
constexpr Rgb kStrut{60, 66, 74};

// The cockpit's struts: a band along the top and two slanted pillars meeting the panel, and
// the housing of the HUD's ready light, whose square is restored from the picture.
bool OnStrut(int32_t x, int32_t y) {
    if (y < 14) return true;
    if (x >= 608 && x < 624 && y >= 16 && y < 32) return true;
    // The pillars lean inward on the way down: at row 311 slant is about 87, so their centres have
    // moved from near 70 and 569 to about 157 and 482.
    const float slant = static_cast<float>(y) * 0.28f;
    if (x < 18 + slant * 0.2f || x > 621 - slant * 0.2f) return true;
    if (std::abs(static_cast<float>(x) - (70.0f + slant)) < 9.0f) return true;
    if (std::abs(static_cast<float>(x) - (569.0f - slant)) < 9.0f) return true;
    return false;
}

// Instruments of the panel: a radar disc in the centre, two dials on each side, lamp rows.
Rgb PanelTexel(int32_t x, int32_t y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    Rgb c = Blend(kPanelLight, kPanelDark, (fy - 313.0f) / 167.0f);
    c = Scale(c, 1.0f + 0.06f * Jitter(x, y, 7));
    if (y < 320) return Scale(kStrut, 0.8f);
    const float radar = Distance(fx, fy, 320, 405);
    if (radar < 70) {
        // Distances just above 0, 23, 46 and 69 pass the remainder test, which gives a centre dot
        // and three rings; the other two tests draw the cross.
        const bool ring =
            std::fmod(radar, 23.0f) < 1.5f || std::abs(fx - 320) < 1 || std::abs(fy - 405) < 1;
        return ring ? Rgb{60, 170, 80} : Rgb{10, 38, 18};
    }
    if (radar < 76) return Rgb{120, 126, 134};
    for (const float cx : {80.0f, 190.0f, 450.0f, 560.0f}) {
        const float d = Distance(fx, fy, cx, 410);
        if (d < 38) {
            const float angle = std::atan2(fy - 410, fx - cx);
            // Each dial's needle stands at its own angle: about -2.06 at cx 80 and -0.62 at cx
            // 560. Rows grow downward, so negative angles point up.
            const float needle = -2.3f + cx * 0.003f;
            if (d < 30 && std::abs(angle - needle) < 0.06f) return Rgb{230, 200, 60};
            if (d > 33) return Rgb{150, 154, 160};
            // Adding 4 keeps the argument positive, since atan2 goes down to about -3.14; a
            // negative remainder would pass the test below 0.05 everywhere. The marks stand half a
            // radian apart.
            return std::fmod(angle + 4.0f, 0.5f) < 0.05f && d > 26 ? Rgb{200, 200, 190}
                                                                   : Rgb{18, 20, 24};
        }
    }
    if (y > 455 && y < 465 && (x % 40) > 28 && (x < 240 || x > 400)) {
        return (x / 40) % 3 == 0 ? Rgb{220, 60, 40} : Rgb{70, 200, 90};
    }
    if (y == 330 || y == 331) return Scale(kPanelLight, 1.3f);
    return c;
}

}  // namespace

TexelGenerator PanelTexels(Rgb plate, Rgb seam, int32_t cell) {
    // Keeps the remainders below from dividing by zero and leaves plate between seam and
    // highlight. At 4 the rivet positions fall on those edges, so rivets show from 5 up.
    cell = std::max(cell, 4);
    return [=](int32_t x, int32_t y) {
        const int32_t cx = x % cell, cy = y % cell;
        if (cx == 0 || cy == 0) return Opaque(seam);
        if (cx == cell - 1 || cy == cell - 1) return Opaque(Scale(plate, 1.25f));
        const int32_t r = 3;
        const bool rivet = (cx == r || cx == cell - 1 - r) && (cy == r || cy == cell - 1 - r);
        if (rivet) return Opaque(Scale(plate, 1.45f));
        const float shade = 1.0f - 0.12f * static_cast<float>(cy) / static_cast<float>(cell);
        return Opaque(Scale(plate, shade));
    };
}

TexelGenerator GridTexels(Rgb background, Rgb line, int32_t cell) {
    cell = std::max(cell, 2);
    return [=](int32_t x, int32_t y) {
        return Opaque(x % cell == 0 || y % cell == 0 ? line : background);
    };
}

TexelGenerator GrilleTexels(Rgb bar, int32_t cell) {
    cell = std::max(cell, 4);
    return [=](int32_t x, int32_t y) {
        if (x % cell < 2 || y % cell < 2) return Opaque(bar);
        return Texel{{}, true};
    };
}

TexelGenerator GrainTexels(TexelGenerator base, int32_t amplitude, uint32_t seed) {
    return [=](int32_t x, int32_t y) {
        Texel t = base(x, y);
        // Holes pass through unchanged, so noise never touches their colour.
        if (t.seeThrough) return t;
        const float j = Jitter(x, y, seed) * static_cast<float>(amplitude);
        t.colour = {Clamp(t.colour.red + j), Clamp(t.colour.green + j), Clamp(t.colour.blue + j)};
        return t;
    };
}

TexelGenerator BurstTexels(Rgb hot, Rgb cool, int32_t frame, int32_t frames, int32_t width,
                           int32_t height, uint32_t seed) {
    // A single frame counts as age 0, which avoids dividing by zero; otherwise the first frame has
    // age 0 and the last 1.
    const float age = frames > 1 ? static_cast<float>(frame) / static_cast<float>(frames - 1) : 0;
    return [=](int32_t x, int32_t y) {
        const float cx = static_cast<float>(width) / 2, cy = static_cast<float>(height) / 2;
        const float d =
            Distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, cx, cy) /
            std::min(cx, cy);
        const float angle = std::atan2(static_cast<float>(y) - cy, static_cast<float>(x) - cx);
        // A whole number of waves, seven, makes the rim meet itself where the angle jumps from pi
        // to -pi. The rim depends on the seed alone and keeps its shape as it grows, while the
        // grain below also takes the frame number and so changes from frame to frame.
        const float rim = (0.35f + 0.6f * age) *
                          (0.85f + 0.15f * std::sin(angle * 7.0f + static_cast<float>(seed)));
        if (d > rim) return Texel{{}, true};
        const float t = std::clamp(age * 0.7f + d / rim * 0.5f, 0.0f, 1.0f);
        Rgb c = Blend(hot, cool, t);
        c = Scale(c, 1.0f + 0.15f * Jitter(x, y, seed + static_cast<uint32_t>(frame)));
        return Opaque(c);
    };
}

TexelGenerator CockpitTexels() {
    return [](int32_t x, int32_t y) {
        // The world fills rows 0 to 311; row 312 is the panel's top edge.
        if (y < 312) {
            // The key is returned without jitter, since a shifted colour would no longer equal it.
            if (!OnStrut(x, y)) return Opaque(kOverlayKey);
            return Opaque(Scale(kStrut, 1.0f + 0.08f * Jitter(x, y, 3)));
        }
        return Opaque(PanelTexel(x, y));
    };
}

TexelGenerator HandsTexels(int32_t pose) {
    // Pose p leans the stick by its column and row in the 3 x 3 keypad layout around 5.
    const float lean = static_cast<float>((pose - 1) % 3 - 1) * 26.0f;
    // Pose 3 gives lean 26 and lift 14, pose 7 gives -26 and -14, and pose 5 gives 0 for both.
    const float lift = static_cast<float>(1 - (pose - 1) / 3) * 14.0f;
    return [=](int32_t x, int32_t y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // Texel (0, 0) here is (160, 320) of the cockpit, so the panel lines up around the hands.
        Rgb c = PanelTexel(x + 160, y + 320);
        // The lean is full at the top row and fades to nothing at row 160, so the stick pivots at
        // its foot.
        const float stickX = 160 + lean * (1.0f - fy / 160.0f);
        if (std::abs(fx - stickX) < 7 && fy > 40 - lift) c = Rgb{30, 30, 34};
        const float gloveY = 55 - lift;
        for (const float hx : {stickX - 28.0f, stickX + 28.0f}) {
            // Stretching y by 1.4 flattens the circle: a glove reaches 30 texels sideways but
            // about 21 up and down.
            const float d = Distance(fx, fy * 1.4f, hx, gloveY * 1.4f);
            if (d < 30) c = Scale(Rgb{150, 110, 80}, 1.1f - d / 80.0f);
        }
        return Opaque(c);
    };
}

TexelGenerator MuzzleTexels(bool left) {
    return [=](int32_t x, int32_t y) {
        const float cx = left ? 70.0f : 220.0f;
        const float d = Distance(static_cast<float>(x), static_cast<float>(y), cx, 190);
        const float angle = std::atan2(190.0f - static_cast<float>(y), static_cast<float>(x) - cx);
        // The squared sine is never negative, so the reach runs from 55 to 80 texels and peaks 18
        // times around the circle.
        const float reach = 55.0f + 25.0f * std::sin(angle * 9.0f) * std::sin(angle * 9.0f);
        if (d > reach) return Opaque(kOverlayKey);
        return Opaque(Blend(Rgb{255, 250, 200}, Rgb{240, 120, 20}, d / reach));
    };
}
