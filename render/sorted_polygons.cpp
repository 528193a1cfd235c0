#include "render/sorted_polygons.h"

#include "engine/memory_pool.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"
#include "render/camera.h"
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

// The polygon's mean distance from the near plane, and whether it lies inside every plane but the
// near one; false when it faces away, lies wholly outside one frustum plane, is a line or belongs
// to a hidden node.
bool SortKey(const WorldPolygon* polygon, Vec3 eye, float& key, bool& inside) {
    const int32_t n = polygon->vertexCount;
    if (n < 3 || n > kMaxPolygonVertices) return false;
    if (polygon->owner && !IsNodeVisible(polygon->owner)) return false;
    const Plane& p = polygon->worldPlane;
    if (!(p.d < p.a * eye.x + p.b * eye.y + p.c * eye.z)) return false;
    int32_t common = (1 << kFrustumPlaneCount) - 1;
    float sum = 0;
    inside = true;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 v = WorldVertex(polygon, i);
        int32_t outcode = 0;
        for (int32_t k = 0; k < kFrustumPlaneCount; ++k) {
            const float d = PlaneDistance(k, v.x, v.y, v.z);
            if (k == kNearPlane) sum += d;
            if (d < 0) outcode |= 1 << k;
            if (k != kNearPlane && !(d >= 0)) inside = false;
        }
        common &= outcode;
    }
    if (common) return false;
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
    SortArrays s;
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        float key;
        bool inside;
        if (!SortKey(p, eye, key, inside)) continue;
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
