#include "render/model_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/palette.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/span_routine.h"

namespace {

RasterState& rs = TheRasterState;

// An edge at the current row: x, u, v and light (16.16) and their steps per row.
struct ModelEdge {
    int32_t current;
    int32_t direction;
    int64_t endY;
    int64_t x, u, v, light;
    int64_t dx, du, dv, dlight;
};

// The floor of a / kFixedOne: a signed right shift rounds toward minus infinity.
static_assert(kFixedOne == 1 << 16);
int64_t FloorFixed(int64_t a) {
    return a >> 16;
}

// Moves the edge on to the one below row; without kLit the light is left alone. Inline, so that
// the edges stay in registers.
template <bool kLit>
[[gnu::always_inline]] inline bool TakeModelEdge(ModelEdge& edge, int32_t otherCurrent, int64_t row,
                                                 int32_t n) {
    int32_t current = edge.current;
    const int32_t next = NextChainVertex(current, edge.direction, otherCurrent, row, n);
    edge.current = current;
    if (next < 0) return false;
    const int32_t* p = rs.first + static_cast<ptrdiff_t>(current) * rs.stride;
    const int32_t* q = rs.first + static_cast<ptrdiff_t>(next) * rs.stride;
    // An edge less than one pixel high counts as one pixel high, which limits its slope.
    const int64_t dy = std::max<int64_t>(int64_t{q[1]} - p[1], kFixedOne);
    const int64_t above = row - p[1];
    const auto take = [&](int32_t field, int64_t& value, int64_t& step) {
        // Differences of 32-bit values fit 33 bits; shifted by 16 they stay within 64.
        step = (int64_t{q[field]} - p[field]) * kFixedOne / dy;
        value = p[field] + FloorFixed(step * above);
    };
    take(0, edge.x, edge.dx);
    take(2, edge.u, edge.du);
    take(3, edge.v, edge.dv);
    if constexpr (kLit) take(4, edge.light, edge.dlight);
    edge.endY = q[1];
    return true;
}

template <bool kLit>
[[gnu::always_inline]] inline void StepModelEdge(ModelEdge& edge) {
    edge.x += edge.dx;
    edge.u += edge.du;
    edge.v += edge.dv;
    if constexpr (kLit) edge.light += edge.dlight;
}

// Model rows are a few pixels wide: their steps divide by widths the reciprocals below cover,
// with a multiplication instead of a 64-bit division. With m = floor(2^50 / d) + 1, m d = 2^50 + e
// for some 0 < e <= d, so |n| m / 2^50 = |n| / d + |n| e / (d 2^50): for |n| < 2^40 and
// d <= 2^10 the excess is below 1 / d, and the floor is the quotient's.
constexpr int32_t kReciprocalWidths = 1024;
constexpr int32_t kReciprocalShift = 50;
constexpr int64_t kReciprocalNumeratorLimit = int64_t{1} << 40;
struct WidthReciprocals {
    uint64_t of[kReciprocalWidths + 1];
};
constexpr WidthReciprocals MakeWidthReciprocals() {
    WidthReciprocals r{};
    for (int32_t d = 1; d <= kReciprocalWidths; ++d)
        r.of[d] = (uint64_t{1} << kReciprocalShift) / static_cast<uint64_t>(d) + 1;
    return r;
}
constexpr WidthReciprocals TheWidthReciprocals = MakeWidthReciprocals();

[[gnu::always_inline]] inline int64_t DivideByWidth(int64_t n, int64_t d) {
    const auto sign = static_cast<uint64_t>(n >> 63);
    const uint64_t magnitude = (static_cast<uint64_t>(n) ^ sign) - sign;
    if (d > kReciprocalWidths || magnitude >= uint64_t{kReciprocalNumeratorLimit}) return n / d;
    const auto product = static_cast<unsigned __int128>(magnitude) * TheWidthReciprocals.of[d];
    const auto quotient = static_cast<uint64_t>(product >> kReciprocalShift);
    return static_cast<int64_t>((quotient ^ sign) - sign);
}

// Pieces made ready row by row and drawn a batch at a time: with no call into a span routine
// among the rows, fewer of the edges' values are stored and loaded again around every piece. The
// pieces of a polygon never overlap, so the order they are drawn in does not matter.
constexpr int32_t kPieceBatch = 32;
struct ModelPieceBatch {
    SpanRoutine routines[kPieceBatch];
    SpanInput spans[kPieceBatch];
};

[[gnu::noinline]] void DrawModelPieces(ModelPieceBatch& batch, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        batch.routines[i](batch.spans[i]);
}

// view: the frame the raster state was loaded with, for cutting rows against the span buffer.
// Without kLit the light of the records is left alone.
template <bool kLit>
void RasterizeModel(const RenderView& view) {
    if (!rs.pixels) return;
    PolygonRows rows{};
    if (!FindPolygonRows((kLit ? 5 : 4), rows)) return;
    const int32_t n = rows.vertexCount;
    const int32_t top = rows.top;
    const int64_t endY = rows.endY;
    const SpanLimits limits = SpanLimitsFor(view);
    const int32_t width = rs.width;
    const int32_t sizeIndex = rs.sizeIndex;
    const uint8_t* const pixels = rs.pixels;
    uint8_t* const firstRow = rs.firstRow;
    const ptrdiff_t rowStride = rs.rowStride;
    const uint8_t* const shadeTable = ShadeTable;
    const bool shaded = kLit && shadeTable;
    int64_t row = rows.firstRow;
    constexpr int64_t kNotTaken = std::numeric_limits<int64_t>::min();
    ModelEdge left{top, 1, kNotTaken, 0, 0, 0, 0, 0, 0, 0, 0};
    ModelEdge right{top, -1, kNotTaken, 0, 0, 0, 0, 0, 0, 0, 0};
    ModelPieceBatch batch;
    int32_t pieces = 0;
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY && !TakeModelEdge<kLit>(left, right.current, row, n)) break;
        if (row >= right.endY && !TakeModelEdge<kLit>(right, left.current, row, n)) break;
        if (left.x > right.x) break;
        const int32_t xl = Clamp32(left.x >> 16);
        const int32_t xr = Clamp32(right.x >> 16);
        const auto y = static_cast<int32_t>(row >> 16);
        int32_t x0 = xl;
        int32_t x1 = xr;
        if (xl < xr && xl < width && xr > 0 && ClipRow(limits, y, x0, x1)) {
            // The row's steps, found before it is cut: nearly every row that gets this far has a
            // free piece, and steps found at the first piece were held in memory across the cut.
            const int64_t w = xr - xl;
            const int64_t du = DivideByWidth(right.u - left.u, w);
            const int64_t dv = DivideByWidth(right.v - left.v, w);
            const SpanDispatchTable* table = &ModelTexturedSpan;
            int64_t lightStep = 0;
            if (shaded) {
                const bool flat = (left.light >> 16) == (right.light >> 16);
                table = flat ? &ModelFlatShadedSpan : &ModelGouraudSpan;
                lightStep = flat ? 0 : DivideByWidth(right.light - left.light, w);
            }
            const int32_t du32 = Clamp32(du);
            const int32_t dv32 = Clamp32(dv);
            const int32_t lightStep32 = Clamp32(lightStep);
            uint8_t* const destination = firstRow ? firstRow + y * rowStride : nullptr;
            CutRowPieces(view, y, x0, x1, [&](int32_t a, int32_t b) {
                const int64_t advance = a - xl;
                SpanInput& span = batch.spans[pieces];
                span = {};
                span.count = b - a;
                span.u = Clamp32(left.u + advance * du);
                span.v = Clamp32(left.v + advance * dv);
                span.du = du32;
                span.dv = dv32;
                span.shadeTable = shadeTable;
                span.lightLevel = shaded ? Clamp32(left.light + advance * lightStep) : 0;
                span.lightStep = lightStep32;
                const MipChoice level =
                    SelectMipLevel(sizeIndex, pixels, span.u, span.v, span.du, span.dv);
                span.pixels = level.pixels;
                const SpanRoutine routine = SpanRoutineFor(*table, level.sizeIndex);
                span.destination = destination ? destination + a : nullptr;
                if (routine && span.destination) {
                    batch.routines[pieces] = routine;
                    if (++pieces == kPieceBatch) {
                        DrawModelPieces(batch, pieces);
                        pieces = 0;
                    }
                } else {
                    TheRenderStats.PixelsDrawn += span.count;
                }
            });
        }
        StepModelEdge<kLit>(left);
        StepModelEdge<kLit>(right);
    }
    DrawModelPieces(batch, pieces);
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

int64_t DivideByRowWidth(int64_t n, int64_t d) {
    return DivideByWidth(n, d);
}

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
