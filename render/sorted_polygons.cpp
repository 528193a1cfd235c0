#include "render/sorted_polygons.h"

#include "engine/memory_pool.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/float_lanes.h"
#include "render/frame_state.h"
#include "render/polygon_clipper.h"
#include "render/world_front_end.h"

namespace {

constexpr int32_t kSortGrowth = 1000;

struct SortedPolygon {
    const WorldPolygon* polygon;
    bool inside;  // every vertex inside the planes the clipper tests
};

struct SortArrays {
    SortedPolygon* polygons = nullptr;
    float* keys = nullptr;
    int32_t count = 0;
    int32_t polygonCapacity = 0;
    int32_t keyCapacity = 0;
};

// Grows one array by kSortGrowth entries; false, the array as it was, when the pool is out.
template <class T>
bool GrowArray(T*& array, int32_t& capacity) {
    const auto bytes = [](int32_t n) { return n * static_cast<int32_t>(sizeof(T)); };
    const int32_t grown = capacity + kSortGrowth;
    void* block =
        array ? PoolRealloc(array, bytes(capacity), bytes(grown)) : PoolAlloc(bytes(grown));
    if (!block) return false;
    array = static_cast<T*>(block);
    capacity = grown;
    return true;
}

bool Grow(SortArrays& s) {
    return (s.polygonCapacity > s.count || GrowArray(s.polygons, s.polygonCapacity)) &&
           (s.keyCapacity > s.count || GrowArray(s.keys, s.keyCapacity));
}

void Release(SortArrays& s) {
    PoolFree(s.polygons, s.polygonCapacity * static_cast<int32_t>(sizeof(*s.polygons)));
    PoolFree(s.keys, s.keyCapacity * static_cast<int32_t>(sizeof(*s.keys)));
    s = {};
}

Vec3 WorldVertex(const WorldPolygon* polygon, int32_t i) {
    const PolygonVertex& v = polygon->vertices[i];
    if (!polygon->owner) return {v.x, v.y, v.z};
    const float* m = polygon->owner->worldMatrix;
    return {v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12],
            v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
            v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
}

// The six frustum planes in two registers, planes 0..3 and 4..5 with two unused lanes; each lane
// is worked out as PlaneDistance does.
struct FrustumLanes {
    Float4 a[2], b[2], c[2], d[2];
};

FrustumLanes LoadFrustumLanes() {
    static_assert(kFrustumPlaneCount == 6 && kNearPlane == 0);
    const auto lanes = [](const float* p, Float4(&v)[2]) {
        v[0] = LoadFloat4(p);
        v[1] = Float4{p[4], p[5], 0, 0};
    };
    FrustumLanes f;
    lanes(ClipPlanes.a, f.a);
    lanes(ClipPlanes.b, f.b);
    lanes(ClipPlanes.c, f.c);
    lanes(ClipPlanes.d, f.d);
    return f;
}

// The polygon's mean distance from the near plane, and whether it lies inside every plane but the
// near one; false when it faces away, lies wholly outside one frustum plane, is a line or belongs
// to a hidden node.
bool SortKey(const WorldPolygon* polygon, Vec3 eye, const FrustumLanes& planes, float& key,
             bool& inside) {
    const int32_t n = polygon->vertexCount;
    if (n < 3 || n > kMaxPolygonVertices) return false;
    if (polygon->owner && !IsNodeVisible(polygon->owner)) return false;
    const Plane& p = polygon->worldPlane;
    if (!(p.d < p.a * eye.x + p.b * eye.y + p.c * eye.z)) return false;
    constexpr int32_t kPlanes = (1 << kFrustumPlaneCount) - 1;
    int32_t common = kPlanes;
    int32_t outside = 0;  // the planes but the near one some vertex is not inside of
    float sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 v = WorldVertex(polygon, i);
        int32_t below = 0;     // distance below 0
        int32_t notAbove = 0;  // not at or above 0 (NaN too)
        for (int32_t h = 0; h < 2; ++h) {
            const Float4 d =
                planes.a[h] * v.x + planes.b[h] * v.y + planes.c[h] * v.z - planes.d[h];
            if (h == 0) sum += d[0];
            below |= LaneMask(d < 0) << 4 * h;
            notAbove |= LaneMask(!(d >= 0)) << 4 * h;
        }
        common &= below;
        outside |= notAbove;
    }
    if (common & kPlanes) return false;
    inside = (outside & kPlanes & ~(1 << kNearPlane)) == 0;
    key = sum * (1.0f / static_cast<float>(n));
    return true;
}

void ShellSort(SortArrays& s) {
    for (int32_t gap = s.count / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < s.count; ++i) {
            for (int32_t j = i - gap; j >= 0 && s.keys[j] > s.keys[j + gap]; j -= gap) {
                const float key = s.keys[j];
                s.keys[j] = s.keys[j + gap];
                s.keys[j + gap] = key;
                const SortedPolygon polygon = s.polygons[j];
                s.polygons[j] = s.polygons[j + gap];
                s.polygons[j + gap] = polygon;
            }
        }
    }
}

void DrawClipped(const RenderView& view, const SortedPolygon& sorted) {
    const WorldPolygon* polygon = sorted.polygon;
    const int32_t n = polygon->vertexCount;
    Vec3 corners[kMaxPolygonVertices];
    for (int32_t i = 0; i < n; ++i)
        corners[i] = WorldVertex(polygon, i);
    ResetClipper(false);
    // A polygon inside the planes would pass the clipper's tests unchanged.
    if (sorted.inside) {
        EmitInsidePolygon(kNearPlane + 1, corners, nullptr, n);
    } else {
        for (int32_t i = 0; i < n; ++i)
            ClipVertex(kNearPlane + 1, corners[i].x, corners[i].y, corners[i].z);
        CloseClipper(kNearPlane + 1);
    }
    if (TheClipOutput.count > 0) {
        DrawTexturedSortedPolygon(view, ClipOutputBegin(), ClipOutputEnd(), polygon);
    }
}

}  // namespace

void DrawSortedPolygons(const WorldModel* world) {
    if (!world || !CurrentView) return;
    const Vec3 eye = TheFrameCamera.eye;
    const FrustumLanes planes = LoadFrustumLanes();
    SortArrays s;
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        float key;
        bool inside;
        if (!SortKey(p, eye, planes, key, inside)) continue;
        if (!Grow(s)) break;
        s.polygons[s.count] = {p, inside};
        s.keys[s.count] = key;
        ++s.count;
    }
    ShellSort(s);
    for (int32_t i = 0; i < s.count; ++i)
        DrawClipped(*CurrentView, s.polygons[i]);
    Release(s);
}
