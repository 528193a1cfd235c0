#include "render/spans/z_spans.h"

#include <algorithm>
#include <utility>

#include "render/render_stats.h"
#include "render/z_buffer.h"

namespace {

constexpr int32_t kLastShadeRow = 31;

// u, v, depth and light advance modulo 2^32 for every pixel, drawn or not.
template <int32_t kLog2Width, int32_t kLog2Height, bool kShaded>
void DrawZSpan(const ZSpanInput& span) {
    if (span.count <= 0) return;
    TheRenderStats.PixelsDrawn += span.count;
    constexpr uint32_t kColumnMask = (1u << kLog2Width) - 1;
    constexpr uint32_t kRowMask = (1u << kLog2Height) - 1;
    const uint8_t* const pixels = span.pixels;
    const uint8_t* const shades = span.shadeTable;
    uint8_t* const destination = span.destination;
    uint32_t* const depths = span.depths;
    const auto du = static_cast<uint32_t>(span.du);
    const auto dv = static_cast<uint32_t>(span.dv);
    const auto depthStep = static_cast<uint32_t>(DepthStepOf(span.dw));
    const auto lightStep = static_cast<uint32_t>(span.lightStep);
    auto u = static_cast<uint32_t>(span.u);
    auto v = static_cast<uint32_t>(span.v);
    uint32_t depth = DepthOf(span.w);
    auto light = static_cast<uint32_t>(span.lightLevel);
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
        u += du;
        v += dv;
        depth += depthStep;
        light += lightStep;
    }
}

template <bool kShaded, size_t... Index>
constexpr ZSpanDispatchTable MakeTable(std::index_sequence<Index...>) {
    return {{&DrawZSpan<5 + Index % 4, 5 + Index / 4, kShaded>...}};
}

}  // namespace

const ZSpanDispatchTable ZTexturedSpan =
    MakeTable<false>(std::make_index_sequence<kZSpanSizeCount>());
const ZSpanDispatchTable ZGouraudSpan =
    MakeTable<true>(std::make_index_sequence<kZSpanSizeCount>());
