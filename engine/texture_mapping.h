// Texture mappings: the placement of a texture on the plane of the polygons that share it, the
// texture coordinates of a point and the per-pass gradients of perspective texturing.
#pragma once

#include <cstdint>

#include "engine/property_list.h"
#include "engine/vector.h"

struct Texture;
struct WorldModel;

// One length of an axis spans this many texels.
constexpr float kTexelsPerAxis = 256.0f;

struct TextureMapping {
    int32_t references;  // one per polygon (or creator) holding it
    PropertyList properties;
    // In the coordinates of the polygons using it: the owning scene node's for owned polygons.
    Vec3 origin;
    Vec3 uAxis;
    Vec3 vAxis;
    // The same carried through a node matrix by UpdateMappingGradients.
    Vec3 worldOrigin;
    Vec3 worldU;
    Vec3 worldV;
    int32_t uOffset;  // 16.16 texels
    int32_t vOffset;
    // Rows: the A, B and W components of a projected point; columns: u, v and w.
    float gradients[9];
    Texture* texture;  // one reference held
    int32_t stamp;     // PassStamp of the gradients; -1 for none
    TextureMapping* previous;
    TextureMapping* next;
    WorldModel* world;
};

// Count 1, no properties, world copies equal to the axes, at the end of the world's list; takes
// over one reference of the texture. Null without world or texture or when memory runs out (the
// texture reference is then released).
TextureMapping* CreateMapping(WorldModel* world, float originX, float originY, float originZ,
                              float uX, float uY, float uZ, float vX, float vY, float vZ,
                              int32_t uOffset, int32_t vOffset, Texture* texture);
// The packed reader of a mapping inside the world section: count 0, stamp -1, the texture by id.
bool ReadMapping(TextureMapping* mapping);
// Count - 1; at 0 frees the properties, releases the texture, unlinks and frees the mapping.
// Nothing for null.
void ReleaseMapping(TextureMapping* mapping);
// Frees the mapping whatever its count (for the mappings a world still lists when it goes).
void FreeMapping(TextureMapping* mapping);

// Once per pass: the gradients of the mapping under the matrix stack's current matrix (the
// camera's projection), its points first carried to world space by the node matrix when given.
// In callback mode the world copies instead: the axes carried by the node matrix, or as they are.
void UpdateMappingGradients(TextureMapping* mapping, int32_t viewWidth, int32_t viewHeight,
                            const float* nodeMatrix);
// 16.16 texel coordinates of a point, from the local axes, offsets added.
void ComputeTexCoords(const TextureMapping* mapping, float x, float y, float z, int32_t* u,
                      int32_t* v);
// Coordinates in texture repeats, from the world copies.
void ComputeTexCoordsFloat(const TextureMapping* mapping, float x, float y, float z, float* u,
                           float* v);
