/*
 * Builds, reads and frees the tree of planes that sorts a world's polygons. An insertion makes a
 * fragment of the polygon and carries it down from the root, to rest at a node whose plane it lies
 * on or at a new leaf made on its own plane. Pending pieces wait on stacks shared by all
 * insertions, so one must finish before another starts. Nodes own their fragments, attachments and
 * children, and deletion works from the leaves up.
 */
#include "engine/bsp.h"

#include <cmath>
#include <cstring>

#include "engine/fragment.h"
#include "engine/load_error.h"
#include "engine/memory_pool.h"
#include "engine/object_instance.h"
#include "engine/packed_stream.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"

namespace {

struct Bounds {
    Vec3 min;
    Vec3 max;
    Vec3 centre;
    float radius;
};

// The shared stacks of pending (node, piece) pairs.
BspNode* stackNodes[kInsertStackSize];
PolygonFragment* stackPieces[kInsertStackSize];

// A link counts as read only when the reference resolves and what it leads to passes the check for
// a node record.
bool ReadBspLink(BspNode*& field) {
    field = nullptr;
    return ReadReference<BspNode, ReadBspNode>(field) &&
           CheckWorldLink(field, WorldRecord::kBspNode);
}

// The centre is the middle of the box, not the mean of the corners, so the radius needs a second
// pass once the box is complete. A fragment without corners gives all zeros.
Bounds FragmentBounds(const PolygonFragment* fragment) {
    const VertexPool& pool = fragment->polygon->world->vertices;
    Bounds b{};
    for (int32_t i = 0; i < fragment->cornerCount; ++i) {
        const int32_t s = fragment->corners[i].slot;
        const Vec3 p{pool.x[s], pool.y[s], pool.z[s]};
        if (i == 0) {
            b.min = b.max = p;
            continue;
        }
        b.min = {std::fmin(b.min.x, p.x), std::fmin(b.min.y, p.y), std::fmin(b.min.z, p.z)};
        b.max = {std::fmax(b.max.x, p.x), std::fmax(b.max.y, p.y), std::fmax(b.max.z, p.z)};
    }
    b.centre = (b.min + b.max) * 0.5f;
    for (int32_t i = 0; i < fragment->cornerCount; ++i) {
        const int32_t s = fragment->corners[i].slot;
        const Vec3 d = Vec3{pool.x[s], pool.y[s], pool.z[s]} - b.centre;
        b.radius = std::fmax(b.radius, std::sqrt(Dot(d, d)));
    }
    return b;
}

// For centre 2 and the range 0 to 10 this is 10, at distance 8 rather than 2; a tie gives high.
float FartherEnd(float centre, float low, float high) {
    return std::fabs(low - centre) > std::fabs(high - centre) ? low : high;
}

// The node's box takes in the polygon's box; its sphere, centred where it is, grows to reach
// the polygon box's farthest corner.
void GrowNode(BspNode* node, const Bounds& b) {
    node->boxMin = {std::fmin(node->boxMin.x, b.min.x), std::fmin(node->boxMin.y, b.min.y),
                    std::fmin(node->boxMin.z, b.min.z)};
    node->boxMax = {std::fmax(node->boxMax.x, b.max.x), std::fmax(node->boxMax.y, b.max.y),
                    std::fmax(node->boxMax.z, b.max.z)};
    const Vec3& c = node->sphereCentre;
    // Taking the farther end on each axis gives the farthest corner without trying all eight. From
    // a centre at the origin, the box (-1, -1, -1) to (2, 2, 1) gives (2, 2, 1) at distance 3, so
    // a radius of 2 grows to 3.
    const Vec3 far{FartherEnd(c.x, b.min.x, b.max.x), FartherEnd(c.y, b.min.y, b.max.y),
                   FartherEnd(c.z, b.min.z, b.max.z)};
    const Vec3 d = far - c;
    const float distance = std::sqrt(Dot(d, d));
    if (distance > node->sphereRadius) node->sphereRadius = distance;
}

// A new child on the given side, on the polygon's plane, or null when memory runs out.
BspNode* NewChild(BspNode* parent, BspNode* BspNode::*side, const WorldPolygon* polygon,
                  const Bounds& b, bool copyParent) {
    BspNode* child = CreateBspNode();
    if (!child) return nullptr;
    child->parent = parent;
    child->plane = polygon->worldPlane;
    // Insertion by centroid computes no bounds and passes zeros, so its child takes over the
    // parent's volumes instead.
    if (copyParent) {
        child->sphereCentre = parent->sphereCentre;
        child->sphereRadius = parent->sphereRadius;
        child->boxMin = parent->boxMin;
        child->boxMax = parent->boxMax;
    } else {
        child->sphereCentre = b.centre;
        child->sphereRadius = b.radius;
        child->boxMin = b.min;
        child->boxMax = b.max;
    }
    parent->*side = child;
    return child;
}

void FreeNodeContents(BspNode* node) {
    // Both loops take the head of the list again each time, so they rely on the delete calls to
    // unlink it.
    while (node->firstFragment)
        DeleteFragment(node->firstFragment, false);
    while (BspAttachment* attachment = node->firstAttachment) {
        MeshInstance* meshInstance = attachment->meshInstance;
        // The object loses its place in the tree here, so it is marked dirty before the attachment
        // goes.
        if (meshInstance && meshInstance->owner) meshInstance->owner->dirty = 1;
        DeleteBspAttachment(attachment);
    }
}

// Inserts the polygon's fragment, splitting it (split) or sending it down whole by its centroid.
void Insert(BspNode* root, WorldPolygon* polygon, bool split) {
    if (!root || !polygon || (polygon->owner && !polygon->owner->visible)) return;
    // A holding node for pieces that have no place yet. Deleting it at the end also frees those
    // still on it, such as a piece dropped for a full stack or for want of memory for a leaf.
    BspNode* temporary = CreateBspNode();
    if (!temporary) return;
    PolygonFragment* fragment = BuildFragment(polygon, temporary);
    if (!fragment) {
        DeleteBspNode(temporary);
        return;
    }
    // Only a split insertion grows the nodes and bounds its new children by the fragment; one
    // sent down whole by its centroid stays the same fragment all the way, its centroid too.
    const Bounds bounds = split ? FragmentBounds(fragment) : Bounds{};
    Vec3 centroid{};
    // If no centroid can be found, side stays 0 below and the fragment rests at the root.
    const bool centred = !split && FragmentCentroid(fragment, centroid);
    int32_t depth = 0;
    stackNodes[depth] = root;
    stackPieces[depth] = fragment;
    ++depth;
    while (depth > 0) {
        --depth;
        BspNode* node = stackNodes[depth];
        PolygonFragment* piece = stackPieces[depth];
        const Plane& p = node->plane;
        // The bounds are those of the whole fragment even when only a part comes this way, so a
        // node's volumes may be larger than needed but do not cut anything off.
        if (split) GrowNode(node, bounds);
        // 0 means on the plane within the tolerance, 1 in front, -1 behind and 2 across it, which
        // needs a split.
        int32_t side = 0;
        if (split) {
            side = ClassifyFragment(p.a, p.b, p.c, p.d, piece, kOnPlaneTolerance);
        } else if (centred) {
            side = ClassifyPoint(p.a, p.b, p.c, p.d, centroid, kOnPlaneTolerance);
        }
        if (side == 0) {
            InsertFragmentSorted(piece, node);
            continue;
        }
        PolygonFragment* frontPart = side == 1 ? piece : nullptr;
        PolygonFragment* backPart = side == -1 ? piece : nullptr;
        if (side == 2) {
            SplitFragment(piece, &frontPart, temporary, &backPart, temporary, p.a, p.b, p.c, p.d);
            // The two halves replace the piece, which is needed until the split has been made.
            DeleteFragment(piece, false);
        }
        const struct {
            PolygonFragment* part;
            BspNode* BspNode::*child;
        } parts[2] = {{frontPart, &BspNode::front}, {backPart, &BspNode::back}};
        for (const auto& [part, child] : parts) {
            if (!part) continue;
            // An existing child has its own plane to test against, so the part is queued for it.
            if (BspNode* next = node->*child) {
                if (depth < kInsertStackSize) {
                    stackNodes[depth] = next;
                    stackPieces[depth] = part;
                    ++depth;
                }
            } else if (BspNode* leaf = NewChild(node, child, polygon, bounds, !split)) {
                // The leaf's plane is the polygon's own, so the part lies on it and needs no
                // further test.
                InsertFragmentSorted(part, leaf);
            }
        }
    }
    DeleteBspNode(temporary);
}

}  // namespace

BspNode* CreateBspNode() {
    auto* node = PoolAllocRecord<BspNode>();
    if (node) std::memset(node, 0, sizeof(BspNode));
    return node;
}

void DeleteBspNode(BspNode* node) {
    if (!node) return;
    // Detached first, so that the parent keeps no link to freed memory and the walk below cannot
    // climb above this node.
    if (BspNode* parent = node->parent) {
        if (parent->front == node) parent->front = nullptr;
        if (parent->back == node) parent->back = nullptr;
        node->parent = nullptr;
    }
    // Bottom-up without recursion: descend to a leaf, free it, go on from its parent.
    BspNode* current = node;
    // With children B and C under A, the walk frees B, returns to A, finds front empty, frees C,
    // returns again and frees A. Clearing the parent's link after each child is what moves it on.
    for (;;) {
        if (current->front) {
            current = current->front;
            continue;
        }
        if (current->back) {
            current = current->back;
            continue;
        }
        FreeNodeContents(current);
        // Fetched before the node is freed, as the walk goes on from it.
        BspNode* parent = current->parent;
        if (current == node || !parent) {
            PoolFreeRecord(current);
            return;
        }
        (parent->front == current ? parent->front : parent->back) = nullptr;
        PoolFreeRecord(current);
        current = parent;
    }
}

void InsertPolygon(BspNode* root, WorldPolygon* polygon) {
    Insert(root, polygon, true);
}

void InsertPolygonByCentroid(BspNode* root, WorldPolygon* polygon) {
    Insert(root, polygon, false);
}

bool ReadBspNode(BspNode* node) {
    // Fields that are not in the record start at zero, which for unitPlaneMade and
    // scaledPlaneScale means that no plane has been prepared.
    std::memset(node, 0, sizeof(BspNode));
    // Noted before the links are read, since a child's parent link can lead back to this node
    // while it is still being read.
    NoteWorldRecord(node, WorldRecord::kBspNode);
    SetLoadRecord("BSP node");
    Plane& p = node->plane;
    // The order of the chain is the order of the record; the first failure ends the reading.
    return ReadFiniteFloat(&p.a, "plane") && ReadFiniteFloat(&p.b, "plane") &&
           ReadFiniteFloat(&p.c, "plane") && ReadFiniteFloat(&p.d, "plane") &&
           ReadFiniteVector(&node->sphereCentre.x, &node->sphereCentre.y, &node->sphereCentre.z,
                            "sphere centre") &&
           ReadFiniteFloat(&node->sphereRadius, "sphere radius") &&
           ReadFiniteVector(&node->boxMin.x, &node->boxMin.y, &node->boxMin.z, "box") &&
           ReadFiniteVector(&node->boxMax.x, &node->boxMax.y, &node->boxMax.z, "box") &&
           ReadInt(&node->fragmentCount) && ReadInt(&node->occlusionWeight) &&
           ReadBspLink(node->front) && ReadBspLink(node->back) && ReadBspLink(node->parent);
}
