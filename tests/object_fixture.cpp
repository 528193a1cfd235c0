/*
 * Makes object sections with the real archive writer and feeds bytes back to the engine's loader,
 * so that tests can damage them in between.
 */
#include "object_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/object_definition.h"
#include "engine/world_archive.h"
#include "tools/archive_writer.h"

std::string ObjectsBytes(const std::vector<DefinitionSpec>& definitions) {
    ScratchFile file;
    {
        // The inner scope destroys the writer before the file is read back.
        ArchiveWriter archive(file.path());
        archive.BeginSection("OBJECTS");
        PackedWriter out(archive);
        WriteObjectsSection(out, definitions);
        archive.EndSection();
        archive.Finish();
    }
    const std::string all = file.ReadAll();
    // Cuts off the single directory entry and the four bytes that end the file, which holds only
    // for an archive of one section.
    return all.substr(0, all.size() - 4 - sizeof(ArchiveEntry));
}

bool LoadObjects(const ScratchFile& file, const std::string& bytes) {
    const bool loaded = OpenStream(file, bytes) && LoadPackedDefinitions();
    // Opening may have failed, so the archive is closed only if it is open.
    if (CurrentArchiveMode() != kArchiveClosed) CloseArchive();
    return loaded;
}

size_t FindMarker(const std::string& bytes, int32_t marker) {
    char pattern[4];
    std::memcpy(pattern, &marker, 4);
    const size_t at = bytes.find(std::string(pattern, 4));
    EXPECT_NE(at, std::string::npos) << "marker " << marker;
    return at == std::string::npos ? 0 : at;
}

std::string Patched(std::string bytes, size_t offset, int32_t value) {
    if (offset + 4 <= bytes.size()) std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}
