// Treats its input as a world section: loads it after a small "OBJECTS" section that its
// instances may name, and when it loads, rebuilds its scene nodes, runs its motions, adds and
// deletes a polygon, hides and shows its nodes and frees it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/object_definition.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "fuzz/fuzz_input.h"
#include "tools/archive_writer.h"
#include "tools/objects_writer.h"

namespace {

// The definitions stay loaded for the whole run.
void LoadDefinitionsOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const std::string path = MemoryFilePath("objects");
    try {
        ArchiveWriter archive(path);
        archive.BeginSection("OBJECTS");
        PackedWriter out(archive);
        WriteObjectsSection(out, {MakeSampleDefinition("ship.3ds", "")});
        archive.EndSection();
        archive.Finish();
    } catch (const WriteError&) {
        return;
    }
    if (OpenArchive(path.c_str())) {
        if (OpenSection("OBJECTS")) LoadPackedDefinitions();
        CloseArchive();
    }
}

void Exercise(WorldModel* world) {
    UpdateNodeTransforms(world);
    for (SceneNode* n = FirstSceneNode(world); n; n = NextSceneNode(n))
        StartMotion(n);
    for (int32_t step = 0; step < 3; ++step) {
        AdvanceWorld(world, 700);
        UpdateNodeTransforms(world);
    }
    const float x[] = {-5, 5, 5, -5}, y[] = {1, 1, 1, 1}, z[] = {-5, -5, 5, 5};
    DeletePolygon(CreateSplitPolygonDefault(world, 4, x, y, z, nullptr));
    if (SceneNode* first = FirstSceneNode(world)) {
        HideNode(first, true);
        UpdateNodeTransforms(world);
        ShowNode(first, true);
        UpdateNodeTransforms(world);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadDefinitionsOnce();
    const PoolBalance balance;
    WorldModel* world = nullptr;
    if (OpenInputSection("LEVEL.VWL", data, size)) {
        if (OpenSection("LEVEL.VWL")) LoadPackedWorld(&world);
        CloseArchive();
    }
    if (world) {
        Exercise(world);
        FreeWorld(world);
    }
    FreeAllTextures();
    return 0;
}
