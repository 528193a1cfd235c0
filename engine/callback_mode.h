// Whether the frame being drawn hands its polygons to a callback instead of drawing them. The
// renderer sets it for each frame; the mappings and the fragments made during such a frame keep
// float texture coordinates for it.
#pragma once

#include <cstdint>

void SetCallbackMode(bool on);
// Non-zero while the frame being drawn is in callback mode.
int32_t IsCallbackMode();
