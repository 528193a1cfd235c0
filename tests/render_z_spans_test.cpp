// The depth-tested span routines: the wide family writes the same pixels, depths and count as the
// portable one for every level size, run length up to 70 and depth against the stored one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/render_stats.h"
#include "render/spans/z_spans.h"
#include "render/z_buffer.h"

namespace {

constexpr int32_t kMaxCount = 70;
constexpr int32_t kGuard = 16;
constexpr uint8_t kUntouchedPixel = 0xA5;

uint32_t Scramble(uint32_t i) {
    i ^= i >> 16;
    i *= 0x7FEB352Du;
    i ^= i >> 15;
    return i * 0x846CA68Bu;
}

struct ZRun {
    int32_t u, v, du, dv;
    float w, dw;
    int32_t light, lightStep;
};

struct Outcome {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> depths;
    int32_t counted;
};

// The run drawn over a row whose stored depths lie one above, at or one below the run's own, a
// whole group of sixteen above in every third group.
Outcome Draw(ZSpanRoutine routine, const ZRun& run, int32_t count,
             const std::vector<uint8_t>& level, const std::vector<uint8_t>& shades) {
    Outcome out{std::vector<uint8_t>(kMaxCount + 2 * kGuard, kUntouchedPixel),
                std::vector<uint32_t>(kMaxCount + 2 * kGuard), 0};
    const uint32_t first = DepthOf(run.w);
    const auto step = static_cast<uint32_t>(DepthStepOf(run.dw));
    for (int32_t i = 0; i < static_cast<int32_t>(out.depths.size()); ++i) {
        const int32_t k = i - kGuard;
        const uint32_t own = first + static_cast<uint32_t>(k) * step;
        const int32_t offset = (k / 16) % 3 == 1 ? 1 : (k % 3 + 3) % 3 - 1;
        out.depths[i] = own + static_cast<uint32_t>(offset);
    }
    ZSpanInput span{};
    span.destination = out.pixels.data() + kGuard;
    span.depths = out.depths.data() + kGuard;
    span.count = count;
    span.u = run.u;
    span.v = run.v;
    span.du = run.du;
    span.dv = run.dv;
    span.pixels = level.data();
    span.w = run.w;
    span.dw = run.dw;
    span.shadeTable = shades.data();
    span.lightLevel = run.light;
    span.lightStep = run.lightStep;
    TheRenderStats = {};
    routine(span);
    out.counted = TheRenderStats.PixelsDrawn;
    return out;
}

TEST(ZSpanTest, WideRoutinesDrawWhatThePortableOnesDraw) {
    const ZSpanDispatchTable* wideTextured = WideZSpanTable(false);
    if (!wideTextured) GTEST_SKIP() << "this CPU runs only the portable routines";
    std::vector<uint8_t> shades(32 * 256);
    for (uint32_t i = 0; i < shades.size(); ++i)
        shades[i] = static_cast<uint8_t>(Scramble(i + 77));
    // Across the texture both ways with wrapping, nearer and farther along the run, lights
    // leaving the shade rows at both ends, a depth held at the nearest and wrapping past it.
    const ZRun runs[] = {
        {0x00008000, 0x00010000, 0x00010000, 0x00004000, 0.25f, 1e-6f, 0x00080000, 0x00004000},
        {-0x00030000, 0x7FFF0000, -0x00023456, 0x00051234, 0.5f, -2e-6f, 0x001F0000, 0x00012345},
        {0x7FFFF000, -0x00008000, 0x00387654, -0x00298765, 0.01f, 3e-5f, 0x00020000, -0x00011111},
        {0x12345678, 0x0ABCDEF0, 0, 0, 8.5f, 1e-4f, -0x00010000, 0x00100000},
    };
    for (const bool shaded : {false, true}) {
        const ZSpanDispatchTable& portable = PortableZSpanTable(shaded);
        const ZSpanDispatchTable& wide = *WideZSpanTable(shaded);
        for (int32_t size = 0; size < kZSpanSizeCount; ++size) {
            std::vector<uint8_t> level(size_t{32} << (size % 4) << 5 << (size / 4));
            for (uint32_t i = 0; i < level.size(); ++i)
                level[i] = static_cast<uint8_t>(Scramble(i + 1000 * static_cast<uint32_t>(size)));
            for (int32_t r = 0; r < static_cast<int32_t>(std::size(runs)); ++r) {
                for (int32_t count = 0; count <= kMaxCount; ++count) {
                    SCOPED_TRACE(std::string(shaded ? "shaded" : "textured") + " size " +
                                 std::to_string(size) + " run " + std::to_string(r) + " count " +
                                 std::to_string(count));
                    const Outcome expected =
                        Draw(portable.entries[size], runs[r], count, level, shades);
                    const Outcome got = Draw(wide.entries[size], runs[r], count, level, shades);
                    ASSERT_EQ(got.pixels, expected.pixels);
                    ASSERT_EQ(got.depths, expected.depths);
                    ASSERT_EQ(got.counted, expected.counted);
                }
            }
        }
    }
}

}  // namespace
