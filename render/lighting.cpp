/*
 * Turns a point, its normal and a base intensity into a light level: point lights in reach add to
 * the base, fog subtracts from it, and the sum is mapped onto the level range. ComputeLighting and
 * NextLightAbovePlane read the lights from one shared copy, which WorldLights rebuilds when the
 * world or LightChanges differs. Code that alters a light must therefore change LightChanges, or
 * both go on using the old values.
 */
#include "render/lighting.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/light.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/float_lanes.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/screen_coordinates.h"

// Linear between the two ends, so 0.5 gives the middle level. The negated test sends NaN to the
// darkest level, and the early returns keep sums outside 0 to 1 away from the rounding.
int32_t LightLevel(float intensity) {
    if (!(intensity > 0)) return kDarkestLevel;
    if (intensity >= 1.0f) return kBrightestLevel;
    return kDarkestLevel +
           RoundToInt(intensity * static_cast<float>(kBrightestLevel - kDarkestLevel));
}

// Grows with the square of the distance from the eye: 0.25 at half the fog distance, 1 at the
// whole. FogDistance must not be 0 here; ComputeLighting calls this only when it is above 0.
float FogTerm(float x, float y, float z) {
    const Vec3 d = TheFrameCamera.eye - Vec3{x, y, z};
    return Dot(d, d) / (FogDistance * FogDistance);
}

namespace {

// The values of a world's lights that ComputeLighting and the highlight search read, in list
// order and in groups of four so that four lights are tested at once, read from the list again
// when any light has changed since. The last group is filled up with lights of no reach that
// were not created.
struct LightCopy {
    const WorldModel* world = nullptr;
    uint32_t changes = 0;
    bool taken = false;
    std::vector<Float4> x, y, z, radius, radiusSquared, strength, factor;
    std::vector<Int4> created;  // -1 for a light of kLightCreated
};

LightCopy TheLightCopy;

const LightCopy& WorldLights(const WorldModel* world) {
    LightCopy& c = TheLightCopy;
    if (c.taken && c.world == world && c.changes == LightChanges) return c;
    c.world = world;
    c.changes = LightChanges;
    c.taken = true;
    for (auto* field : {&c.x, &c.y, &c.z, &c.radius, &c.radiusSquared, &c.strength, &c.factor})
        field->clear();
    c.created.clear();
    size_t n = 0;
    for (const PointLight* light = world->firstLight; light; light = light->next, ++n) {
        // Each fourth light opens a zeroed group. Five lights make two groups, the second with
        // three lanes left at radius 0, which no distance is below.
        if (n % 4 == 0) {
            for (auto* field :
                 {&c.x, &c.y, &c.z, &c.radius, &c.radiusSquared, &c.strength, &c.factor}) {
                field->push_back(Float4{});
            }
            c.created.push_back(Int4{});
        }
        const size_t group = n / 4;
        const size_t lane = n % 4;
        c.x[group][lane] = light->position.x;
        c.y[group][lane] = light->position.y;
        c.z[group][lane] = light->position.z;
        c.radius[group][lane] = light->radius;
        c.radiusSquared[group][lane] = light->radiusSquared;
        c.strength[group][lane] = light->strength;
        c.factor[group][lane] = light->factor;
        c.created[group][lane] = light->type == kLightCreated ? -1 : 0;
    }
    return c;
}

}  // namespace

int32_t ComputeLighting(float x, float y, float z, float nx, float ny, float nz, float base) {
    float g = base;
    if (ThePolygonSwitches.dynamicLights && CurrentWorld) {
        const LightCopy& c = WorldLights(CurrentWorld);
        const Int4 magnitude = Int4{} + 0x7FFFFFFF;
        for (size_t group = 0; group < c.x.size(); ++group) {
            const Float4 r = c.radius[group];
            const Float4 dx = c.x[group] - x;
            const Float4 dy = c.y[group] - y;
            const Float4 dz = c.z[group] - z;
            // |d| < radius on each axis, false for NaN as in a scalar comparison.
            const Int4 reach =
                (reinterpret_cast<Float4>(reinterpret_cast<Int4>(dx) & magnitude) < r) &
                (reinterpret_cast<Float4>(reinterpret_cast<Int4>(dy) & magnitude) < r) &
                (reinterpret_cast<Float4>(reinterpret_cast<Int4>(dz) & magnitude) < r);
            // The few lights in reach add their terms one at a time, in list order.
            for (int32_t lanes = LaneMask(reach); lanes; lanes &= lanes - 1) {
                const int32_t i = __builtin_ctz(lanes);
                const float d2 = dx[i] * dx[i] + dy[i] * dy[i] + dz[i] * dz[i];
                // The axis test accepts a cube, whose corners lie outside the sphere: with radius
                // 10 and its square 100, an offset of (8, 8, 0) passes the cube but has d2 128.
                if (!(d2 < c.radiusSquared[group][i])) continue;
                const float s = dx[i] * nx + dy[i] * ny + dz[i] * nz;
                // For a unit normal, a light 2 away straight along it with strength 3 adds 2 * 3 /
                // 4 = 1.5. Lights behind the surface add nothing, and one exactly at the point has
                // s = 0, so there is no division by zero.
                if (s > 0) g += s * c.strength[group][i] / d2;
            }
        }
    }
    if (FogDistance > 0) g -= FogTerm(x, y, z);
    return LightLevel(g);
}

// Finds the first created light, from list index start on, whose height above the plane lies
// between 0 and four times its factor, both excluded. Passing the returned index plus 1 continues
// the search. On -1, position and height are not written.
int32_t NextLightAbovePlane(const WorldModel* world, Vec3 n, float d, int32_t start, Vec3& position,
                            float& height) {
    if (!world || start < 0) return -1;
    const LightCopy& c = WorldLights(world);
    for (auto group = static_cast<size_t>(start / 4); group < c.x.size(); ++group) {
        // Dot(n, position) - d, as for one light.
        const Float4 h = n.x * c.x[group] + n.y * c.y[group] + n.z * c.z[group] - d;
        const Int4 near = c.created[group] & (h > 0.0f) & (h < 4.0f * c.factor[group]);
        int32_t lanes = LaneMask(near);
        // Drops the lanes before start in its own group: start 6 is lane 2 of group 1, so lanes 0
        // and 1 are cleared.
        if (group == static_cast<size_t>(start / 4)) lanes &= ~((1 << (start % 4)) - 1);
        if (!lanes) continue;
        const int32_t i = __builtin_ctz(lanes);
        position = {c.x[group][i], c.y[group][i], c.z[group][i]};
        height = h[i];
        return static_cast<int32_t>(group) * 4 + i;
    }
    return -1;
}

float ComputeLightingFloat(float x, float y, float z, float nx, float ny, float nz, float base) {
    return LightLevelToFloat(ComputeLighting(x, y, z, nx, ny, nz, base));
}

float LightLevelToFloat(int32_t level) {
    return static_cast<float>(level - kDarkestLevel) * 5.0862656e-7f;
}

float PointLightTerm(float x, float y, float z, float nx, float ny, float nz,
                     const PointLight& light) {
    const Vec3 d = light.position - Vec3{x, y, z};
    const float d2 = Dot(d, d);
    if (!(d2 < light.radiusSquared)) return 0;
    const float term = (d.x * nx + d.y * ny + d.z * nz) * light.strength / d2;
    // A light exactly at the point gives 0 / 0, and the comparison turns that NaN into 0.
    return term > 0 ? term : 0;
}
