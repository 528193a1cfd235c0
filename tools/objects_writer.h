// Writes the "OBJECTS" section: object definitions with their meshes, keyframes and track graphs,
// field by field in the order the engine's readers read them. The writer derives what the
// engine keeps precomputed (mesh spheres, face planes and radii, the list links) and writes the
// rest as given, so that a faulty model can be written too; CheckObjects reports what the
// engine would refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packed_writer.h"

struct VertexSpec {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 1;
    int32_t u = 0, v = 0;  // 16.16 repeats of the texture
    int mesh = -1;        // a mesh of the same definition whose vertex this one stands for
    int32_t source = -1;  // that mesh's vertex, -1 for an own vertex
};

struct FaceSpec {
    std::vector<int32_t> vertices;
    bool doubleSided = false;
    std::string texture;  // the texture's name; empty for a face without texture
};

struct RotationKeySpec {
    float time = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float axisX = 0, axisY = 0, axisZ = 1, angle = 0;
    float spline[4] = {};
};

struct PositionKeySpec {
    float time = 0;
    float x = 0, y = 0, z = 0;
    float spline[4] = {};
};

struct MeshSpec {
    std::string name;
    std::string secondName;
    int32_t fileValue = 0;
    int32_t secondFileValue = 0;
    std::vector<NamedProperty> properties;
    std::vector<VertexSpec> vertices;
    std::vector<FaceSpec> faces;
    std::vector<RotationKeySpec> rotationKeys;  // in time order
    std::vector<PositionKeySpec> positionKeys;
    int parent = -1;  // index among the definition's meshes
};

struct TrackNodeSpec {
    int32_t fileValue = 0;
    int32_t secondFileValue = 0;
};

struct TrackEdgeSpec {
    int32_t id = 0;
    int start = 0, end = 0;  // indices among the definition's track nodes
    float startValue = 0, endValue = 0;
    float length = 1;
    float velocityX = 0, velocityY = 0, velocityZ = 0;
    float angularX = 0, angularY = 0, angularZ = 0;
    int32_t fileValue = 0;
    int32_t mask = 0;
    int32_t pattern = -1;  // with mask 0 a mover takes the edge by itself
};

struct DefinitionSpec {
    std::string name;  // the model's file name, at most 20 characters; its id is its NameHash
    std::vector<NamedProperty> properties;
    std::vector<MeshSpec> meshes;
    std::vector<TrackNodeSpec> nodes;
    std::vector<TrackEdgeSpec> edges;
};

// Writes the section's head reference and every definition into the archive's current section.
// Throws WriteError for a link that names no mesh or node, or a name longer than 20 characters.
void WriteObjectsSection(PackedWriter& out, const std::vector<DefinitionSpec>& definitions);

// A small model for tests and seeds: a pyramid hull with a child fin that is keyframed to turn
// and rise, faces textured by the given name (empty for none), and a track loop of two edges.
DefinitionSpec MakeSampleDefinition(const std::string& name, const std::string& texture);
