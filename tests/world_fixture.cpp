/*
 * Turns a world description into the bytes of a single section and such bytes back into a loaded
 * world. Writing goes through a real archive in a scratch file, so tests can patch genuine section
 * bytes before loading them.
 */
#include "world_fixture.h"

#include <gtest/gtest.h>

#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "tools/archive_writer.h"

std::string WorldBytes(const WorldSpec& spec) {
    ScratchFile file;
    {
        // The inner scope ends the writer's life before the file is read back.
        ArchiveWriter archive(file.path());
        archive.BeginSection("LEVEL.VWL");
        PackedWriter out(archive);
        WriteWorldSection(out, spec);
        archive.EndSection();
        archive.Finish();
    }
    const std::string all = file.ReadAll();
    // Cuts off the one directory entry and the four-byte count, leaving only the section.
    return all.substr(0, all.size() - 4 - sizeof(ArchiveEntry));
}

WorldModel* LoadWorldBytes(const std::string& bytes) {
    ScratchFile file;
    WorldModel* world = nullptr;
    if (OpenStream(file, bytes)) LoadPackedWorld(&world);
    // Opening may have failed, so the close depends on the actual mode.
    if (CurrentArchiveMode() != kArchiveClosed) CloseArchive();
    return world;
}

WorldModel* LoadWorld(const WorldSpec& spec) {
    return LoadWorldBytes(WorldBytes(spec));
}

size_t FindBytes(const std::string& haystack, const void* needle, size_t size) {
    const size_t at = haystack.find(std::string(static_cast<const char*>(needle), size));
    EXPECT_NE(at, std::string::npos);
    // After the recorded failure, 0 keeps the caller from using npos as an index.
    return at == std::string::npos ? 0 : at;
}
