#include "engine/collision.h"

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/vector.h"
#include "engine/world_model.h"

namespace {

constexpr float kBoxMargin = 0.1f;

struct LineQuery {
    const VertexPool* pool;
    Vec3 start;
    Vec3 end;
};

bool CornerPosition(const VertexPool& pool, const FragmentCorner& corner, Vec3& p) {
    if (corner.slot < 0 || corner.slot >= pool.capacity) return false;
    p = {pool.x[corner.slot], pool.y[corner.slot], pool.z[corner.slot]};
    return true;
}

bool WithinBox(const BspNode* node, Vec3 p) {
    return node->boxMin.x - kBoxMargin <= p.x && p.x < node->boxMax.x + kBoxMargin &&
           node->boxMin.y - kBoxMargin <= p.y && p.y < node->boxMax.y + kBoxMargin &&
           node->boxMin.z - kBoxMargin <= p.z && p.z < node->boxMax.z + kBoxMargin;
}

// Whether the crossing point lies within the fragment's outline, seen along the node's normal.
bool CrossingInside(const VertexPool& pool, const PolygonFragment* f, Vec3 n, Vec3 x) {
    Vec3 previous;
    if (!CornerPosition(pool, f->corners[f->cornerCount - 1], previous)) return false;
    for (int32_t i = 0; i < f->cornerCount; ++i) {
        Vec3 v;
        if (!CornerPosition(pool, f->corners[i], v)) return false;
        const float side = Dot(x - v, Cross(v - previous, n));
        if (f->backFacing ? side < 0 : side > 0) return false;
        previous = v;
    }
    return true;
}

bool LineBlockedInNode(const LineQuery& q, const BspNode* node, int32_t depth) {
    if (!node || depth > kMaxBspDepth) return false;
    const Vec3 n{node->plane.a, node->plane.b, node->plane.c};
    const float s0 = Dot(n, q.start) - node->plane.d;
    const float s1 = Dot(n, q.end) - node->plane.d;
    const int32_t facing = Dot(n, q.end - q.start) < 0 ? 1 : 0;
    if ((s0 < 0) != (s1 < 0)) {
        const Vec3 x = q.start + (q.end - q.start) * (s0 / (s0 - s1));
        if (WithinBox(node, x)) {
            for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
                if (f->cornerCount < 3 || f->backFacing == facing || !f->polygon ||
                    (f->polygon->flags & (kPolygonNotSolid | kPolygonTouchTrigger))) {
                    continue;
                }
                if (CrossingInside(*q.pool, f, n, x)) return true;
            }
        }
    }
    if (node->back && (s0 < 0 || s1 < 0) && LineBlockedInNode(q, node->back, depth + 1)) {
        return true;
    }
    return node->front && (s0 >= 0 || s1 >= 0) && LineBlockedInNode(q, node->front, depth + 1);
}

}  // namespace

int32_t LineOfSight(const WorldModel* world, float startX, float startY, float startZ, float endX,
                    float endY, float endZ) {
    if (!world || !world->root) return 0;
    const LineQuery q{&world->vertices, {startX, startY, startZ}, {endX, endY, endZ}};
    return LineBlockedInNode(q, world->root, 0) ? 1 : 0;
}
