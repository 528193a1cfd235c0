/*
 * Holds the random generator to a known sequence, to repeatable draws for a seed and to its full
 * range.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Seeds anew on each call, so a result does not depend on earlier draws or on the order of the
// tests.
std::vector<int32_t> Draws(uint32_t seed, int count) {
    SeedRandom(seed);
    std::vector<int32_t> draws;
    for (int i = 0; i < count; ++i) draws.push_back(Rand());
    return draws;
}

TEST(Random, KnownSequenceOfTheRuntimeGenerator) {
    EXPECT_EQ(Draws(1, 5), (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
}

TEST(Random, SameSeedSameDrawsAndTheWholeRange) {
    const std::vector<int32_t> first = Draws(12345, 200000);
    EXPECT_EQ(Draws(12345, 200000), first);
    EXPECT_NE(Draws(12346, 200000), first);
    int32_t low = kRandMax, high = 0;
    for (int32_t draw : first) {
        low = std::min(low, draw);
        high = std::max(high, draw);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, kRandMax);
}

}  // namespace
