#include "render/polygon_clipper.h"

#include <utility>

#include "engine/matrix.h"
#include "render/camera.h"
#include "render/lighting.h"
#include "render/screen_coordinates.h"

ClipOutput TheClipOutput;

namespace {

struct ClipPoint {
    float x, y, z, light;
};

struct ClipStage {
    bool empty;
    ClipPoint first;
    ClipPoint previous;
    float previousDistance;
};

struct Clipper {
    ClipStage stages[kClipOutputStage];
    bool lit;
    Vec3 normal;
};

Clipper TheClipper;

void Emit(const ClipPoint& p) {
    ClipOutput& out = TheClipOutput;
    if (out.count >= kClipOutputVertices) {
        ++out.dropped;
        return;
    }
    float x, y, z;
    TransformPoint(p.x, p.y, p.z, x, y, z);
    int32_t* v = out.values + out.count * out.stride;
    v[0] = RoundToInt(x / z);
    v[1] = RoundToInt(y / z);
    if (TheClipper.lit) {
        const Vec3 n = TheClipper.normal;
        v[2] = ComputeLighting(p.x, p.y, p.z, n.x, n.y, n.z, p.light);
    }
    ++out.count;
}

void Push(int32_t k, const ClipPoint& p) {
    if (k >= kClipOutputStage) {
        Emit(p);
        return;
    }
    ClipStage& stage = TheClipper.stages[k];
    const float s = PlaneDistance(k, p.x, p.y, p.z);
    if (stage.empty) {
        stage.empty = false;
        stage.first = p;
    } else {
        const float prev = stage.previousDistance;
        if ((s >= 0 && prev < 0) || (s < 0 && prev >= 0)) {
            const float t = -prev / (s - prev);
            const ClipPoint& a = stage.previous;
            Push(k + 1, {a.x + t * (p.x - a.x), a.y + t * (p.y - a.y), a.z + t * (p.z - a.z),
                         a.light + t * (p.light - a.light)});
        }
        if (s >= 0) Push(k + 1, p);
    }
    stage.previous = p;
    stage.previousDistance = s;
}

}  // namespace

void ResetClipper(bool lit, float nx, float ny, float nz) {
    TheClipOutput.count = 0;
    TheClipOutput.stride = lit ? 3 : 2;
    for (ClipStage& stage : TheClipper.stages)
        stage.empty = true;
    TheClipper.lit = lit;
    TheClipper.normal = {nx, ny, nz};
}

void ClipVertex(int32_t stage, float x, float y, float z) {
    Push(stage, {x, y, z, 0});
}

void ClipVertexLit(int32_t stage, float x, float y, float z, float light) {
    Push(stage, {x, y, z, light});
}

void CloseClipper(int32_t firstStage) {
    for (int32_t k = firstStage < 0 ? 0 : firstStage; k < kClipOutputStage; ++k) {
        if (!TheClipper.stages[k].empty) Push(k, TheClipper.stages[k].first);
    }
}

void EmitInsidePolygon(int32_t firstStage, const Vec3* corners, const float* lights, int32_t n) {
    if (n <= 0) return;
    const int32_t stages = kClipOutputStage - (firstStage < 0 ? 0 : firstStage);
    const int32_t turn = stages > 0 ? stages % n : 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = (i + turn) % n;
        const Vec3& c = corners[k];
        Emit({c.x, c.y, c.z, lights ? lights[k] : 0});
    }
}

namespace {

// A polygon between the stages of ClipPolygon: its vertex i is points[(start + i) % count], so that
// a stage that keeps every vertex turns it by one without moving them.
constexpr int32_t kStagedPolygonCapacity = 2 * kClipOutputVertices;
struct StagedPolygon {
    ClipPoint points[kStagedPolygonCapacity];
    int32_t count;
    int32_t start;
};

StagedPolygon TheStagedPolygons[2];

// Stage k on a whole polygon: what Push hands on to stage k + 1 when the polygon's vertices enter
// stage k in order and it closes, each crossing worked out from the same two points in the same
// order. A polygon inside the plane stays in `in`, turned by one; else the stage's output goes to
// `out` and the result is true.
bool CutByPlane(int32_t k, StagedPolygon& in, StagedPolygon& out) {
    float distance[kStagedPolygonCapacity];
    const int32_t m = in.count;
    int32_t inside = 0;
    for (int32_t i = 0; i < m; ++i) {
        distance[i] = PlaneDistance(k, in.points[i].x, in.points[i].y, in.points[i].z);
        inside += distance[i] >= 0;
    }
    // The stage holds its first vertex back until it closes.
    if (inside == m) {
        in.start = in.start + 1 == m ? 0 : in.start + 1;
        return false;
    }
    // The edges from vertex 1 on, the closing edge back to vertex 0 last. Without branches: which
    // edges cross the plane follows no pattern. Both candidates are written, and the count moves
    // past those the stage hands on (out holds twice the vertices in).
    int32_t previous = in.start;
    int32_t count = 0;
    for (int32_t step = 0; step < m; ++step) {
        const int32_t current = previous + 1 == m ? 0 : previous + 1;
        const float s = distance[current];
        const float prev = distance[previous];
        const bool crosses = ((s >= 0) & (prev < 0)) | ((s < 0) & (prev >= 0));
        const float t = -prev / (s - prev);
        const ClipPoint& a = in.points[previous];
        const ClipPoint& p = in.points[current];
        out.points[count] = {a.x + t * (p.x - a.x), a.y + t * (p.y - a.y), a.z + t * (p.z - a.z),
                             a.light + t * (p.light - a.light)};
        count += crosses;
        out.points[count] = p;
        count += s >= 0;
        previous = current;
    }
    out.count = count;
    out.start = 0;
    return true;
}

// The stages one after another on the whole polygon, then its vertices emitted; false, with
// nothing emitted, for a polygon that could outgrow the arrays (a stage hands on at most twice
// the vertices it takes).
bool ClipStaged(int32_t first, const Vec3* corners, const float* lights, int32_t n) {
    StagedPolygon* in = &TheStagedPolygons[0];
    StagedPolygon* out = &TheStagedPolygons[1];
    if (n > kStagedPolygonCapacity) return false;
    for (int32_t i = 0; i < n; ++i)
        in->points[i] = {corners[i].x, corners[i].y, corners[i].z, lights ? lights[i] : 0};
    in->count = n;
    in->start = 0;
    for (int32_t k = first; k < kClipOutputStage && in->count > 0; ++k) {
        if (2 * in->count > kStagedPolygonCapacity) return false;
        if (CutByPlane(k, *in, *out)) std::swap(in, out);
    }
    for (int32_t i = 0, j = in->start; i < in->count; ++i, j = j + 1 == in->count ? 0 : j + 1)
        Emit(in->points[j]);
    return true;
}

}  // namespace

void ClipPolygon(int32_t firstStage, const Vec3* corners, const float* lights, int32_t n) {
    const int32_t first = firstStage < 0 ? 0 : firstStage;
    if (n <= 0 || ClipStaged(first, corners, lights, n)) return;
    for (int32_t i = 0; i < n; ++i)
        ClipVertexLit(first, corners[i].x, corners[i].y, corners[i].z, lights ? lights[i] : 0);
    CloseClipper(first);
}
