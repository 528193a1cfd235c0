/*
 * Keeps the outlines of world polygons that hang in BSP nodes: it builds them from polygon
 * vertices, cuts them at planes, orders them within a node and tells on which side of a plane they
 * lie. A fragment sits in two doubly linked lists, its polygon's and its node's, and holds a
 * vertex reference for each corner. BuildFragment and SplitFragment gather slots and references
 * first and then go through CreateFragment, which takes the references over only when it succeeds.
 * New fragments join the end of a node's list; InsertFragmentSorted puts them in order and sets
 * backFacing.
 */
#include "engine/fragment.h"

#include <cstring>

#include "engine/bsp.h"
#include "engine/callback_mode.h"
#include "engine/memory_pool.h"
#include "engine/packed_stream.h"
#include "engine/scene_node.h"
#include "engine/texture_mapping.h"
#include "engine/vector.h"
#include "engine/world_model.h"

namespace {

// A split walks each corner once and may add a crossing before it, so a piece has at most
// twice the corners of what it was cut from.
constexpr int32_t kMaxPieceCorners = 2 * kMaxFragmentCorners;

// An outline still being cut. Each entry owns one vertex reference, which passes to the new
// fragment or goes back through ReleasePiece.
struct Piece {
    int32_t count = 0;
    int32_t slots[kMaxPieceCorners];
    float lights[kMaxPieceCorners];
};

WorldModel* WorldOf(const PolygonFragment* fragment) {
    return fragment->polygon ? fragment->polygon->world : nullptr;
}

// Inlined: the order test and the splits read every corner through it.
[[gnu::always_inline]] inline Vec3 CornerPosition(const WorldModel* world, int32_t slot) {
    const VertexPool& pool = world->vertices;
    if (slot < 0 || slot >= pool.used) return {0, 0, 0};
    return {pool.x[slot], pool.y[slot], pool.z[slot]};
}

float PlaneValue(const WorldModel* world, int32_t slot, float a, float b, float c, float d) {
    const Vec3 p = CornerPosition(world, slot);
    return a * p.x + b * p.y + c * p.z - d;
}

// With reference false the entry takes over a reference that the caller already holds; with true
// it adds one of its own.
void AddCorner(WorldModel* world, Piece& piece, int32_t slot, float light, bool reference) {
    if (piece.count == kMaxPieceCorners) return;
    if (reference) ++world->vertices.references[slot];
    piece.slots[piece.count] = slot;
    piece.lights[piece.count] = light;
    ++piece.count;
}

void ReleasePiece(WorldModel* world, const Piece& piece) {
    for (int32_t i = 0; i < piece.count; ++i)
        ReleaseVertex(world, piece.slots[i]);
}

// The piece as a fragment when it has enough corners and fewer than 16; otherwise its
// references are given back.
PolygonFragment* MakePiece(WorldModel* world, const Piece& piece, int32_t fewest, BspNode* node,
                           WorldPolygon* polygon) {
    if (piece.count >= fewest && piece.count < kMaxFragmentCorners) {
        if (PolygonFragment* f =
                CreateFragment(node, polygon, piece.count, piece.slots, piece.lights)) {
            return f;
        }
    }
    // Reached only when no fragment took the references over: the count was out of range or the
    // allocation failed.
    ReleasePiece(world, piece);
    return nullptr;
}

// The crossing of the plane between two corners, added to both pieces; false when the pool is
// full.
bool AddCrossing(WorldModel* world, Piece& front, Piece& back, const FragmentCorner& from,
                 const FragmentCorner& to, float sFrom, float sTo) {
    // The callers have seen one value below 0 and the other not, so the divisor cannot be 0. With
    // sFrom 3 and sTo -1, t is 0.75: the crossing lies three quarters of the way to the second
    // corner, and so does its light.
    const float t = sFrom / (sFrom - sTo);
    const Vec3 p = CornerPosition(world, from.slot);
    const Vec3 q = CornerPosition(world, to.slot);
    const Vec3 at = p + (q - p) * t;
    const int32_t slot = AddVertex(world, at.x, at.y, at.z);
    if (slot < 0) return false;
    const float light = from.light + (to.light - from.light) * t;
    // One new vertex serves both pieces. The front takes the reference that came with AddVertex
    // and the back adds a second, so each can be released without the other.
    AddCorner(world, front, slot, light, false);
    AddCorner(world, back, slot, light, true);
    return true;
}

}  // namespace

// The corners follow the fragment in the same block. Allocating and freeing both derive the size
// from cornerCount, so that count must not change during the fragment's life.
int32_t FragmentBytes(int32_t cornerCount) {
    return static_cast<int32_t>(sizeof(PolygonFragment) + sizeof(FragmentCorner) * cornerCount);
}

PolygonFragment* AllocFragment(int32_t cornerCount, bool registered) {
    if (cornerCount < 2 || cornerCount > kMaxFragmentCorners) return nullptr;
    const int32_t bytes = FragmentBytes(cornerCount);
    void* block = registered ? AllocRegistered(bytes) : PoolAlloc(bytes);
    if (!block) return nullptr;
    // The zeros are relied on: UnlinkFragment reads a null node as not linked, and CreateFragment
    // never sets polygonNext.
    std::memset(block, 0, static_cast<size_t>(bytes));
    auto* fragment = static_cast<PolygonFragment*>(block);
    fragment->cornerCount = cornerCount;
    fragment->corners = reinterpret_cast<FragmentCorner*>(fragment + 1);
    return fragment;
}

// On success the caller's reference on each slot belongs to the fragment. On null nothing was
// counted or linked, and the references are still the caller's to release. The polygon and its
// world must exist; a null node leaves the fragment in the polygon's list alone.
PolygonFragment* CreateFragment(BspNode* node, WorldPolygon* polygon, int32_t cornerCount,
                                const int32_t* slots, const float* lights) {
    PolygonFragment* fragment = AllocFragment(cornerCount, false);
    if (!fragment) return nullptr;
    ++polygon->world->vertices.fragmentCount;
    for (int32_t i = 0; i < cornerCount; ++i) {
        fragment->corners[i].slot = slots[i];
        fragment->corners[i].light = lights[i];
    }
    if (IsCallbackMode() && polygon->mapping) {
        // A callback frame hands the corners out with float texture coordinates.
        TextureMapping* mapping = polygon->mapping;
        UpdateMappingGradients(mapping, 0, 0,
                               polygon->owner ? polygon->owner->worldMatrix : nullptr);
        const VertexPool& pool = polygon->world->vertices;
        for (int32_t i = 0; i < cornerCount; ++i) {
            FragmentCorner& corner = fragment->corners[i];
            if (corner.slot < 0 || corner.slot >= pool.capacity) continue;
            ComputeTexCoordsFloat(mapping, pool.x[corner.slot], pool.y[corner.slot],
                                  pool.z[corner.slot], &corner.u, &corner.v);
        }
    }
    fragment->polygon = polygon;
    fragment->polygonPrevious = polygon->lastFragment;
    (polygon->lastFragment ? polygon->lastFragment->polygonNext : polygon->firstFragment) =
        fragment;
    polygon->lastFragment = fragment;
    AppendFragment(fragment, node);
    return fragment;
}

// With prune, the BSP nodes left empty by this go too, so a caller must not count on the
// fragment's node afterwards.
bool DeleteFragment(PolygonFragment* fragment, bool prune) {
    if (!fragment) return false;
    WorldModel* world = WorldOf(fragment);
    if (world) {
        --world->vertices.fragmentCount;
        for (int32_t i = 0; i < fragment->cornerCount; ++i) {
            ReleaseVertex(world, fragment->corners[i].slot);
        }
    }
    if (WorldPolygon* polygon = fragment->polygon) {
        (fragment->polygonPrevious ? fragment->polygonPrevious->polygonNext
                                   : polygon->firstFragment) = fragment->polygonNext;
        (fragment->polygonNext ? fragment->polygonNext->polygonPrevious : polygon->lastFragment) =
            fragment->polygonPrevious;
    }
    // Kept here because UnlinkFragment clears the field.
    BspNode* node = fragment->node;
    UnlinkFragment(fragment);
    if (prune) {
        // Climbs towards the root while a node has neither fragments nor children. The root has no
        // parent and stays, even when empty.
        while (node && !node->firstFragment && !node->front && !node->back && node->parent) {
            BspNode* parent = node->parent;
            DeleteBspNode(node);
            node = parent;
        }
    }
    PoolFree(fragment, FragmentBytes(fragment->cornerCount));
    return true;
}

void DeletePolygonFragments(WorldPolygon* polygon, bool prune) {
    // Takes the head anew each time, as DeleteFragment moves it on and frees the fragment whose
    // link would otherwise be followed.
    while (polygon->firstFragment)
        DeleteFragment(polygon->firstFragment, prune);
}

// Replaces the polygon's fragments by one covering its whole outline in world space. The old ones
// go before the checks, so a null result leaves the polygon with none, as for an invisible owner.
PolygonFragment* BuildFragment(WorldPolygon* polygon, BspNode* node) {
    DeletePolygonFragments(polygon, true);
    const SceneNode* owner = polygon->owner;
    if (owner && !owner->visible) return nullptr;
    const int32_t n = polygon->vertexCount;
    if (n < 2 || !node) return nullptr;
    int32_t slots[kMaxPolygonVertices];
    float lights[kMaxPolygonVertices];
    for (int32_t i = 0; i < n; ++i) {
        const PolygonVertex& v = polygon->vertices[i];
        Vec3 p{v.x, v.y, v.z};
        if (owner) {
            // Laid out for row vectors, with the translation in m[12] to m[14]: without rotation
            // or scaling and with m[12] = 5, a vertex at x = 2 lands at x = 7.
            const float* m = owner->worldMatrix;
            p = {v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12],
                 v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
                 v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
        }
        slots[i] = AddVertex(polygon->world, p.x, p.y, p.z);
        lights[i] = v.light;
        if (slots[i] < 0) {
            // Only the slots before i hold a reference.
            for (int32_t j = 0; j < i; ++j)
                ReleaseVertex(polygon->world, slots[j]);
            return nullptr;
        }
    }
    PolygonFragment* fragment = CreateFragment(node, polygon, n, slots, lights);
    if (!fragment) {
        for (int32_t i = 0; i < n; ++i)
            ReleaseVertex(polygon->world, slots[i]);
    }
    return fragment;
}

// Puts the fragment last without testing its order and leaves backFacing as it was. It is taken
// out of its earlier node first, so it is never in two node lists.
void AppendFragment(PolygonFragment* fragment, BspNode* node) {
    if (!fragment || !node) return;
    UnlinkFragment(fragment);
    fragment->nodePrevious = node->lastFragment;
    fragment->nodeNext = nullptr;
    (node->lastFragment ? node->lastFragment->nodeNext : node->firstFragment) = fragment;
    node->lastFragment = fragment;
    fragment->node = node;
    ++node->fragmentCount;
}

// Does nothing for a fragment in no node, so callers need not ask first. The polygon's list and
// the vertex references are not touched.
PolygonFragment* UnlinkFragment(PolygonFragment* fragment) {
    BspNode* node = fragment ? fragment->node : nullptr;
    if (!node) return fragment;
    (fragment->nodePrevious ? fragment->nodePrevious->nodeNext : node->firstFragment) =
        fragment->nodeNext;
    (fragment->nodeNext ? fragment->nodeNext->nodePrevious : node->lastFragment) =
        fragment->nodePrevious;
    fragment->nodePrevious = fragment->nodeNext = nullptr;
    fragment->node = nullptr;
    --node->fragmentCount;
    return fragment;
}

// Places the fragment before the first one whose outline contains it, or last when none does, so
// smaller outlines come ahead of those around them. Returns the new backFacing, but also 0 when an
// argument is null or the fragment is already in that node.
int32_t InsertFragmentSorted(PolygonFragment* fragment, BspNode* node) {
    if (!fragment || !node || fragment->node == node) return 0;
    UnlinkFragment(fragment);
    PolygonFragment* before = node->firstFragment;
    while (before && !FragmentOrderTest(fragment, before))
        before = before->nodeNext;
    fragment->nodeNext = before;
    fragment->nodePrevious = before ? before->nodePrevious : node->lastFragment;
    (fragment->nodePrevious ? fragment->nodePrevious->nodeNext : node->firstFragment) = fragment;
    (before ? before->nodePrevious : node->lastFragment) = fragment;
    fragment->node = node;
    ++node->fragmentCount;
    const Plane& world = fragment->polygon->worldPlane;
    const Plane& plane = node->plane;
    // With node normal (0, 0, 1) and polygon normal (0, 0, -1) the product is -1, so the fragment
    // is marked back facing.
    fragment->backFacing = plane.a * world.a + plane.b * world.b + plane.c * world.c < 0 ? 1 : 0;
    return fragment->backFacing;
}

void SortNodeFragments(BspNode* node) {
    if (!node) return;
    PolygonFragment* f = node->firstFragment;
    node->firstFragment = node->lastFragment = nullptr;
    node->fragmentCount = 0;
    while (f) {
        // Read first, because the insertion overwrites the link.
        PolygonFragment* following = f->nodeNext;
        // A fragment still naming this node would make InsertFragmentSorted return at once, and it
        // would be lost from the emptied list.
        f->node = nullptr;
        f->nodeNext = f->nodePrevious = nullptr;
        InsertFragmentSorted(f, node);
        f = following;
    }
}

// 1 when no corner of p lies outside an edge of q by more than kOrderTolerance, seen along q's
// normal; the distance between their planes does not count. Both must belong to the same world,
// since p's slots are looked up in the pool of q's.
int32_t FragmentOrderTest(const PolygonFragment* p, const PolygonFragment* q) {
    const WorldModel* world = WorldOf(q);
    if (!world || q->cornerCount == 0) return 1;
    const Plane& plane = q->polygon->worldPlane;
    const Vec3 n{plane.a, plane.b, plane.c};
    for (int32_t i = 0; i < q->cornerCount; ++i) {
        const int32_t previous = i == 0 ? q->cornerCount - 1 : i - 1;
        const Vec3 vi = CornerPosition(world, q->corners[i].slot);
        const Vec3 edge = CornerPosition(world, q->corners[previous].slot) - vi;
        // Points out of the outline when its corners run counter-clockwise seen from the normal's
        // side. With n (0, 0, 1), the previous corner at the origin and vi at (1, 0, 0), it is (0,
        // -1, 0); a corner of p at y = -2 then measures 2 against a limit of kOrderTolerance.
        const Vec3 outward = Normalized(Cross(n, edge));
        const float limit = Dot(outward, vi) + kOrderTolerance;
        for (int32_t k = 0; k < p->cornerCount; ++k) {
            if (Dot(outward, CornerPosition(world, p->corners[k].slot)) > limit) return 0;
        }
    }
    return 1;
}

// The pieces are new fragments added to the same polygon; the source itself stays as it is. A side
// with too few corners comes back null, and a fragment wholly on one side is copied there. A
// corner exactly on the plane goes to the front.
void SplitFragment(const PolygonFragment* fragment, PolygonFragment** front, BspNode* frontNode,
                   PolygonFragment** back, BspNode* backNode, float a, float b, float c, float d) {
    *front = *back = nullptr;
    WorldModel* world = WorldOf(fragment);
    if (!world) return;
    const int32_t m = fragment->cornerCount;
    const FragmentCorner* corners = fragment->corners;
    Piece frontPiece;
    Piece backPiece;
    bool whole = true;
    if (m > 2) {
        float sPrevious = PlaneValue(world, corners[m - 1].slot, a, b, c, d);
        // A triangle A, B, C with values 1, 1, -1 is crossed on the edges CA and BC. The front
        // becomes CA, A, B, BC and the back CA, BC, C, both in the source's winding.
        for (int32_t i = 0; i < m && whole; ++i) {
            const FragmentCorner& previous = corners[i == 0 ? m - 1 : i - 1];
            const float s = PlaneValue(world, corners[i].slot, a, b, c, d);
            if ((sPrevious < 0) != (s < 0)) {
                whole =
                    AddCrossing(world, frontPiece, backPiece, previous, corners[i], sPrevious, s);
            }
            AddCorner(world, s < 0 ? backPiece : frontPiece, corners[i].slot, corners[i].light,
                      true);
            sPrevious = s;
        }
    } else if (m == 2) {
        const float s0 = PlaneValue(world, corners[0].slot, a, b, c, d);
        const float s1 = PlaneValue(world, corners[1].slot, a, b, c, d);
        AddCorner(world, s0 < 0 ? backPiece : frontPiece, corners[0].slot, corners[0].light, true);
        AddCorner(world, s1 < 0 ? backPiece : frontPiece, corners[1].slot, corners[1].light, true);
        // Exactly one corner behind means the line crosses the plane; with none or both behind
        // there is nothing to cut.
        if (backPiece.count == 1) {
            whole = AddCrossing(world, frontPiece, backPiece, corners[0], corners[1], s0, s1);
        }
    }
    // Neither piece is a fragment yet, so giving back their references is all the undoing needed.
    if (!whole) {
        ReleasePiece(world, frontPiece);
        ReleasePiece(world, backPiece);
        return;
    }
    const int32_t fewest = m == 2 ? 2 : 3;
    *front = MakePiece(world, frontPiece, fewest, frontNode, fragment->polygon);
    *back = MakePiece(world, backPiece, fewest, backNode, fragment->polygon);
}

// Returns 1 in front, -1 behind, 2 across the plane, and 0 when every corner is within the
// tolerance or there is no world. With tolerance 0.1, the values 0.5, 0.05 and -0.5 give 2;
// without the last they give 1.
int32_t ClassifyFragment(float a, float b, float c, float d, const PolygonFragment* fragment,
                         float tolerance) {
    const WorldModel* world = WorldOf(fragment);
    int32_t front = 0;
    int32_t back = 0;
    for (int32_t i = 0; world && i < fragment->cornerCount && !(front && back); ++i) {
        const float s = PlaneValue(world, fragment->corners[i].slot, a, b, c, d);
        if (s > tolerance) ++front;
        if (s < -tolerance) ++back;
    }
    if (front && back) return 2;
    if (back) return -1;
    return front ? 1 : 0;
}

// The plain mean of the corners, not weighted by area: (0, 0, 0), (3, 0, 0) and (0, 3, 0) give (1,
// 1, 0). On false, centre is left unset.
bool FragmentCentroid(const PolygonFragment* fragment, Vec3& centre) {
    const WorldModel* world = WorldOf(fragment);
    if (!world || fragment->cornerCount == 0) return false;
    Vec3 sum{0, 0, 0};
    for (int32_t i = 0; i < fragment->cornerCount; ++i) {
        sum = sum + CornerPosition(world, fragment->corners[i].slot);
    }
    centre = sum * (1.0f / static_cast<float>(fragment->cornerCount));
    return true;
}

// For the plane z = 2, given as c = 1 and d = 2, a point at z = 5 has the value 3 and is in front
// for a tolerance below 3.
int32_t ClassifyPoint(float a, float b, float c, float d, Vec3 point, float tolerance) {
    const float s = a * point.x + b * point.y + c * point.z - d;
    if (s > tolerance) return 1;
    return s < -tolerance ? -1 : 0;
}
