#include "render/callback_mode.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/matrix.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/emit_queue.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/lighting.h"
#include "render/model_faces.h"
#include "render/model_stage.h"
#include "render/polygon_callback.h"
#include "render/render_frame.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/world_polygon.h"

namespace {

constexpr int32_t kAllPlanes = 0x3F;
// A node with more fragments than this has its box tested against what is drawn.
constexpr int32_t kOcclusionFragments = 4;
// The coordinates and light of a model face without texture or model lighting.
constexpr float kPlainModelValue = 0.5f;
// A highlight's foot point is as bright as light gets.
constexpr float kHighlightLight = 1.0f;
// A model face may have this many vertices; a fragment of 16 corners gains at most one vertex
// per frustum plane.
constexpr int32_t kEmitVertexCapacity = kModelClipVertexCapacity;
// The model buffer of one node side; faces that find it full are dropped, as they would find the
// queue full.
constexpr int32_t kCallbackModelVertices = kEmitQueueVertices;
constexpr int32_t kCallbackModelPolygons = kEmitQueuePolygons;
// Mesh texture coordinates are 16.16 repeats.
constexpr float kFixedToRepeats = 1.0f / 65536.0f;

struct CallbackModelEntry {
    int32_t start;
    int32_t count;
    Texture* texture;
    int32_t depthKey;  // the largest rounded depth of its vertices
};

struct CallbackModelBuffer {
    FloatVertex store[kCallbackModelVertices];
    int32_t storeEnd;
    CallbackModelEntry polygons[kCallbackModelPolygons];
    int32_t count;
};

struct CallbackFrame {
    PolygonCallback* callback;
    bool queued;
};

CallbackFrame TheCallbackFrame;
CallbackModelBuffer TheCallbackModels;
FloatVertex TheRecords[kEmitVertexCapacity];

// The record of a vertex at s, its place through the current matrix (the world's or an
// instance's projection) at a depth of about 1 or more: the screen position as X / Z, the depth
// and its reciprocal.
FloatVertex Record(Vec3 s, const ClipVertex& c) {
    const float w = 1.0f / s.z;
    return {s.x * w, s.y * w, s.z, w, c.u, c.v, c.light};
}

// The record of a vertex clipped to the near plane.
FloatVertex Record(const ClipVertex& c) {
    return Record(TransformPoint({c.x, c.y, c.z}), c);
}

void Hand(const FloatVertex* records, int32_t n, Texture* texture) {
    if (TheCallbackFrame.queued) {
        QueuePolygon(records, n, texture);
    } else {
        TheCallbackFrame.callback->Polygon(n, records, texture);
    }
}

// Clips the world polygon built in the face array to the frustum, and hands it out when it
// reaches a free pixel. Solid polygons take their pixels from the span buffer; see-through ones
// leave them free, as their deferred spans do in the normal frame.
void EmitWorldFace(ClipVertex* face, int32_t n, Texture* texture, bool seeThrough) {
    const int32_t planes = FogDistance > 0 ? kFrustumPlaneCount : kFarPlane;
    const int32_t m = ClipFace(face, n, 0, planes);
    if (m < 3 || m > kEmitVertexCapacity) return;
    int32_t screen[2 * kEmitVertexCapacity];
    for (int32_t i = 0; i < m; ++i) {
        TheRecords[i] = Record(face[i]);
        screen[2 * i] = RoundToInt(TheRecords[i].x);
        screen[2 * i + 1] = RoundToInt(TheRecords[i].y);
    }
    const RenderView& view = *CurrentView;
    const int32_t pixels =
        seeThrough ? ScanPolygon(view, screen, screen + 2 * m, 2, SpanAction::kCount, 0)
                   : CoverPolygon(view, screen, screen + 2 * m);
    if (pixels > 0) Hand(TheRecords, m, texture);
}

// A face vertex at a world point of the polygon: its texture coordinates from the mapping's world
// copies (fragments made outside a callback frame carry none), its light from the polygon stage.
ClipVertex WorldVertex(Vec3 p, const TextureMapping* mapping, Vec3 normal, float staticLight) {
    ClipVertex c{p.x, p.y, p.z, 0, 0, 0};
    if (mapping) ComputeTexCoordsFloat(mapping, p.x, p.y, p.z, &c.u, &c.v);
    c.light = ComputeLightingFloat(p.x, p.y, p.z, normal.x, normal.y, normal.z, staticLight);
    return c;
}

void EmitFragment(const PolygonFragment* fragment) {
    const WorldPolygon* polygon = fragment->polygon;
    const int32_t m = fragment->cornerCount;
    if (m < 3 || m > kMaxFragmentCorners) return;
    TextureMapping* mapping = polygon->mapping;
    UpdateMappingGradients(mapping, 0, 0, polygon->owner ? polygon->owner->worldMatrix : nullptr);
    Texture* texture = mapping ? mapping->texture : nullptr;
    const bool seeThrough = (polygon->flags & kPolygonSeeThrough) != 0;
    const Vec3 n{polygon->worldPlane.a, polygon->worldPlane.b, polygon->worldPlane.c};
    const VertexPool& pool = CurrentWorld->vertices;
    Vec3 corners[kMaxFragmentCorners];
    ClipVertex vertices[kMaxFragmentCorners];
    for (int32_t i = 0; i < m; ++i) {
        const FragmentCorner& corner = fragment->corners[i];
        if (corner.slot < 0 || corner.slot >= pool.capacity) return;
        corners[i] = {pool.x[corner.slot], pool.y[corner.slot], pool.z[corner.slot]};
        vertices[i] = WorldVertex(corners[i], mapping, n, corner.light);
    }
    ClipVertex* face = FaceWorkArray();
    Vec3 foot;
    if (ThePolygonSwitches.lit && ThePolygonSwitches.highlighted && mapping &&
        FindHighlight(fragment, corners, foot)) {
        // A fan of triangles about the foot of the light, which is brightest there.
        ClipVertex centre = WorldVertex(foot, mapping, n, 0);
        centre.light = kHighlightLight;
        for (int32_t i = 0, p = m - 1; i < m; p = i++) {
            face = FaceWorkArray();
            face[0] = vertices[p];
            face[1] = vertices[i];
            face[2] = centre;
            EmitWorldFace(face, 3, texture, seeThrough);
        }
        return;
    }
    for (int32_t i = 0; i < m; ++i)
        face[i] = vertices[i];
    EmitWorldFace(face, m, texture, seeThrough);
}

void EmitNodeFragments(BspNode* node, int32_t side) {
    ForEachShowingFragment(node, side, [](PolygonFragment* f, bool) { EmitFragment(f); });
}

// Deferred queue: the instances that reach the side where it has no child.
void QueueNodeModels(BspNode* node, int32_t side) {
    TheCallbackModels.storeEnd = 0;
    TheCallbackModels.count = 0;
    for (const BspAttachment* a = node->firstAttachment; a; a = a->nodeNext) {
        if (AttachmentReachesSide(node, a, side)) EmitNodeModelInstance(a, side);
    }
    if (TheCallbackModels.count > 0) QueueModelPolygons();
}

// Builds the face's vertices in the face array (object space, texture coordinates in repeats,
// light 0..1); false for a face that is not taken: a back face, a bad vertex or too many of them.
bool BuildModelFace(const MeshInstance* mi, int32_t f, const ObjectFrame& frame, Vec3 eye,
                    float base, ClipVertex* face, int32_t& n, Texture*& texture) {
    const Mesh* mesh = mi->mesh;
    const int32_t* list = mesh->faces[f];
    if (!list || list[0] == std::numeric_limits<int32_t>::min()) return false;
    n = std::abs(list[0]);
    if (n < 3 || n > kModelClipVertexCapacity) return false;
    if (list[0] > 0 && mesh->d[f] > mesh->a[f] * eye.x + mesh->b[f] * eye.y + mesh->c[f] * eye.z) {
        return false;
    }
    texture = mesh->textures[f];
    const bool lit = TheFrameSwitches.modelLighting;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = list[1 + i];
        if (v < 0 || v >= mesh->vertexCount) return false;
        ClipVertex& c = face[i];
        c = FaceVertex(mi, v, frame);
        c.u = texture ? static_cast<float>(mesh->u[v]) * kFixedToRepeats : kPlainModelValue;
        c.v = texture ? static_cast<float>(mesh->v[v]) * kFixedToRepeats : kPlainModelValue;
        c.light = lit ? LightLevelToFloat(ComputeVertexLight(c.x, c.y, c.z, mesh->nx[v], mesh->ny[v],
                                                          mesh->nz[v], base))
                      : kPlainModelValue;
    }
    return true;
}

float InstanceLight(const MeshInstance* mi) {
    const ObjectInstance* owner = mi->owner;
    return owner && owner->light >= 0 ? owner->light : 0.0f;
}

// The object-to-screen matrix made current; the world-to-screen one saved in saved.
void LoadObjectToScreen(const float* worldMatrix, float* saved) {
    MatrixStore(saved);
    MatrixLoad(worldMatrix);
    MatrixMultiply(saved);
}

// A frustum plane of world space carried into the object space of the frame.
void CarryPlane(int32_t i, const ObjectFrame& frame) {
    const Vec3 n{ClipPlanes.a[i], ClipPlanes.b[i], ClipPlanes.c[i]};
    ClipPlanes.a[i] = Dot(frame.r0, n);
    ClipPlanes.b[i] = Dot(frame.r1, n);
    ClipPlanes.c[i] = Dot(frame.r2, n);
    ClipPlanes.d[i] -= Dot(n, frame.t);
}

void BufferModelFace(const ClipVertex* face, int32_t n, Texture* texture) {
    CallbackModelBuffer& b = TheCallbackModels;
    if (b.count >= kCallbackModelPolygons || n > kCallbackModelVertices - b.storeEnd) return;
    int32_t depthKey = std::numeric_limits<int32_t>::min();
    for (int32_t i = 0; i < n; ++i) {
        b.store[b.storeEnd + i] = Record(face[i]);
        depthKey = std::max(depthKey, RoundToInt(b.store[b.storeEnd + i].z));
    }
    b.polygons[b.count++] = {b.storeEnd, n, texture, depthKey};
    b.storeEnd += n;
}

}  // namespace

void EmitBspNode(BspNode* node, int32_t mask, int32_t depth) {
    if (!VisitNode(node, mask, depth, node && node->fragmentCount > kOcclusionFragments)) return;
    const bool queued = TheCallbackFrame.queued;
    if (queued) RefineAttachments(node);
    const int32_t side = EyeSide(node);
    node->side = side;
    BspNode* nearChild = side == 1 ? node->front : node->back;
    BspNode* farChild = side == 1 ? node->back : node->front;
    EmitBspNode(nearChild, mask, depth + 1);
    const bool models = queued && node->firstAttachment;
    if (models && (!node->front || !node->back)) BuildModelPath(node);
    if (models && !nearChild) QueueNodeModels(node, side);
    EmitNodeFragments(node, side);
    node->side = -side;
    if (models && !farChild) QueueNodeModels(node, -side);
    EmitBspNode(farChild, mask, depth + 1);
}

void EmitNodeModelInstance(const BspAttachment* attachment, int32_t side) {
    if (!attachment || !CurrentView || TheSpanBuffer.rowsWithFreeSpans <= 0) return;
    const MeshInstance* mi = attachment->meshInstance;
    if (!mi || !mi->mesh || !attachment->faces) return;
    const Mesh* mesh = mi->mesh;
    const ObjectFrame frame = ObjectFrame::Of(mi->worldMatrix);
    const Vec3 q{mi->sphereX, mi->sphereY, mi->sphereZ};
    const float r = mesh->radius;
    if (CubeCovered(q, r)) return;
    int32_t planeCount;
    if (!CollectPathPlanes(q, r, frame, planeCount)) return;
    const int32_t front = attachment->frontCount;
    const int32_t spanning = attachment->spanningCount;
    const int32_t back = attachment->backCount;
    if (front < 0 || spanning < 0 || back < 0 ||
        int64_t{front} + spanning + back > attachment->faceCount) {
        return;
    }

    // The frustum joins the path planes in object space for this instance only.
    ClipPlaneTable frustum;
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i) {
        frustum.a[i] = ClipPlanes.a[i];
        frustum.b[i] = ClipPlanes.b[i];
        frustum.c[i] = ClipPlanes.c[i];
        frustum.d[i] = ClipPlanes.d[i];
        CarryPlane(i, frame);
    }
    float worldToScreen[kMatrixElements];
    LoadObjectToScreen(mi->worldMatrix, worldToScreen);
    const Vec3 eye = EnterObjectSpace(frame);
    const float base = InstanceLight(mi);
    const int32_t start = side == 1 ? 0 : front;
    const int32_t count = side == 1 ? front + spanning : spanning + back;
    for (int32_t i = start + count - 1; i >= start; --i) {
        const int32_t f = attachment->faces[i];
        if (f < 0 || f >= mesh->faceCount) continue;
        ClipVertex* face = FaceWorkArray();
        int32_t n;
        Texture* texture;
        if (!BuildModelFace(mi, f, frame, eye, base, face, n, texture)) continue;
        const int32_t m = ClipFace(face, n, 0, planeCount);
        if (m >= 3) BufferModelFace(face, m, texture);
    }
    MatrixLoad(worldToScreen);
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i) {
        ClipPlanes.a[i] = frustum.a[i];
        ClipPlanes.b[i] = frustum.b[i];
        ClipPlanes.c[i] = frustum.c[i];
        ClipPlanes.d[i] = frustum.d[i];
    }
}

void QueueModelPolygons() {
    CallbackModelBuffer& b = TheCallbackModels;
    SortByDepthKey(b.polygons, b.count);
    for (int32_t i = 0; i < b.count; ++i) {
        const CallbackModelEntry& e = b.polygons[i];
        QueuePolygon(b.store + e.start, e.count, e.texture);
    }
}

void EmitModelInstance(const MeshInstance* mi) {
    if (!mi || !mi->mesh || !mi->owner || !mi->owner->shown || !MeshSphereInFrustum(mi)) return;
    if (!TheCallbackFrame.callback) return;
    const Mesh* mesh = mi->mesh;
    const ObjectFrame frame = ObjectFrame::Of(mi->worldMatrix);
    float worldToScreen[kMatrixElements];
    LoadObjectToScreen(mi->worldMatrix, worldToScreen);
    const Vec3 eye = EnterObjectSpace(frame);
    const float base = InstanceLight(mi);
    for (int32_t f = mesh->faceCount - 1; f >= 0; --f) {
        ClipVertex* face = FaceWorkArray();
        int32_t n;
        Texture* texture;
        if (!BuildModelFace(mi, f, frame, eye, base, face, n, texture)) continue;
        bool near = false;
        for (int32_t i = 0; i < n && !near; ++i) {
            const Vec3 s = TransformPoint({face[i].x, face[i].y, face[i].z});
            near = !(s.z >= 1.0f);
            if (!near) TheRecords[i] = Record(s, face[i]);
        }
        if (!near) TheCallbackFrame.callback->Polygon(n, TheRecords, texture);
    }
    MatrixLoad(worldToScreen);
}

void EmitCallbackFrame(WorldModel* world, RenderView& view) {
    if (!(view.flags & kViewTextured) || !world->root || !view.polygonCallback) return;
    TheCallbackFrame = {view.polygonCallback, (view.flags & kViewDeferredCallbacks) != 0};
    ResetEmitQueue();
    ClearVertexMarks();
    EmitBspNode(world->root, kAllPlanes, 0);
    if (TheCallbackFrame.queued) {
        HandOutQueue(*view.polygonCallback);
    } else {
        ResetModelPolygonBuffer();
        for (const MeshInstance* mi = world->firstMeshInstance; mi; mi = mi->worldNext)
            EmitModelInstance(mi);
    }
    TheCallbackFrame = {};
}
