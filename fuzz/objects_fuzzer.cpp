// Treats its input as an "OBJECTS" section: loads it into the definition list and, when it
// loads, finds the game's models and builds every definition's box again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/texture.h"
#include "engine/world_archive.h"

namespace {

int SectionFile() {
    static const int fd = memfd_create("objects", 0);
    return fd;
}

// The input as the one section of an archive: its bytes, one directory entry, the count.
bool WriteArchive(int fd, const uint8_t* data, size_t size) {
    ArchiveEntry entry{};
    std::memcpy(entry.name, "OBJECTS", 7);
    entry.offset = 0;
    const int32_t count = 1;
    return ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size) &&
           pwrite(fd, &entry, sizeof entry, static_cast<off_t>(size)) == sizeof entry &&
           pwrite(fd, &count, 4, static_cast<off_t>(size + sizeof entry)) == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = SectionFile();
    if (fd < 0 || !WriteArchive(fd, data, size)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (OpenArchive(path)) {
        if (OpenSection("OBJECTS") && LoadPackedDefinitions()) {
            for (const char* name : {"ship.3ds", "C:\\models\\READY.3DS", "bit.3ds"}) {
                FindDefinition(name);
            }
            for (ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d)) {
                ComputeDefinitionBox(d);
            }
        }
        CloseArchive();
    }
    FreeAllDefinitions();
    FreeAllTextures();
    PoolReleaseAll();
    return 0;
}
