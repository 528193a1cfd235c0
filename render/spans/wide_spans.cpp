#include "render/spans/wide_spans.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <type_traits>
#include <utility>

#include "render/render_stats.h"
#include "render/spans/segment_list.h"
#include "render/spans/wide_lanes.h"

// Every function here that uses the wide instructions carries this target rather than the whole
// file being compiled for it: inline functions from headers must stay runnable on any CPU. The
// helpers are always inlined: a call between them costs more than the work of sixteen pixels.
#define WIDE_SPANS_ISA "avx512f,avx512bw,avx512vl,avx512vbmi,popcnt,bmi2"
#define WIDE_SPANS gnu::target(WIDE_SPANS_ISA)
#define WIDE_SPANS_INLINE WIDE_SPANS, gnu::always_inline
// A lambda takes no target from the function around it.
#define WIDE_SPANS_LAMBDA __attribute__((target(WIDE_SPANS_ISA), always_inline))

namespace {

constexpr int32_t kLanes = 16;
constexpr int32_t kLastShadeRow = 31;

// The bytes at 64 indices of a block of 256 bytes, one index per byte: two two-table permutes
// look up the indices below and above 128 in the block's four 64-byte quarters, and the index's
// top bit picks between them.
[[WIDE_SPANS_INLINE]] inline __m512i Lookup256(const __m512i* quarters, __m512i bytes) {
    const __m512i low = _mm512_permutex2var_epi8(quarters[0], bytes, quarters[1]);
    const __m512i high = _mm512_permutex2var_epi8(quarters[2], bytes, quarters[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

// The same for sixteen indices.
[[WIDE_SPANS_INLINE]] inline __m128i Lookup256(const __m512i* quarters, __m128i indices) {
    return _mm512_castsi512_si128(Lookup256(quarters, _mm512_castsi128_si512(indices)));
}

// The block's bytes below end in its 64-byte quarters; none beyond are read.
template <uint32_t kQuarters>
[[WIDE_SPANS_INLINE]] inline void LoadQuarters(const uint8_t* block, uint32_t end,
                                               __m512i (&quarters)[kQuarters]) {
    // Unrolled, so that the quarters stay in registers and the masks of a whole window fold away.
#pragma GCC unroll 8
    for (uint32_t i = 0; i < kQuarters; ++i) {
        const uint32_t inside = std::min(std::max(end, 64 * i) - 64 * i, 64u);
        quarters[i] = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, inside), block + 64 * i);
    }
}

[[WIDE_SPANS_INLINE]] inline __m512i Lookup256(const uint8_t* block, __m512i bytes) {
    __m512i quarters[4];
    LoadQuarters(block, 256, quarters);
    return Lookup256(quarters, bytes);
}

// The column bits below kLog2Width of each of sixteen pixels at u, v (16.16, wrapping), v's
// row bits above them, unmasked: the low eight bits are the pixel's offset in a window of 256
// texels of whole rows from v's row 0 on, the low six its index in a level of up to 64 texels,
// the bits below the level's size its index in the level.
template <int32_t kLog2Width>
[[WIDE_SPANS_INLINE]] inline __m512i WindowOffset(__m512i u, __m512i v) {
    const __m512i column = _mm512_srli_epi32(u, 16);
    const __m512i rowBits = _mm512_srli_epi32(v, 16 - kLog2Width);  // the row at bit kLog2Width
    // mask ? column : rowBits, the mask last, so that its register is not overwritten
    return _mm512_ternarylogic_epi32(column, rowBits, Broadcast((1u << kLog2Width) - 1), 0xE4);
}

// Texels of a window of 256 texels of whole rows that holds every row of a run, in registers. The
// run is walked from v less the window's first row: its pixels' offsets in the window are then
// the low bits of WindowOffset, with no mask nor subtraction at every sixteen pixels.
struct RowWindowTexels {
    [[WIDE_SPANS_INLINE]] RowWindowTexels(const uint8_t* pixels, uint32_t first, uint32_t firstRow)
        : origin(firstRow << 16) {
        LoadQuarters(pixels + first, 256, quarters);
    }
    // 64 pixels at once: their offsets, sixteen at a time, then their texels.
    [[WIDE_SPANS_INLINE]] __m128i Part(__m512i offsets) const {
        return _mm512_cvtepi32_epi8(offsets);
    }
    [[WIDE_SPANS_INLINE]] __m512i Whole(__m512i offsets) const {
        return Lookup256(quarters, offsets);
    }
    __m512i quarters[4];
    uint32_t origin;  // 16.16, the window's first row
};

// The texels of a level of up to 64, held in one register, repeated to fill it: each lookup is one
// permute, where a window of 256 takes two and a blend.
template <uint32_t kLevelBytes>
struct SmallLevelTexels {
    static_assert(kLevelBytes == 1 || kLevelBytes == 4 || kLevelBytes == 16 || kLevelBytes == 64);
    static constexpr uint32_t origin = 0;
    [[WIDE_SPANS_INLINE]] explicit SmallLevelTexels(const uint8_t* pixels) {
        if constexpr (kLevelBytes == 64) {
            level = _mm512_loadu_si512(pixels);
        } else if constexpr (kLevelBytes == 16) {
            level =
                _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
        } else if constexpr (kLevelBytes == 4) {
            level =
                _mm512_set1_epi32(static_cast<int32_t>(_mm_cvtsi128_si32(_mm_loadu_si32(pixels))));
        } else {
            level = _mm512_set1_epi8(static_cast<char>(pixels[0]));
        }
    }
    [[WIDE_SPANS_INLINE]] __m128i Part(__m512i index) const { return _mm512_cvtepi32_epi8(index); }
    [[WIDE_SPANS_INLINE]] __m512i Whole(__m512i indices) const {
        return _mm512_permutexvar_epi8(indices, level);
    }
    __m512i level;
};

// The rows of count pixels from v in steps of dv. A row is v's integer part modulo the height,
// which divides 2^16, so the rows are those from and to the ends' integer parts, v taken without
// wrapping.
struct RunRows {
    int64_t low;   // in the level
    int64_t rows;  // from low on, wrapping past the level's last row to row 0
};
template <int32_t kLog2Height>
inline RunRows RowsOf(uint32_t v, uint32_t dv, int32_t count) {
    const int64_t last = int64_t{v} + int64_t{static_cast<int32_t>(dv)} * (count - 1);
    const int64_t lowRow = std::min<int64_t>(v, last) >> 16;
    return {lowRow & ((int64_t{1} << kLog2Height) - 1),
            (std::max<int64_t>(v, last) >> 16) - lowRow + 1};
}

// The first texel of a window of kBytes texels of whole rows of a level larger than that which
// holds every row of count pixels from v in steps of dv; -1 when none does.
template <int32_t kLog2Width, int32_t kLog2Height, uint32_t kBytes>
inline int64_t WindowStart(uint32_t v, uint32_t dv, int32_t count) {
    constexpr int64_t kWindowRows = kBytes >> kLog2Width;
    constexpr int64_t kHeight = int64_t{1} << kLog2Height;
    const RunRows run = RowsOf<kLog2Height>(v, dv, count);
    // The window ends at the level's last row at the latest; rows past it wrap to row 0.
    if (run.rows > kWindowRows || run.low + run.rows > kHeight) return -1;
    return std::min(run.low, kHeight - kWindowRows) << kLog2Width;
}

// The texels at sixteen level indices of a level of a multiple of four texels, gathered: each
// lane reads the aligned four texels that hold its own, which lie within the level. Choosing a
// window of 256 or 512 texels for each sixteen and else reading the texels one at a time cost more.
[[WIDE_SPANS_INLINE]] inline __m128i GatherTexels(const uint8_t* pixels, __m512i index) {
    const __m512i words =
        _mm512_i32gather_epi32(_mm512_andnot_si512(Broadcast(3), index), pixels, 1);
    const __m512i shifts = _mm512_slli_epi32(_mm512_and_si512(index, Broadcast(3)), 3);
    return _mm512_cvtepi32_epi8(_mm512_srlv_epi32(words, shifts));
}

// A window of kBytes (512 or 1024) texels of a level of kLevelBytes (at least 1024) in registers:
// the texels from first on, wrapping past the level's last texel to its first where first is a
// multiple of 64.
template <uint32_t kLevelBytes, uint32_t kBytes>
struct LevelWindow {
    static_assert(kLevelBytes >= 1024 && (kBytes == 512 || kBytes == 1024));
    [[WIDE_SPANS_INLINE]] LevelWindow(const uint8_t* pixels, uint32_t first) : first(first) {
        // A window within the level, as nearly all are, is read with no address wrapped.
        if (first <= kLevelBytes - kBytes) {
#pragma GCC unroll 16
            for (uint32_t i = 0; i < kBytes / 64; ++i)
                quarters[i] = _mm512_loadu_si512(pixels + first + 64 * i);
        } else {
#pragma GCC unroll 16
            for (uint32_t i = 0; i < kBytes / 64; ++i)
                quarters[i] = _mm512_loadu_si512(pixels + ((first + 64 * i) & (kLevelBytes - 1)));
        }
    }
    // The offsets in the window of sixteen level indices within it, the indices taken modulo
    // the level's size.
    [[WIDE_SPANS_INLINE]] __m512i Offsets(__m512i index) const {
        return _mm512_and_si512(_mm512_sub_epi32(index, Broadcast(first)),
                                Broadcast(kLevelBytes - 1));
    }
    // Sixteen offsets shifted so that their last bit, the tenth or the ninth, is the top one of
    // their low byte: two packs of bytes then hold every bit the lookup needs, and the masks of
    // 64 pixels' high bits are two byte tests instead of two tests and a shift of each sixteen's.
    [[WIDE_SPANS_INLINE]] static __m128i HighBits(__m512i offsets) {
        return _mm512_cvtepi32_epi8(_mm512_srli_epi32(offsets, kBytes == 512 ? 1 : 2));
    }
    // The bytes at 64 offsets, given as their low eight bits and their HighBits: blocks of 256
    // looked up, the ninth and tenth bits picking among them.
    [[WIDE_SPANS_INLINE]] __m512i Lookup(__m512i bytes, __m512i highBits) const {
        if constexpr (kBytes == 512) {
            return _mm512_mask_blend_epi8(_mm512_movepi8_mask(highBits), Lookup256(quarters, bytes),
                                          Lookup256(quarters + 4, bytes));
        } else {
            const __mmask64 ninth = _mm512_test_epi8_mask(highBits, _mm512_set1_epi8(0x40));
            const __m512i low = _mm512_mask_blend_epi8(ninth, Lookup256(quarters, bytes),
                                                       Lookup256(quarters + 4, bytes));
            const __m512i high = _mm512_mask_blend_epi8(ninth, Lookup256(quarters + 8, bytes),
                                                        Lookup256(quarters + 12, bytes));
            return _mm512_mask_blend_epi8(_mm512_movepi8_mask(highBits), low, high);
        }
    }
    __m512i quarters[kBytes / 64];
    uint32_t first;
};

// The first texel of a window of kBytes texels that holds every row of count pixels from v in
// steps of dv, a multiple of 64, the window wrapping past the level's last texel only where the
// rows do; -1 when none does.
template <int32_t kLog2Width, int32_t kLog2Height, int64_t kBytes>
inline int64_t LevelWindowStart(uint32_t v, uint32_t dv, int32_t count) {
    constexpr int64_t kLevelBytes = int64_t{1} << (kLog2Width + kLog2Height);
    const RunRows run = RowsOf<kLog2Height>(v, dv, count);
    const int64_t lowTexel = run.low << kLog2Width;
    const int64_t first = lowTexel & ~int64_t{63};
    if (lowTexel - first + (run.rows << kLog2Width) > kBytes) return -1;
    // Rows that end at the level's last at the latest lie within its last kBytes.
    if (run.low + run.rows <= (int64_t{1} << kLog2Height))
        return std::min(first, kLevelBytes - kBytes);
    return first;
}

// Where a run's blocks of 64 pixels find their texels: lookUp(window) looks a block up in the
// window given; false where none holds the block's rows. Either one window of 1024 that holds
// every row of every run drawn from it (the whole of a 32 x 32 level, or see-through segments'
// rows) ...
template <uint32_t kLevelBytes>
struct FixedWindow {
    template <typename LookUp>
    [[WIDE_SPANS_INLINE]] bool Find(uint32_t, uint32_t, int32_t, const LookUp& lookUp,
                                    __m512i& texels) const {
        texels = lookUp(window);
        return true;
    }
    LevelWindow<kLevelBytes, 1024> window;
    const uint8_t* pixels;
};

// ... or for each block a window of its own where one holds its rows, of 512 texels where one
// does, as for about three in five of the 64 x 64 level's blocks in the demo's frames, since it
// is looked up in half the time.
template <int32_t kLog2Width, int32_t kLog2Height>
struct BlockWindows {
    static constexpr uint32_t kLevelBytes = 1u << (kLog2Width + kLog2Height);
    template <typename LookUp>
    [[WIDE_SPANS_INLINE]] bool Find(uint32_t v, uint32_t dv, int32_t count, const LookUp& lookUp,
                                    __m512i& texels) const {
        if (const int64_t first = LevelWindowStart<kLog2Width, kLog2Height, 512>(v, dv, count);
            first >= 0) {
            texels = lookUp(LevelWindow<kLevelBytes, 512>(pixels, static_cast<uint32_t>(first)));
            return true;
        }
        if (const int64_t first = LevelWindowStart<kLog2Width, kLog2Height, 1024>(v, dv, count);
            first >= 0) {
            texels = lookUp(LevelWindow<kLevelBytes, 1024>(pixels, static_cast<uint32_t>(first)));
            return true;
        }
        return false;
    }
    const uint8_t* pixels;
};

// The sixteen bytes of each sixteen of n (1 to 64) pixels, part(0) to part(3), in one register;
// only the parts that hold pixels are worked out.
template <typename Part>
[[WIDE_SPANS_INLINE]] inline __m512i GatherParts(int32_t n, const Part& part) {
    __m512i parts = _mm512_castsi128_si512(part(0));
    if (n > kLanes) {
        parts = _mm512_inserti32x4(parts, part(1), 1);
        if (n > 2 * kLanes) {
            parts = _mm512_inserti32x4(parts, part(2), 2);
            if (n > 3 * kLanes) parts = _mm512_inserti32x4(parts, part(3), 3);
        }
    }
    return parts;
}

// A rule writes the count pixels of a mask from 64 texels and returns how many it wrote.
struct TexelRule {
    explicit TexelRule(const SpanInput&) {}
    [[WIDE_SPANS_INLINE]] int32_t DrawSixtyFour(uint8_t* destination, __mmask64 live, int32_t count,
                                                __m512i texels) {
        _mm512_mask_storeu_epi8(destination, live, texels);
        return count;
    }
    void Finish(SpanInput&) {}
};

struct SeeThroughRule : TexelRule {
    using TexelRule::TexelRule;
    [[WIDE_SPANS_INLINE]] int32_t DrawSixtyFour(uint8_t* destination, __mmask64 live, int32_t,
                                                __m512i texels) {
        const __mmask64 opaque = _mm512_mask_cmpneq_epi8_mask(
            live, texels, _mm512_set1_epi8(static_cast<char>(TransparentTexel)));
        _mm512_mask_storeu_epi8(destination, opaque, texels);
        return static_cast<int32_t>(std::popcount(opaque));
    }
};

// The run's one shade row, loaded into registers where it is looked up: held in registers for
// the whole call, it went through the stack, a store and a load of each quarter.
struct FlatShadeRule : TexelRule {
    explicit FlatShadeRule(const SpanInput& span)
        : TexelRule(span),
          row(span.shadeTable + (std::clamp(span.lightLevel >> 16, 0, kLastShadeRow) << 8)) {}
    [[WIDE_SPANS_INLINE]] int32_t DrawSixtyFour(uint8_t* destination, __mmask64 live, int32_t count,
                                                __m512i texels) {
        _mm512_mask_storeu_epi8(destination, live, Lookup256(row, texels));
        return count;
    }
    const uint8_t* row;
};

// Each lane's row is its own light level's, kept within the table's rows. Each row among 64
// pixels' is looked up once for all of them and kept in the lanes that use it.
struct GouraudShadeRule : TexelRule {
    explicit GouraudShadeRule(const SpanInput& span)
        : TexelRule(span),
          table(span.shadeTable),
          level(static_cast<uint32_t>(span.lightLevel)),
          step(static_cast<uint32_t>(span.lightStep)) {}
    [[WIDE_SPANS_INLINE]] int32_t DrawSixtyFour(uint8_t* destination, __mmask64 live, int32_t count,
                                                __m512i texels) {
        const __m512i lights = Ramp(level, step);
        const __m512i rows = GatherParts(count, [&](int32_t part) WIDE_SPANS_LAMBDA {
            const __m512i light = _mm512_add_epi32(lights, Broadcast(step * kLanes * part));
            return _mm512_cvtepi32_epi8(_mm512_min_epi32(
                _mm512_max_epi32(_mm512_srai_epi32(light, 16), _mm512_setzero_si512()),
                Broadcast(kLastShadeRow)));
        });
        // The light is linear across the pixels, so their rows are those from the first's to the
        // last's, unless it wraps around between them.
        const int64_t first = static_cast<int32_t>(level);
        const int64_t last = first + int64_t{static_cast<int32_t>(step)} * (count - 1);
        int64_t low = 0, high = kLastShadeRow;
        if (last >= INT32_MIN && last <= INT32_MAX) {
            low = std::clamp<int64_t>(std::min(first, last) >> 16, 0, kLastShadeRow);
            high = std::clamp<int64_t>(std::max(first, last) >> 16, 0, kLastShadeRow);
        }
        __m512i shaded = _mm512_setzero_si512();
        for (int64_t row = low; row <= high; ++row) {
            const __mmask64 inRow =
                _mm512_cmpeq_epi8_mask(rows, _mm512_set1_epi8(static_cast<char>(row)));
            shaded = _mm512_mask_blend_epi8(inRow, shaded, Lookup256(table + (row << 8), texels));
        }
        _mm512_mask_storeu_epi8(destination, live, shaded);
        level += static_cast<uint32_t>(count) * step;
        return count;
    }
    void Finish(SpanInput& span) { span.lightLevel = static_cast<int32_t>(level); }
    const uint8_t* table;
    uint32_t level, step;
};

// A run's u and v in lanes, sixteen pixels at a time, as WindowOffset.
template <int32_t kLog2Width>
struct LaneWalk {
    [[WIDE_SPANS_INLINE]] LaneWalk(uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
        : us(Ramp(u, du)),
          vs(Ramp(v, dv)),
          uStep(Broadcast(du * kLanes)),
          vStep(Broadcast(dv * kLanes)) {}
    // The WindowOffset of the next sixteen pixels.
    [[WIDE_SPANS_INLINE]] __m512i Next() {
        const __m512i offsets = WindowOffset<kLog2Width>(us, vs);
        us = _mm512_add_epi32(us, uStep);
        vs = _mm512_add_epi32(vs, vStep);
        return offsets;
    }
    __m512i us, vs, uStep, vStep;
};

constexpr int32_t kBlock = 4 * kLanes;

// One run, 64 pixels at a time: the texel source's work that does not depend on the pixels' count
// (a window's lookup), the shading and the store are done once for up to 64 pixels instead of
// once for each sixteen. A run of a 32-pixel perspective segment, the commonest length in the
// demo's frames, pays for them once instead of twice.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule, typename Texels>
[[WIDE_SPANS_INLINE]] inline int32_t DrawBlocks(Rule& rule, uint8_t* destination, int32_t count,
                                                const Texels& texels, uint32_t u, uint32_t v,
                                                uint32_t du, uint32_t dv) {
    LaneWalk<kLog2Width> walk(u, v - texels.origin, du, dv);
    int32_t written = 0;
    for (int32_t done = 0; done < count; done += kBlock) {
        const int32_t n = std::min(count - done, kBlock);
        const __m512i parts =
            GatherParts(n, [&](int32_t) WIDE_SPANS_LAMBDA { return texels.Part(walk.Next()); });
        written += rule.DrawSixtyFour(destination + done, _bzhi_u64(~uint64_t{0}, n), n,
                                      texels.Whole(parts));
    }
    return written;
}

// A run of a level of at least 1024 texels, 64 pixels at a time, each 64's texels looked up in
// the window that windows finds for it, else gathered sixteen at a time. Sixteen pixels' lookup
// in a window of 1024 costs four times one in a window of 256; done for 64 at once, it costs as
// much, and it spares the choice of a window for each sixteen.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule, typename Windows>
[[WIDE_SPANS_INLINE]] inline int32_t DrawWindowBlocks(Rule& rule, uint8_t* destination,
                                                      int32_t count, const Windows& windows,
                                                      uint32_t u, uint32_t v, uint32_t du,
                                                      uint32_t dv) {
    constexpr uint32_t kLevelBytes = 1u << (kLog2Width + kLog2Height);
    // The level indices unmasked: the window's offsets and the gather mask them once.
    LaneWalk<kLog2Width> walk(u, v, du, dv);
    int32_t written = 0;
    for (int32_t done = 0; done < count; done += kBlock) {
        const int32_t n = std::min(count - done, kBlock);
        const uint32_t blockV = v + static_cast<uint32_t>(done) * dv;
        const auto lookUp = [&](const auto& window) WIDE_SPANS_LAMBDA {
            __m128i highBits[4];
            const __m512i bytes = GatherParts(n, [&](int32_t part) WIDE_SPANS_LAMBDA {
                const __m512i offsets = window.Offsets(walk.Next());
                highBits[part] = window.HighBits(offsets);
                return _mm512_cvtepi32_epi8(offsets);
            });
            return window.Lookup(bytes, GatherParts(n, [&](int32_t part) WIDE_SPANS_LAMBDA {
                                     return highBits[part];
                                 }));
        };
        __m512i texels;
        if (!windows.Find(blockV, dv, n, lookUp, texels)) {
            texels = GatherParts(n, [&](int32_t) WIDE_SPANS_LAMBDA {
                return GatherTexels(windows.pixels,
                                    _mm512_and_si512(walk.Next(), Broadcast(kLevelBytes - 1)));
            });
        }
        written += rule.DrawSixtyFour(destination + done, _bzhi_u64(~uint64_t{0}, n), n, texels);
    }
    return written;
}

// Whichever of the two suits the texel source.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule, typename Texels>
[[WIDE_SPANS_INLINE]] inline int32_t DrawWith(Rule& rule, uint8_t* destination, int32_t count,
                                              const Texels& texels, uint32_t u, uint32_t v,
                                              uint32_t du, uint32_t dv) {
    if constexpr (requires { texels.window; }) {
        return DrawWindowBlocks<kLog2Width, kLog2Height>(rule, destination, count, texels, u, v, du,
                                                         dv);
    } else {
        return DrawBlocks<kLog2Width, kLog2Height>(rule, destination, count, texels, u, v, du, dv);
    }
}

// One run of count (at least 1) pixels from u, v (the bias added), 64 at a time, the last ones
// masked. Looking texels up in registers costs far less than reading them one at a time or
// gathering them: a level of up to 256 texels is held whole; in a larger one, a run whose
// rows all lie within a window of 256 texels of whole rows, as about half the pixels of the
// demo's frames do, is looked up there; other runs of a 32 x 32 level in the whole level, and
// each 64 pixels of other runs of a larger one in a window of 512 or 1024 texels where one holds
// them, else gathered. A level of up to 64 texels takes one permute a lookup.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[WIDE_SPANS_INLINE]] inline int32_t DrawRun(Rule& rule, uint8_t* destination, int32_t count,
                                             const uint8_t* pixels, uint32_t u, uint32_t v,
                                             uint32_t du, uint32_t dv) {
    constexpr uint32_t kLevelBytes = 1u << (kLog2Width + kLog2Height);
    if constexpr (kLevelBytes <= 64) {
        return DrawWith<kLog2Width, kLog2Height>(
            rule, destination, count, SmallLevelTexels<kLevelBytes>(pixels), u, v, du, dv);
    } else if constexpr (kLevelBytes == 256) {
        return DrawWith<kLog2Width, kLog2Height>(rule, destination, count,
                                                 RowWindowTexels(pixels, 0, 0), u, v, du, dv);
    } else {
        const int64_t first = WindowStart<kLog2Width, kLog2Height, 256>(v, dv, count);
        if (first >= 0) {
            const auto start = static_cast<uint32_t>(first);
            return DrawWith<kLog2Width, kLog2Height>(
                rule, destination, count, RowWindowTexels(pixels, start, start >> kLog2Width), u, v,
                du, dv);
        }
        if constexpr (kLevelBytes == 1024)
            return DrawWindowBlocks<kLog2Width, kLog2Height>(
                rule, destination, count, FixedWindow<kLevelBytes>{{pixels, 0}, pixels}, u, v, du,
                dv);
        return DrawWindowBlocks<kLog2Width, kLog2Height>(
            rule, destination, count, BlockWindows<kLog2Width, kLog2Height>{pixels}, u, v, du, dv);
    }
}

// A run of the shared segment walk, its texels found in the level's pixels or held in registers
// for every segment of the call.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule, typename Source>
struct RunDrawer {
    // Not always inlined: the shared segment walk calling it has no wide target of its own.
    // DrawSegments inlines both all the same.
    [[WIDE_SPANS]] int32_t operator()(uint8_t* destination, int32_t count, uint32_t u, uint32_t v,
                                      uint32_t du, uint32_t dv) const {
        if constexpr (std::is_pointer_v<Source>) {
            return DrawRun<kLog2Width, kLog2Height>(rule, destination, count, source, u, v, du, dv);
        } else {
            return DrawWith<kLog2Width, kLog2Height>(rule, destination, count, source, u, v, du,
                                                     dv);
        }
    }
    Rule& rule;
    // A pointer is held as it is: read through a reference, it would be loaded again per run.
    std::conditional_t<std::is_pointer_v<Source>, Source, const Source&> source;
};

// Never inlined into DrawSpan: where it was, the run drawer of the texel rule was left out of
// line in both, a call for every run.
template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[WIDE_SPANS, gnu::flatten, gnu::noinline]] int32_t DrawSegments(SpanInput& span,
                                                                 const SpanSegment* segments,
                                                                 int32_t segmentCount) {
    Rule rule(span);
    const int32_t written = DrawSegmentList(
        span, segments, segmentCount,
        RunDrawer<kLog2Width, kLog2Height, Rule, const uint8_t*>{rule, span.pixels});
    rule.Finish(span);
    return written;
}

template <int32_t kLog2Width, int32_t kLog2Height, typename Rule>
[[WIDE_SPANS]] int32_t DrawSpan(SpanInput& span) {
    if (span.count <= 0) return 0;
    const SpanSegment whole{span.count, span.u, span.v, span.du, span.dv};
    return DrawSegments<kLog2Width, kLog2Height, Rule>(span, &whole, 1);
}

// The rows [low, high) of a level that hold every segment's, each found as WindowStart finds a
// run's; high - low exceeds the height when no window smaller than the level holds them.
struct RowBand {
    int64_t low;
    int64_t high;
};
template <int32_t kLog2Width, int32_t kLog2Height>
inline RowBand SegmentRows(const SpanInput& span, const SpanSegment* segments,
                           int32_t segmentCount) {
    constexpr int64_t kHeight = int64_t{1} << kLog2Height;
    constexpr int64_t kMostRows = 1024 >> kLog2Width;  // the largest window's
    constexpr RowBand kNone{0, kHeight + 1};
    const auto bias = static_cast<uint32_t>(span.texelBias);
    RowBand band{kHeight, 0};
    for (int32_t s = 0; s < segmentCount; ++s) {
        const SpanSegment& segment = segments[s];
        if (segment.count <= 0) continue;
        const int64_t v = static_cast<uint32_t>(segment.v) + bias;
        const int64_t last = v + int64_t{segment.dv} * (segment.count - 1);
        const int64_t lowRow = std::min(v, last) >> 16;
        const int64_t lowInLevel = lowRow & (kHeight - 1);
        band.low = std::min(band.low, lowInLevel);
        band.high = std::max(band.high, lowInLevel + (std::max(v, last) >> 16) - lowRow + 1);
        // Rows past the level's last wrap to row 0.
        if (band.high > kHeight || band.high - band.low > kMostRows) return kNone;
    }
    return band;
}

// The first texel of a window of kBytes texels of whole rows of the level that holds the band;
// -1 when none does. A level of up to kBytes texels is one window, whatever the rows.
template <int32_t kLog2Width, int32_t kLog2Height, int64_t kBytes>
inline int64_t BandWindowStart(RowBand band) {
    constexpr int64_t kHeight = int64_t{1} << kLog2Height;
    constexpr int64_t kWindowRows = std::min(kBytes >> kLog2Width, kHeight);
    if constexpr (kWindowRows == kHeight) return 0;
    if (band.high - band.low > kWindowRows) return -1;
    return std::min(band.low, kHeight - kWindowRows) << kLog2Width;
}

// See-through segments are short, a step of the perspective walk each, and those of one call
// mostly lie within a few rows: where one window holds them all, its texels are loaded once for
// every segment instead of once for each, a window of 1024 where none of 256 does.
template <int32_t kLog2Width, int32_t kLog2Height>
[[WIDE_SPANS, gnu::flatten]] int32_t DrawSeeThroughSegments(SpanInput& span,
                                                            const SpanSegment* segments,
                                                            int32_t segmentCount) {
    constexpr uint32_t kLevelBytes = 1u << (kLog2Width + kLog2Height);
    SeeThroughRule rule(span);
    const auto drawWith = [&](const auto& texels) __attribute__((always_inline)) {
        using Texels = std::remove_cvref_t<decltype(texels)>;
        using Drawer = RunDrawer<kLog2Width, kLog2Height, SeeThroughRule, Texels>;
        return DrawSegmentList(span, segments, segmentCount, Drawer{rule, texels});
    };
    if constexpr (kLevelBytes <= 64) {
        return drawWith(SmallLevelTexels<kLevelBytes>(span.pixels));
    } else if constexpr (kLevelBytes == 256) {
        return drawWith(RowWindowTexels(span.pixels, 0, 0));
    } else {
        const RowBand band = SegmentRows<kLog2Width, kLog2Height>(span, segments, segmentCount);
        if (const int64_t first = BandWindowStart<kLog2Width, kLog2Height, 256>(band); first >= 0) {
            const auto start = static_cast<uint32_t>(first);
            return drawWith(RowWindowTexels(span.pixels, start, start >> kLog2Width));
        }
        if (const int64_t first = BandWindowStart<kLog2Width, kLog2Height, 1024>(band); first >= 0)
            return drawWith(
                FixedWindow<kLevelBytes>{{span.pixels, static_cast<uint32_t>(first)}, span.pixels});
        return DrawSegments<kLog2Width, kLog2Height, SeeThroughRule>(span, segments, segmentCount);
    }
}

template <typename Rule, size_t... Index>
constexpr SpanDispatchTable MakeTable(std::index_sequence<Index...>) {
    return {{&DrawSpan<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index), Rule>...},
            {&DrawSegments<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index), Rule>...}};
}

template <size_t... Index>
constexpr SpanDispatchTable MakeSeeThroughTable(std::index_sequence<Index...> indices) {
    SpanDispatchTable table = MakeTable<SeeThroughRule>(indices);
    ((table.segments[Index] =
          &DrawSeeThroughSegments<SpanLevelLog2Width(Index), SpanLevelLog2Height(Index)>),
     ...);
    return table;
}

// In the order of SpanRule.
constexpr SpanDispatchTable kWideTables[kSpanRuleCount] = {
    MakeTable<TexelRule>(std::make_index_sequence<kSpanSizeCount>()),
    MakeTable<GouraudShadeRule>(std::make_index_sequence<kSpanSizeCount>()),
    MakeTable<FlatShadeRule>(std::make_index_sequence<kSpanSizeCount>()),
    MakeSeeThroughTable(std::make_index_sequence<kSpanSizeCount>())};

}  // namespace

bool CpuRunsWideSpans() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
}

const SpanDispatchTable& WideSpanTable(SpanRule rule) {
    return kWideTables[static_cast<int32_t>(rule)];
}
