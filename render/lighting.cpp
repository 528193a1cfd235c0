#include "render/lighting.h"

#include <cmath>

#include "engine/light.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/screen_coordinates.h"

int32_t LightLevel(float intensity) {
    if (!(intensity > 0)) return kDarkestLevel;
    if (intensity >= 1.0f) return kBrightestLevel;
    return kDarkestLevel +
           RoundToInt(intensity * static_cast<float>(kBrightestLevel - kDarkestLevel));
}

float FogTerm(float x, float y, float z) {
    const Vec3 d = TheFrameCamera.eye - Vec3{x, y, z};
    return Dot(d, d) / (FogDistance * FogDistance);
}

int32_t ComputeLighting(float x, float y, float z, float nx, float ny, float nz, float base) {
    float g = base;
    if (ThePolygonSwitches.dynamicLights && CurrentWorld) {
        for (const PointLight* light = CurrentWorld->firstLight; light; light = light->next) {
            const Vec3 d = light->position - Vec3{x, y, z};
            if (!(std::fabs(d.x) < light->radius && std::fabs(d.y) < light->radius &&
                  std::fabs(d.z) < light->radius)) {
                continue;
            }
            const float d2 = Dot(d, d);
            if (!(d2 < light->radiusSquared)) continue;
            const float s = d.x * nx + d.y * ny + d.z * nz;
            if (s > 0) g += s * light->strength / d2;
        }
    }
    if (FogDistance > 0) g -= FogTerm(x, y, z);
    return LightLevel(g);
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
    return term > 0 ? term : 0;
}
