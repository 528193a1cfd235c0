#include "render/world_raster.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/texture_mapping.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/flat_span.h"
#include "render/spans/span_routine.h"
#include "render/z_buffer.h"

namespace {

RasterState& rs = TheRasterState;

int32_t TexelAt(float numerator, float reciprocalW, int32_t offset) {
    return RoundToInt(numerator * reciprocalW + static_cast<float>(offset));
}

int32_t StepPerPixel(int64_t difference, int32_t n) {
    const float scale = n < kReciprocalEntries ? ReciprocalTable[n] : 1.0f / static_cast<float>(n);
    return RoundToInt(static_cast<float>(difference) * scale);
}

uint8_t* PixelAt(int32_t y, int32_t x) {
    return rs.firstRow ? rs.firstRow + static_cast<ptrdiff_t>(y) * rs.rowStride + x : nullptr;
}

constexpr int32_t kSegmentBatch = 64;

// Draws [x0, x1) of row y in segments of PerspectiveStep pixels, u and v exact at every segment
// end and stepped linearly between; the light level carries on from segment to segment. The
// segments of one level are gathered, up to a batch of them, and go to its segment routine
// together: nothing is drawn between one segment's division and the next, so that their
// divisions overlap one another instead of each waiting for its own.
void DrawPerspectivePiece(int32_t y, int32_t x0, int32_t x1, uint8_t* destination,
                          const SpanDispatchTable& table) {
    if (!rs.gradientsCurrent) {
        if (rs.prepare) rs.prepare();
        rs.gradientsCurrent = 1;
    }
    if (x0 >= x1) return;
    const int32_t sizeIndex = rs.sizeIndex;
    if (!destination || !SegmentRoutineFor(table, sizeIndex)) {
        TheRenderStats.PixelsDrawn += x1 - x0;
        return;
    }
    const float* g = rs.gradients;
    const auto px = static_cast<float>(x0 - (rs.width >> 1));
    const auto py = static_cast<float>((int64_t{y} * kFixedOne - int64_t{rs.height} * 32768) >> 16);
    float nu = g[0] * px + g[3] * py + g[6];
    float nv = g[1] * px + g[4] * py + g[7];
    float nw = g[2] * px + g[5] * py + g[8];
    const int32_t uOffset = rs.uOffset;
    const int32_t vOffset = rs.negatedVOffset;
    float reciprocal = 1.0f / nw;
    int32_t u = TexelAt(nu, reciprocal, uOffset);
    int32_t v = TexelAt(nv, reciprocal, vOffset);
    const int32_t step = rs.perspectiveStepPixels;
    const int32_t stepLog2 = rs.perspectiveStepLog2;
    const auto stepLength = static_cast<float>(step);
    const float fullU = g[0] * stepLength;
    const float fullV = g[1] * stepLength;
    const float fullW = g[2] * stepLength;
    const bool affine = rs.affine || step <= 0;
    const uint8_t* const pixels = rs.pixels;
    SpanInput span{};
    span.destination = destination;
    span.texelBias = rs.texelBias;
    span.shadeTable = ShadeTable;
    span.lightLevel = rs.lightLevel;
    span.lightStep = rs.lightStep;
    SpanSegment segments[kSegmentBatch];
    int32_t pending = 0;  // segments of pendingLevel not drawn yet
    int32_t pendingPixels = 0;
    MipChoice pendingLevel{};
    const auto drawPending = [&] {
        span.pixels = pendingLevel.pixels;
        SegmentRoutineFor(table, pendingLevel.sizeIndex)(span, segments, pending);
        span.destination += pendingPixels;
        pending = 0;
        pendingPixels = 0;
    };
    for (int32_t x = x0; x < x1;) {
        // A full segment unless the piece ends first; affine: the rest of the piece at once.
        const bool full = !affine && x1 - x >= step;
        const int32_t n = full ? step : x1 - x;
        const auto length = static_cast<float>(n);
        nu += full ? fullU : g[0] * length;
        nv += full ? fullV : g[1] * length;
        nw += full ? fullW : g[2] * length;
        reciprocal = 1.0f / nw;
        const int32_t endU = TexelAt(nu, reciprocal, uOffset);
        const int32_t endV = TexelAt(nv, reciprocal, vOffset);
        const int64_t spanU = int64_t{endU} - u;
        const int64_t spanV = int64_t{endV} - v;
        // Texels lie within +-2^30 and a full segment is 4 pixels or more: its steps fit.
        const int32_t du = full ? static_cast<int32_t>(spanU >> stepLog2) : StepPerPixel(spanU, n);
        const int32_t dv = full ? static_cast<int32_t>(spanV >> stepLog2) : StepPerPixel(spanV, n);
        SpanSegment segment{n, u, v, du, dv};
        const MipChoice level =
            SelectMipLevel(sizeIndex, pixels, segment.u, segment.v, segment.du, segment.dv);
        if (pending == kSegmentBatch || (pending && level.pixels != pendingLevel.pixels))
            drawPending();
        pendingLevel = level;
        segments[pending++] = segment;
        pendingPixels += n;
        u = endU;
        v = endV;
        x += n;
    }
    if (pending) drawPending();
    rs.lightLevel = span.lightLevel;
}

// One chain of edges from the top vertex: forward through the array (left) or backward (right).
struct WorldEdge {
    int32_t current;
    int32_t direction;
    int64_t endY;
    int64_t x;
    int64_t xStep;
    int64_t light;
    int64_t lightStep;
};

int32_t Field(int32_t vertex, int32_t field) {
    return rs.first[static_cast<ptrdiff_t>(vertex) * rs.stride + field];
}

// Moves the chain onto the edge under the row; false when the polygon ends there.
bool TakeWorldEdge(WorldEdge& edge, const WorldEdge& other, int64_t row, int32_t n, bool right) {
    const int32_t next = NextChainVertex(edge.current, edge.direction, other.current, row, n);
    if (next < 0) return false;
    const int32_t p = edge.current;
    const auto height = static_cast<float>(int64_t{Field(next, 1)} - Field(p, 1));
    const float perRow = static_cast<float>(kFixedOne) / height;
    const auto rows = static_cast<float>(row - Field(p, 1)) / static_cast<float>(kFixedOne);
    const auto edgeValue = [&](int32_t field, float& slope) {
        slope = static_cast<float>(int64_t{Field(next, field)} - Field(p, field)) * perRow;
        return static_cast<float>(Field(p, field)) + slope * rows;
    };
    float slope = 0;
    const float x = edgeValue(0, slope) + (right ? static_cast<float>(kFixedOne) : 0.0f);
    edge.x = RoundToInt(x);
    edge.xStep = RoundToInt(slope);
    if (rs.stride >= 3) {
        const float light = edgeValue(2, slope);
        edge.light = RoundToInt(light);
        edge.lightStep = RoundToInt(slope);
    }
    edge.endY = Field(next, 1);
    return true;
}

struct RowPieces {
    const SpanDispatchTable* table;
    int32_t xl;
    int64_t leftLight;
    int64_t lightStep;
    uint8_t flatColour;
};

void DrawPiece(void* context, int32_t y, int32_t x0, int32_t x1) {
    const RowPieces& row = *static_cast<const RowPieces*>(context);
    uint8_t* destination = PixelAt(y, x0);
    if (!rs.pixels) {
        if (destination) FillFlatSpan(destination, x1 - x0, row.flatColour);
        TheRenderStats.PixelsDrawn += x1 - x0;
    } else {
        rs.lightLevel = Clamp32(row.leftLight + (x0 - row.xl) * row.lightStep);
        DrawPerspectivePiece(y, x0, x1, destination, *row.table);
    }
    if (UsesZBuffer()) WriteSurfaceDepths(y, x0, x1);
}

int32_t ShadeRowOf(int64_t light) {
    return static_cast<int32_t>(std::clamp<int64_t>(light >> 16, 0, kShadeLevels - 1));
}

// Walks the polygon's rows and hands every row's free pieces to DrawPiece (or saves them for a
// see-through polygon).
void RasterizeWorld(bool lit) {
    PolygonRows rows{};
    if (!FindPolygonRows((lit ? 3 : 2), rows)) return;
    const int32_t n = rows.vertexCount;
    const int32_t top = rows.top;
    const int64_t endY = rows.endY;
    int64_t row = rows.firstRow;
    constexpr int64_t kNotTaken = std::numeric_limits<int64_t>::min();
    WorldEdge left{top, 1, kNotTaken, 0, 0, 0, 0};
    WorldEdge right{top, -1, kNotTaken, 0, 0, 0, 0};
    const bool seeThrough = rs.colour < 0;
    const bool shaded = lit && ShadeTable;
    const RenderView view = RasterFrameView();
    RowPieces pieces{&WorldTexturedSpan, 0, 0, 0, static_cast<uint8_t>(rs.colour)};
    const RowPieceDrawer drawer{DrawPiece, &pieces};
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY && !TakeWorldEdge(left, right, row, n, false)) break;
        if (row >= right.endY && !TakeWorldEdge(right, left, row, n, true)) break;
        const int32_t xl = Clamp32(left.x >> 16);
        const int32_t xr = Clamp32(right.x >> 16);
        const auto y = static_cast<int32_t>(row >> 16);
        if (xr > xl) {
            pieces.xl = xl;
            pieces.leftLight = 0;
            pieces.lightStep = 0;
            if (shaded) {
                const bool flat = (left.light >> 16) == (right.light >> 16);
                pieces.table = flat ? &WorldFlatShadedSpan : &WorldGouraudSpan;
                pieces.leftLight = left.light;
                pieces.lightStep = flat ? 0 : (right.light - left.light) / (xr - xl);
                pieces.flatColour =
                    ShadeTable[ShadeRowOf(left.light) * kPaletteSize + (rs.colour & 0xFF)];
            }
            rs.lightStep = Clamp32(pieces.lightStep);
            DrawRowPieces(view, y, xl, xr, seeThrough ? SpanAction::kDefer : SpanAction::kFill,
                          &drawer);
        }
        left.x += left.xStep;
        right.x += right.xStep;
        left.light += left.lightStep;
        right.light += right.lightStep;
    }
}

}  // namespace

bool LoadWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                      int32_t stride, int32_t colour, TextureMapping* mapping,
                      const float* nodeMatrix) {
    LoadRasterPolygon(view, first, end, stride);
    rs.colour = colour;
    rs.mapping = nullptr;
    rs.prepare = nullptr;
    rs.gradientsCurrent = 1;
    Texture* texture = mapping ? mapping->texture : nullptr;
    if (colour < 0 || !LoadRasterTexture(texture)) return false;
    rs.mapping = mapping;
    rs.nodeMatrix = nodeMatrix;
    rs.viewWidth = view.width;
    rs.viewHeight = view.height;
    rs.prepare = PrepareSurfaceTexture;
    rs.gradientsCurrent = mapping->stamp == PassStamp;
    if (rs.gradientsCurrent) PrepareSurfaceTexture();
    return true;
}

bool LoadSeeThroughPolygon(const RenderView& view, TextureMapping* mapping,
                           const float* nodeMatrix) {
    // Saved spans have no vertices to choose a step from: they are drawn in perspective with the
    // step length the last polygon left, whatever that polygon chose for itself.
    rs.chooseStep = 0;
    const bool loaded = LoadWorldPolygon(view, nullptr, nullptr, 2, 0, mapping, nodeMatrix);
    if (loaded && !rs.gradientsCurrent) PrepareSurfaceTexture();
    rs.chooseStep = 1;
    if (!loaded) return false;
    rs.affine = 0;
    rs.gradientsCurrent = 1;
    return true;
}

void RasterizeWorldTextured() {
    RasterizeWorld(false);
}

void RasterizeWorldShaded() {
    RasterizeWorld(true);
}

void RasterizeSeeThroughSpan() {
    if (!rs.pixels || rs.spanX0 >= rs.spanX1) return;
    DrawPerspectivePiece(rs.spanRow, rs.spanX0, rs.spanX1, rs.spanDestination, SeeThroughSpan);
    // The whole span, the texels left unwritten included.
    if (UsesZBuffer()) WriteSurfaceDepths(rs.spanRow, rs.spanX0, rs.spanX1);
}
