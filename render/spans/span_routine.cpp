#include "render/spans/span_routine.h"

#include <algorithm>
#include <utility>

#include "engine/texture.h"
#include "render/render_stats.h"

namespace {

constexpr int32_t kSquareIndex = 16;
constexpr int32_t kLastShadeRow = 31;

constexpr int32_t Log2WidthOf(int32_t index) {
    return index < kSquareIndex ? 5 + index % 4 : 20 - index;
}

constexpr int32_t Log2HeightOf(int32_t index) {
    return index < kSquareIndex ? 5 + index / 4 : 20 - index;
}

// The coordinates travel as unsigned 16.16 so that their steps wrap without overflow; the wrap
// keeps the low 16 integer bits, more than the widest level needs.
template <int32_t kLog2Width, int32_t kLog2Height>
struct TexelWalk {
    static constexpr uint32_t kWidthMask = (1u << kLog2Width) - 1;
    static constexpr uint32_t kHeightMask = (1u << kLog2Height) - 1;

    explicit TexelWalk(const SpanInput& span)
        : pixels(span.pixels),
          u(static_cast<uint32_t>(span.u) + static_cast<uint32_t>(span.texelBias)),
          v(static_cast<uint32_t>(span.v) + static_cast<uint32_t>(span.texelBias)),
          du(static_cast<uint32_t>(span.du)),
          dv(static_cast<uint32_t>(span.dv)) {}

    uint8_t Next() {
        const uint8_t texel =
            pixels[(((v >> 16) & kHeightMask) << kLog2Width) | ((u >> 16) & kWidthMask)];
        u += du;
        v += dv;
        return texel;
    }

    const uint8_t* pixels;
    uint32_t u, v, du, dv;
};

// A level outside the table's rows would read beyond it; the nearest row is used instead.
const uint8_t* ShadeRow(const uint8_t* table, uint32_t level) {
    return table + (std::clamp(static_cast<int32_t>(level) >> 16, 0, kLastShadeRow) << 8);
}

// A rule writes one pixel from its texel and returns whether it wrote it.
struct TexelRule {
    explicit TexelRule(const SpanInput&) {}
    bool Put(uint8_t* pixel, uint8_t texel) {
        *pixel = texel;
        return true;
    }
    void Finish(SpanInput&) {}
};

// The pixel under a transparent texel is stored back as it was: no branch on the texel, which
// the pattern of a grille would mispredict at every edge.
struct SeeThroughRule : TexelRule {
    using TexelRule::TexelRule;
    bool Put(uint8_t* pixel, uint8_t texel) {
        const bool opaque = texel != TransparentTexel;
        *pixel = opaque ? texel : *pixel;
        return opaque;
    }
};

struct FlatShadeRule {
    explicit FlatShadeRule(const SpanInput& span)
        : row(ShadeRow(span.shadeTable, static_cast<uint32_t>(span.lightLevel))) {}
    bool Put(uint8_t* pixel, uint8_t texel) {
        *pixel = row[texel];
        return true;
    }
    void Finish(SpanInput&) {}
    const uint8_t* row;
};

struct GouraudShadeRule {
    explicit GouraudShadeRule(const SpanInput& span)
        : table(span.shadeTable),
          level(static_cast<uint32_t>(span.lightLevel)),
          step(static_cast<uint32_t>(span.lightStep)) {}
    bool Put(uint8_t* pixel, uint8_t texel) {
        *pixel = ShadeRow(table, level)[texel];
        level += step;
        return true;
    }
    void Finish(SpanInput& span) { span.lightLevel = static_cast<int32_t>(level); }
    const uint8_t* table;
    uint32_t level, step;
};

// One plain loop: the runs are mostly a perspective segment long (4 to 32 pixels), too short for
// an unrolled body and its remainder loop to pay for their extra branches.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
int32_t DrawSpan(SpanInput& span) {
    const int32_t count = span.count;
    if (count <= 0) return 0;
    TheRenderStats.PixelsDrawn += count;
    TexelWalk<kLog2Width, kLog2Height> walk(span);
    Rule rule(span);
    uint8_t* const destination = span.destination;
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
        written += rule.Put(destination + i, walk.Next());
    rule.Finish(span);
    return written;
}

template <typename Rule, size_t... Index>
constexpr SpanDispatchTable MakeTable(std::index_sequence<Index...>) {
    return {{&DrawSpan<Log2WidthOf(Index), Log2HeightOf(Index), Rule>...}};
}

template <typename Rule>
constexpr SpanDispatchTable MakeTable() {
    return MakeTable<Rule>(std::make_index_sequence<kSpanSizeCount>());
}

}  // namespace

// The model families run the world families' routines through tables of their own.
const SpanDispatchTable WorldTexturedSpan = MakeTable<TexelRule>();
const SpanDispatchTable WorldGouraudSpan = MakeTable<GouraudShadeRule>();
const SpanDispatchTable WorldFlatShadedSpan = MakeTable<FlatShadeRule>();
const SpanDispatchTable SeeThroughSpan = MakeTable<SeeThroughRule>();
const SpanDispatchTable ModelTexturedSpan = MakeTable<TexelRule>();
const SpanDispatchTable ModelGouraudSpan = MakeTable<GouraudShadeRule>();
const SpanDispatchTable ModelFlatShadedSpan = MakeTable<FlatShadeRule>();

int32_t TextureSizeIndex(int32_t log2Width, int32_t log2Height) {
    if (log2Width < kMinMappedLog2 || log2Width > kMaxMappedLog2 || log2Height < kMinMappedLog2 ||
        log2Height > kMaxMappedLog2)
        return -1;
    return (log2Height - kMinMappedLog2) * 4 + (log2Width - kMinMappedLog2);
}
