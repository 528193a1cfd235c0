// The ring that the radar draws around a point, growing by 2 pixels every refresh and starting
// again once it has left the radar.
#pragma once

#include <cstdint>

// Into the radar picture (w x h bytes, row-major) around the point (tx, ty) in radar pixels,
// unrounded, with the centre at (0, 0) and y up. The radius grows by 2 first; when nothing was
// plotted it becomes the point's distance from the nearest corner (at least 5) for a point
// outside the radar, else 5. Returns how many points were plotted.
int32_t DrawRadarRing(uint8_t* radar, int32_t w, int32_t h, float tx, float ty, float& radius,
                      int32_t colour);
