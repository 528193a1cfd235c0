/*
 * Builds compile-time tables of depth-tested span loops, indexed by level size. The two mutable
 * tables start out portable, and static initialization overwrites them with the wide loops where
 * the CPU has the instructions. The two getters return constant tables, whatever was chosen.
 */
#include "render/spans/z_spans.h"

#include <algorithm>
#include <utility>

#include "render/render_stats.h"
#include "render/spans/z_span_loops.h"
#include "render/z_buffer.h"

namespace {

using zspans::DrawZSpan;
using zspans::DrawZSpanWide;

// Width varies fastest: index 6 gives 5 + 6 % 4 = 7 and 5 + 6 / 4 = 6, a level 128 wide and 64
// high.
template <bool kShaded, bool kWide, size_t... Index>
constexpr ZSpanDispatchTable MakeTable(std::index_sequence<Index...>) {
    if constexpr (kWide) {
        return {{&DrawZSpanWide<5 + Index % 4, 5 + Index / 4, kShaded>...}};
    } else {
        return {{&DrawZSpan<5 + Index % 4, 5 + Index / 4, kShaded>...}};
    }
}

template <bool kShaded, bool kWide>
constexpr ZSpanDispatchTable kTable =
    MakeTable<kShaded, kWide>(std::make_index_sequence<kZSpanSizeCount>());

bool CpuRunsWideZSpans() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

// The CPU is asked once, before main.
[[maybe_unused]] const bool kWideZSpansChosen = [] {
    if (!CpuRunsWideZSpans()) return false;
    ZTexturedSpan = kTable<false, true>;
    ZGouraudSpan = kTable<true, true>;
    return true;
}();

}  // namespace

// Constant initialization puts the portable loops in place before the initializer above runs, so
// its choice is not overwritten.
constinit ZSpanDispatchTable ZTexturedSpan = kTable<false, false>;
constinit ZSpanDispatchTable ZGouraudSpan = kTable<true, false>;

const ZSpanDispatchTable& PortableZSpanTable(bool shaded) {
    return shaded ? kTable<true, false> : kTable<false, false>;
}

// Null where the CPU lacks the instructions, so check before use.
const ZSpanDispatchTable* WideZSpanTable(bool shaded) {
    if (!CpuRunsWideZSpans()) return nullptr;
    return shaded ? &kTable<true, true> : &kTable<false, true>;
}
