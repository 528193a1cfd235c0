// The model-instance stage: the faces of the mesh instances attached to a BSP node side, clipped
// to the region of space the walk is in by the planes of the path to that node, projected,
// buffered, sorted nearest first and handed to the model front ends, so that models take their
// place in the single front-to-back pass.
#pragma once

#include <cstdint>

#include "engine/object_definition.h"

struct BspAttachment;
struct BspNode;
struct MeshInstance;
struct Texture;

// A face grows by at most one vertex for each path plane it is clipped against.
constexpr int32_t kModelClipVertexCapacity = 100;
// Path planes go into ClipPlanes from this entry on, after the frustum.
constexpr int32_t kFirstPathPlane = 6;
// The light level of a model vertex while model lighting is off.
constexpr int32_t kUnlitModelLevel = 0xEFFFF;

struct ModelPolygonEntry {
    int32_t position;  // of the record's vertex count in the value store
    int32_t stride;    // int32 words per vertex: 2 flat, 4 textured, 5 textured and lit
    Texture* texture;  // null for a face filled flat
    int32_t depthKey;  // the largest rounded camera depth of its vertices
};

// The polygons of one node side. Faces that find it full are skipped.
struct ModelPolygonBuffer {
    int32_t values[kModelValueCapacity];
    int32_t storeEnd;
    ModelPolygonEntry polygons[kModelPolygonCapacity];
    int32_t count;
};
extern ModelPolygonBuffer TheModelPolygonBuffer;

// Zeroed at the start of every frame.
struct ModelStageCounts {
    int32_t buffered;  // polygons entered in the buffer
    int32_t skipped;   // faces that found the buffer full
};
extern ModelStageCounts TheModelStageCounts;

// The path from the BSP root down to this node, whose childless side is being drawn, for the
// instances attached there: their faces are clipped by the planes of its nodes.
void BuildModelPath(BspNode* node);

// Empties the buffer.
void ResetModelPolygonBuffer();
// Buffers the attachment's faces that lie on that side (1 front, -1 back) of its node.
void DrawModelInstance(const BspAttachment* attachment, int32_t side);
// Hands the buffered polygons, nearest first, to the flat filler or the model front ends.
void FlushModelPolygons();

// Whether the mesh instance's world sphere lies inside all six frustum planes.
bool MeshSphereInFrustum(const MeshInstance* meshInstance);

// The light level of a model vertex at (x, y, z) with normal n, both in the object space of the
// instance being drawn: base, plus the world's lights at their object-space positions, less the
// fog by the vertex's distance from the eye.
int32_t ComputeVertexLight(float x, float y, float z, float nx, float ny, float nz, float base);
