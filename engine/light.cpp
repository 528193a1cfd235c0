/*
 * Keeps each world's point lights in a doubly linked list running from firstLight to lastLight.
 * Creation goes through SetLight, while reading fills the fields itself; both end in Derive, which
 * keeps the squared radius and the strength in step with the settings.
 */
#include "engine/light.h"

#include <cstring>

#include "engine/load_error.h"
#include "engine/memory_pool.h"
#include "engine/packed_stream.h"
#include "engine/world_model.h"

uint32_t LightChanges = 0;

namespace {

// Has to follow every change of radius, intensity or factor: radius 10 gives 100, and intensity 4
// with factor 3 gives strength 6.
void Derive(PointLight* light) {
    light->radiusSquared = light->radius * light->radius;
    light->strength = light->intensity * light->factor * 0.5f;
}

bool ReadLightLink(PointLight*& field) {
    field = nullptr;
    return ReadReference<PointLight, ReadLight>(field) &&
           CheckWorldLink(field, WorldRecord::kLight);
}

}  // namespace

PointLight* CreateLight(WorldModel* world, float x, float y, float z, float intensity, float factor,
                        float radius, int32_t type) {
    if (!world) return nullptr;
    auto* light = PoolAllocRecord<PointLight>();
    if (!light) return nullptr;
    std::memset(light, 0, sizeof(PointLight));
    light->world = world;
    // Counts the change too, so creation needs no increment of its own.
    SetLight(light, x, y, z, intensity, factor, radius, type);
    // Taken before lastLight moves on; in an empty list it is null, and firstLight then receives
    // the light.
    light->previous = world->lastLight;
    (world->lastLight ? world->lastLight->next : world->firstLight) = light;
    world->lastLight = light;
    return light;
}

void SetLight(PointLight* light, float x, float y, float z, float intensity, float factor,
              float radius, int32_t type) {
    if (!light) return;
    ++LightChanges;
    light->position = {x, y, z};
    light->intensity = intensity;
    light->factor = factor;
    light->radius = radius;
    light->type = type;
    Derive(light);
}

void DeleteLight(PointLight* light) {
    if (!light) return;
    ++LightChanges;
    FreePropertyList(light->properties);
    // At either end of the list the world's own pointer stands in for the missing neighbour, so
    // deleting a sole light leaves both null.
    if (WorldModel* world = light->world) {
        (light->previous ? light->previous->next : world->firstLight) = light->next;
        (light->next ? light->next->previous : world->lastLight) = light->previous;
    }
    PoolFreeRecord(light);
}

bool ReadLight(PointLight* light) {
    // Counted before anything is read, so a read that fails halfway counts as well.
    ++LightChanges;
    std::memset(light, 0, sizeof(PointLight));
    NoteWorldRecord(light, WorldRecord::kLight);
    SetLoadRecord("light");
    if (!ReadPropertyList(light->properties) || !ReadInt(&light->fileValue) ||
        !ReadFiniteVector(&light->position.x, &light->position.y, &light->position.z, "position") ||
        !ReadFiniteFloat(&light->intensity, "intensity") ||
        !ReadFiniteFloat(&light->factor, "factor") || !ReadFiniteFloat(&light->radius, "radius") ||
        !ReadInt(&light->type) || !ReadLightLink(light->previous) || !ReadLightLink(light->next) ||
        !ReadWorldLink(light->world)) {
        return false;
    }
    Derive(light);
    return true;
}
