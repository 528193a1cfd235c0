#include "render/model_raster.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "engine/palette.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/span_routine.h"

namespace {

RasterState& rs = TheRasterState;

// Edge values in the field order of the vertex record after y: x, u, v and light.
constexpr int32_t kFields = 4;

struct ModelEdge {
    int32_t current;
    int32_t direction;
    int64_t endY;
    int64_t value[kFields];
    int64_t step[kFields];
};

int64_t Field(int32_t vertex, int32_t field) {
    return rs.first[static_cast<ptrdiff_t>(vertex) * rs.stride + field];
}

// The floor of a / kFixedOne: a signed right shift rounds toward minus infinity.
static_assert(kFixedOne == 1 << 16);
int64_t FloorFixed(int64_t a) {
    return a >> 16;
}

// Edges carry the first kEdgeFields of the fields: x, u and v, and light when there are four.
template <int32_t kEdgeFields>
bool TakeModelEdge(ModelEdge& edge, const ModelEdge& other, int64_t row, int32_t n) {
    const int32_t next = NextChainVertex(edge.current, edge.direction, other.current, row, n);
    if (next < 0) return false;
    const int32_t p = edge.current;
    // An edge less than one pixel high counts as one pixel high, which limits its slope.
    const int64_t dy = std::max<int64_t>(Field(next, 1) - Field(p, 1), kFixedOne);
    for (int32_t f = 0; f < kEdgeFields; ++f) {
        const int32_t field = f == 0 ? 0 : f + 1;
        // Differences of 32-bit values fit 33 bits; shifted by 16 they stay within 64.
        edge.step[f] = (Field(next, field) - Field(p, field)) * kFixedOne / dy;
        edge.value[f] = Field(p, field) + FloorFixed(edge.step[f] * (row - Field(p, 1)));
    }
    edge.endY = Field(next, 1);
    return true;
}

struct ModelRow {
    const SpanDispatchTable* table;
    int32_t xl;
    int64_t u, v, light;
    int64_t du, dv, lightStep;
};

void DrawModelPiece(const ModelRow& row, int32_t y, int32_t x0, int32_t x1) {
    const int64_t advance = x0 - row.xl;
    SpanInput span{};
    span.count = x1 - x0;
    span.u = Clamp32(row.u + advance * row.du);
    span.v = Clamp32(row.v + advance * row.dv);
    span.du = Clamp32(row.du);
    span.dv = Clamp32(row.dv);
    span.shadeTable = ShadeTable;
    span.lightLevel = Clamp32(row.light + advance * row.lightStep);
    span.lightStep = Clamp32(row.lightStep);
    const MipChoice level =
        SelectMipLevel(rs.sizeIndex, rs.pixels, span.u, span.v, span.du, span.dv);
    span.pixels = level.pixels;
    const SpanRoutine routine = SpanRoutineFor(*row.table, level.sizeIndex);
    span.destination =
        rs.firstRow ? rs.firstRow + static_cast<ptrdiff_t>(y) * rs.rowStride + x0 : nullptr;
    if (routine && span.destination) {
        routine(span);
    } else {
        TheRenderStats.PixelsDrawn += span.count;
    }
}

// view: the frame the raster state was loaded with, for cutting rows against the span buffer.
// Without kLit the light of the records is left alone.
template <bool kLit>
void RasterizeModel(const RenderView& view) {
    constexpr int32_t kEdgeFields = kLit ? 4 : 3;
    if (!rs.pixels) return;
    PolygonRows rows{};
    if (!FindPolygonRows((kLit ? 5 : 4), rows)) return;
    const int32_t n = rows.vertexCount;
    const int32_t top = rows.top;
    const int64_t endY = rows.endY;
    int64_t row = rows.firstRow;
    constexpr int64_t kNotTaken = std::numeric_limits<int64_t>::min();
    ModelEdge left{top, 1, kNotTaken, {}, {}};
    ModelEdge right{top, -1, kNotTaken, {}, {}};
    const bool shaded = kLit && ShadeTable;
    ModelRow pieces{&ModelTexturedSpan, 0, 0, 0, 0, 0, 0, 0};
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY && !TakeModelEdge<kEdgeFields>(left, right, row, n)) break;
        if (row >= right.endY && !TakeModelEdge<kEdgeFields>(right, left, row, n)) break;
        if (left.value[0] > right.value[0]) break;
        const int32_t xl = Clamp32(left.value[0] >> 16);
        const int32_t xr = Clamp32(right.value[0] >> 16);
        if (xl < xr && xl < rs.width && xr > 0) {
            const int64_t width = xr - xl;
            pieces.xl = xl;
            pieces.u = left.value[1];
            pieces.v = left.value[2];
            pieces.du = (right.value[1] - left.value[1]) / width;
            pieces.dv = (right.value[2] - left.value[2]) / width;
            pieces.light = 0;
            pieces.lightStep = 0;
            if (shaded) {
                const bool flat = (left.value[3] >> 16) == (right.value[3] >> 16);
                pieces.table = flat ? &ModelFlatShadedSpan : &ModelGouraudSpan;
                pieces.light = left.value[3];
                pieces.lightStep = flat ? 0 : (right.value[3] - left.value[3]) / width;
            }
            const auto y = static_cast<int32_t>(row >> 16);
            DrawRowPiecesWith(view, y, xl, xr,
                              [&](int32_t x0, int32_t x1) { DrawModelPiece(pieces, y, x0, x1); });
        }
        for (int32_t f = 0; f < kEdgeFields; ++f) {
            left.value[f] += left.step[f];
            right.value[f] += right.step[f];
        }
    }
}

void DrawModel(const RenderView& view, const int32_t* first, const int32_t* end, int32_t stride,
               Texture* texture) {
    LoadRasterPolygon(view, first, end, stride);
    ++TheRenderStats.PolygonsRendered;
    const int32_t pixelsBefore = TheRenderStats.PixelsDrawn;
    if (LoadRasterTexture(texture)) {
        if (stride == 5) {
            RasterizeModel<true>(view);
        } else {
            RasterizeModel<false>(view);
        }
    }
    if (TheRenderStats.PixelsDrawn != pixelsBefore) ++TheRenderStats.PolygonsVisible;
}

}  // namespace

void DrawTexturedModelPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                              Texture* texture) {
    DrawModel(view, first, end, 4, texture);
}

void DrawShadedModelPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                            Texture* texture) {
    DrawModel(view, first, end, 5, texture);
}

void RasterizeModelTextured() {
    RasterizeModel<false>(RasterFrameView());
}

void RasterizeModelShaded() {
    RasterizeModel<true>(RasterFrameView());
}
