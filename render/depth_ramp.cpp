#include "render/depth_ramp.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kLanes = 4;
using DepthLanes = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

// At any value boundary: a copy makes no claim on the alignment.
void StoreLanes(uint32_t* depths, DepthLanes lanes) {
    std::memcpy(depths, &lanes, sizeof(lanes));
}

#define WIDE_DEPTHS gnu::target("avx512f")

[[WIDE_DEPTHS, gnu::always_inline]] inline __m512i Broadcast(uint32_t value) {
    return _mm512_set1_epi32(static_cast<int32_t>(value));
}

constexpr int32_t kWideLanes = 16;
// Full masks: the unmasked forms of some intrinsics start from deliberately undefined registers,
// which GCC 12 warns of as uninitialised.
constexpr __mmask8 kAllFour = 0x0F;
constexpr __mmask8 kAllEight = 0xFF;
constexpr __mmask16 kAllSixteen = 0xFFFF;

[[WIDE_DEPTHS, gnu::always_inline]] inline __m512i WideRamp(uint32_t first, __m512i steps) {
    return _mm512_add_epi32(Broadcast(first), steps);
}

// Sixteen lanes at a time, where a scalar head and tail would take most of a short piece's time.
// A piece of sixteen or more ends on a full store that rewrites the values already there: it
// takes less than a masked store, which only a shorter piece needs. steps holds the first
// sixteen steps from 0, stride sixteen steps.
[[WIDE_DEPTHS, gnu::always_inline]] inline void StoreWideRamp(uint32_t* depths, int32_t n,
                                                              uint32_t first, uint32_t step,
                                                              __m512i steps, __m512i stride) {
    __m512i ramp = WideRamp(first, steps);
    if (n < kWideLanes) {
        if (n > 0) _mm512_mask_storeu_epi32(depths, static_cast<__mmask16>((1u << n) - 1), ramp);
        return;
    }
    int32_t k = 0;
    for (; k + kWideLanes <= n; k += kWideLanes) {
        _mm512_storeu_si512(depths + k, ramp);
        ramp = _mm512_add_epi32(ramp, stride);
    }
    if (k < n) {
        const int32_t last = n - kWideLanes;
        _mm512_storeu_si512(depths + last,
                            WideRamp(first + static_cast<uint32_t>(last) * step, steps));
    }
}

[[WIDE_DEPTHS, gnu::always_inline]] inline __m512i StepLanes(uint32_t step) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_mullo_epi32(Broadcast(step), lane);
}

[[WIDE_DEPTHS]] void WriteDepthRampWide(uint32_t* depths, int32_t n, uint32_t first,
                                        uint32_t step) {
    StoreWideRamp(depths, n, first, step, StepLanes(step), Broadcast(step * kWideLanes));
}

// DepthOf of eight values at once.
[[WIDE_DEPTHS, gnu::always_inline]] inline __m256i WideDepthsOf(__m512d w) {
    const __m512d depth = _mm512_mul_pd(w, _mm512_set1_pd(DepthScale));
    // Not a number fails the comparison as well; the rest is held to the nearest depth, which
    // rounds to itself.
    const __mmask8 positive = _mm512_cmp_pd_mask(depth, _mm512_setzero_pd(), _CMP_GT_OQ);
    const __m512d held = _mm512_maskz_min_pd(kAllEight, depth, _mm512_set1_pd(kNearestDepth));
    return _mm512_maskz_cvttpd_epu32(positive, _mm512_add_pd(held, _mm512_set1_pd(0.5)));
}

// The pieces' first depths sixteen at a time, in the order and rounding of PlaneDepthAt.
[[WIDE_DEPTHS, gnu::always_inline]] inline void FindFirstDepths(const DepthPieces& pieces,
                                                                const DepthPlane& plane,
                                                                const DepthFrame& frame,
                                                                uint32_t* firsts) {
    const __m512 a = _mm512_set1_ps(plane.a);
    const __m512 b = _mm512_set1_ps(plane.b);
    const __m512 c = _mm512_set1_ps(plane.c);
    const __m512i centreX = Broadcast(static_cast<uint32_t>(frame.width >> 1));
    // The rows' offsets are whole rows from height / 2 rounded down: y - ceil(height / 2).
    const __m512i centreY =
        Broadcast(static_cast<uint32_t>((frame.height >> 1) + (frame.height & 1)));
    for (int32_t k = 0; k < pieces.count; k += kWideLanes) {
        const int32_t left = pieces.count - k;
        const auto lanes = static_cast<__mmask16>(left >= kWideLanes ? 0xFFFFu : (1u << left) - 1);
        const __m512i x0 = _mm512_maskz_loadu_epi32(lanes, pieces.x0 + k);
        const __m512i y = _mm512_maskz_loadu_epi32(lanes, pieces.y + k);
        const __m512 px = _mm512_maskz_cvtepi32_ps(kAllSixteen, _mm512_sub_epi32(x0, centreX));
        const __m512 py = _mm512_maskz_cvtepi32_ps(kAllSixteen, _mm512_sub_epi32(y, centreY));
        const __m512 w =
            _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(a, px), _mm512_mul_ps(b, py)), c);
        const __m512d halves = _mm512_castps_pd(w);
        const __m256 low = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAllFour, halves, 0));
        const __m256 high = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(kAllFour, halves, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(firsts + k),
                            WideDepthsOf(_mm512_maskz_cvtps_pd(kAllEight, low)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(firsts + k + 8),
                            WideDepthsOf(_mm512_maskz_cvtps_pd(kAllEight, high)));
    }
}

[[WIDE_DEPTHS]] void WriteDepthPiecesWide(const DepthPieces& pieces, const DepthPlane& plane,
                                          const DepthFrame& frame) {
    static_assert(kDepthPieceCapacity % kWideLanes == 0);
    alignas(64) uint32_t firsts[kDepthPieceCapacity];
    FindFirstDepths(pieces, plane, frame, firsts);
    const auto step = static_cast<uint32_t>(DepthStepOf(plane.a));
    const __m512i steps = StepLanes(step);
    const __m512i stride = Broadcast(step * kWideLanes);
    // In locals: the stores may alias every field.
    const int32_t count = pieces.count;
    uint32_t* const values = frame.values;
    const ptrdiff_t width = frame.width;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t* row = values + static_cast<ptrdiff_t>(pieces.y[k]) * width;
        StoreWideRamp(row + pieces.x0[k], pieces.n[k], firsts[k], step, steps, stride);
    }
}

// The CPU is asked once, before main.
[[maybe_unused]] const bool kWideRampChosen = [] {
    const DepthRampWriter wide = WideDepthRamp();
    if (!wide) return false;
    WriteDepthRamp = wide;
    WriteDepthPieces = WideDepthPieces();
    return true;
}();

}  // namespace

DepthRampWriter WriteDepthRamp = WriteDepthRampPortable;
DepthPiecesWriter WriteDepthPieces = WriteDepthPiecesPortable;

void WriteDepthRampPortable(uint32_t* depths, int32_t n, uint32_t first, uint32_t step) {
    if (n < kLanes) {
        for (int32_t k = 0; k < n; ++k)
            depths[k] = first + static_cast<uint32_t>(k) * step;
        return;
    }
    DepthLanes ramp = first + DepthLanes{0, 1, 2, 3} * step;
    const uint32_t stride = static_cast<uint32_t>(kLanes) * step;
    int32_t k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        StoreLanes(depths + k, ramp);
        ramp += stride;
    }
    // The last lanes again, ending at n: they rewrite the values already there.
    if (k < n) {
        const int32_t last = n - kLanes;
        StoreLanes(depths + last,
                   first + static_cast<uint32_t>(last) * step + DepthLanes{0, 1, 2, 3} * step);
    }
}

DepthRampWriter WideDepthRamp() {
    return __builtin_cpu_supports("avx512f") ? WriteDepthRampWide : nullptr;
}

void WriteDepthPiecesPortable(const DepthPieces& pieces, const DepthPlane& plane,
                              const DepthFrame& frame) {
    const auto step = static_cast<uint32_t>(DepthStepOf(plane.a));
    for (int32_t k = 0; k < pieces.count; ++k) {
        const int32_t x0 = pieces.x0[k];
        const int32_t y = pieces.y[k];
        WriteDepthRampPortable(frame.values + static_cast<ptrdiff_t>(y) * frame.width + x0,
                               pieces.n[k], PlaneDepthAt(plane, frame.width, frame.height, y, x0),
                               step);
    }
}

DepthPiecesWriter WideDepthPieces() {
    return WideDepthRamp() ? WriteDepthPiecesWide : nullptr;
}
