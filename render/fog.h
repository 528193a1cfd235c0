// Depth cueing: the fog distance that fades light with distance and places the far plane.
#pragma once

// Greater than 0: fog is on and the far plane lies this far ahead of the eye. -1.0 at start.
extern float FogDistance;

// Where the far plane lies when fog is off.
constexpr float kUnfoggedFarDistance = 100000.0f;

void SetFogDistance(float distance);
