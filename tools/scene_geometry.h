// The shapes a scene's rooms and solids are made of: axis-aligned rectangles with holes cut for
// openings, and flat polygons wound so that the engine's normal points to their visible side.
#pragma once

#include <vector>

#include "engine/vector.h"

// A rectangle in the two coordinates of a plane: s from s0 to s1, t from t0 to t1.
struct PlaneRect {
    float s0, t0, s1, t1;
};

// The rectangle minus the holes, as rectangles that share edges: the plane is cut into strips
// at every hole's s-edges and each strip keeps the t-ranges no hole covers. Holes reaching past
// the rectangle are clipped to it.
std::vector<PlaneRect> CutHoles(const PlaneRect& whole, const std::vector<PlaneRect>& holes);

// True when the engine normal of the corners, (c2 - c1) x (c0 - c1), points against facing.
bool WoundAgainst(const std::vector<Vec3>& corners, Vec3 facing);
// The corners in an order whose engine normal points along facing.
std::vector<Vec3> FacingCorners(std::vector<Vec3> corners, Vec3 facing);

// The six sides of an axis-aligned box by its axis (0 x, 1 y, 2 z) and end (0 low, 1 high).
struct BoxSide {
    int axis;
    int end;
};
// The side's rectangle in the plane's coordinates (s, t) and the corner of (s, t) in space.
// The plane coordinates are: for x-sides (z, y), for y-sides (x, z), for z-sides (x, y).
PlaneRect SideRect(Vec3 lo, Vec3 hi, BoxSide side);
Vec3 SidePoint(Vec3 lo, Vec3 hi, BoxSide side, float s, float t);
