// Queries against a world's BSP: whether a segment is blocked by a solid polygon facing its start.
#pragma once

#include <cstdint>

struct WorldModel;

// 1 when a solid polygon facing the start blocks the segment from start to end, else 0 (also for
// a world without a BSP). Polygons marked not solid or touch triggers never block.
int32_t LineOfSight(const WorldModel* world, float startX, float startY, float startZ, float endX,
                    float endY, float endZ);
