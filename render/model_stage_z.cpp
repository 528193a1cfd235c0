/*
 * Draws one mesh instance by projecting its vertices at most once each and passing its visible
 * faces to the depth-tested polygon front ends. The entry function makes the object-to-screen
 * matrix current, brings the eye into object space and clears the vertex marks; each face is then
 * culled, turned into records and drawn in mesh order. Vertices shared between faces are found
 * again through the marks. All working storage is file-wide, so draws must not overlap, and marks
 * and projections hold only for the instance being drawn.
 */
#include "render/model_stage_z.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/matrix.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/texture.h"
#include "render/camera.h"
#include "render/frame_state.h"
#include "render/model_faces.h"
#include "render/model_stage.h"
#include "render/screen_coordinates.h"
#include "render/z_buffer.h"
#include "render/z_raster.h"

namespace {

// Per mesh vertex for one draw: 0 not yet projected, kNearEye, or kProjected with the frame edges
// it lies beyond.
enum ZVertexMark : uint8_t {
    kNearEye = 0x01,
    kProjected = 0x02,
    kLeftOfFrame = 0x04,
    kRightOfFrame = 0x08,
    kAboveFrame = 0x10,
    kBelowFrame = 0x20,
};

// Meaningful only while the vertex's mark has kProjected; a kNearEye vertex leaves the previous
// contents in place.
struct ProjectedVertex {
    int32_t x, y;
    float w;
    int32_t light;
};

ObjectFrame Frame;  // of the instance being drawn
uint8_t Marks[kModelVertexCapacity];
ProjectedVertex Projected[kModelVertexCapacity];
DepthScreenVertex Records[kModelFaceVertexLimit];
LitDepthScreenVertex LitRecords[kModelFaceVertexLimit];

// Through the object-to-screen matrix (current) once per draw; its mark.
uint8_t ProjectVertex(const MeshInstance* mi, int32_t v, bool lit) {
    if (Marks[v]) return Marks[v];
    const ClipVertex c = FaceVertex(mi, v, Frame);
    const Vec3 s = TransformPoint({c.x, c.y, c.z});
    // Written as a negation so that a NaN depth is also refused. The mark is nonzero, so later
    // faces get the refusal without another transform.
    if (!(s.z >= 1.0f)) return Marks[v] = kNearEye;
    ProjectedVertex& out = Projected[v];
    out.w = 1.0f / s.z;
    // Held to the screen limit: a vertex just beyond depth 1 far to the side lands far off.
    out.x = RoundToInt(out.w * s.x);
    out.y = RoundToInt(out.w * s.y);
    uint8_t mark = kProjected;
    if (out.x < 0) mark |= kLeftOfFrame;
    if (out.x > TheFrameCamera.widthFixed) mark |= kRightOfFrame;
    if (out.y < 0) mark |= kAboveFrame;
    if (out.y > TheFrameCamera.heightFixed) mark |= kBelowFrame;
    const Mesh* mesh = mi->mesh;
    out.light =
        lit ? ComputeVertexLight(c.x, c.y, c.z, mesh->nx[v], mesh->ny[v], mesh->nz[v], 0) : 0;
    return Marks[v] = mark;
}

// A double-sided face seen from behind projects clockwise; it is turned round, as on the BSP path.
template <typename Record>
void WindForTheScreen(Record* first, int32_t n) {
    // Twice the signed area, in double because products of two int32 coordinates can overflow
    // int32. With y downwards, (0,0), (10,0), (10,10) gives 100, which is clockwise, and is
    // reversed.
    double area = 0;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        area += static_cast<double>(first[j].x) * first[i].y -
                static_cast<double>(first[i].x) * first[j].y;
    }
    if (area > 0) std::reverse(first, first + n);
}

// The face's records, or false when a vertex lies nearer than depth 1 or every vertex lies
// beyond one edge of the frame.
template <typename Record>
bool FaceRecords(const MeshInstance* mi, const int32_t* vertices, int32_t n, const Texture* texture,
                 Record* records) {
    const Mesh* mesh = mi->mesh;
    constexpr bool kLit = std::is_same_v<Record, LitDepthScreenVertex>;
    uint8_t common = 0xFF;
    const auto width = static_cast<float>(texture->width);
    const auto height = static_cast<float>(texture->height);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = vertices[i];
        if (v < 0 || v >= mesh->vertexCount || v >= kModelVertexCapacity) return false;
        const uint8_t mark = ProjectVertex(mi, v, kLit);
        if (mark == kNearEye) return false;
        common &= mark;
        const ProjectedVertex& p = Projected[v];
        Record& r = records[i];
        r.x = p.x;
        r.y = p.y;
        r.w = p.w;
        // Scaled per face and not kept with the projection, since faces sharing a vertex may have
        // textures of different sizes.
        r.u = RoundToInt(static_cast<float>(mesh->u[v]) * width);
        r.v = RoundToInt(static_cast<float>(mesh->v[v]) * height);
        if constexpr (kLit) r.light = p.light;
    }
    // Every mark here has kProjected, so an extra bit survives the AND only if all vertices share
    // that edge: 0x06, 0x06, 0x16 leave 0x06 and the face is dropped, while 0x06, 0x0A, 0x02 leave
    // 0x02 and it is drawn.
    return common == kProjected;
}

void DrawFaceZ(const MeshInstance* mi, int32_t f, Vec3 eye, bool lit) {
    const Mesh* mesh = mi->mesh;
    Texture* texture = mesh->textures[f];
    const int32_t* list = mesh->faces[f];
    // The lowest int32 has no positive counterpart, so it must be refused before std::abs.
    if (!texture || !list || list[0] == std::numeric_limits<int32_t>::min()) return;
    const int32_t n = std::abs(list[0]);
    if (n < 3 || n > kModelFaceVertexLimit) return;
    // The sign of the count carries the sidedness: -4 means four vertices, seen from both sides.
    // An eye exactly in a one-sided face's plane does not see it.
    const bool twoSided = list[0] < 0;
    if (!twoSided && !(mesh->a[f] * eye.x + mesh->b[f] * eye.y + mesh->c[f] * eye.z > mesh->d[f])) {
        return;
    }
    const RenderView& view = *CurrentView;
    if (lit) {
        if (!FaceRecords(mi, list + 1, n, texture, LitRecords)) return;
        if (twoSided) WindForTheScreen(LitRecords, n);
        DrawZShadedModelPolygon(view, LitRecords, LitRecords + n, texture);
    } else {
        if (!FaceRecords(mi, list + 1, n, texture, Records)) return;
        if (twoSided) WindForTheScreen(Records, n);
        DrawZTexturedModelPolygon(view, Records, Records + n, texture);
    }
}

}  // namespace

void DrawModelInstanceZ(const MeshInstance* mi) {
    if (!mi || !mi->mesh || !mi->owner || !mi->owner->shown || !CurrentView || !UsesZBuffer()) {
        return;
    }
    const Mesh* mesh = mi->mesh;
    if (!mesh->faces || !mesh->textures || !MeshSphereInFrustum(mi)) return;
    float worldToScreen[kMatrixElements];
    MatrixStore(worldToScreen);
    MatrixLoad(mi->worldMatrix);
    // TransformPoint reads the current matrix, so this product must stay loaded until the last
    // face is done.
    MatrixMultiply(worldToScreen);
    Frame = ObjectFrame::Of(mi->worldMatrix);
    const Vec3 eye = EnterObjectSpace(Frame);
    // Marks beyond the mesh's vertex count may be stale, but FaceRecords refuses such indices
    // before reading them. A negative count clears nothing.
    std::memset(Marks, 0,
                static_cast<size_t>(std::clamp(mesh->vertexCount, 0, kModelVertexCapacity)));
    const bool lit = TheFrameSwitches.modelLighting;
    for (int32_t f = 0; f < mesh->faceCount; ++f)
        DrawFaceZ(mi, f, eye, lit);
    MatrixLoad(worldToScreen);
}
