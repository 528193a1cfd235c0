// Treats its input as a world section: loads it after a small "OBJECTS" section that its
// instances may name, and when it loads, rebuilds its scene nodes, runs its motions, adds and
// deletes a polygon, hides and shows its nodes and frees it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "tools/archive_writer.h"
#include "tools/objects_writer.h"

namespace {

int SectionFile() {
    static const int fd = memfd_create("world", 0);
    return fd;
}

std::string FdPath(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

// The definitions stay loaded for the whole run.
void LoadDefinitionsOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const int fd = memfd_create("objects", 0);
    const std::string path = FdPath(fd);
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

// The input as the one section of an archive: its bytes, one directory entry, the count.
bool WriteArchive(int fd, const uint8_t* data, size_t size) {
    ArchiveEntry entry{};
    std::memcpy(entry.name, "LEVEL.VWL", 9);
    entry.offset = 0;
    const int32_t count = 1;
    return ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size) &&
           pwrite(fd, &entry, sizeof entry, static_cast<off_t>(size)) == sizeof entry &&
           pwrite(fd, &count, 4, static_cast<off_t>(size + sizeof entry)) == 4;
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
    const int fd = SectionFile();
    if (fd < 0 || !WriteArchive(fd, data, size)) return 0;
    const std::string path = FdPath(fd);
    WorldModel* world = nullptr;
    if (OpenArchive(path.c_str())) {
        if (OpenSection("LEVEL.VWL")) LoadPackedWorld(&world);
        CloseArchive();
    }
    if (world) {
        Exercise(world);
        FreeWorld(world);
    }
    FreeAllTextures();
    PoolReleaseAll();
    return 0;
}
