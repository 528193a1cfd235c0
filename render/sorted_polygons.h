// The sorted-list frame's world pass: no BSP walk, every polygon facing the eye and not wholly
// outside the view drawn nearest first, the span buffer keeping each pixel to the first.
#pragma once

#include <cstdint>

struct WorldModel;

// Sorts the world's polygons by their mean distance from the near plane and draws them into the
// current view. Polygons of hidden scene nodes and lines are left out. When the sort arrays
// cannot grow, the polygons kept so far are still drawn.
void DrawSortedPolygons(const WorldModel* world);
