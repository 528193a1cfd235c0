#include "render/model_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/bsp.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/float_lanes.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/lighting.h"
#include "render/model_faces.h"
#include "render/model_raster.h"
#include "render/screen_box.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"

ModelPolygonBuffer TheModelPolygonBuffer;
ModelStageCounts TheModelStageCounts;

namespace {

// The chain from the BSP root down to the node being drawn, its nodes and their planes laid out
// root first when an instance first asks for them, in groups of four: the last group is filled up
// with a node of side 0 whose plane has every finite point at an infinite distance in front. The
// sides are read from the nodes as they stand, since the walk turns the last node round between
// its two sides.
constexpr int32_t kModelPathCapacity = (kMaxBspDepth + 1 + 3) / 4 * 4;
struct ModelPath {
    BspNode* last;
    bool laidOut;       // whether the arrays hold the path to last
    int32_t passStamp;  // the pass they were laid out in
    int32_t count;
    const BspNode* nodes[kModelPathCapacity];
    alignas(16) float a[kModelPathCapacity];
    alignas(16) float b[kModelPathCapacity];
    alignas(16) float c[kModelPathCapacity];
    alignas(16) float d[kModelPathCapacity];
};

ModelPath TheModelPath;
BspNode* NewPathNodes[kMaxBspDepth + 1];
const BspNode FillerPathNode{};

void LayOutModelPath() {
    ModelPath& path = TheModelPath;
    // The walk goes from one childless side to the next near it, so a path shares most of its
    // nodes with the one before it: only the nodes below the first one that the last layout of
    // this pass holds at its place are new. A tree does not change within a pass.
    const int32_t known = path.passStamp == PassStamp ? path.count : 0;
    int32_t shared = 0;
    int32_t fresh = 0;
    for (BspNode* node = path.last; node && fresh <= kMaxBspDepth; node = node->parent) {
        const int32_t i = node->pathIndex;
        if (i >= 0 && i < known && path.nodes[i] == node) {
            shared = i + 1;
            break;
        }
        NewPathNodes[fresh++] = node;
    }
    // Only a chain deeper than a loaded tree may be would not fit.
    shared = std::min(shared, kMaxBspDepth + 1 - fresh);
    const int32_t n = shared + fresh;
    for (int32_t k = 0; k < fresh; ++k) {
        const int32_t i = n - 1 - k;
        BspNode* node = NewPathNodes[k];
        node->pathIndex = i;
        path.nodes[i] = node;
        path.a[i] = node->plane.a;
        path.b[i] = node->plane.b;
        path.c[i] = node->plane.c;
        path.d[i] = node->plane.d;
    }
    for (int32_t i = n; i % 4 != 0; ++i) {
        path.nodes[i] = &FillerPathNode;
        path.a[i] = path.b[i] = path.c[i] = 0;
        path.d[i] = -std::numeric_limits<float>::infinity();
    }
    path.count = n;
    path.passStamp = PassStamp;
    path.laidOut = true;
}

// The plane of path node k, which cuts the sphere, into ClipPlanes: carried into object space and
// turned to keep the side the walk is in.
void TakePathPlane(const ModelPath& path, int32_t k, int32_t side, const ObjectFrame& frame,
                   int32_t& count) {
    const Vec3 n{path.a[k], path.b[k], path.c[k]};
    const float sign = side == 1 ? 1.0f : -1.0f;
    ClipPlanes.a[count] = sign * Dot(frame.r0, n);
    ClipPlanes.b[count] = sign * Dot(frame.r1, n);
    ClipPlanes.c[count] = sign * Dot(frame.r2, n);
    ClipPlanes.d[count] = sign * (path.d[k] - Dot(n, frame.t));
    ++count;
}

struct FaceArrays {
    ClipVertex a[kModelClipVertexCapacity];
    ClipVertex b[kModelClipVertexCapacity];
};

FaceArrays TheFaceArrays;
// The eye in the object space of the instance being drawn, for the fog of its vertices.
Vec3 ObjectEye;

Vec3 Row(const float* m, int32_t row) {
    return {m[4 * row], m[4 * row + 1], m[4 * row + 2]};
}

// The screen rectangles of instances' cubes. An instance is drawn at several node sides of a
// frame, its cube each time through the same matrix: a cube found here with the same sphere and
// matrix, bit for bit, has the rectangle ProjectBoxCorners gave it before.
constexpr int32_t kCubeKeyValues = 4 + kMatrixElements;
struct CubeProjection {
    float key[kCubeKeyValues];  // the sphere's centre and radius, then the matrix
    bool filled;
    bool projected;  // what ProjectBoxCorners returned
    PixelRect rect;
};
constexpr int32_t kCubeProjections = 64;
CubeProjection TheCubeProjections[kCubeProjections];

bool ProjectCube(Vec3 q, float r, PixelRect& rect) {
    float key[kCubeKeyValues] = {q.x, q.y, q.z, r};
    std::memcpy(key + 4, TheMatrixStack.current, sizeof(float) * kMatrixElements);
    uint32_t bits[3];
    std::memcpy(bits, key, sizeof bits);
    CubeProjection& entry =
        TheCubeProjections[((bits[0] * 31 + bits[1]) * 31 + bits[2]) % kCubeProjections];
    if (!entry.filled || std::memcmp(entry.key, key, sizeof key) != 0) {
        std::memcpy(entry.key, key, sizeof key);
        entry.filled = true;
        entry.projected =
            ProjectBoxCorners(q - Vec3{r, r, r}, q + Vec3{r, r, r}, kNoFarLimit, entry.rect);
    }
    rect = entry.rect;
    return entry.projected;
}

}  // namespace

bool CubeCovered(Vec3 q, float r) {
    PixelRect rect;
    return ProjectCube(q, r, rect) &&
           IsRectCovered(*CurrentView, rect.minX, rect.minY, rect.maxX, rect.maxY) != 0;
}

bool CollectPathPlanes(Vec3 q, float r, const ObjectFrame& frame, int32_t& count) {
    count = kFirstPathPlane;
    ModelPath& path = TheModelPath;
    if (!path.laidOut) LayOutModelPath();
    for (int32_t i = 0; i < path.count; i += 4) {
        if (count >= kClipPlaneCapacity) return true;
        // Most planes of a path pass the sphere by on the walk's side: four nodes are tested
        // together, and only those whose plane cuts the sphere or leaves it behind are taken, in
        // path order; the filler node does neither.
        const Float4 s = LoadFloat4(path.a + i) * q.x + LoadFloat4(path.b + i) * q.y +
                         LoadFloat4(path.c + i) * q.z - LoadFloat4(path.d + i);
        const Int4 side{path.nodes[i]->side, path.nodes[i + 1]->side, path.nodes[i + 2]->side,
                        path.nodes[i + 3]->side};
        const int32_t cuts = LaneMask((-r < s) & (s < r));
        const int32_t behind = LaneMask(((s < -r) & (side == 1)) | ((s > r) & (side == -1)));
        for (int32_t taken = cuts | behind; taken != 0; taken &= taken - 1) {
            const int32_t lane = __builtin_ctz(static_cast<uint32_t>(taken));
            if ((behind >> lane) & 1) return false;
            TakePathPlane(path, i + lane, side[lane], frame, count);
            if (count >= kClipPlaneCapacity) return true;
        }
    }
    return true;
}

ClipVertex* FaceWorkArray() {
    return TheFaceArrays.a;
}

int32_t ClipFace(ClipVertex*& face, int32_t n, int32_t first, int32_t count) {
    ClipVertex* in = face;
    ClipVertex* out = in == TheFaceArrays.a ? TheFaceArrays.b : TheFaceArrays.a;
    float distance[kModelClipVertexCapacity];
    for (int32_t plane = first; plane < count && n > 0; ++plane) {
        int32_t inside = 0;
        for (int32_t i = 0; i < n; ++i) {
            distance[i] = PlaneDistance(plane, in[i].x, in[i].y, in[i].z);
            if (distance[i] >= 0) ++inside;
        }
        // Most faces lie wholly on one side of most planes: inside, the face would come out as it
        // went in, so it stays where it is; outside, nothing is left.
        if (inside == n) continue;
        if (inside == 0) return 0;
        int32_t m = 0;
        const ClipVertex* previous = &in[n - 1];
        float dp = distance[n - 1];
        for (int32_t i = 0; i < n; ++i) {
            const ClipVertex* current = &in[i];
            const float dc = distance[i];
            if ((dc >= 0) != (dp >= 0)) {
                if (m == kModelClipVertexCapacity) return 0;
                const float t = dp / (dp - dc);
                ClipVertex& c = out[m++];
                c.x = previous->x + (current->x - previous->x) * t;
                c.y = previous->y + (current->y - previous->y) * t;
                c.z = previous->z + (current->z - previous->z) * t;
                c.u = previous->u + (current->u - previous->u) * t;
                c.v = previous->v + (current->v - previous->v) * t;
                c.light = previous->light + (current->light - previous->light) * t;
            }
            if (dc >= 0) {
                if (m == kModelClipVertexCapacity) return 0;
                out[m++] = *current;
            }
            previous = current;
            dp = dc;
        }
        ClipVertex* spare = in;
        in = out;
        out = spare;
        n = m;
    }
    face = in;
    return n;
}

namespace {

// The rasteriser takes polygons wound one way on the screen, the way a face seen from its front
// projects. A double-sided face seen from behind is turned round, or it would draw nothing; its
// projected corners decide, since corners borrowed from another mesh need not lie in the plane
// the face was culled by.
void WindForTheScreen(int32_t* first, int32_t n, int32_t stride) {
    double area = 0;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const int32_t* p = first + static_cast<ptrdiff_t>(j) * stride;
        const int32_t* q = first + static_cast<ptrdiff_t>(i) * stride;
        area += static_cast<double>(p[0]) * q[1] - static_cast<double>(q[0]) * p[1];
    }
    if (area <= 0) return;
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
        std::swap_ranges(first + static_cast<ptrdiff_t>(i) * stride,
                         first + static_cast<ptrdiff_t>(i + 1) * stride,
                         first + static_cast<ptrdiff_t>(j) * stride);
    }
}

// Writes the clipped face as a record at the store's end and enters it in the table; a face
// that comes nearer than depth 1 leaves the store as it was.
void BufferFace(const ClipVertex* face, int32_t n, Texture* texture, bool lit, bool twoSided) {
    ModelPolygonBuffer& b = TheModelPolygonBuffer;
    const int32_t stride = texture ? (lit ? 5 : 4) : 2;
    const int32_t need = 1 + n * stride;
    if (b.count >= kModelPolygonCapacity || need > kModelValueCapacity - b.storeEnd) {
        ++TheModelStageCounts.skipped;
        return;
    }
    int32_t* record = b.values + b.storeEnd;
    record[0] = n;
    int32_t* out = record + 1;
    // Four vertices at a time, each as TransformPoint gives it, then x / z, y / z and z rounded.
    const float* m = TheMatrixStack.current;
    int32_t depthKey = std::numeric_limits<int32_t>::min();
    for (int32_t i = 0; i < n; i += 4) {
        const int32_t lanes = std::min(4, n - i);
        const int32_t used = (1 << lanes) - 1;
        // Lanes past the face's end repeat its vertex i.
        Float4 x, y, z;
        for (int32_t k = 0; k < 4; ++k) {
            const ClipVertex& c = face[i + (k < lanes ? k : 0)];
            x[k] = c.x;
            y[k] = c.y;
            z[k] = c.z;
        }
        const Float4 sx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const Float4 sy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const Float4 sz = x * m[2] + y * m[6] + z * m[10] + m[14];
        if ((LaneMask(sz >= 1.0f) & used) != used) return;
        const Int4 px = RoundLanes(sx / sz, used);
        const Int4 py = RoundLanes(sy / sz, used);
        const Int4 depth = RoundLanes(sz, used);
        for (int32_t k = 0; k < lanes; ++k) {
            int32_t* v = out + static_cast<ptrdiff_t>(i + k) * stride;
            v[0] = px[k];
            v[1] = py[k];
            depthKey = std::max(depthKey, depth[k]);
        }
    }
    if (texture) {
        for (int32_t i = 0; i < n; ++i, out += stride) {
            const Int4 r = RoundToIntLanes(Float4{face[i].u, face[i].v, face[i].light, 0});
            out[2] = r[0];
            out[3] = r[1];
            if (lit) out[4] = r[2];
        }
    }
    if (twoSided) WindForTheScreen(record + 1, n, stride);
    b.polygons[b.count++] = {b.storeEnd, stride, texture, depthKey};
    b.storeEnd += need;
    ++TheModelStageCounts.buffered;
}

// FaceVertex built where it is to be kept: a vertex handed back goes through memory in pieces,
// and reading it whole from there waits for them. Inline, so that the mesh and frame stay in
// registers across a face's vertices.
[[gnu::always_inline]] inline void MakeFaceVertex(const MeshInstance* mi, int32_t v,
                                                  const ObjectFrame& frame, ClipVertex& c) {
    const Mesh* mesh = mi->mesh;
    c = {mesh->x[v], mesh->y[v], mesh->z[v], 0, 0, 0};
    const int32_t source = mesh->sourceIndex ? mesh->sourceIndex[v] : -1;
    const MeshInstance* owner =
        source >= 0 && mi->vertexInstances ? mi->vertexInstances[v] : nullptr;
    if (!owner || !owner->mesh || source >= owner->mesh->vertexCount) return;
    const Mesh* m = owner->mesh;
    const float* w = owner->worldMatrix;
    const Vec3 p =
        Row(w, 0) * m->x[source] + Row(w, 1) * m->y[source] + Row(w, 2) * m->z[source] + Row(w, 3);
    const Vec3 o = frame.ToObject(p);
    c.x = o.x;
    c.y = o.y;
    c.z = o.z;
}

}  // namespace

ClipVertex FaceVertex(const MeshInstance* mi, int32_t v, const ObjectFrame& frame) {
    ClipVertex c;
    MakeFaceVertex(mi, v, frame, c);
    return c;
}

namespace {

// Whether face f of the mesh has a vertex list and is seen from its front, or has two sides.
// Without branches: about half the faces of an instance face away, in no order a branch could
// learn.
bool FaceToBeDrawn(const Mesh* mesh, int32_t f, Vec3 eye) {
    static constexpr int32_t kNoList[1] = {std::numeric_limits<int32_t>::min()};
    const int32_t* list = mesh->faces[f];
    const int32_t head = (list ? list : kNoList)[0];
    const bool front = !(mesh->d[f] > mesh->a[f] * eye.x + mesh->b[f] * eye.y + mesh->c[f] * eye.z);
    return (head != std::numeric_limits<int32_t>::min()) & ((head < 0) | front);
}

// Face f, which FaceToBeDrawn chose, clipped, projected and buffered.
void DrawFace(const MeshInstance* mi, int32_t f, const ObjectFrame& frame, int32_t planeCount,
              float base) {
    const Mesh* mesh = mi->mesh;
    const int32_t* list = mesh->faces[f];
    const int32_t n = std::abs(list[0]);
    if (n < 1 || n > kModelClipVertexCapacity) return;
    const bool twoSided = list[0] < 0;
    Texture* texture = mesh->textures[f];
    const bool lit = TheFrameSwitches.modelLighting;
    ClipVertex* face = TheFaceArrays.a;
    const float width = texture ? static_cast<float>(texture->width) : 0;
    const float height = texture ? static_cast<float>(texture->height) : 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = list[1 + i];
        if (v < 0 || v >= mesh->vertexCount) return;
        ClipVertex& c = face[i];
        MakeFaceVertex(mi, v, frame, c);
        if (texture) {
            c.u = static_cast<float>(mesh->u[v]) * width;
            c.v = static_cast<float>(mesh->v[v]) * height;
        }
        c.light = lit ? static_cast<float>(ComputeVertexLight(c.x, c.y, c.z, mesh->nx[v],
                                                              mesh->ny[v], mesh->nz[v], base))
                      : static_cast<float>(kUnlitModelLevel);
    }
    const int32_t m = ClipFace(face, n, kFirstPathPlane, planeCount);
    if (m > 0) BufferFace(face, m, texture, lit, twoSided);
}

}  // namespace

void BuildModelPath(BspNode* node) {
    TheModelPath.last = node;
    TheModelPath.laidOut = false;
}

void ResetModelPolygonBuffer() {
    TheModelPolygonBuffer.storeEnd = 0;
    TheModelPolygonBuffer.count = 0;
}

bool MeshSphereInFrustum(const MeshInstance* mi) {
    const float r = mi->mesh->radius;
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i) {
        if (!(PlaneDistance(i, mi->sphereX, mi->sphereY, mi->sphereZ) + r >= 0)) return false;
    }
    return true;
}

int32_t ComputeVertexLight(float x, float y, float z, float nx, float ny, float nz, float base) {
    float value = base;
    if (CurrentWorld) {
        for (const PointLight* light = CurrentWorld->firstLight; light; light = light->next) {
            const Vec3 d = light->local - Vec3{x, y, z};
            if (!(std::fabs(d.x) < light->radius && std::fabs(d.y) < light->radius &&
                  std::fabs(d.z) < light->radius)) {
                continue;
            }
            const float d2 = Dot(d, d);
            const float dn = d.x * nx + d.y * ny + d.z * nz;
            if (d2 < light->radiusSquared && dn > 0) value += light->strength * dn / d2;
        }
    }
    // The fog fades by the distance from the eye, which in object space is the object-space eye.
    if (FogDistance > 0) {
        const Vec3 d = ObjectEye - Vec3{x, y, z};
        value -= Dot(d, d) / (FogDistance * FogDistance);
    }
    return LightLevel(value);
}

Vec3 EnterObjectSpace(const ObjectFrame& frame) {
    ObjectEye = frame.ToObject(TheFrameCamera.eye);
    if (TheFrameSwitches.modelLighting && CurrentWorld) {
        for (PointLight* light = CurrentWorld->firstLight; light; light = light->next)
            light->local = frame.ToObject(light->position);
    }
    return ObjectEye;
}

void DrawModelInstance(const BspAttachment* attachment, int32_t side) {
    if (!attachment || !CurrentView || TheSpanBuffer.rowsWithFreeSpans <= 0) return;
    const MeshInstance* mi = attachment->meshInstance;
    if (!mi || !mi->mesh || !attachment->faces) return;
    const Mesh* mesh = mi->mesh;
    const float* m = mi->worldMatrix;
    const ObjectFrame frame{Row(m, 0), Row(m, 1), Row(m, 2), Row(m, 3)};
    const Vec3 q{mi->sphereX, mi->sphereY, mi->sphereZ};
    const float r = mesh->radius;
    if (CubeCovered(q, r)) return;
    int32_t planeCount;
    if (!CollectPathPlanes(q, r, frame, planeCount)) return;

    float worldToScreen[kMatrixElements];
    MatrixStore(worldToScreen);
    MatrixLoad(m);
    MatrixMultiply(worldToScreen);
    const Vec3 eye = EnterObjectSpace(frame);
    const ObjectInstance* owner = mi->owner;
    const float base = owner && owner->light >= 0 ? owner->light : 0.0f;

    const int32_t front = attachment->frontCount;
    const int32_t spanning = attachment->spanningCount;
    const int32_t back = attachment->backCount;
    const bool sane = front >= 0 && spanning >= 0 && back >= 0 &&
                      int64_t{front} + spanning + back <= attachment->faceCount;
    if (sane && mesh->faceCount > 0) {
        const int32_t start = side == 1 ? 0 : front;
        const int32_t count = side == 1 ? front + spanning : spanning + back;
        // The faces to be drawn are picked out a batch at a time, then drawn in their order.
        constexpr int32_t kFaceBatch = 64;
        int32_t batch[kFaceBatch];
        for (int32_t i = start + count - 1; i >= start;) {
            int32_t picked = 0;
            for (const int32_t end = std::max(start - 1, i - kFaceBatch); i > end; --i) {
                const int32_t f = attachment->faces[i];
                const bool valid =
                    static_cast<uint32_t>(f) < static_cast<uint32_t>(mesh->faceCount);
                batch[picked] = f;
                picked += valid & FaceToBeDrawn(mesh, valid ? f : 0, eye);
            }
            for (int32_t k = 0; k < picked; ++k)
                DrawFace(mi, batch[k], frame, planeCount, base);
        }
    }
    MatrixLoad(worldToScreen);
}

void FlushModelPolygons() {
    if (!CurrentView) return;
    ModelPolygonBuffer& b = TheModelPolygonBuffer;
    const int32_t colour = MatchColour(0, 0, 0);
    const int32_t n = b.count;
    SortByDepthKey(b.polygons, n);
    for (int32_t i = 0; i < n; ++i) {
        const ModelPolygonEntry& e = b.polygons[i];
        const int32_t* first = b.values + e.position + 1;
        const int32_t* end = first + static_cast<ptrdiff_t>(b.values[e.position]) * e.stride;
        if (!e.texture) {
            FillPolygon(*CurrentView, first, end, colour);
        } else if (e.stride == 5) {
            DrawShadedModelPolygon(*CurrentView, first, end, e.texture);
        } else {
            DrawTexturedModelPolygon(*CurrentView, first, end, e.texture);
        }
    }
}
