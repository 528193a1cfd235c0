// Light levels of vertices: the static light of a corner, the dynamic point lights of the world
// and the fog that fades light with distance from the eye.
#pragma once

#include <cstdint>

struct PointLight;

constexpr int32_t kDarkestLevel = 0x8000;
constexpr int32_t kBrightestLevel = 0x1E7FFF;

// A light intensity (0 dark, 1 full) as a 16.16 shade-table level.
int32_t LightLevel(float intensity);
// The squared distance of the point from the eye over the squared fog distance.
float FogTerm(float x, float y, float z);
// base, plus the world's point lights while dynamic lights are allowed, less the fog when it is
// on, as a light level.
int32_t ComputeLighting(float x, float y, float z, float nx, float ny, float nz, float base);
float ComputeLightingFloat(float x, float y, float z, float nx, float ny, float nz, float base);
// A light level as 0 (darkest) to 1 (brightest).
float LightLevelToFloat(int32_t level);
// The light's term at a point with normal N: (D . N) strength / |D|^2 with D toward the light, 0
// beyond its radius or facing away.
float PointLightTerm(float x, float y, float z, float nx, float ny, float nz,
                     const PointLight& light);
