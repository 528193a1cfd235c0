#include "render/z_raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "engine/palette.h"
#include "render/raster_state.h"
#include "render/screen_coordinates.h"
#include "render/spans/z_span_loops.h"
#include "render/spans/z_spans.h"
#include "render/z_buffer.h"

namespace {

RasterState& rs = TheRasterState;

template <typename Record>
constexpr int32_t kRecordWords = static_cast<int32_t>(sizeof(Record) / sizeof(int32_t));
static_assert(sizeof(DepthScreenVertex) == 5 * sizeof(int32_t));
static_assert(sizeof(LitDepthScreenVertex) == 6 * sizeof(int32_t));

// One chain of edges from the top vertex: x, u, v and light stepped in integers, w in floats.
struct ZEdge {
    int32_t current;
    int32_t direction;
    int64_t endY;
    int64_t x, u, v, light;
    int64_t xStep, uStep, vStep, lightStep;
    float w, wStep;
};

template <typename Record>
constexpr bool kLit = requires(Record r) {
    r.light;
};

// RoundToInt. With a rounding instruction the floor of value + 1/2 is taken at once, the same
// whole number: within the limit the truncation there steps down exactly where it lies above.
// Marked likely, so that the rounding lies in line rather than behind a taken branch.
template <bool kRoundingInstruction>
[[gnu::always_inline]] inline int32_t RoundRowValue(float value) {
    if constexpr (kRoundingInstruction) {
        const float half = value + 0.5f;
        if (std::fabs(half) < static_cast<float>(kScreenLimit)) [[likely]] {
            return static_cast<int32_t>(std::floor(half));
        }
    }
    return RoundToInt(value);
}

// The value at the first row or pixel and the step, from the values at both ends.
template <bool kRoundingInstruction>
[[gnu::always_inline]] inline void TakeStep(int64_t from, int64_t to, float scale, float offset,
                                            int64_t& value, int64_t& step) {
    const float slope = static_cast<float>(to - from) * scale;
    step = RoundRowValue<kRoundingInstruction>(slope);
    value = RoundRowValue<kRoundingInstruction>(static_cast<float>(from) + slope * offset);
}

// Moves the chain onto the edge under the row; false when the polygon ends there.
template <typename Record, bool kRoundingInstruction>
[[gnu::always_inline]] inline bool TakeZEdge(const Record* records, ZEdge& edge, const ZEdge& other,
                                             int64_t row, int32_t n) {
    // Through a copy: the edge's own address handed to the call would keep both edges in memory.
    int32_t current = edge.current;
    const int32_t next = NextChainVertex(current, edge.direction, other.current, row, n);
    edge.current = current;
    if (next < 0) return false;
    const Record& p = records[current];
    const Record& q = records[next];
    const float f = static_cast<float>(kFixedOne) / static_cast<float>(int64_t{q.y} - p.y);
    const float rows = static_cast<float>(row - p.y) / static_cast<float>(kFixedOne);
    TakeStep<kRoundingInstruction>(p.x, q.x, f, rows, edge.x, edge.xStep);
    TakeStep<kRoundingInstruction>(p.u, q.u, f, rows, edge.u, edge.uStep);
    TakeStep<kRoundingInstruction>(p.v, q.v, f, rows, edge.v, edge.vStep);
    if constexpr (kLit<Record>) {
        TakeStep<kRoundingInstruction>(p.light, q.light, f, rows, edge.light, edge.lightStep);
    }
    edge.wStep = (q.w - p.w) * f;
    edge.w = p.w + edge.wStep * rows;
    edge.endY = q.y;
    return true;
}

// Onto the next row. A function rather than a loop over the two edges' addresses, which would keep
// the edges in memory.
template <typename Record>
[[gnu::always_inline]] inline void StepZEdge(ZEdge& e) {
    e.x += e.xStep;
    e.u += e.uStep;
    e.v += e.vStep;
    if constexpr (kLit<Record>) e.light += e.lightStep;
    e.w += e.wStep;
}

// The pixels of the row whose centres lie between the edges, values taken at pixel xa's centre;
// depths is the depth buffer's row 0. Records without a light leave the span's light at 0.
template <typename Record, bool kRoundingInstruction, typename Routine>
[[gnu::always_inline]] inline void DrawZRow(const ZEdge& left, const ZEdge& right, int32_t y,
                                            uint32_t* depths, const Routine& routine) {
    const int64_t xa = std::max<int64_t>((left.x + 32768) >> 16, 0);
    const int64_t xb = std::min<int64_t>((right.x + 32768) >> 16, rs.width);
    if (xb <= xa) return;
    // A row narrower than a pixel has huge steps; they are held to what converts.
    const float g = static_cast<float>(kFixedOne) / static_cast<float>(right.x - left.x);
    const float t = static_cast<float>(xa * kFixedOne + 32768 - left.x) / kFixedOne;
    const auto across = [&](int64_t from, int64_t to, int32_t& start, int32_t& step) {
        int64_t value, perPixel;
        TakeStep<kRoundingInstruction>(from, to, g, t, value, perPixel);
        start = static_cast<int32_t>(value);
        step = static_cast<int32_t>(perPixel);
    };
    ZSpanInput span{};
    span.count = static_cast<int32_t>(xb - xa);
    across(left.u, right.u, span.u, span.du);
    across(left.v, right.v, span.v, span.dv);
    if constexpr (kLit<Record>) across(left.light, right.light, span.lightLevel, span.lightStep);
    span.dw = (right.w - left.w) * g;
    span.w = left.w + span.dw * t;
    span.pixels = rs.pixels;
    span.shadeTable = ShadeTable;
    span.destination = rs.firstRow + static_cast<ptrdiff_t>(y) * rs.rowStride + xa;
    span.depths = depths + static_cast<ptrdiff_t>(y) * rs.width + xa;
    routine(span);
}

// routine: a span routine, or a wide span loop to take inline.
template <typename Record, bool kRoundingInstruction, typename Routine>
[[gnu::always_inline]] inline void RasterizeZ(const Routine& routine) {
    const int32_t* const words = rs.first;
    uint32_t* const depths = DepthRow(rs.width, rs.height, 0);
    if (!words || !rs.pixels || !rs.firstRow || rs.stride != kRecordWords<Record> || !routine ||
        !depths) {
        return;
    }
    const auto n = static_cast<int32_t>((rs.end - words) / rs.stride);
    if (n < 3) return;
    const auto* records = reinterpret_cast<const Record*>(words);
    int32_t top = 0;
    int64_t bottomY = records[0].y;
    for (int32_t i = 1; i < n; ++i) {
        if (records[i].y < records[top].y) top = i;
        bottomY = std::max<int64_t>(bottomY, records[i].y);
    }
    const int64_t endY = std::min<int64_t>(bottomY, int64_t{rs.height} * kFixedOne);
    int64_t row = std::max<int64_t>((int64_t{records[top].y} + kFixedOne - 1) >> 16, 0) * kFixedOne;
    constexpr int64_t kNotTaken = std::numeric_limits<int64_t>::min();
    ZEdge left{top, 1, kNotTaken, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ZEdge right{top, -1, kNotTaken, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY &&
            !TakeZEdge<Record, kRoundingInstruction>(records, left, right, row, n))
            break;
        if (row >= right.endY &&
            !TakeZEdge<Record, kRoundingInstruction>(records, right, left, row, n))
            break;
        if (left.x > right.x) break;
        DrawZRow<Record, kRoundingInstruction, Routine>(
            left, right, static_cast<int32_t>(row >> 16), depths, routine);
        StepZEdge<Record>(left);
        StepZEdge<Record>(right);
    }
}

template <typename Record>
void RasterizeZPortable(ZSpanRoutine routine) {
    RasterizeZ<Record, false>(routine);
}

template <typename Record>
[[gnu::target("avx2")]] void RasterizeZRounding(ZSpanRoutine routine) {
    RasterizeZ<Record, true>(routine);
}

// A wide span loop of the texel family, taken inline by the wide row walk, with its texels.
template <int32_t kLog2Width, int32_t kLog2Height, typename Texels>
struct WideZSpan {
    [[gnu::target(Z_SPANS_ISA)]] void operator()(const ZSpanInput& span) const {
        zspans::DrawZSpanWideWith<kLog2Width, kLog2Height, false>(span, texels);
    }
    explicit operator bool() const { return true; }
    Texels texels;
};

// The row walk of records without a light with the wide span loop of one level size inline
// (AVX-512 implies the rounding instruction); a level of 32 x 32 is held in registers.
template <int32_t kLog2Width, int32_t kLog2Height>
[[gnu::target(Z_SPANS_ISA)]] void RasterizeZWide() {
    if constexpr (kLog2Width == 5 && kLog2Height == 5) {
        if (!rs.pixels) return;
        RasterizeZ<DepthScreenVertex, true>(
            WideZSpan<5, 5, zspans::LevelInRegisters>{zspans::LevelInRegisters(rs.pixels)});
    } else {
        RasterizeZ<DepthScreenVertex, true>(
            WideZSpan<kLog2Width, kLog2Height, zspans::LevelReads>{});
    }
}

struct ZRowWalkTable {
    void (*entries[kZSpanSizeCount])();
};

template <size_t... Index>
constexpr ZRowWalkTable MakeWideWalks(std::index_sequence<Index...>) {
    return {{&RasterizeZWide<5 + Index % 4, 5 + Index / 4>...}};
}

constexpr ZRowWalkTable kWideWalks = MakeWideWalks(std::make_index_sequence<kZSpanSizeCount>());
// The routines those walks hold; null where this CPU does not run them.
const ZSpanDispatchTable* const kWideTexelSpans = WideZSpanTable(false);

template <typename Record>
void RasterizeZOnThisCpu(const ZSpanDispatchTable& table) {
    const ZSpanRoutine routine = ZSpanRoutineFor(table, rs.sizeIndex);
    if (!ZRowsRoundInOneInstruction) {
        RasterizeZPortable<Record>(routine);
        return;
    }
    if constexpr (std::is_same_v<Record, DepthScreenVertex>) {
        // The walk with the routine inline where the table holds the wide one.
        if (routine && kWideTexelSpans && routine == kWideTexelSpans->entries[rs.sizeIndex]) {
            kWideWalks.entries[rs.sizeIndex]();
            return;
        }
    }
    RasterizeZRounding<Record>(routine);
}

template <typename Record>
void DrawZ(const RenderView& view, const Record* first, const Record* end, Texture* texture,
           void (*driver)()) {
    if (!UsesZBuffer() || !ZBufferFits(view.width, view.height) || !texture) return;
    LoadRasterPolygon(view, reinterpret_cast<const int32_t*>(first),
                      reinterpret_cast<const int32_t*>(end), kRecordWords<Record>);
    if (LoadRasterTexture(texture)) driver();
}

}  // namespace

bool CpuRoundsZRowsInOneInstruction() {
    return __builtin_cpu_supports("avx2");
}

[[gnu::target("avx2")]] int32_t RoundZRowValueInOneInstruction(float value) {
    return RoundRowValue<true>(value);
}

// The CPU is asked once, before main.
bool ZRowsRoundInOneInstruction = CpuRoundsZRowsInOneInstruction();

void DrawZTexturedModelPolygon(const RenderView& view, const DepthScreenVertex* first,
                               const DepthScreenVertex* end, Texture* texture) {
    DrawZ(view, first, end, texture, RasterizeZTextured);
}

void DrawZShadedModelPolygon(const RenderView& view, const LitDepthScreenVertex* first,
                             const LitDepthScreenVertex* end, Texture* texture) {
    DrawZ(view, first, end, texture, RasterizeZShaded);
}

void RasterizeZTextured() {
    RasterizeZOnThisCpu<DepthScreenVertex>(ZTexturedSpan);
}

void RasterizeZShaded() {
    // Without a shade table the texels are written as they are.
    RasterizeZOnThisCpu<LitDepthScreenVertex>(ShadeTable ? ZGouraudSpan : ZTexturedSpan);
}
