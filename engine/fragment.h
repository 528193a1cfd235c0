// Polygon fragments: the pieces of the world's polygons held by the BSP nodes, each a list of
// corners indexing the vertex pool, kept in drawing order within their node.
#pragma once

#include <cstdint>

#include "engine/polygon.h"
#include "engine/vector.h"

struct BspNode;
struct WorldModel;

// Fragments read from a world file have 2..16 corners; split pieces of 16 or more are dropped.
constexpr int32_t kMaxFragmentCorners = 16;
// How far a corner may lie outside another fragment's outline and still count as within it.
constexpr float kOrderTolerance = 2.5f;

struct FragmentCorner {
    int32_t slot;  // in the vertex pool
    float light;   // static light
    float u, v;    // texture repeats
};
static_assert(sizeof(FragmentCorner) == 16);

struct PolygonFragment {
    // First what the walks along a node's list read of every fragment, in its first 32 bytes.
    int32_t cornerCount;
    int32_t backFacing;  // 1 when the polygon faces against the node's plane
    PolygonFragment* nodeNext;
    WorldPolygon* polygon;
    // cornerCount records in the same block, right after this one.
    FragmentCorner* corners;
    PolygonFragment* nodePrevious;
    BspNode* node;
    PolygonFragment* polygonPrevious;
    PolygonFragment* polygonNext;
    int32_t stamp;  // PassStamp of the last pass that visited it
};

int32_t FragmentBytes(int32_t cornerCount);
// An empty fragment record of m corners (2..16) in one block; null when memory runs out.
PolygonFragment* AllocFragment(int32_t cornerCount, bool registered);

// Appends a new fragment of those slots (taken over with their references) and lights to the
// polygon and to the node; the world's fragment count + 1. Null when memory runs out.
PolygonFragment* CreateFragment(BspNode* node, WorldPolygon* polygon, int32_t cornerCount,
                                const int32_t* slots, const float* lights);
// Releases its vertex references, unlinks and frees it; with prune, deletes the leaves left
// empty above it (never the root). False for null.
bool DeleteFragment(PolygonFragment* fragment, bool prune);
// Deletes every fragment of the polygon.
void DeletePolygonFragments(WorldPolygon* polygon, bool prune);
// The polygon's vertices carried to world space and added to the pool, as a new fragment in the
// node; null for a polygon of a hidden owner, one without vertices, or when memory runs out.
PolygonFragment* BuildFragment(WorldPolygon* polygon, BspNode* node);

// Moves the fragment to the end of the node's list.
void AppendFragment(PolygonFragment* fragment, BspNode* node);
// Takes it out of its node's list (the count - 1).
PolygonFragment* UnlinkFragment(PolygonFragment* fragment);
// Moves it into the node at its place in drawing order; the back-facing flag.
int32_t InsertFragmentSorted(PolygonFragment* fragment, BspNode* node);
// Re-sorts the node's fragments and recomputes their back-facing flags.
void SortNodeFragments(BspNode* node);
// 1 when every corner of p lies within q's outline (tolerance 2.5).
int32_t FragmentOrderTest(const PolygonFragment* p, const PolygonFragment* q);
// The pieces on either side of the plane, created in the given nodes; a side gets null when its
// piece is too small or has 16 or more corners.
void SplitFragment(const PolygonFragment* fragment, PolygonFragment** front, BspNode* frontNode,
                   PolygonFragment** back, BspNode* backNode, float a, float b, float c, float d);
// -1 back, 0 on the plane, 1 front, 2 spanning.
int32_t ClassifyFragment(float a, float b, float c, float d, const PolygonFragment* fragment,
                         float tolerance);
// The corners' average; false for a fragment without corners or world.
bool FragmentCentroid(const PolygonFragment* fragment, Vec3& centre);
// -1, 0 or 1: the side of the point.
int32_t ClassifyPoint(float a, float b, float c, float d, Vec3 point, float tolerance);
