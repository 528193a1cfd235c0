#include "render/render_frame.h"

#include <algorithm>
#include <cstddef>

#include "engine/bsp.h"
#include "engine/callback_mode.h"
#include "engine/fragment.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/object_instance.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"
#include "render/callback_mode.h"
#include "render/camera.h"
#include "render/deferred_spans.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/model_stage.h"
#include "render/model_stage_z.h"
#include "render/render_stats.h"
#include "render/screen_box.h"
#include "render/screen_coordinates.h"
#include "render/screen_line.h"
#include "render/sorted_polygons.h"
#include "render/span_buffer.h"
#include "render/spans/pixel_doubler.h"
#include "render/world_polygon.h"
#include "render/z_buffer.h"

namespace {

constexpr int32_t kAllPlanes = 0x3F;
constexpr float kOcclusionRadius = 85.0f;
constexpr int32_t kMaxDotGridCount = 1000;

}  // namespace

bool EyeInBox(const BspNode* node, Vec3 eye) {
    return node->boxMin.x <= eye.x && eye.x <= node->boxMax.x && node->boxMin.y <= eye.y &&
           eye.y <= node->boxMax.y && node->boxMin.z <= eye.z && eye.z <= node->boxMax.z;
}

bool BoxInside(const BspNode* node, int32_t mask, int32_t planes) {
    for (int32_t i = 0; i < planes; ++i) {
        if (!(mask & (1 << i))) continue;
        const float x = ClipPlanes.a[i] >= 0 ? node->boxMax.x : node->boxMin.x;
        const float y = ClipPlanes.b[i] >= 0 ? node->boxMax.y : node->boxMin.y;
        const float z = ClipPlanes.c[i] >= 0 ? node->boxMax.z : node->boxMin.z;
        if (ClipPlanes.a[i] * x + ClipPlanes.b[i] * y + ClipPlanes.c[i] * z < ClipPlanes.d[i]) {
            return false;
        }
    }
    return true;
}

bool FragmentMayShow(const PolygonFragment* fragment, bool& needsClip) {
    const FragmentProjection p = ProjectFragment(fragment);
    needsClip = p.needsClip;
    if (!p.canAppear) return false;
    if (p.needsClip) return true;
    if (fragment->cornerCount >= 3 && p.rectEmpty) return false;
    return !IsRectCovered(*CurrentView, p.minX, p.minY, p.maxX, p.maxY);
}

void SetPolygonSwitches(const WorldPolygon* polygon) {
    ThePolygonSwitches.dynamicLights = !(polygon->flags & kPolygonNoDynamicLights);
    ThePolygonSwitches.lit = TheFrameSwitches.lighting && !(polygon->flags & kPolygonNeverLit);
    ThePolygonSwitches.highlighted =
        TheFrameSwitches.highlights && !(polygon->flags & kPolygonNoHighlights);
}

namespace {

void DrawNodeFragments(BspNode* node, int32_t side) {
    ForEachShowingFragment(node, side, [](PolygonFragment* f, bool needsClip) {
        DrawWorldPolygon(f, FogDistance >= 0 || needsClip ? 1 : 0);
    });
}

// The signed distance of the mesh instance's world sphere centre from the node's plane.
float SphereSide(const BspNode* node, const MeshInstance* mi) {
    const Plane& p = node->plane;
    return p.a * mi->sphereX + p.b * mi->sphereY + p.c * mi->sphereZ - p.d;
}

}  // namespace

void RefineAttachments(BspNode* node) {
    if (UsesZBuffer()) return;
    for (BspAttachment* a = node->firstAttachment; a; a = a->nodeNext) {
        if ((a->refinedFront || !node->front) && (a->refinedBack || !node->back)) continue;
        MeshInstance* mi = a->meshInstance;
        if (!mi || !mi->mesh || !mi->inFrustum) continue;
        const float s = SphereSide(node, mi);
        const float r = mi->mesh->radius;
        const bool toFront = node->front && s > -r && !a->refinedFront;
        const bool toBack = node->back && s < r && !a->refinedBack;
        if (!(toFront || toBack)) continue;
        if (toFront) {
            a->refinedFront = 1;
            AttachToBsp(mi, node->front, a, 1);
        }
        if (toBack) {
            a->refinedBack = 1;
            AttachToBsp(mi, node->back, a, -1);
        }
    }
}

bool AttachmentReachesSide(const BspNode* node, const BspAttachment* a, int32_t side) {
    const MeshInstance* mi = a->meshInstance;
    if (!mi || !mi->mesh || !mi->inFrustum || !mi->owner || !mi->owner->shown) return false;
    const float s = SphereSide(node, mi);
    const float r = mi->mesh->radius;
    return side == 1 ? s > -r : s < r;
}

namespace {

// The node's instances that reach the side being drawn, where that side has no child.
void DrawNodeModels(BspNode* node, int32_t side) {
    // With a depth buffer the models are drawn after the world instead.
    if (UsesZBuffer()) return;
    ResetModelPolygonBuffer();
    for (const BspAttachment* a = node->firstAttachment; a; a = a->nodeNext) {
        if (AttachmentReachesSide(node, a, side)) DrawModelInstance(a, side);
    }
    if (TheModelPolygonBuffer.count > 0) FlushModelPolygons();
}

bool OwnerShown(const WorldPolygon* polygon) {
    return !polygon->owner || IsNodeVisible(polygon->owner);
}

// The BSP frame draws the lines only into free pixels; the sorted frame dashes them over its
// finished picture.
void DrawLinePolygons(const WorldModel* world, const RenderView& view, bool overFrame) {
    // A full screen has no free pixel for a line: the count of rows with free spans falls only
    // when a row is emptied, never below the rows that still have some.
    if (!overFrame && TheSpanBuffer.rowsWithFreeSpans <= 0) return;
    for (const WorldPolygon* p = world->firstLine; p; p = p->lineNext) {
        if (p->vertexCount != 2 || !OwnerShown(p)) continue;
        const PolygonVertex& a = p->vertices[0];
        const PolygonVertex& b = p->vertices[1];
        const Vec3 sa = TransformPoint({a.x, a.y, a.z});
        const Vec3 sb = TransformPoint({b.x, b.y, b.z});
        if (!(sa.z > 1.0f && sb.z > 1.0f)) continue;
        const int32_t x0 = RoundToInt(sa.x * kFixedToPixel / sa.z);
        const int32_t y0 = RoundToInt(sa.y * kFixedToPixel / sa.z);
        const int32_t x1 = RoundToInt(sb.x * kFixedToPixel / sb.z);
        const int32_t y1 = RoundToInt(sb.y * kFixedToPixel / sb.z);
        if (overFrame) {
            DrawLine2D(view, x0, y0, x1, y1, p->colour, 0);
        } else {
            DrawSolidSpanBufferLine(view, x0, y0, x1, y1, p->colour);
        }
    }
}

void DrawWireframe(const WorldModel* world) {
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        if (p->vertexCount < 2 || !OwnerShown(p)) continue;
        const PolygonVertex* v = p->vertices;
        if (p->vertexCount == 2) {
            DrawLine3D(v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, p->colour, 1);
            continue;
        }
        for (int32_t i = 0, j = p->vertexCount - 1; i < p->vertexCount; j = i++) {
            DrawLine3D(v[j].x, v[j].y, v[j].z, v[i].x, v[i].y, v[i].z, p->lineColour, 1);
        }
    }
}

// The two see-through quads of the ground grid, facing either way.
int32_t MakeGroundGrid(WorldModel* world, const RenderView& view, WorldPolygon** quads) {
    const float reach = static_cast<float>(view.gridCount) * view.gridSpacing;
    const Vec3 o = view.gridOrigin;
    const Vec3 u = view.gridAxisU * reach;
    const Vec3 v = view.gridAxisV * reach;
    const Vec3 corners[4] = {o - u - v, o + u - v, o + u + v, o - u + v};
    int32_t made = 0;
    for (int32_t k = 0; k < 2; ++k) {
        float x[4], y[4], z[4];
        for (int32_t i = 0; i < 4; ++i) {
            const Vec3& c = corners[k == 0 ? i : 3 - i];
            x[i] = c.x;
            y[i] = c.y;
            z[i] = c.z;
        }
        WorldPolygon* quad = CreateSplitPolygonDefault(world, 4, x, y, z, nullptr);
        if (!quad) continue;
        quad->colour = -1;
        quad->flags |= kPolygonSeeThrough;
        quads[made++] = quad;
    }
    return made;
}

void DrawDotGrid(const RenderView& view) {
    // Bounded, so that a wild count neither overflows the loop nor runs for hours.
    const int32_t n = std::clamp(view.gridCount, 0, kMaxDotGridCount);
    const Vec3 u = view.gridAxisU * view.gridSpacing;
    const Vec3 v = view.gridAxisV * view.gridSpacing;
    const auto colour = static_cast<uint8_t>(view.gridColour);
    for (int32_t i = -n; i <= n; ++i) {
        for (int32_t j = -n; j <= n; ++j) {
            const Vec3 p = view.gridOrigin + u * static_cast<float>(i) + v * static_cast<float>(j);
            const Vec3 s = TransformPoint(p);
            if (!(s.z >= 1.0f)) continue;
            const int32_t x = RoundToInt(s.x * kFixedToPixel / s.z);
            const int32_t y = RoundToInt(s.y * kFixedToPixel / s.z);
            if (y < 0 || y >= view.height) continue;
            uint8_t* row = view.firstRow + static_cast<ptrdiff_t>(y) * view.rowStride;
            if (x >= 0 && x < view.width) row[x] = colour;
            if (x + 1 >= 0 && x + 1 < view.width) row[x + 1] = colour;
        }
    }
}

// Instance matrices brought up to date; every mesh instance tested against the frustum once for
// all the nodes it is attached to, and, unless the models are drawn with the depth buffer,
// attached to the tree, so that the walk finds them at its leaves.
void UpdateInstances(WorldModel* world) {
    for (ObjectInstance* instance = world->firstInstance; instance; instance = instance->next) {
        if (!instance->dirty) continue;
        UpdateInstanceMatrix(instance);
        for (MeshInstance* mesh = instance->firstMesh; mesh; mesh = mesh->ownerNext) {
            if (!mesh->parent) UpdateMeshInstance(mesh, instance->time);
        }
    }
    const bool attach = !UsesZBuffer() && world->root;
    for (MeshInstance* mesh = world->firstMeshInstance; mesh; mesh = mesh->worldNext) {
        mesh->inFrustum = mesh->mesh && MeshSphereInFrustum(mesh);
        if (attach && !mesh->firstAttachment) AttachToBsp(mesh, world->root, nullptr, 0);
    }
}

// The half-size frame of the automatic low resolution and what it replaced.
struct LowResolution {
    bool active;
    uint8_t* fullBuffer;
    uint8_t* fullFirstRow;
    int32_t fullStride;
    uint8_t* buffer;
    int32_t bytes;
};

LowResolution BeginLowResolution(RenderView& view) {
    LowResolution low{};
    if (!(view.flags & kViewAutoLowResolution) || view.width % 8 != 0 || view.height % 2 != 0) {
        return low;
    }
    const int32_t width = view.width / 2;
    const int32_t height = view.height / 2;
    low.bytes = width * height;
    low.buffer = static_cast<uint8_t*>(PoolAlloc(low.bytes));
    if (!low.buffer) return low;
    low.active = true;
    low.fullBuffer = view.frameBuffer;
    low.fullFirstRow = view.firstRow;
    low.fullStride = view.rowStride;
    view.width = width;
    view.height = height;
    view.rowStride = view.rowStride < 0 ? -width : width;
    view.frameBuffer = low.buffer;
    view.firstRow = low.buffer + (view.rowStride < 0 ? (height - 1) * width : 0);
    view.projectionScale *= 0.5f;
    return low;
}

void EndLowResolution(RenderView& view, const LowResolution& low) {
    if (!low.active) return;
    const int32_t stride = low.fullStride < 0 ? -low.fullStride : low.fullStride;
    for (int32_t k = 0; k < view.height; ++k) {
        FramePixelDoubler(view.firstRow + static_cast<ptrdiff_t>(k) * view.rowStride, view.width,
                          low.fullFirstRow + static_cast<ptrdiff_t>(2 * k) * low.fullStride,
                          low.fullStride < 0 ? -stride : stride);
    }
    PoolFree(low.buffer, low.bytes);
    view.width *= 2;
    view.height *= 2;
    view.frameBuffer = low.fullBuffer;
    view.firstRow = low.fullFirstRow;
    view.rowStride = low.fullStride;
    view.projectionScale *= 2.0f;
}

// A callback frame writes to no frame memory.
bool CanDrawFrame(const WorldModel* world, const RenderView& view) {
    return world && (view.firstRow || IsCallbackMode()) && view.height > 0 &&
           view.height <= kMaxViewHeight && view.width > 0 && view.width <= kMaxViewWidth &&
           ZBufferFits(view.width, view.height);
}

// Both frames share everything but the world pass: the BSP walk with its projection cache, or the
// sorted list.
void DrawFrame(WorldModel* world, RenderView& view, bool sorted) {
    ++PassStamp;
    const bool callback = IsCallbackMode() != 0;
    const LowResolution low = callback ? LowResolution{} : BeginLowResolution(view);
    TheFrameSwitches = {(view.flags & kViewLighting) != 0, (view.flags & kViewHighlights) != 0,
                        (view.flags & kViewModelLighting) != 0};
    CurrentWorld = world;
    TheRenderStats = {};
    TheModelStageCounts = {};
    SetupView(view);
    UpdateNodeTransforms(world);
    // Worlds carry no cell grid, so the visibility cache is never used by a frame.
    VisibilityCacheMode = 0;

    WorldPolygon* grid[2];
    const int32_t gridQuads =
        (view.flags & kViewGroundGrid) ? MakeGroundGrid(world, view, grid) : 0;
    if (!sorted) TakeVertexCache(world);
    UpdateInstances(world);
    ResetSpanBuffer(view);
    if (callback) {
        EmitCallbackFrame(world, view);
    } else if ((view.flags & kViewTextured) && (sorted || world->root)) {
        if (sorted) {
            DrawSortedPolygons(world);
        } else {
            ClearVertexMarks();
            DrawBspNode(world->root, kAllPlanes, 0);
        }
        FinishFrame(view);
        if (!(view.flags & kViewWireframe)) DrawLinePolygons(world, view, sorted);
    } else {
        FinishFrame(view);
    }
    if (!callback && UsesZBuffer()) {
        for (const MeshInstance* mesh = world->firstMeshInstance; mesh; mesh = mesh->worldNext)
            DrawModelInstanceZ(mesh);
    }
    if (!callback && (view.flags & kViewWireframe)) DrawWireframe(world);
    for (int32_t i = gridQuads - 1; i >= 0; --i)
        DeletePolygon(grid[i]);
    if (!callback && (view.flags & kViewDotGrid)) DrawDotGrid(view);
    if (!sorted) ReleaseVertexCache();
    EndLowResolution(view, low);
}

}  // namespace

// False when the sphere lies outside a plane of the mask; clears the planes it lies wholly inside.
bool SphereInsidePlanes(const BspNode* node, int32_t& mask, int32_t planes) {
    const Vec3 c = node->sphereCentre;
    const float r = node->sphereRadius;
    for (int32_t i = 0; i < planes; ++i) {
        if (!(mask & (1 << i))) continue;
        const float distance = PlaneDistance(i, c.x, c.y, c.z);
        if (distance < -r) return false;
        if (distance > r) mask &= ~(1 << i);
    }
    return true;
}

bool FacesSide(const PolygonFragment* fragment, int32_t side) {
    return fragment->polygon &&
           (fragment->cornerCount < 3 || (fragment->backFacing != 0) != (side == 1));
}

FragmentProjection ProjectFragment(const PolygonFragment* fragment) {
    FragmentProjection p{};
    for (int32_t i = 0; i < fragment->cornerCount; ++i) {
        const int32_t slot = fragment->corners[i].slot;
        const uint8_t mark = ProjectCachedVertex(slot);
        if (mark & (kMarkBehind | kMarkNear)) p.needsClip = true;
        if (mark & (kMarkFar | kMarkNear)) p.canAppear = true;
        if (mark == kMarkBehind) continue;
        const int32_t x = TheVertexCache.x[slot];
        const int32_t y = TheVertexCache.y[slot];
        p.minX = i ? std::min(p.minX, x) : x;
        p.maxX = i ? std::max(p.maxX, x) : x;
        p.minY = i ? std::min(p.minY, y) : y;
        p.maxY = i ? std::max(p.maxY, y) : y;
    }
    if (p.needsClip) return p;
    const int32_t w = TheFrameCamera.widthFixed;
    const int32_t h = TheFrameCamera.heightFixed;
    p.minX = std::clamp(p.minX, 0, w);
    p.maxX = std::clamp(p.maxX, 0, w);
    p.minY = std::clamp(p.minY, 0, h);
    p.maxY = std::clamp(p.maxY, 0, h);
    p.rectEmpty = p.maxX <= p.minX || p.maxY <= p.minY;
    p.minX >>= 16;
    p.maxX >>= 16;
    p.minY >>= 16;
    p.maxY >>= 16;
    return p;
}

bool IsBoxHidden(const RenderView& view, const BspNode* node) {
    const float far = FogDistance >= 0 ? FogDistance : kUnfoggedFarDistance;
    PixelRect r;
    // A corner behind the eye or past the far distance makes the rectangle unusable.
    if (!ProjectBoxCorners(node->boxMin, node->boxMax, far, r)) return false;
    const int32_t minX = std::clamp(r.minX, 0, view.width);
    const int32_t maxX = std::clamp(r.maxX, 0, view.width);
    const int32_t minY = std::clamp(r.minY, 0, view.height);
    const int32_t maxY = std::clamp(r.maxY, 0, view.height);
    return maxX < minX || maxY < minY || IsRectCovered(view, minX, minY, maxX, maxY);
}

bool VisitNode(BspNode* node, int32_t& mask, int32_t depth, bool testOcclusion) {
    if (!node) return false;
    node->visited = 0;
    if (TheSpanBuffer.rowsWithFreeSpans <= 0 || depth > kMaxBspDepth) return false;
    if (!EyeInBox(node, TheFrameCamera.eye)) {
        const int32_t planes = FogDistance > 0 ? kFrustumPlaneCount : kFarPlane;
        if (!SphereInsidePlanes(node, mask, planes) || !BoxInside(node, mask, planes)) {
            return false;
        }
        if (testOcclusion && IsBoxHidden(*CurrentView, node)) return false;
    }
    node->visited = 1;
    return true;
}

int32_t EyeSide(const BspNode* node) {
    const Vec3 e = TheFrameCamera.eye;
    const Plane& p = node->plane;
    return p.d <= p.a * e.x + p.b * e.y + p.c * e.z ? 1 : -1;
}

namespace {

// Starts loading the node's bounds and links, two cache lines; a null node loads nothing that
// matters.
void PrefetchNode(const BspNode* node) {
    const auto address = reinterpret_cast<uintptr_t>(node);
    __builtin_prefetch(node);
    __builtin_prefetch(reinterpret_cast<const void*>(address + 64));
}

}  // namespace

void DrawBspNode(BspNode* node, int32_t mask, int32_t depth) {
    if (!VisitNode(node, mask, depth, node && node->sphereRadius >= kOcclusionRadius)) return;
    RefineAttachments(node);
    const int32_t side = EyeSide(node);
    node->side = side;
    BspNode* nearChild = side == 1 ? node->front : node->back;
    BspNode* farChild = side == 1 ? node->back : node->front;
    // The node's first fragment and its far child are read only after the near subtree: their
    // records are loaded meanwhile. A child's links lie in the line after its bounds: both lines
    // are loaded at once, the near child's too.
    PrefetchFragment(node->firstFragment);
    PrefetchNode(nearChild);
    PrefetchNode(farChild);
    DrawBspNode(nearChild, mask, depth + 1);
    if ((!node->front || !node->back) && node->firstAttachment) BuildModelPath(node);
    if (!nearChild) DrawNodeModels(node, side);
    DrawNodeFragments(node, side);
    node->side = -side;
    if (!farChild) DrawNodeModels(node, -side);
    DrawBspNode(farChild, mask, depth + 1);
}

void RenderFrame(WorldModel* world, RenderView& view) {
    // The sorted list draws into the frame whatever the callback flag says. The mode lasts for
    // this frame only, so that fragments and mappings made between frames (the static lighting's
    // among them) are made as usual.
    SetCallbackMode((view.flags & kViewPolygonCallback) && !(view.flags & kViewSortedList));
    if (CanDrawFrame(world, view)) {
        if (view.flags & kViewSortedList) {
            RenderFrameSorted(world, view);
        } else {
            DrawFrame(world, view, false);
        }
    }
    SetCallbackMode(false);
}

void RenderFrameSorted(WorldModel* world, RenderView& view) {
    if (CanDrawFrame(world, view)) DrawFrame(world, view, true);
}
