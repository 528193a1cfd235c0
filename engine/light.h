// Point lights of a world: baked into the world by the static lighting or created by the game
// for its effects, and read by the renderer every frame.
#pragma once

#include <cstdint>

#include "engine/property_list.h"
#include "engine/vector.h"

struct WorldModel;

// Light types: 0 for every light the game creates; in a world file 1 and 2 are baked by the
// static lighting (a point light and a light volume) and 3 is removed after baking.
enum LightType : int32_t {
    kLightCreated = 0,
    kLightPoint = 1,
    kLightVolume = 2,
    kLightBakedOnly = 3,
};

struct PointLight {
    PropertyList properties;
    int32_t fileValue;  // kept from the file
    Vec3 position;      // world space
    float intensity;
    Vec3 local;  // in the coordinates of what is being lit; set by the renderer before use
    float factor;
    float radius;
    float radiusSquared;
    float strength;  // 0.5 x intensity x factor
    int32_t type;
    PointLight* previous;
    PointLight* next;
    WorldModel* world;
};

// Counts every creation, change, read and deletion of a light in any world, so that a copy of a
// world's lights can tell when it is out of date: a light's settings change only through these
// functions.
extern uint32_t LightChanges;

// A light without properties at the end of the world's list, or null when memory runs out.
PointLight* CreateLight(WorldModel* world, float x, float y, float z, float intensity, float factor,
                        float radius, int32_t type);
// Changes every setting and the derived values; nothing for a null light.
void SetLight(PointLight* light, float x, float y, float z, float intensity, float factor,
              float radius, int32_t type);
// Frees its properties, unlinks it from its world and frees it.
void DeleteLight(PointLight* light);
// The packed reader of a light inside the world section.
bool ReadLight(PointLight* light);
