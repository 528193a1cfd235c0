// What the AVX-512 span routines share: sixteen 32-bit lanes broadcast, ramped and used as
// byte indices. Include only where those routines are built; each function carries its own
// target, so that the file around it stays runnable on any CPU.
#pragma once

// GCC 12 takes the intrinsics' deliberately undefined registers for uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>

// The least the shared functions need; a routine with more inlines them all the same.
#define WIDE_LANES_ISA "avx512f,avx512bw,avx512vl"
#define WIDE_LANES_INLINE gnu::target(WIDE_LANES_ISA), gnu::always_inline

[[WIDE_LANES_INLINE]] inline __m512i Broadcast(uint32_t value) {
    return _mm512_set1_epi32(static_cast<int32_t>(value));
}

// first, first + step, ... first + 15 x step, wrapping.
[[WIDE_LANES_INLINE]] inline __m512i Ramp(uint32_t first, uint32_t step) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_add_epi32(Broadcast(first), _mm512_mullo_epi32(Broadcast(step), lane));
}

// The bytes of a table at sixteen indices, read one at a time and put together in two 64-bit
// registers: a gather costs more here, and put together in memory they would reach the vector
// only after their sixteen stores, which stalls the load that forwards them.
[[WIDE_LANES_INLINE]] inline __m128i ReadEachByte(const uint8_t* table, __m512i indices) {
    alignas(64) uint32_t index[16];
    _mm512_store_si512(index, indices);
    // Keeps the indices in memory: the compiler would otherwise take each out of its lane, with
    // several instructions apiece.
    asm("" : "+m"(index));
    uint64_t low = 0, high = 0;
#pragma GCC unroll 8
    for (int32_t i = 0; i < 8; ++i) {
        low |= uint64_t{table[index[i]]} << 8 * i;
        high |= uint64_t{table[index[i + 8]]} << 8 * i;
    }
    return _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(low)),
                            static_cast<int64_t>(high), 1);
}
