// The depth rows' store routines: the wide one and the portable one write the same values, the
// ramp and nothing beside it, at every length a piece may have and every alignment of its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/depth_ramp.h"

namespace {

constexpr int32_t kMaxLength = 70;
constexpr int32_t kGuard = 16;
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

struct Ramp {
    uint32_t first, step;
};

TEST(DepthRampTest, EveryRoutineWritesTheRampAndNothingBesideIt) {
    std::vector<std::pair<std::string, DepthRampWriter>> writers = {
        {"portable", WriteDepthRampPortable}};
    if (const DepthRampWriter wide = WideDepthRamp()) writers.emplace_back("wide", wide);
    // Flat, rising, falling through 0 and wrapping past 2^32 - 1.
    const Ramp ramps[] = {{0, 0}, {1000, 1}, {0xFFFFFFF0u, 3}, {40, 0xFFFFFFFBu}, {7, 0x9E3779B9u}};
    alignas(64) uint32_t buffer[kGuard + 15 + kMaxLength + kGuard];
    for (const auto& [name, write] : writers) {
        for (const Ramp& ramp : ramps) {
            for (int32_t offset = 0; offset < 16; ++offset) {
                for (int32_t n = 0; n <= kMaxLength; ++n) {
                    SCOPED_TRACE(name + " first " + std::to_string(ramp.first) + " step " +
                                 std::to_string(ramp.step) + " offset " + std::to_string(offset) +
                                 " length " + std::to_string(n));
                    for (uint32_t& value : buffer)
                        value = kUntouched;
                    const int32_t start = kGuard + offset;
                    write(buffer + start, n, ramp.first, ramp.step);
                    int32_t wrong = 0;
                    for (int32_t i = 0; i < static_cast<int32_t>(std::size(buffer)); ++i) {
                        const int32_t k = i - start;
                        const uint32_t expected =
                            k >= 0 && k < n ? ramp.first + static_cast<uint32_t>(k) * ramp.step
                                            : kUntouched;
                        wrong += buffer[i] != expected;
                    }
                    ASSERT_EQ(wrong, 0);
                }
            }
        }
    }
}

}  // namespace
