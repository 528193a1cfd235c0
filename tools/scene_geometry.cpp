/*
 * Splits rectangles around openings, orders polygon corners by the side they must face, and maps
 * box sides to and from plane coordinates. SideRect and SidePoint must agree on the axes s and t
 * run along, so that a rectangle from the first can be placed in space by the second.
 */
#include "scene_geometry.h"

#include <algorithm>

std::vector<PlaneRect> CutHoles(const PlaneRect& whole, const std::vector<PlaneRect>& holes) {
    std::vector<PlaneRect> clipped;
    std::vector<float> cuts{whole.s0, whole.s1};
    for (const PlaneRect& h : holes) {
        const PlaneRect c{std::max(h.s0, whole.s0), std::max(h.t0, whole.t0),
                          std::min(h.s1, whole.s1), std::min(h.t1, whole.t1)};
        if (c.s0 >= c.s1 || c.t0 >= c.t1) continue;
        clipped.push_back(c);
        cuts.push_back(c.s0);
        cuts.push_back(c.s1);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    std::vector<PlaneRect> pieces;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const float s0 = cuts[i], s1 = cuts[i + 1];
        std::vector<std::pair<float, float>> covered;
        for (const PlaneRect& h : clipped) {
            // Each clipped hole's s-edges are also cuts, so a hole spans a strip fully or not at
            // all. In a 4 by 3 rectangle with a hole from 1,0 to 2,2, the strip from 1 to 2 keeps
            // only t 2..3.
            if (h.s0 <= s0 && h.s1 >= s1) covered.emplace_back(h.t0, h.t1);
        }
        std::sort(covered.begin(), covered.end());
        float t = whole.t0;
        for (const auto& [a, b] : covered) {
            if (a > t) pieces.push_back({s0, t, s1, a});
            // The max stops a hole that ends inside an earlier one from moving t back.
            t = std::max(t, b);
        }
        if (t < whole.t1) pieces.push_back({s0, t, s1, whole.t1});
    }
    return pieces;
}

bool WoundAgainst(const std::vector<Vec3>& corners, Vec3 facing) {
    // Fewer than three corners have no normal; with more, the first three decide.
    if (corners.size() < 3) return false;
    return Dot(Cross(corners[2] - corners[1], corners[0] - corners[1]), facing) < 0;
}

std::vector<Vec3> FacingCorners(std::vector<Vec3> corners, Vec3 facing) {
    if (WoundAgainst(corners, facing)) std::reverse(corners.begin(), corners.end());
    return corners;
}

PlaneRect SideRect(Vec3 lo, Vec3 hi, BoxSide side) {
    switch (side.axis) {
        case 0:
            return {lo.z, lo.y, hi.z, hi.y};
        case 1:
            return {lo.x, lo.z, hi.x, hi.z};
        default:
            return {lo.x, lo.y, hi.x, hi.y};
    }
}

// The chosen end of the box supplies the coordinate that SideRect leaves out.
Vec3 SidePoint(Vec3 lo, Vec3 hi, BoxSide side, float s, float t) {
    switch (side.axis) {
        case 0:
            return {side.end ? hi.x : lo.x, t, s};
        case 1:
            return {s, side.end ? hi.y : lo.y, t};
        default:
            return {s, t, side.end ? hi.z : lo.z};
    }
}
