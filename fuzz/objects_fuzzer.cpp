// Treats its input as an "OBJECTS" section: loads it into the definition list and, when it
// loads, finds the game's models, builds every definition's box again, and places an instance
// of each in a world of one BSP node: animated, sorted against the node and its children, and
// moved along its track graph.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/bsp.h"
#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "fuzz/fuzz_input.h"

namespace {

// A world whose only polygons are none: a root across x = 0.5 and nothing else.
WorldModel* MakeWorld() {
    auto* world = PoolAllocRecord<WorldModel>();
    std::memset(world, 0, sizeof(WorldModel));
    world->vertices.freeHead = -1;
    for (int32_t& bucket : world->vertices.buckets)
        bucket = -1;
    world->root = CreateBspNode();
    world->root->plane = {1, 0, 0, 0.5f};
    return world;
}

void Exercise(WorldModel* world, ObjectDefinition* definition) {
    ObjectInstance* instance = CreateInstance(world, definition, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0);
    if (!instance) return;
    for (float time : {0.0f, 5.0f, 1e9f}) {
        UpdateInstanceMatrix(instance);
        for (MeshInstance* m = instance->firstMesh; m; m = m->ownerNext) {
            if (m->parent) continue;
            UpdateMeshInstance(m, time);
        }
        for (MeshInstance* m = instance->firstMesh; m; m = m->ownerNext) {
            const BspAttachment* at = m->firstAttachment;
            AttachToBsp(m, world->root, at, 1);
            AttachToBsp(m, world->root, at, -1);
        }
    }
    if (definition->firstNode && definition->firstNode->firstOutgoing) {
        instance->edge = definition->firstNode->firstOutgoing;
        instance->trackBits = -1;
        // Long enough to cross a node or two of the seeds' edges; each tenth of a second costs
        // three rotations.
        StepTrackMover(instance, 4.5f);
        instance->direction = -1;
        StepTrackMover(instance, 2.5f);
    }
    DeleteInstance(instance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PoolBalance balance;
    if (OpenInputSection("OBJECTS", data, size)) {
        if (OpenSection("OBJECTS") && LoadPackedDefinitions()) {
            for (const char* name : {"ship.3ds", "C:\\models\\READY.3DS", "bit.3ds"}) {
                FindDefinition(name);
            }
            WorldModel* world = MakeWorld();
            for (ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d)) {
                ComputeDefinitionBox(d);
                Exercise(world, d);
            }
            FreeWorld(world);
        }
        CloseArchive();
    }
    FreeAllDefinitions();
    FreeAllTextures();
    return 0;
}
