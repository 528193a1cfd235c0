// world-seeds: writes world sections made by the writer into a directory, one raw section per
// file, as the seed corpus of the world fuzzer.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/world_writer.h"

namespace {

// The section name has to match the one the world fuzzer opens, "LEVEL.VWL"; the lambda fills that
// section through the writer.
void WriteSeed(const std::string& directory, const std::string& name, const WorldSpec& world) {
    WriteSectionSeed(directory + "/" + name, "LEVEL.VWL",
                     [&](PackedWriter& out) { WriteWorldSection(out, world); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: world-seeds DIRECTORY\n");
        return 2;
    }
    // An exception from creating the directory or from a writer ends the run with status 1, and
    // seeds written before it stay on disk.
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir);
        WriteSeed(dir, "empty", {});
        WriteSeed(dir, "sample", MakeSampleWorld());
        WorldSpec unshared = MakeSampleWorld();
        unshared.hashing = false;
        WriteSeed(dir, "unshared", unshared);
        // The fuzzer loads a "ship.3ds" definition for these to name.
        WorldSpec placed = MakeSampleWorld();
        // Two instances of one definition: the first carries a property, the second has an empty
        // property list.
        placed.instances = {{"ship.3ds", 1, 2, 3, 0, 0.5f, 0, 0, "ship", {{"type", "ship"}}},
                            {"ship.3ds", 30, 0, 0, 0, 0, 0, 1, "other", {}}};
        WriteSeed(dir, "placed", placed);
        WorldSpec nested;
        for (int i = 0; i < 8; ++i) {
            SceneNodeSpec n;
            n.name = "part" + std::to_string(i);
            // Each node names the one before it, so the eight form a single chain: part0 gets -1,
            // part1 gets 0, part7 gets 6.
            n.parent = i - 1;
            // Even nodes get motion kind -2 and odd ones 1, so both kinds alternate down the
            // chain.
            n.motionKind = i % 2 ? 1 : -2;
            n.axis[1] = 1;
            n.speed = 0.5f;
            nested.nodes.push_back(n);
            PolygonSpec p;
            const float y = static_cast<float>(i);
            p.vertices = {{0, y, 0}, {4, y, 0}, {4, y, 4}, {0, y, 4}};
            // Node i owns one 4 by 4 quad at height i.
            p.owner = i;
            nested.polygons.push_back(p);
        }
        WriteSeed(dir, "nested", nested);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "world-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
