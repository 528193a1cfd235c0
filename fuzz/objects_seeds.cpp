// objects-seeds: writes "OBJECTS" sections made by the writer into a directory, one raw section
// per file, as the seed corpus of the objects fuzzer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/objects_writer.h"

namespace {

void WriteSeed(const std::string& directory, const std::string& name,
               const std::vector<DefinitionSpec>& definitions) {
    WriteSectionSeed(directory + "/" + name, "OBJECTS",
                     [&](PackedWriter& out) { WriteObjectsSection(out, definitions); });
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
        // A section with no definitions, so the fuzzer also starts from an empty list.
        WriteSeed(dir, "empty", {});
        WriteSeed(dir, "ship", {MakeSampleDefinition("ship.3ds", "hull")});
        // Holds the three models the fuzzer looks up by name, ready.3ds there with a path and in
        // capitals, and one it does not look up.
        WriteSeed(
            dir, "game",
            {MakeSampleDefinition("ship.3ds", "hull"), MakeSampleDefinition("ready.3ds", ""),
             MakeSampleDefinition("HMissile.3ds", "flame"), MakeSampleDefinition("bit.3ds", "")});
        DefinitionSpec deep = MakeSampleDefinition("deep.3ds", "skin");
        // The places added are filled with copies of mesh 1, so the sample needs at least two
        // meshes.
        deep.meshes.resize(8, deep.meshes[1]);
        for (size_t i = 1; i < deep.meshes.size(); ++i) {
            // Each mesh hangs from the one before it, mesh 1 from 0 and mesh 7 from 6: one chain
            // of seven links.
            deep.meshes[i].parent = static_cast<int>(i) - 1;
        }
        WriteSeed(dir, "deep", {deep});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "objects-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
