// World polygons: the convex polygons of the level, in the owning scene node's coordinates, with
// the fragments through which they sit in the BSP.
#pragma once

#include <cstdint>

#include "engine/property_list.h"

struct BspNode;
struct PolygonFragment;
struct SceneNode;
struct TextureMapping;
struct WorldModel;

enum PolygonFlags : int32_t {
    kPolygonSeeThrough = 0x02,  // no colour: the colour is -1
    kPolygonNeverLit = 0x04,
    kPolygonNotSolid = 0x10,  // collision ignores it
    kPolygonNoDynamicLights = 0x20,
    kPolygonNoHighlights = 0x40,
    kPolygonTouchTrigger = 0x80,  // touching it calls the owner's callback with code 3
};

constexpr int32_t kMaxPolygonVertices = 8;
// Polygons and fragments lying within this of a node's plane join that node.
constexpr float kOnPlaneTolerance = 0.5f;

// A point p lies on the plane when a p.x + b p.y + c p.z = d; (a, b, c) is a unit normal.
struct Plane {
    float a, b, c, d;
};

struct PolygonVertex {
    float x, y, z;  // owner-local
    float light;    // static light
};
static_assert(sizeof(PolygonVertex) == 16);

struct WorldPolygon {
    PropertyList properties;
    int32_t vertexCount;  // 0 or 2..8; 2 is a line
    Plane localPlane;     // in the owner's coordinates
    Plane worldPlane;
    TextureMapping* mapping;  // one reference held
    int32_t colour;           // palette index, -1 for none
    int32_t lineColour;
    int32_t flags;  // PolygonFlags
    PolygonFragment* firstFragment;
    PolygonFragment* lastFragment;
    WorldPolygon* previous;  // in the world's list
    WorldPolygon* next;
    WorldModel* world;
    WorldPolygon* lineNext;  // in the world's line list, for lines only
    WorldPolygon* linePrevious;
    int32_t drawnStamp;  // PassStamp of the last frame that drew it
    SceneNode* owner;
    int32_t ownerIndex;  // in the owner's polygon array
    // vertexCount records in the same block, right after this one.
    PolygonVertex* vertices;
};

// The pool size of a polygon of n vertices: the record and 16 bytes per vertex.
int32_t PolygonBytes(int32_t vertexCount);
// An empty polygon record of n vertices (0..8) in one block; null when memory runs out. With
// registered, the block is registered with the packed read.
WorldPolygon* AllocPolygon(int32_t vertexCount, bool registered);

// Builds a polygon of |n| vertices (0 or 2..8) from the arrays, refusing a degenerate or
// non-convex one, appends it to the world and (n > 0) inserts it into the BSP with splitting.
// Consumes one reference of the mapping, also when it gives null.
WorldPolygon* CreateSplitPolygon(WorldModel* world, int32_t n, const float* x, const float* y,
                                 const float* z, const float* light, TextureMapping* mapping);
// The same with light 0.5 at every vertex.
WorldPolygon* CreateSplitPolygonDefault(WorldModel* world, int32_t n, const float* x,
                                        const float* y, const float* z, TextureMapping* mapping);
// The same without the convexity test, inserted whole by its centroid.
WorldPolygon* CreatePolygon(WorldModel* world, int32_t n, const float* x, const float* y,
                            const float* z, const float* light, TextureMapping* mapping);
// Takes it from its owner, frees its properties and fragments, unlinks it, releases its mapping
// and frees it; false for null.
bool DeletePolygon(WorldPolygon* polygon);

WorldPolygon* FirstPolygon(const WorldModel* world);
WorldPolygon* NextPolygon(const WorldPolygon* polygon);
// The polygon's property, else its owner's, else the world's, else a global one; null if none.
const char* GetPolygonProperty(const WorldPolygon* polygon, const char* name);
// The world plane from the local plane and the owner's world matrix.
void UpdatePolygonPlane(WorldPolygon* polygon);
// Moves the polygon into another owner's array (or none); with reinsert recomputes the world
// plane and inserts it into the BSP again. False when the owner's array cannot grow.
bool SetPolygonOwner(WorldPolygon* polygon, SceneNode* node, bool reinsert);
