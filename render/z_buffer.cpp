/*
 * Writes the depths that world polygons leave beside the frame, all from one idea: a polygon's
 * plane gives 1/z as a linear function of the pixel, so a row piece needs one starting depth and a
 * constant step. Flat polygons take that plane straight from their geometry. Surfaces drawn
 * through the raster state read it from the w column of the gradients, and their pieces may
 * collect in a shared store that must be emptied before those gradients change.
 */
#include "render/z_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "render/depth_ramp.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/flat_span.h"

DepthBuffer ZBuffer{nullptr, 0};
DepthPieces HeldSurfaceDepths{};

void SetZBuffer(uint32_t* values, int64_t count) {
    // A null pointer forces the count to 0 and a negative count becomes 0, so the count is never
    // negative.
    ZBuffer = {values, values ? std::max<int64_t>(count, 0) : 0};
    AttachMeshInstancesToBsp = values == nullptr;
}

void ClearDepthSpan(int32_t width, int32_t height, int32_t y, int32_t x0, int32_t x1) {
    uint32_t* row = DepthRow(width, height, y);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    // Clipping can turn the range round, as 700..720 in a width of 640 becomes 700..640, so it is
    // tested before the fill.
    if (row && x0 < x1) std::fill(row + x0, row + x1, 0u);
}

DepthPlane DepthPlaneOf(const WorldPolygon* polygon, int32_t width, int32_t height) {
    if (!polygon || polygon->vertexCount < 1 || !polygon->vertices) return {0, 0, 0};
    // Three points of the plane in (x offset, y offset, 1) times the camera depth, a linear map of
    // world space: the plane there gives w as a linear function of the pixel.
    const PolygonVertex& v = polygon->vertices[0];
    Vec3 origin{v.x, v.y, v.z};
    // An owned polygon's vertices are in its owner's space and are moved to world space here,
    // where worldPlane is used as it stands.
    if (polygon->owner) {
        const float* m = polygon->owner->worldMatrix;
        origin =
            MatrixRow(m, 0) * v.x + MatrixRow(m, 1) * v.y + MatrixRow(m, 2) * v.z + MatrixRow(m, 3);
    }
    const Plane& p = polygon->worldPlane;
    const Vec3 n{p.a, p.b, p.c};
    // The axis is picked away from the normal, since a cross product with a nearly parallel axis
    // would shrink towards zero.
    const Vec3 along = Cross(n, std::fabs(n.x) < 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0});
    const Vec3 across = Cross(n, along);
    const auto halfWidth = static_cast<float>(width / 2);
    const auto halfHeight = static_cast<float>(height / 2);
    const auto project = [&](Vec3 q) {
        const Vec3 t = TransformPoint(q);
        return Vec3{t.x / 65536.0f - t.z * halfWidth, t.y / 65536.0f - t.z * halfHeight, t.z};
    };
    const Vec3 s = project(origin);
    // Each point P of the plane satisfies normal . P = d with P = z (x, y, 1), so dividing by d z
    // leaves 1/z = (normal / d) . (x, y, 1). A plane facing the camera at z = 4 has normal (0, 0,
    // k) and d = 4k, giving {0, 0, 0.25}.
    const Vec3 normal = Cross(project(origin + along) - s, project(origin + across) - s);
    const float d = Dot(normal, s);
    // The plane passes through the camera and has no such function; zeros give the farthest depth.
    if (d == 0) return {0, 0, 0};
    return {normal.x / d, normal.y / d, normal.z / d};
}

namespace {

// Inlined into both callers: a call, with the plane passed through memory, costs about as much
// as a piece's arithmetic.
[[gnu::always_inline]] inline void WriteDepths(DepthPlane plane, int32_t width, int32_t height,
                                               int32_t y, int32_t x0, int32_t x1) {
    uint32_t* row = DepthRow(width, height, y);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (!row || x0 >= x1) return;
    // The start is evaluated at the clipped x0, so cutting the left end does not shift the depths.
    // A negative step wraps as unsigned: adding 4294967295 lowers a depth by 1.
    WriteDepthRamp(row + x0, x1 - x0, PlaneDepthAt(plane, width, height, y, x0),
                   static_cast<uint32_t>(DepthStepOf(plane.a)));
}

DepthPlane SurfaceDepthPlane(const RasterState& rs) {
    const float* g = rs.gradients;
    return {g[2], g[5], g[8]};
}

}  // namespace

void WriteDepthRow(const DepthPlane& plane, int32_t width, int32_t height, int32_t y, int32_t x0,
                   int32_t x1) {
    WriteDepths(plane, width, height, y, x0, x1);
}

// The raster state must already hold the frame's width and height, which fix the centre the plane
// is measured from.
void LoadPlaneDepthGradients(const WorldPolygon* polygon) {
    RasterState& rs = TheRasterState;
    const DepthPlane plane = DepthPlaneOf(polygon, rs.width, rs.height);
    rs.gradients[2] = plane.a;
    rs.gradients[5] = plane.b;
    rs.gradients[8] = plane.c;
}

void WriteSurfaceDepths(int32_t y, int32_t x0, int32_t x1) {
    const RasterState& rs = TheRasterState;
    WriteDepths(SurfaceDepthPlane(rs), rs.width, rs.height, y, x0, x1);
}

void WriteHeldSurfaceDepths() {
    DepthPieces& held = HeldSurfaceDepths;
    if (held.count == 0) return;
    const RasterState& rs = TheRasterState;
    if (ZBuffer.values && ZBufferFits(rs.width, rs.height))
        WriteDepthPieces(held, SurfaceDepthPlane(rs), {ZBuffer.values, rs.width, rs.height});
    // Emptied even when nothing could be written, so that old pieces never take the next polygon's
    // plane and the full store has room again.
    held.count = 0;
}

namespace {

struct FlatPieces {
    const RenderView* view;
    DepthPlane plane;
    uint8_t colour;
};

void DrawFlatPiece(void* context, int32_t y, int32_t x0, int32_t x1) {
    const FlatPieces& pieces = *static_cast<const FlatPieces*>(context);
    const RenderView& view = *pieces.view;
    if (view.firstRow) {
        FillFlatSpan(view.firstRow + static_cast<ptrdiff_t>(y) * view.rowStride + x0, x1 - x0,
                     pieces.colour);
    }
    TheRenderStats.PixelsDrawn += x1 - x0;
    WriteDepthRow(pieces.plane, view.width, view.height, y, x0, x1);
}

}  // namespace

void FillPolygonWithDepths(const RenderView& view, const int32_t* first, const int32_t* end,
                           const WorldPolygon* polygon) {
    ++TheRenderStats.PolygonsRendered;
    FlatPieces pieces{&view, DepthPlaneOf(polygon, view.width, view.height),
                      static_cast<uint8_t>(polygon->colour)};
    // The drawer keeps a pointer to pieces, a local that lives through the scan.
    const RowPieceDrawer drawer{DrawFlatPiece, &pieces};
    if (ScanPolygon(view, first, end, 2, SpanAction::kFill, polygon->colour, &drawer) > 0) {
        ++TheRenderStats.PolygonsVisible;
    }
}
