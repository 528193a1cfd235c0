// The BSP of a world: nodes with their planes, bounding volumes, fragments and model-instance
// attachments, and the insertion of polygons with splitting.
#pragma once

#include <cstdint>

#include "engine/polygon.h"
#include "engine/vector.h"

struct BspAttachment;
struct PolygonFragment;

// The insertion stacks hold this many pending (node, piece) pairs; a piece beyond is dropped.
constexpr int32_t kInsertStackSize = 1000;
// Trees deeper than this are refused by the reader, so that walks of the tree stay bounded.
constexpr int32_t kMaxBspDepth = 4096;

// Aligned to a cache line: the links and the unit plane that the slide walks read at every node
// then lie in one line, and the plane and box of the segment walks in the line before.
struct alignas(64) BspNode {
    // The fields of the file's record come first, in its order; the links and planes the
    // walks read at every node follow them together, so that a visit touches as few cache lines
    // as can be, and what only insertion and deletion use comes last.
    Plane plane;  // a point is in front when a x + b y + c z - d > 0
    Vec3 sphereCentre;
    float sphereRadius;
    Vec3 boxMin;
    Vec3 boxMax;
    int32_t fragmentCount;
    int32_t occlusionWeight;         // kept from the file; the static lighting tests it against 10
    PolygonFragment* firstFragment;  // in drawing order
    BspNode* front;
    BspNode* back;
    // The plane made unit length once for the slide collision in unscaled space, when
    // unitPlaneMade is 1: a node's plane never changes.
    Plane unitPlane;
    int32_t unitPlaneMade;
    // Kept by the renderer for each frame.
    int32_t side;
    int32_t visited;
    int32_t pathIndex;  // its place, from the root, in the model stage's path
    BspAttachment* firstAttachment;
    PolygonFragment* lastFragment;
    BspAttachment* lastAttachment;
    BspNode* parent;
    // The plane for the scaled queries, made unit length for the last scale other than 1 that
    // asked (0 for none): a craft's queries follow one another with its own scale.
    Plane scaledPlane;
    float scaledPlaneScale;
};

// A node without children, parent, fragments or attachments; the caller sets its geometry.
// Null when memory runs out.
BspNode* CreateBspNode();
// Frees the node's fragments and attachments and its subtree, detaches it from its parent and
// frees it.
void DeleteBspNode(BspNode* node);
// Inserts the polygon's world-space fragment with splitting; nothing for a hidden owner.
void InsertPolygon(BspNode* root, WorldPolygon* polygon);
// Inserts it whole, down the side of its centroid.
void InsertPolygonByCentroid(BspNode* root, WorldPolygon* polygon);
// The packed reader of a node inside the world section.
bool ReadBspNode(BspNode* node);
