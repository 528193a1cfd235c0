/*
 * Checks the 32-bit time readings, first against a 64-bit source set by hand and then against the
 * system's clock. The fixture installs its clock before each of its tests and removes it
 * afterwards, so the SystemClock test reads real time.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

class InjectedClock : public testing::Test {
  protected:
    void SetUp() override { platform::SetTimeSource(&clock); }
    void TearDown() override { platform::SetTimeSource(nullptr); }
    platform::ManualClock clock;
};

TEST_F(InjectedClock, ReadsWrapAt32BitsAndNeverGiveZero) {
    struct Case {
        uint64_t source;
        uint32_t expected;
    };
    // The low 32 bits are returned, with 0 raised to 1: 0x2000001F4 keeps 0x1F4, which is 500.
    const Case cases[] = {
        {0, 1},  // a clock starting at 0 still reads "some time"
        {1, 1},
        {4999, 4999},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {0x100000000ull, 1},  // the wrap itself
        {0x100000005ull, 5},
        {0x2000001F4ull, 500},
    };
    for (const Case& c : cases) {
        clock.Set(c.source);
        EXPECT_EQ(platform::SystemTime(), c.expected) << c.source;
        EXPECT_EQ(platform::TickCount(), c.expected) << c.source;
    }
}

TEST_F(InjectedClock, UnsignedDifferencesSurviveTheWrap) {
    clock.Set(0xFFFFFF00ull);
    const uint32_t before = platform::SystemTime();
    // 0xFFFFFF00 + 0x200 wraps to 0x100, and 0x100 - 0xFFFFFF00 in 32 bits is 0x200 again.
    clock.Advance(0x200);
    EXPECT_EQ(uint32_t(platform::SystemTime() - before), 0x200u);
}

TEST(SystemClock, AdvancesAndIsNotZero) {
    const uint32_t first = platform::SystemTime();
    EXPECT_NE(first, 0u);
    uint32_t later = first;
    // The loop is bounded, so a stuck clock fails the test instead of hanging it.
    for (int i = 0; i < 10000000 && later == first; ++i)
        later = platform::SystemTime();
    EXPECT_GE(uint32_t(later - first), 1u);
    EXPECT_LT(uint32_t(later - first), 1000u);
}

}  // namespace
