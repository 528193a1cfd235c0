// Light levels of vertices: the static light of a corner, the dynamic point lights of the world
// and the fog that fades light with distance from the eye.
#pragma once

#include <cstdint>

#include "engine/vector.h"

struct PointLight;
struct WorldModel;

constexpr int32_t kDarkestLevel = 0x8000;
constexpr int32_t kBrightestLevel = 0x1E7FFF;

// A light intensity (0 dark, 1 full) as a 16.16 shade-table level.
int32_t LightLevel(float intensity);
// The squared distance of the point from the eye over the squared fog distance.
float FogTerm(float x, float y, float z);
// base, plus the world's point lights while dynamic lights are allowed, less the fog when it is
// on, as a light level.
int32_t ComputeLighting(float x, float y, float z, float nx, float ny, float nz, float base);
// The first created light of the world's list, from list position start on, whose height above
// the plane (unit normal n, distance d) lies strictly between 0 and 4 x its factor: its list
// position, or -1 when there is none; its position and that height.
int32_t NextLightAbovePlane(const WorldModel* world, Vec3 n, float d, int32_t start, Vec3& position,
                            float& height);
float ComputeLightingFloat(float x, float y, float z, float nx, float ny, float nz, float base);
// A light level as 0 (darkest) to 1 (brightest).
float LightLevelToFloat(int32_t level);
// The light's term at a point with normal N: (D . N) strength / |D|^2 with D toward the light, 0
// beyond its radius or facing away.
float PointLightTerm(float x, float y, float z, float nx, float ny, float nz,
                     const PointLight& light);
