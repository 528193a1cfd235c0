// objects-seeds: writes "OBJECTS" sections made by the writer into a directory, one raw section
// per file, as the seed corpus of the objects fuzzer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/world_archive.h"
#include "tools/archive_writer.h"
#include "tools/objects_writer.h"

namespace {

// The section's bytes: the archive less its one directory entry and the count.
void WriteSeed(const std::string& directory, const std::string& name,
               const std::vector<DefinitionSpec>& definitions) {
    const std::string archivePath = directory + "/" + name + ".vlt";
    {
        ArchiveWriter archive(archivePath);
        archive.BeginSection("OBJECTS");
        PackedWriter out(archive);
        WriteObjectsSection(out, definitions);
        archive.EndSection();
        archive.Finish();
    }
    std::string bytes;
    {
        std::ifstream in(archivePath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(archivePath);
    bytes.resize(bytes.size() - sizeof(ArchiveEntry) - 4);
    std::ofstream(directory + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: objects-seeds DIRECTORY\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir);
        WriteSeed(dir, "empty", {});
        WriteSeed(dir, "ship", {MakeSampleDefinition("ship.3ds", "hull")});
        WriteSeed(
            dir, "game",
            {MakeSampleDefinition("ship.3ds", "hull"), MakeSampleDefinition("ready.3ds", ""),
             MakeSampleDefinition("HMissile.3ds", "flame"), MakeSampleDefinition("bit.3ds", "")});
        DefinitionSpec deep = MakeSampleDefinition("deep.3ds", "skin");
        deep.meshes.resize(8, deep.meshes[1]);
        for (size_t i = 1; i < deep.meshes.size(); ++i) {
            deep.meshes[i].parent = static_cast<int>(i) - 1;
        }
        WriteSeed(dir, "deep", {deep});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "objects-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
