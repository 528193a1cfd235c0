// Writes the world section: builds the world with the engine's own operations (polygons created,
// owned by their scene nodes and inserted into the BSP with splitting, their corners shared in
// the vertex pool), then writes every record field by field in the order the engine's readers
// read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packed_writer.h"

struct LightSpec {
    float x = 0, y = 0, z = 0;
    float intensity = 1, factor = 1, radius = 100;
    int32_t type = 1;
    int32_t fileValue = 0;
    std::vector<NamedProperty> properties;
};

struct MappingSpec {
    std::string texture;  // its name; the mapping stores the name's hash
    float origin[3] = {0, 0, 0};
    float u[3] = {64, 0, 0};  // one length spans 256 texels
    float v[3] = {0, 64, 0};
    int32_t uOffset = 0, vOffset = 0;
    std::vector<NamedProperty> properties;
};

struct SceneNodeSpec {
    std::string name;
    int parent = -1;  // index among the nodes, listed before this one
    // The node's placement, stored as its motion matrix; a node with a motion is placed by it.
    float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t motionKind = 0;  // 1 slide, 2 swing (running), negative stopped, 0 none
    float speed = 0, parameter = 0;
    float axis[3] = {0, 0, 0};
    float pivot[3] = {0, 0, 0};
    float angle = 0;
    bool visible = true;
    std::vector<NamedProperty> properties;
};

struct PolygonVertexSpec {
    float x = 0, y = 0, z = 0;
    float light = 0.5f;
};

struct PolygonSpec {
    std::vector<PolygonVertexSpec> vertices;  // 2..8, convex, in the owner's coordinates
    int mapping = -1;                         // index among the mappings
    int owner = -1;                           // index among the scene nodes
    int32_t colour = 0;                       // -1 (no colour) is written for see-through ones
    int32_t lineColour = 255;
    int32_t flags = 0;  // PolygonFlags
    std::vector<NamedProperty> properties;
};

struct InstanceSpec {
    std::string definition;  // the model's file name; its hash is stored
    float x = 0, y = 0, z = 0;
    float angleX = 0, angleY = 0, angleZ = 0;
    float time = 0;
    std::string name;  // at most 20 characters
    std::vector<NamedProperty> properties;
};

struct WorldSpec {
    std::vector<NamedProperty> properties;
    std::vector<LightSpec> lights;
    std::vector<MappingSpec> mappings;
    std::vector<SceneNodeSpec> nodes;
    std::vector<PolygonSpec> polygons;
    std::vector<InstanceSpec> instances;
    bool hashing = true;  // share equal corner positions in the vertex pool
};

// Builds the world and writes it into the archive's current section. Throws WriteError for a
// polygon the engine refuses (vertex count, degenerate or not convex), an index that names
// nothing, a parent listed after its child, or a world nested deeper than the reader follows.
void WriteWorldSection(PackedWriter& out, const WorldSpec& world);

// A small level for tests and seeds: two rooms joined by a doorway, a sliding door, a hidden
// damaged crate beside its intact one, a patrol line, lights of the three file types, mappings
// and polygons with every flag. Its y axis points down: floors have the larger y.
WorldSpec MakeSampleWorld();
