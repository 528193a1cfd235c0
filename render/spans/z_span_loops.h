// The depth-tested span loops themselves: the tables of z_spans.cpp take their addresses, and the
// model rows' walk takes the wide ones inline, so that each row's run is drawn without a call.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/render_stats.h"
#include "render/spans/wide_lanes.h"
#include "render/spans/z_spans.h"
#include "render/z_buffer.h"

// The wide loops' instructions: those of the lanes and the byte permutes of the texels held in
// registers.
#define Z_SPANS_ISA WIDE_LANES_ISA ",avx512vbmi"
#define Z_SPANS_INLINE gnu::target(Z_SPANS_ISA), gnu::always_inline

namespace zspans {

constexpr int32_t kLastShadeRow = 31;
constexpr int32_t kZLanes = 16;

// A run's values at its first pixel and their steps, all of them added modulo 2^32.
struct ZWalk {
    uint32_t u, v, depth, light;
    uint32_t du, dv, depthStep, lightStep;
};

inline ZWalk WalkOf(const ZSpanInput& span) {
    return {static_cast<uint32_t>(span.u),
            static_cast<uint32_t>(span.v),
            DepthOf(span.w),
            static_cast<uint32_t>(span.lightLevel),
            static_cast<uint32_t>(span.du),
            static_cast<uint32_t>(span.dv),
            static_cast<uint32_t>(DepthStepOf(span.dw)),
            static_cast<uint32_t>(span.lightStep)};
}

// u, v, depth and light advance for every pixel, drawn or not.
template <int32_t kLog2Width, int32_t kLog2Height, bool kShaded>
inline void DrawZSpan(const ZSpanInput& span) {
    if (span.count <= 0) return;
    TheRenderStats.PixelsDrawn += span.count;
    constexpr uint32_t kColumnMask = (1u << kLog2Width) - 1;
    constexpr uint32_t kRowMask = (1u << kLog2Height) - 1;
    const uint8_t* const pixels = span.pixels;
    const uint8_t* const shades = span.shadeTable;
    uint8_t* const destination = span.destination;
    uint32_t* const depths = span.depths;
    const ZWalk walk = WalkOf(span);
    uint32_t u = walk.u, v = walk.v, depth = walk.depth, light = walk.light;
    for (int32_t k = 0; k < span.count; ++k) {
        if (depth >= depths[k]) {
            const uint8_t texel =
                pixels[(v >> 16 & kRowMask) << kLog2Width | (u >> 16 & kColumnMask)];
            if constexpr (kShaded) {
                const int32_t row = std::clamp(static_cast<int32_t>(light) >> 16, 0, kLastShadeRow);
                destination[k] = shades[row << 8 | texel];
            } else {
                destination[k] = texel;
            }
            depths[k] = depth;
        }
        u += walk.du;
        v += walk.dv;
        depth += walk.depthStep;
        light += walk.lightStep;
    }
}

// The texels at sixteen level indices, read from the level one at a time.
struct LevelReads {
    [[Z_SPANS_INLINE]] __m128i operator()(const uint8_t* pixels, __m512i index) const {
        return ReadEachByte(pixels, index);
    }
};

// A level of 32 x 32 texels held in sixteen registers, loaded once for every row of a polygon:
// sixteen pixels' texels are then eight two-table permutes and blends by the index's bits 7 to
// 9, not sixteen loads. Loaded for each run instead, the loads cost more than they spare.
struct LevelInRegisters {
    static constexpr uint32_t kBytes = 1024;
    [[Z_SPANS_INLINE]] explicit LevelInRegisters(const uint8_t* pixels) {
#pragma GCC unroll 16
        for (uint32_t i = 0; i < kBytes / 64; ++i)
            quarters[i] = _mm512_loadu_si512(pixels + 64 * i);
    }
    // index: each lane's level index in its bits 0 to 9; the bits above are not looked at.
    [[Z_SPANS_INLINE]] __m128i operator()(const uint8_t*, __m512i index) const {
        // Each lane's low byte picks among 128 texels of two registers; the other bytes of the
        // lane give bytes the narrowing drops.
        const __mmask16 seventh = _mm512_test_epi32_mask(index, Broadcast(128));
        const __mmask16 ninth = _mm512_test_epi32_mask(index, Broadcast(256));
        const __mmask16 tenth = _mm512_test_epi32_mask(index, Broadcast(512));
        const auto block = [&](int32_t first) __attribute__((target(Z_SPANS_ISA), always_inline)) {
            return _mm512_mask_blend_epi32(
                seventh, _mm512_permutex2var_epi8(quarters[first], index, quarters[first + 1]),
                _mm512_permutex2var_epi8(quarters[first + 2], index, quarters[first + 3]));
        };
        const __m512i low = _mm512_mask_blend_epi32(ninth, block(0), block(4));
        const __m512i high = _mm512_mask_blend_epi32(ninth, block(8), block(12));
        return _mm512_cvtepi32_epi8(_mm512_mask_blend_epi32(tenth, low, high));
    }
    __m512i quarters[kBytes / 64];
};

// Sixteen pixels at a time: their depths tested at once, texels read only for a group with a
// pixel that passes, pixels and depths stored under the test's mask. The masked loads read
// nothing past the run. texels(pixels, index) gives the texels at sixteen level indices.
template <int32_t kLog2Width, int32_t kLog2Height, bool kShaded, typename Texels>
[[Z_SPANS_INLINE]] inline void DrawZSpanWideWith(const ZSpanInput& span, const Texels& texels) {
    if (span.count <= 0) return;
    TheRenderStats.PixelsDrawn += span.count;
    // Held apart from the span: the stores through byte pointers might otherwise reach it.
    const int32_t count = span.count;
    const uint8_t* const pixels = span.pixels;
    const uint8_t* const shades = span.shadeTable;
    uint8_t* const destination = span.destination;
    uint32_t* const depths = span.depths;
    const ZWalk walk = WalkOf(span);
    __m512i u = Ramp(walk.u, walk.du);
    __m512i v = Ramp(walk.v, walk.dv);
    __m512i depth = Ramp(walk.depth, walk.depthStep);
    __m512i light = Ramp(walk.light, walk.lightStep);
    const __m512i uStride = Broadcast(walk.du * kZLanes);
    const __m512i vStride = Broadcast(walk.dv * kZLanes);
    const __m512i depthStride = Broadcast(walk.depthStep * kZLanes);
    const __m512i lightStride = Broadcast(walk.lightStep * kZLanes);
    const __m512i columnMask = Broadcast((1u << kLog2Width) - 1);
    const __m512i rowMask = Broadcast(((1u << kLog2Height) - 1) << kLog2Width);
    for (int32_t k = 0; k < count; k += kZLanes) {
        const int32_t left = count - k;
        const auto inside = static_cast<__mmask16>(left >= kZLanes ? 0xFFFFu : (1u << left) - 1);
        const __m512i stored = _mm512_maskz_loadu_epi32(inside, depths + k);
        const __mmask16 pass = _mm512_mask_cmpge_epu32_mask(inside, depth, stored);
        if (pass) {
            const __m512i column = _mm512_and_si512(_mm512_srli_epi32(u, 16), columnMask);
            const __m512i row = _mm512_and_si512(_mm512_srli_epi32(v, 16 - kLog2Width), rowMask);
            __m128i texel = texels(pixels, _mm512_or_si512(row, column));
            if constexpr (kShaded) {
                const __m512i shade = _mm512_min_epi32(
                    _mm512_max_epi32(_mm512_srai_epi32(light, 16), _mm512_setzero_si512()),
                    Broadcast(kLastShadeRow));
                texel = ReadEachByte(shades, _mm512_or_si512(_mm512_slli_epi32(shade, 8),
                                                             _mm512_cvtepu8_epi32(texel)));
            }
            _mm_mask_storeu_epi8(destination + k, pass, texel);
            _mm512_mask_storeu_epi32(depths + k, pass, depth);
        }
        u = _mm512_add_epi32(u, uStride);
        v = _mm512_add_epi32(v, vStride);
        depth = _mm512_add_epi32(depth, depthStride);
        if constexpr (kShaded) light = _mm512_add_epi32(light, lightStride);
    }
}

template <int32_t kLog2Width, int32_t kLog2Height, bool kShaded>
[[gnu::target(Z_SPANS_ISA)]] inline void DrawZSpanWide(const ZSpanInput& span) {
    DrawZSpanWideWith<kLog2Width, kLog2Height, kShaded>(span, LevelReads{});
}

}  // namespace zspans
