#include "render/polygon_clipper.h"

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

void ClipPolygon(int32_t firstStage, const Vec3* corners, const float* lights, int32_t n) {
    const int32_t first = firstStage < 0 ? 0 : firstStage;
    // A stage whose plane has every corner inside hands the polygon on turned by one: the corners
    // go in, turned as those stages would turn them, at the first stage whose plane may cut them.
    int32_t stage = first;
    for (bool inside = true; stage < kClipOutputStage; ++stage) {
        for (int32_t i = 0; i < n && inside; ++i)
            inside = PlaneDistance(stage, corners[i].x, corners[i].y, corners[i].z) >= 0;
        if (!inside) break;
    }
    if (stage >= kClipOutputStage) {
        EmitInsidePolygon(first, corners, lights, n);
        return;
    }
    const int32_t turn = (stage - first) % n;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = (i + turn) % n;
        ClipVertexLit(stage, corners[k].x, corners[k].y, corners[k].z, lights ? lights[k] : 0);
    }
    CloseClipper(stage);
}
