#include "render/depth_ramp.h"

#include <immintrin.h>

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

// Sixteen lanes at a time and a masked store for what is left at the end, where a scalar head
// and tail would take most of a short piece's time.
[[WIDE_DEPTHS]] void WriteDepthRampWide(uint32_t* depths, int32_t n, uint32_t first,
                                        uint32_t step) {
    constexpr int32_t kWideLanes = 16;
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i ramp = _mm512_add_epi32(Broadcast(first), _mm512_mullo_epi32(Broadcast(step), lane));
    const __m512i stride = Broadcast(step * kWideLanes);
    int32_t k = 0;
    for (; k + kWideLanes <= n; k += kWideLanes) {
        _mm512_storeu_si512(depths + k, ramp);
        ramp = _mm512_add_epi32(ramp, stride);
    }
    if (k < n) {
        const auto rest = static_cast<__mmask16>((1u << (n - k)) - 1);
        _mm512_mask_storeu_epi32(depths + k, rest, ramp);
    }
}

// The CPU is asked once, before main.
[[maybe_unused]] const bool kWideRampChosen = [] {
    const DepthRampWriter wide = WideDepthRamp();
    if (wide) WriteDepthRamp = wide;
    return wide != nullptr;
}();

}  // namespace

DepthRampWriter WriteDepthRamp = WriteDepthRampPortable;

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
