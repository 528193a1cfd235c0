#include "render/spans/span_routine.h"

#include <algorithm>
#include <utility>

#include "engine/texture.h"
#include "render/render_stats.h"
#include "render/spans/segment_list.h"
#include "render/spans/wide_spans.h"

namespace {

constexpr int32_t kLastShadeRow = 31;

// u and v travel as unsigned 16.16 so that their steps wrap without overflow, and together in one
// 64-bit word, each scaled so that its texel bits are the top bits of its half: u in the upper
// half, v in the lower, so that one add steps both and one shift takes each texel coordinate
// out. A carry out of the lower half lands in the bits of the upper half below u's texel bits,
// which the scaling leaves zero; it reaches u's texel bits only after 1 << (16 - kLog2Width)
// steps, so a walk takes no more.
template <int32_t kLog2Width, int32_t kLog2Height>
struct TexelWalk {
    static constexpr int32_t kMaxSteps = 1 << (16 - kLog2Width);

    TexelWalk(const uint8_t* levelPixels, uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
        : pixels(levelPixels), uv(Pack(u, v)), step(Pack(du, dv)) {}

    static uint64_t Pack(uint32_t u, uint32_t v) {
        return uint64_t{u << (16 - kLog2Width)} << 32 | (v << (16 - kLog2Height));
    }

    uint8_t Next() {
        uint32_t column = 0, row = 0;
        if constexpr (kLog2Width > 0) column = static_cast<uint32_t>(uv >> (64 - kLog2Width));
        if constexpr (kLog2Height > 0) row = static_cast<uint32_t>(uv) >> (32 - kLog2Height);
        uv += step;
        return pixels[row << kLog2Width | column];
    }

    const uint8_t* pixels;
    uint64_t uv, step;
};

// A level outside the table's rows would read beyond it; the nearest row is used instead.
const uint8_t* ShadeRow(const uint8_t* table, uint32_t level) {
    return table + (std::clamp(static_cast<int32_t>(level) >> 16, 0, kLastShadeRow) << 8);
}

// A rule draws n pixels from the walk's texels and returns the pixels it wrote. Each is one plain
// loop, unrolled four times by the compiler: that pays even on runs of a perspective segment (4 to
// 32 pixels). The loops work on local copies of the walk and of the rule's fields: a byte store
// may alias anything in memory, and the compiler would read them again at every pixel.
struct TexelRule {
    explicit TexelRule(const SpanInput&) {}
    template <typename Walk>
    int32_t Draw(uint8_t* destination, int32_t n, Walk walk) {
#pragma GCC unroll 4
        for (int32_t i = 0; i < n; ++i)
            destination[i] = walk.Next();
        return n;
    }
    void Finish(SpanInput&) {}
};

struct SeeThroughRule : TexelRule {
    using TexelRule::TexelRule;
    template <typename Walk>
    int32_t Draw(uint8_t* destination, int32_t n, Walk walk) {
        int32_t written = 0;
#pragma GCC unroll 4
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t texel = walk.Next();
            if (texel == TransparentTexel) continue;
            destination[i] = texel;
            ++written;
        }
        return written;
    }
};

struct FlatShadeRule {
    explicit FlatShadeRule(const SpanInput& span)
        : row(ShadeRow(span.shadeTable, static_cast<uint32_t>(span.lightLevel))) {}
    template <typename Walk>
    int32_t Draw(uint8_t* destination, int32_t n, Walk walk) {
        const uint8_t* const shades = row;
#pragma GCC unroll 4
        for (int32_t i = 0; i < n; ++i)
            destination[i] = shades[walk.Next()];
        return n;
    }
    void Finish(SpanInput&) {}
    const uint8_t* row;
};

struct GouraudShadeRule {
    explicit GouraudShadeRule(const SpanInput& span)
        : table(span.shadeTable),
          level(static_cast<uint32_t>(span.lightLevel)),
          step(static_cast<uint32_t>(span.lightStep)) {}
    template <typename Walk>
    int32_t Draw(uint8_t* destination, int32_t n, Walk walk) {
        const uint8_t* const shades = table;
        const uint32_t levelStep = step;
        uint32_t light = level;
        // A ramp whose ends both lie within the table's rows stays within them and never wraps:
        // its row is the level's integer part as it stands, with no clamp at every pixel.
        const int64_t first = static_cast<int32_t>(light);
        const int64_t last = first + int64_t{static_cast<int32_t>(levelStep)} * (n - 1);
        constexpr int64_t kRowsEnd = int64_t{kLastShadeRow + 1} << 16;
        if (std::min(first, last) >= 0 && std::max(first, last) < kRowsEnd) {
            constexpr uint32_t kRowBits = kLastShadeRow << 8;
#pragma GCC unroll 4
            for (int32_t i = 0; i < n; ++i) {
                destination[i] = shades[(light >> 8 & kRowBits) | walk.Next()];
                light += levelStep;
            }
        } else {
            for (int32_t i = 0; i < n; ++i) {
                destination[i] = ShadeRow(shades, light)[walk.Next()];
                light += levelStep;
            }
        }
        level = light;
        return n;
    }
    void Finish(SpanInput& span) { span.lightLevel = static_cast<int32_t>(level); }
    const uint8_t* table;
    uint32_t level, step;
};

// One run from u, v (the bias added) in walks of at most kMaxSteps pixels; the pixels written.
// Always inlined: a call per segment cost its register saves and spills on runs of 4 to 32.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[gnu::always_inline]] inline int32_t DrawRun(Rule& rule, uint8_t* destination, int32_t count, const uint8_t* pixels, uint32_t u,
                uint32_t v, uint32_t du, uint32_t dv) {
    using Walk = TexelWalk<kLog2Width, kLog2Height>;
    int32_t written = 0;
    for (int32_t done = 0; done < count; done += Walk::kMaxSteps) {
        const auto skipped = static_cast<uint32_t>(done);
        Walk walk(pixels, u + skipped * du, v + skipped * dv, du, dv);
        written += rule.Draw(destination + done, std::min(count - done, Walk::kMaxSteps), walk);
    }
    return written;
}

template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
int32_t DrawSegments(SpanInput& span, const SpanSegment* segments, int32_t segmentCount) {
    Rule rule(span);
    const int32_t written = DrawSegmentList(
        span, segments, segmentCount,
        [&](uint8_t* destination, int32_t count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
            return DrawRun<kLog2Width, kLog2Height>(rule, destination, count, span.pixels, u, v,
                                                    du, dv);
        });
    rule.Finish(span);
    return written;
}

template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
int32_t DrawSpan(SpanInput& span) {
    if (span.count <= 0) return 0;
    TheRenderStats.PixelsDrawn += span.count;
    Rule rule(span);
    const auto bias = static_cast<uint32_t>(span.texelBias);
    const int32_t written = DrawRun<kLog2Width, kLog2Height>(
        rule, span.destination, span.count, span.pixels, static_cast<uint32_t>(span.u) + bias,
        static_cast<uint32_t>(span.v) + bias, static_cast<uint32_t>(span.du),
        static_cast<uint32_t>(span.dv));
    rule.Finish(span);
    return written;
}

template <typename Rule, size_t... Index>
constexpr SpanDispatchTable MakeTable(std::index_sequence<Index...>) {
    return {{&DrawSpan<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index), Rule>...},
            {&DrawSegments<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index), Rule>...}};
}

template <typename Rule>
constexpr SpanDispatchTable MakeTable() {
    return MakeTable<Rule>(std::make_index_sequence<kSpanSizeCount>());
}

// In the order of SpanRule.
constexpr SpanDispatchTable kPortableTables[kSpanRuleCount] = {
    MakeTable<TexelRule>(), MakeTable<GouraudShadeRule>(), MakeTable<FlatShadeRule>(),
    MakeTable<SeeThroughRule>()};

constexpr const SpanDispatchTable& Portable(SpanRule rule) {
    return kPortableTables[static_cast<int32_t>(rule)];
}

}  // namespace

// Constant-initialised, so that they hold working routines before any code runs.
constinit SpanDispatchTable WorldTexturedSpan = Portable(SpanRule::Texel);
constinit SpanDispatchTable WorldGouraudSpan = Portable(SpanRule::Gouraud);
constinit SpanDispatchTable WorldFlatShadedSpan = Portable(SpanRule::FlatShaded);
constinit SpanDispatchTable SeeThroughSpan = Portable(SpanRule::SeeThrough);
constinit SpanDispatchTable ModelTexturedSpan = Portable(SpanRule::Texel);
constinit SpanDispatchTable ModelGouraudSpan = Portable(SpanRule::Gouraud);
constinit SpanDispatchTable ModelFlatShadedSpan = Portable(SpanRule::FlatShaded);

namespace {

// The CPU is asked once, before main.
[[maybe_unused]] const bool kWideRoutinesChosen = [] {
    if (!CpuRunsWideSpans()) return false;
    WorldTexturedSpan = ModelTexturedSpan = WideSpanTable(SpanRule::Texel);
    WorldGouraudSpan = ModelGouraudSpan = WideSpanTable(SpanRule::Gouraud);
    WorldFlatShadedSpan = ModelFlatShadedSpan = WideSpanTable(SpanRule::FlatShaded);
    SeeThroughSpan = WideSpanTable(SpanRule::SeeThrough);
    return true;
}();

}  // namespace

const SpanDispatchTable& PortableSpanTable(SpanRule rule) {
    return Portable(rule);
}

int32_t TextureSizeIndex(int32_t log2Width, int32_t log2Height) {
    if (log2Width < kMinMappedLog2 || log2Width > kMaxMappedLog2 || log2Height < kMinMappedLog2 ||
        log2Height > kMaxMappedLog2)
        return -1;
    return (log2Height - kMinMappedLog2) * 4 + (log2Width - kMinMappedLog2);
}
