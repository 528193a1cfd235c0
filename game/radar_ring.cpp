#include "game/radar_ring.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415925f;
constexpr float kLeastRadius = 5.0f;

}  // namespace

int32_t DrawRadarRing(uint8_t* radar, int32_t w, int32_t h, float tx, float ty, float& radius,
                      int32_t colour) {
    const int32_t hw = w / 2, hh = h / 2;
    const float fw = float(hw), fh = float(hh);
    radius += 2.0f;
    const bool outside = tx <= -fw || tx >= fw || ty <= -fh || ty >= fh;
    // Compared before truncation, so that a far point cannot overflow the conversion.
    const auto plot = [&](float x, float y) {
        if (!(x > -fw && x < fw - 1.0f && y > -fh && y < fh - 1.0f)) return 0;
        radar[size_t(hh - int32_t(y)) * size_t(w) + size_t(hw + int32_t(x))] = uint8_t(colour);
        return 1;
    };
    // Both vectors start towards the radar's centre; at the centre itself any way will do.
    const float length = std::sqrt(tx * tx + ty * ty);
    float ax = radius, ay = 0.0f;
    if (length > 0.0f) {
        ax = -tx * radius / length;
        ay = -ty * radius / length;
    }
    float bx = ax, by = ay;
    const float alpha = std::asin(std::min(1.1f / radius, 1.0f));
    const float c = std::cos(alpha), s = std::sin(alpha);
    int32_t plotted = 0;
    // The walk from an outside point goes on until it has plotted, then ends at its first
    // empty step: the part of the ring inside the radar is one arc.
    for (float turned = 0.0f; turned < kPi; turned += alpha) {
        const int32_t step = plot(tx + ax, ty + ay) + plot(tx + bx, ty + by);
        plotted += step;
        if (outside && step == 0 && plotted > 0) break;
        const float nax = ax * c - ay * s, nay = ax * s + ay * c;
        const float nbx = bx * c + by * s, nby = -bx * s + by * c;
        ax = nax;
        ay = nay;
        bx = nbx;
        by = nby;
    }
    if (plotted == 0) {
        radius = kLeastRadius;
        if (outside) {
            const float dx = std::abs(tx) - fw, dy = std::abs(ty) - fh;
            radius = std::max(kLeastRadius, std::sqrt(dx * dx + dy * dy));
        }
    }
    return plotted;
}
