#include "engine/collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/object_instance.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/vector.h"
#include "engine/world_model.h"

float CollisionYScale = 0.25f;

namespace {

constexpr float kBoxMargin = 0.1f;
constexpr float kPushMargin = 0.0001f;
constexpr float kNormalTolerance = 1e-8f;
constexpr float kInstanceSeparation = 0.00001f;
constexpr float kNoHit = 99999.0f;

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The corner's position with its y scaled into the query space.
bool CornerPosition(const VertexPool& pool, const FragmentCorner& corner, float yScale, Vec3& p) {
    if (corner.slot < 0 || corner.slot >= pool.capacity) return false;
    p = {pool.x[corner.slot], pool.y[corner.slot] * yScale, pool.z[corner.slot]};
    return true;
}

bool WithinBox(const BspNode* node, Vec3 p) {
    return node->boxMin.x - kBoxMargin <= p.x && p.x < node->boxMax.x + kBoxMargin &&
           node->boxMin.y - kBoxMargin <= p.y && p.y < node->boxMax.y + kBoxMargin &&
           node->boxMin.z - kBoxMargin <= p.z && p.z < node->boxMax.z + kBoxMargin;
}

// Whether the point on the plane lies within the fragment's outline, seen along the normal.
bool CrossingInside(const VertexPool& pool, const PolygonFragment* f, Vec3 n, Vec3 x,
                    float yScale) {
    Vec3 previous;
    if (!CornerPosition(pool, f->corners[f->cornerCount - 1], yScale, previous)) return false;
    for (int32_t i = 0; i < f->cornerCount; ++i) {
        Vec3 v;
        if (!CornerPosition(pool, f->corners[i], yScale, v)) return false;
        const float side = Dot(x - v, Cross(v - previous, n));
        if (f->backFacing ? side < 0 : side > 0) return false;
        previous = v;
    }
    return true;
}

// A fragment a segment of that facing (1 when it runs against the normal) can hit.
bool BlocksSegment(const PolygonFragment* f, int32_t facing) {
    return f->cornerCount >= 3 && f->backFacing != facing && f->polygon &&
           !(f->polygon->flags & (kPolygonNotSolid | kPolygonTouchTrigger));
}

float PlaneValue(const BspNode* node, Vec3 p) {
    return node->plane.a * p.x + node->plane.b * p.y + node->plane.c * p.z - node->plane.d;
}

struct LineQuery {
    const VertexPool* pool;
    Vec3 start;
    Vec3 end;
};

// The first of the node's fragments that blocks the segment where it crosses the node's plane
// (s0 and s1 its ends' plane values), with the crossing point; null where it does not cross or
// nothing blocks it there. Inlined in the walks, which call it at every node.
[[gnu::always_inline]] inline const PolygonFragment* BlockerAtCrossing(
    const VertexPool& pool, const BspNode* node, Vec3 start, Vec3 end, float s0, float s1,
    Vec3& x) {
    if ((s0 < 0) == (s1 < 0)) return nullptr;
    const Vec3 n{node->plane.a, node->plane.b, node->plane.c};
    const int32_t facing = Dot(n, end - start) < 0 ? 1 : 0;
    x = start + (end - start) * (s0 / (s0 - s1));
    if (!WithinBox(node, x)) return nullptr;
    for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
        if (BlocksSegment(f, facing) && CrossingInside(pool, f, n, x, 1.0f)) return f;
    }
    return nullptr;
}

bool LineBlockedInNode(const LineQuery& q, const BspNode* node, int32_t depth) {
    if (!node || depth > kMaxBspDepth) return false;
    const float s0 = PlaneValue(node, q.start);
    const float s1 = PlaneValue(node, q.end);
    Vec3 x;
    if (BlockerAtCrossing(*q.pool, node, q.start, q.end, s0, s1, x)) return true;
    if (node->back && (s0 < 0 || s1 < 0) && LineBlockedInNode(q, node->back, depth + 1)) {
        return true;
    }
    return node->front && (s0 >= 0 || s1 >= 0) && LineBlockedInNode(q, node->front, depth + 1);
}

// The fragments whose edges the second pass of a query tests, in its order, as the first pass
// finds them: while the first pass neither moves the centre nor calls a node, the second walks
// the same nodes with the same distances, and a test of the edges that finds no contact changes
// nothing.
constexpr int32_t kEdgeCandidateCapacity = 64;

struct EdgeCandidates {
    const PolygonFragment* fragments[kEdgeCandidateCapacity];
    int32_t count;
    bool complete;  // false once the first pass acted or more fragments came than fit
};

struct SlideQuery {
    const VertexPool* pool;
    float yScale;
    Vec3 centre;  // y scaled while the BSP is walked
    float radius;
    int32_t result;
    EdgeCandidates* candidates;  // kept by the first pass, null in the second
};

void CallNode(const WorldPolygon* polygon, int32_t code) {
    SceneNode* node = polygon->owner;
    if (!node || !node->callback || node->callbackStamp == PassStamp) return;
    node->callbackStamp = PassStamp;
    node->callback(node, code);
}

// The plane of the node in the scaled space, made unit length where it can be.
void MakeScaledPlane(const BspNode* node, float yScale, Vec3& n, float& d) {
    n = {node->plane.a, node->plane.b / yScale, node->plane.c};
    d = node->plane.d;
    const float lengthSquared = Dot(n, n);
    const float length = std::sqrt(lengthSquared);
    if (std::fabs(lengthSquared - 1.0f) > kNormalTolerance && length > kNormalTolerance) {
        n = n * (1.0f / length);
        d /= length;
    }
}

// The same into a plane kept in the node.
void KeepScaledPlane(const BspNode* node, float yScale, Plane& kept) {
    Vec3 made;
    MakeScaledPlane(node, yScale, made, kept.d);
    kept.a = made.x;
    kept.b = made.y;
    kept.c = made.z;
}

// The same, kept in the node for the unscaled space, which most queries use, and for the last
// other scale: the division and the root lie on the walk's critical path.
void ScaledPlane(BspNode* node, float yScale, Vec3& n, float& d) {
    Plane* kept = &node->unitPlane;
    if (yScale == 1.0f) {
        if (!node->unitPlaneMade) {
            KeepScaledPlane(node, 1.0f, *kept);
            node->unitPlaneMade = 1;
        }
    } else {
        kept = &node->scaledPlane;
        if (node->scaledPlaneScale != yScale) {
            KeepScaledPlane(node, yScale, *kept);
            node->scaledPlaneScale = yScale;
        }
    }
    n = {kept->a, kept->b, kept->c};
    d = kept->d;
}

// A fragment the centre at that distance from its node's plane can touch: solid, with an outline,
// and the centre on its front side.
bool SlideCandidate(const PolygonFragment* f, float dist) {
    // The fragment's own fields first: its polygon is another load, often a cache miss.
    if (f->cornerCount < 3 || !(f->backFacing ? dist < 0 : dist > 0)) return false;
    return f->polygon && !(f->polygon->flags & kPolygonNotSolid);
}

void NoteEdgeCandidate(EdgeCandidates& c, const PolygonFragment* f) {
    if (c.count < kEdgeCandidateCapacity) {
        c.fragments[c.count++] = f;
    } else {
        c.complete = false;
    }
}

void SlideAgainstFaces(SlideQuery& q, const BspNode* node, Vec3 n, float dist) {
    const Vec3 p = q.centre - n * dist;
    for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
        if (!SlideCandidate(f, dist)) continue;
        if (!CrossingInside(*q.pool, f, n, p, q.yScale)) {
            NoteEdgeCandidate(*q.candidates, f);
            continue;
        }
        q.candidates->complete = false;
        if (f->polygon->flags & kPolygonTouchTrigger) {
            CallNode(f->polygon, kNodeTriggerTouched);
        } else {
            const Vec3 outward = f->backFacing ? -n : n;
            q.centre = q.centre + outward * (q.radius - std::fabs(dist) + kPushMargin);
            q.result = 1;
            CallNode(f->polygon, kNodeSlidAgainst);
        }
        return;
    }
}

// The first edge of the outline nearer to the centre than the radius: the nearest point on it
// and the way from there to the centre. False when there is none.
bool EdgeContact(const SlideQuery& q, const PolygonFragment* f, Vec3& nearest, Vec3& away,
                 float& distanceSquared) {
    Vec3 a;
    if (!CornerPosition(*q.pool, f->corners[f->cornerCount - 1], q.yScale, a)) return false;
    for (int32_t i = 0; i < f->cornerCount; ++i) {
        Vec3 b;
        if (!CornerPosition(*q.pool, f->corners[i], q.yScale, b)) return false;
        const Vec3 e = b - a;
        const float along = Dot(q.centre - a, e);
        const float lengthSquared = Dot(e, e);
        if (along > 0 && along < lengthSquared) {
            nearest = a + e * (along / lengthSquared);
            away = q.centre - nearest;
            distanceSquared = Dot(away, away);
            if (distanceSquared > 0 && distanceSquared < q.radius * q.radius) return true;
        }
        a = b;
    }
    return false;
}

void SlideAgainstEdges(SlideQuery& q, const PolygonFragment* f) {
    Vec3 nearest, away;
    float distanceSquared;
    if (!EdgeContact(q, f, nearest, away, distanceSquared)) return;
    if (f->polygon->flags & kPolygonTouchTrigger) {
        CallNode(f->polygon, kNodeTriggerTouched);
    } else {
        q.centre = nearest + away * (q.radius / std::sqrt(distanceSquared));
        q.result = 1;
        CallNode(f->polygon, kNodeSlidAgainst);
    }
}

// Whether the second pass would act: the first pass left a complete list and none of its
// fragments has an edge in reach.
bool EdgesMayTouch(const SlideQuery& q, const EdgeCandidates& c) {
    if (!c.complete) return true;
    Vec3 nearest, away;
    float distanceSquared;
    for (int32_t i = 0; i < c.count; ++i) {
        if (EdgeContact(q, c.fragments[i], nearest, away, distanceSquared)) return true;
    }
    return false;
}

// Pass 1 pushes the centre off the faces, pass 2 off the edges of the outlines. Recurses into the
// front child and goes on with the back child; the centre moves during the walk.
void SlideAgainstBsp(SlideQuery& q, BspNode* node, int32_t pass, int32_t depth) {
    for (; node && depth <= kMaxBspDepth; node = node->back, ++depth) {
        Vec3 n;
        float d;
        ScaledPlane(node, q.yScale, n, d);
        const float dist = Dot(n, q.centre) - d;
        if (std::fabs(dist) < q.radius && node->firstFragment) {
            if (pass == 1) {
                SlideAgainstFaces(q, node, n, dist);
            } else {
                for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
                    if (SlideCandidate(f, dist)) SlideAgainstEdges(q, f);
                }
            }
        }
        // A missing child is not called for.
        if (dist > -q.radius && node->front) SlideAgainstBsp(q, node->front, pass, depth + 1);
        if (!(dist < q.radius)) return;
    }
}

// Pushes the centre off the instance's sphere where it reaches it; true when that called the
// instance's callback, which may change the world's list. Inlined in both walks below, so that
// a walk of the instances makes no call per instance.
[[gnu::always_inline]] inline bool SlideAgainstInstance(SlideQuery& q, ObjectInstance* instance) {
    const float reach = q.radius + instance->collisionRadius;
    if (!(instance->collisionRadius > 0)) return false;
    const Vec3 position{instance->x, instance->y, instance->z};
    const Vec3 away = q.centre - position;
    const float distanceSquared = Dot(away, away);
    if (!(distanceSquared > kInstanceSeparation)) return false;
    const float distance = std::sqrt(distanceSquared);
    if (!(distance < reach)) return false;
    q.result = 2;
    q.centre = position + away * (reach / distance);
    if (!instance->callback) return false;
    instance->callback(instance, kNodeSlidAgainst);
    return true;
}

// The instance list as the last query walked it. A query takes each instance from here and only
// checks that the one before links to it, instead of waiting for each link to load before it can
// read the next instance. An entry is read only once the live list has been seen to reach it, so
// a stale entry is never dereferenced.
std::vector<ObjectInstance*> InstanceOrder;

// Whether the link reaches the noted instance. The compiler is not told that they are then equal:
// it would read the instance through the link, and each instance's loads would wait on the one
// before again.
bool Links(const ObjectInstance* link, const ObjectInstance* noted) {
    uintptr_t difference = reinterpret_cast<uintptr_t>(link) ^ reinterpret_cast<uintptr_t>(noted);
    asm("" : "+r"(difference));
    return difference == 0;
}

// Visits the world's instances from the noted order while the list still follows it, until the
// visit returns true; the number visited, and in next the instance the list goes on with.
template <class Visit>
size_t VisitNotedInstances(const WorldModel* world, ObjectInstance*& next, Visit visit) {
    next = world->firstInstance;
    size_t walked = 0;
    // The noted entries are never null, so the list's end stops this walk too. A visit that calls
    // back ends it before it reads the order again, which a query inside the callback may have
    // changed.
    ObjectInstance* const* noted = InstanceOrder.data();
    const size_t count = InstanceOrder.size();
    while (walked < count && Links(next, noted[walked])) {
        ObjectInstance* instance = noted[walked++];
        next = instance->next;  // the callback may delete the instance
        if (visit(instance)) break;
    }
    return walked;
}

void SlideAgainstInstances(SlideQuery& q, const WorldModel* world) {
    ObjectInstance* next = nullptr;
    const size_t walked = VisitNotedInstances(
        world, next, [&](ObjectInstance* instance) { return SlideAgainstInstance(q, instance); });
    // Where the list changed since the last query, the rest is walked by its links and noted.
    // A query inside a callback may have cut the order shorter than this walk: it is never
    // padded with null entries, which a later walk would follow past the list's end.
    InstanceOrder.resize(std::min(walked, InstanceOrder.size()));
    for (ObjectInstance* instance = next; instance; instance = next) {
        next = instance->next;
        InstanceOrder.push_back(instance);
        SlideAgainstInstance(q, instance);
    }
}

// A run of queries whose spheres all lie inside one sphere: the walk below meets every node
// and fragment that any of them could, by the triangle inequality on each node's unit plane and
// on each fragment's box, widened by far more than the roundings of the queries' float sums.
struct ClearQuery {
    const VertexPool* pool;
    Vec3 centre;
    float reach;  // widened
};

float Squared(float below, float above) {
    const float gap = below > 0 ? below : above > 0 ? above : 0;
    return gap * gap;
}

// Whether the fragment's box lies farther than the reach from the centre; a fragment with a
// corner outside the pool or not finite counts as near.
bool FragmentClear(const ClearQuery& q, const PolygonFragment* f) {
    Vec3 lo, hi;
    if (!CornerPosition(*q.pool, f->corners[0], 1.0f, lo) || !Finite(lo)) return false;
    hi = lo;
    for (int32_t i = 1; i < f->cornerCount; ++i) {
        Vec3 v;
        if (!CornerPosition(*q.pool, f->corners[i], 1.0f, v) || !Finite(v)) return false;
        // Finite corners: plain comparisons, without the library's calls for NaN.
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    const Vec3 c = q.centre;
    const float gapSquared = Squared(lo.x - c.x, c.x - hi.x) + Squared(lo.y - c.y, c.y - hi.y) +
                             Squared(lo.z - c.z, c.z - hi.z);
    return gapSquared > q.reach * q.reach;
}

// False when a node within reach holds a solid fragment whose box the sphere reaches.
bool BspClear(const ClearQuery& q, BspNode* node, int32_t depth) {
    for (; node && depth <= kMaxBspDepth; node = node->back, ++depth) {
        Vec3 n;
        float d;
        ScaledPlane(node, 1.0f, n, d);
        const float dist = Dot(n, q.centre) - d;
        if (!std::isfinite(dist)) return false;
        if (std::fabs(dist) < q.reach) {
            for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
                if (f->cornerCount < 3 || !f->polygon || (f->polygon->flags & kPolygonNotSolid)) {
                    continue;
                }
                if (!FragmentClear(q, f)) return false;
            }
        }
        if (dist > -q.reach && node->front && !BspClear(q, node->front, depth + 1)) return false;
        if (!(dist < q.reach)) return true;
    }
    return true;
}

bool InstancesClear(const ClearQuery& q, const WorldModel* world) {
    bool clear = true;
    const auto far = [&](const ObjectInstance* i) {
        if (!(i->collisionRadius > 0)) return true;
        const Vec3 away = q.centre - Vec3{i->x, i->y, i->z};
        const float reach = q.reach + i->collisionRadius;
        return Dot(away, away) > reach * reach;
    };
    ObjectInstance* next = nullptr;
    VisitNotedInstances(world, next, [&](const ObjectInstance* i) { return !(clear = far(i)); });
    for (; clear && next; next = next->next)
        clear = far(next);
    return clear;
}

struct RayQuery {
    const VertexPool* pool;
    Vec3 start;
    Vec3 end;  // moved to each hit
    bool instances;
    WorldPolygon* polygon;  // the nearest hit so far: a polygon or an instance
    ObjectInstance* instance;
};

// The attached instance sphere the segment enters first, with the entry point; false for none.
bool NearestAttachedInstance(const RayQuery& q, const BspNode* node, Vec3& hit,
                             ObjectInstance*& hitInstance) {
    const Vec3 direction = q.end - q.start;
    const float lengthSquared = Dot(direction, direction);
    if (!(lengthSquared > 0)) return false;
    const float length = std::sqrt(lengthSquared);
    float nearest = kNoHit;
    for (const BspAttachment* a = node->firstAttachment; a; a = a->nodeNext) {
        const MeshInstance* mesh = a->meshInstance;
        ObjectInstance* instance = mesh ? mesh->owner : nullptr;
        if (!instance || !(instance->collisionRadius > 0)) continue;
        const float radius = instance->collisionRadius;
        const Vec3 centre{mesh->sphereX, mesh->sphereY, mesh->sphereZ};
        const float t = Dot(centre - q.start, direction) / lengthSquared;
        // A sphere entered beyond the end is not on the segment; one around the start is hit there.
        const float entry = t - radius / length;
        if (!(t >= 0) || entry > 1 || !(t < nearest)) continue;
        const Vec3 off = q.start + direction * t - centre;
        if (!(Dot(off, off) < radius * radius)) continue;
        nearest = t;
        hit = q.start + direction * (entry > 0 ? entry : 0);
        hitInstance = instance;
    }
    return nearest < kNoHit;
}

int32_t RayCastNode(RayQuery& q, const BspNode* node, int32_t depth) {
    if (!node || depth > kMaxBspDepth) return 0;
    int32_t result = 0;
    // The node's polygons and subtrees may still hold a nearer hit than its instances.
    Vec3 hit;
    ObjectInstance* instance = nullptr;
    if (q.instances && NearestAttachedInstance(q, node, hit, instance)) {
        q.end = hit;
        q.instance = instance;
        q.polygon = nullptr;
        result = 1;
    }
    const float s0 = PlaneValue(node, q.start);
    float s1 = PlaneValue(node, q.end);
    Vec3 x;
    if (const PolygonFragment* f = BlockerAtCrossing(*q.pool, node, q.start, q.end, s0, s1, x)) {
        q.end = x;
        q.polygon = f->polygon;
        q.instance = nullptr;
        s1 = 0;
        result = 1;
    }
    if (node->back && (s0 < 0 || s1 < 0) && RayCastNode(q, node->back, depth + 1)) {
        result = 1;
        s1 = PlaneValue(node, q.end);
    }
    if (node->front && (s0 > 0 || s1 > 0) && RayCastNode(q, node->front, depth + 1)) result = 1;
    return result;
}

int32_t CastRay(RayQuery& q, const WorldModel* world) {
    if (!world || !world->root || !Finite(q.start) || !Finite(q.end)) return 0;
    return RayCastNode(q, world->root, 0);
}

// A batch of segments from one start that only ask whether they are blocked. Each meets the
// nodes and fragments that its own RayCastWorld meets before its first hit, which is all that
// settles the answer: one walk serves them all, and the start's plane value is worked out once
// at each node.
using SegmentMask = uint64_t;
constexpr int32_t kSegmentsPerWalk = 64;

struct SegmentBatch {
    const VertexPool* pool;
    Vec3 start;
    const Vec3* ends;
    SegmentMask blocked;
};

void BlockSegmentsInNode(SegmentBatch& b, const BspNode* node, SegmentMask open, int32_t depth) {
    if (depth > kMaxBspDepth) return;
    const float s0 = PlaneValue(node, b.start);
    SegmentMask back = 0, front = 0;
    for (SegmentMask m = open; m; m &= m - 1) {
        const int32_t i = std::countr_zero(m);
        const SegmentMask bit = SegmentMask{1} << i;
        const float s1 = PlaneValue(node, b.ends[i]);
        Vec3 x;
        if (BlockerAtCrossing(*b.pool, node, b.start, b.ends[i], s0, s1, x)) {
            b.blocked |= bit;
            continue;
        }
        if (s0 < 0 || s1 < 0) back |= bit;
        if (s0 > 0 || s1 > 0) front |= bit;
    }
    if (node->back && back) BlockSegmentsInNode(b, node->back, back, depth + 1);
    front &= ~b.blocked;
    if (node->front && front) BlockSegmentsInNode(b, node->front, front, depth + 1);
}

}  // namespace

int32_t SlideCollide(WorldModel* world, float& x, float& y, float& z, float radius) {
    const float scale = CollisionYScale;
    if (!world || !Finite({x, y, z}) || !std::isfinite(radius) || radius < 0 ||
        !std::isfinite(scale) || !(scale > 0) || !std::isfinite(radius * radius) ||
        !std::isfinite(y * scale)) {
        return 0;
    }
    ++PassStamp;
    EdgeCandidates candidates;
    candidates.count = 0;
    candidates.complete = true;
    SlideQuery q{&world->vertices, scale, {x, y * scale, z}, radius, 0, &candidates};
    if (world->root) {
        SlideAgainstBsp(q, world->root, 1, 0);
        q.candidates = nullptr;
        if (EdgesMayTouch(q, candidates)) SlideAgainstBsp(q, world->root, 2, 0);
    }
    q.centre.y /= scale;
    SlideAgainstInstances(q, world);
    if (!Finite(q.centre)) return 0;
    x = q.centre.x;
    y = q.centre.y;
    z = q.centre.z;
    return q.result;
}

bool SlideCollideMissesAll(WorldModel* world, float x, float y, float z, float reach,
                           int32_t count) {
    // Within these bounds no sum below overflows, and the widening covers the roundings of
    // coordinates of that size.
    constexpr float kLargest = 1e15f;
    const Vec3 centre{x, y, z};
    if (!world || CollisionYScale != 1.0f || count < 0 || !Finite(centre) ||
        !(std::fabs(x) < kLargest && std::fabs(y) < kLargest && std::fabs(z) < kLargest) ||
        !(reach >= 0 && reach < kLargest)) {
        return false;
    }
    const float size = std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) + reach;
    const ClearQuery q{&world->vertices, centre, reach + 1e-3f + 1e-4f * size};
    if (world->root && !BspClear(q, world->root, 0)) return false;
    if (!InstancesClear(q, world)) return false;
    PassStamp =
        static_cast<int32_t>(static_cast<uint32_t>(PassStamp) + static_cast<uint32_t>(count));
    return true;
}

int32_t LineOfSight(const WorldModel* world, float startX, float startY, float startZ, float endX,
                    float endY, float endZ) {
    if (!world || !world->root) return 0;
    const LineQuery q{&world->vertices, {startX, startY, startZ}, {endX, endY, endZ}};
    return LineBlockedInNode(q, world->root, 0) ? 1 : 0;
}

int32_t RayCastWorld(const WorldModel* world, float startX, float startY, float startZ, float& endX,
                     float& endY, float& endZ) {
    RayQuery q{world ? &world->vertices : nullptr,
               {startX, startY, startZ},
               {endX, endY, endZ},
               false,
               nullptr,
               nullptr};
    if (!CastRay(q, world)) return 0;
    endX = q.end.x;
    endY = q.end.y;
    endZ = q.end.z;
    return 1;
}

void SegmentsBlocked(const WorldModel* world, Vec3 start, const Vec3* ends, int32_t count,
                     uint8_t* blocked) {
    for (int32_t i = 0; i < count; ++i)
        blocked[i] = 0;
    if (!world || !world->root || !Finite(start)) return;
    for (int32_t first = 0; first < count; first += kSegmentsPerWalk) {
        const int32_t n = std::min(count - first, kSegmentsPerWalk);
        SegmentBatch b{&world->vertices, start, ends + first, 0};
        SegmentMask open = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (Finite(b.ends[i])) open |= SegmentMask{1} << i;
        }
        if (open) BlockSegmentsInNode(b, world->root, open, 0);
        for (int32_t i = 0; i < n; ++i)
            blocked[first + i] = (b.blocked >> i) & 1;
    }
}

int32_t RayCast(WorldModel* world, float& hitX, float& hitY, float& hitZ, WorldPolygon*& polygon,
                ObjectInstance*& instance, float startX, float startY, float startZ, float endX,
                float endY, float endZ) {
    RayQuery q{world ? &world->vertices : nullptr,
               {startX, startY, startZ},
               {endX, endY, endZ},
               true,
               nullptr,
               nullptr};
    CastRay(q, world);
    hitX = q.end.x;
    hitY = q.end.y;
    hitZ = q.end.z;
    polygon = q.polygon;
    instance = q.instance;
    if (q.polygon) return 0;
    return q.instance ? 1 : -1;
}
