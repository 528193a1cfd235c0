// The screen rectangle of a box's eight corners, four corners at a time, for the occlusion tests
// of the walk's nodes and of model instances.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/vector.h"

// A far distance that limits nothing.
constexpr float kNoFarLimit = std::numeric_limits<float>::quiet_NaN();

// Whole-pixel bounds, not clamped to any view.
struct PixelRect {
    int32_t minX, minY, maxX, maxY;
};

// The bounds of the corners of the box lo..hi through the current matrix, each corner as
// TransformPoint gives it and at RoundToInt(coordinate * kFixedToPixel / depth); false when a
// corner lies at depth 0 or less (or NaN) or at far or beyond.
bool ProjectBoxCorners(Vec3 lo, Vec3 hi, float far, PixelRect& rect);
