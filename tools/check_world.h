// The checker's report on the world section, and the world invariants that the readers and the
// renderer rely on, checked on any world in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct WorldModel;

struct WorldSummary {
    int32_t polygons = 0;
    int32_t lines = 0;
    int32_t fragments = 0;
    int32_t bspNodes = 0;
    int32_t depth = 0;  // levels of the BSP, 0 without a root
    int32_t lights = 0;
    int32_t mappings = 0;
    int32_t sceneNodes = 0;
    int32_t hiddenNodes = 0;
    int32_t movingNodes = 0;
    int32_t instances = 0;
    int32_t definitions = 0;  // distinct definitions placed by the instances
    int32_t vertexSlots = 0;  // live slots of the vertex pool
};

WorldSummary SummariseWorld(const WorldModel* world);

// One text per broken invariant: fragments on their node's plane (within 0.5) with the right
// back-facing flag, node spheres and boxes that enclose every corner of their subtree, children
// that name their parent, node and world fragment counts, owner arrays, the line list, no
// fragments for a hidden node's polygons, vertex reference counts equal to their uses, the free
// list, and hash chains that hold each hashed slot once, in its bucket, with no position twice.
std::vector<std::string> CheckWorldInvariants(const WorldModel* world);

// Loads the archive's first "*.VWL" section as the game does (after "TEXTURES" and "OBJECTS"),
// lists what it holds and checks its invariants. Problems: a section the engine refuses, a
// broken invariant, a mapping whose texture the archive lacks, a second world section that the
// game never reads. Nothing when the archive has no world section. The result is the number of
// problems, each also told on errors.
int ReportWorld(const char* path, std::FILE* out, std::FILE* errors);
