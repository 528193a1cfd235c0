#include "render/spans/wide_spans.h"

// GCC 12 takes the intrinsics' deliberately undefined registers for uninitialised variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <bit>
#include <utility>

#include "render/render_stats.h"

// Every function here that uses the wide instructions carries this target rather than the whole
// file being compiled for it: inline functions from headers must stay runnable on any CPU.
#define WIDE_SPANS gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,popcnt")

namespace {

constexpr int32_t kLanes = 16;
constexpr int32_t kLastShadeRow = 31;
constexpr int32_t kOneByOneIndex = 20;

[[WIDE_SPANS]] inline __m512i Broadcast(uint32_t value) {
    return _mm512_set1_epi32(static_cast<int32_t>(value));
}

// first, first + step, ... first + 15 x step, wrapping as the portable walk does.
[[WIDE_SPANS]] inline __m512i Ramp(uint32_t first, uint32_t step) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_add_epi32(Broadcast(first), _mm512_mullo_epi32(Broadcast(step), lane));
}

// The bytes at base + index, one per 32-bit lane, zero-extended. A gather reads four bytes, so
// each lane reads the aligned four holding its byte, which lie within any block of a multiple of
// four bytes, and a shuffle takes the byte out.
[[WIDE_SPANS]] inline __m512i ByteAt(const uint8_t* base, __m512i index) {
    const __m512i words = _mm512_i32gather_epi32(_mm512_srli_epi32(index, 2), base, 4);
    // Per lane: the byte's offset within its 128-bit shuffle lane, 0x80 (zero) for the other three.
    const __m512i laneOffsets = _mm512_set4_epi32(static_cast<int32_t>(0x8080800C), 0x80808008,
                                                  static_cast<int32_t>(0x80808004),
                                                  static_cast<int32_t>(0x80808000));
    // (index & 3) | laneOffsets
    const __m512i pick = _mm512_ternarylogic_epi32(index, Broadcast(3), laneOffsets, 0xEA);
    return _mm512_shuffle_epi8(words, pick);
}

// The texels of sixteen pixels at u, v (16.16, wrapping) in a level of 1 << kLog2Width columns.
template <int32_t kLog2Width, int32_t kLog2Height>
[[WIDE_SPANS]] inline __m512i TexelsAt(const uint8_t* pixels, __m512i u, __m512i v) {
    const __m512i column = _mm512_srli_epi32(u, 16);
    const __m512i rowBits = _mm512_srli_epi32(v, 16 - kLog2Width);  // the row at bit kLog2Width
    // column's bits below kLog2Width, rowBits' above
    const __m512i packed =
        _mm512_ternarylogic_epi32(Broadcast((1u << kLog2Width) - 1), column, rowBits, 0xCA);
    const __m512i index =
        _mm512_and_si512(packed, Broadcast((1u << (kLog2Width + kLog2Height)) - 1));
    return ByteAt(pixels, index);
}

[[WIDE_SPANS]] inline void Store(uint8_t* destination, __mmask16 live, __m512i bytes) {
    _mm_mask_storeu_epi8(destination, live, _mm512_cvtepi32_epi8(bytes));
}

inline int32_t Written(__mmask16 live) {
    return std::popcount(static_cast<uint32_t>(live));
}

// A rule writes the pixels of a mask from sixteen texels (one per 32-bit lane) and returns how
// many it wrote; StartRun and EndRun frame each run of a span or segment.
struct TexelRule {
    explicit TexelRule(const SpanInput&) {}
    void StartRun() {}
    [[WIDE_SPANS]] int32_t Draw(uint8_t* destination, __mmask16 live, __m512i texels) {
        Store(destination, live, texels);
        return Written(live);
    }
    void EndRun(int32_t) {}
    void Finish(SpanInput&) {}
};

struct SeeThroughRule : TexelRule {
    using TexelRule::TexelRule;
    [[WIDE_SPANS]] int32_t Draw(uint8_t* destination, __mmask16 live, __m512i texels) {
        const __mmask16 opaque =
            _mm512_mask_cmpneq_epi32_mask(live, texels, Broadcast(TransparentTexel));
        Store(destination, opaque, texels);
        return Written(opaque);
    }
};

// The run's one shade row lives in four registers; two two-table permutes look up the texels
// below and above 128, and the texel's top bit picks between them.
struct FlatShadeRule : TexelRule {
    [[WIDE_SPANS]] explicit FlatShadeRule(const SpanInput& span) : TexelRule(span) {
        const int32_t row = std::clamp(span.lightLevel >> 16, 0, kLastShadeRow);
        const uint8_t* const shades = span.shadeTable + (row << 8);
        for (int32_t i = 0; i < 4; ++i)
            quarters[i] = _mm512_loadu_si512(shades + 64 * i);
    }
    [[WIDE_SPANS]] int32_t Draw(uint8_t* destination, __mmask16 live, __m512i texels) {
        const __m512i bytes = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(texels));
        const __m512i low = _mm512_permutex2var_epi8(quarters[0], bytes, quarters[1]);
        const __m512i high = _mm512_permutex2var_epi8(quarters[2], bytes, quarters[3]);
        const __m512i shaded = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
        _mm_mask_storeu_epi8(destination, live, _mm512_castsi512_si128(shaded));
        return Written(live);
    }
    __m512i quarters[4];
};

// Each lane's row is its own light level's, kept within the table's rows, and its shade is
// gathered from row << 8 | texel.
struct GouraudShadeRule : TexelRule {
    explicit GouraudShadeRule(const SpanInput& span)
        : TexelRule(span),
          table(span.shadeTable),
          level(static_cast<uint32_t>(span.lightLevel)),
          step(static_cast<uint32_t>(span.lightStep)) {}
    [[WIDE_SPANS]] void StartRun() {
        lights = Ramp(level, step);
        lightStep = Broadcast(step * kLanes);
    }
    [[WIDE_SPANS]] int32_t Draw(uint8_t* destination, __mmask16 live, __m512i texels) {
        const __m512i rows = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_srai_epi32(lights, 16), _mm512_setzero_si512()),
            Broadcast(kLastShadeRow));
        lights = _mm512_add_epi32(lights, lightStep);
        Store(destination, live, ByteAt(table, _mm512_or_si512(_mm512_slli_epi32(rows, 8), texels)));
        return Written(live);
    }
    void EndRun(int32_t count) { level += static_cast<uint32_t>(count) * step; }
    void Finish(SpanInput& span) { span.lightLevel = static_cast<int32_t>(level); }
    const uint8_t* table;
    uint32_t level, step;
    __m512i lights, lightStep;
};

// One run of count pixels from u, v (the bias added), sixteen at a time, the last ones masked.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[WIDE_SPANS, gnu::always_inline]] inline int32_t DrawRun(Rule& rule, uint8_t* destination,
                                                          int32_t count, const uint8_t* pixels,
                                                          uint32_t u, uint32_t v, uint32_t du,
                                                          uint32_t dv) {
    __m512i us = Ramp(u, du);
    __m512i vs = Ramp(v, dv);
    const __m512i uStep = Broadcast(du * kLanes);
    const __m512i vStep = Broadcast(dv * kLanes);
    rule.StartRun();
    int32_t written = 0;
    for (int32_t done = 0; done < count; done += kLanes) {
        const auto live = static_cast<__mmask16>((1u << std::min(count - done, kLanes)) - 1);
        written += rule.Draw(destination + done, live, TexelsAt<kLog2Width, kLog2Height>(pixels, us, vs));
        us = _mm512_add_epi32(us, uStep);
        vs = _mm512_add_epi32(vs, vStep);
    }
    rule.EndRun(count);
    return written;
}

template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[WIDE_SPANS]] int32_t DrawSegments(SpanInput& span, const SpanSegment* segments,
                                    int32_t segmentCount) {
    Rule rule(span);
    const auto bias = static_cast<uint32_t>(span.texelBias);
    uint8_t* destination = span.destination;
    int32_t counted = 0;
    int32_t written = 0;
    for (int32_t s = 0; s < segmentCount; ++s) {
        const SpanSegment& segment = segments[s];
        if (segment.count <= 0) continue;
        written += DrawRun<kLog2Width, kLog2Height>(
            rule, destination, segment.count, span.pixels, static_cast<uint32_t>(segment.u) + bias,
            static_cast<uint32_t>(segment.v) + bias, static_cast<uint32_t>(segment.du),
            static_cast<uint32_t>(segment.dv));
        destination += segment.count;
        counted += segment.count;
    }
    TheRenderStats.PixelsDrawn += counted;
    rule.Finish(span);
    return written;
}

template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[WIDE_SPANS]] int32_t DrawSpan(SpanInput& span) {
    if (span.count <= 0) return 0;
    const SpanSegment whole{span.count, span.u, span.v, span.du, span.dv};
    return DrawSegments<kLog2Width, kLog2Height, Rule>(span, &whole, 1);
}

template <typename Rule, size_t... Index>
SpanDispatchTable Widened(const SpanDispatchTable& portable, std::index_sequence<Index...>) {
    SpanDispatchTable table = portable;
    ((table.entries[Index] =
          &DrawSpan<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index), Rule>),
     ...);
    ((table.segments[Index] =
          &DrawSegments<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index), Rule>),
     ...);
    return table;
}

// The 1 x 1 level keeps its portable routines: its one byte is no four-byte block to gather from.
template <typename Rule>
SpanDispatchTable Widened(SpanRule rule) {
    return Widened<Rule>(PortableSpanTable(rule), std::make_index_sequence<kOneByOneIndex>());
}

}  // namespace

bool CpuRunsWideSpans() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

const SpanDispatchTable& WideSpanTable(SpanRule rule) {
    static const SpanDispatchTable tables[kSpanRuleCount] = {
        Widened<TexelRule>(SpanRule::Texel), Widened<GouraudShadeRule>(SpanRule::Gouraud),
        Widened<FlatShadeRule>(SpanRule::FlatShaded),
        Widened<SeeThroughRule>(SpanRule::SeeThrough)};
    return tables[static_cast<int32_t>(rule)];
}
