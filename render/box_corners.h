// The world-space corners of an object instance's box, for code that sizes or
// tests enemies.
#pragma once

#include <cstdint>

struct ObjectInstance;

constexpr int32_t kBoxCornerCount = 8;

// The eight corners of the instance's definition box (centre and half extents)
// turned by the instance's angles about x, then y, then z, and moved to its
// position. With the turned half extents ex, ey, ez the corners run +++, ++-,
// +-+, +--, -++, -+-, --+, --- (signs of ex, ey, ez). False, the outputs
// untouched, for an instance without a definition. Keeps the current matrix.
bool GetBoxCorners(const ObjectInstance& instance, float (&xs)[kBoxCornerCount],
                   float (&ys)[kBoxCornerCount], float (&zs)[kBoxCornerCount]);
