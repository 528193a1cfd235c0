/*
 * Advances one 32-bit state per draw and returns bits 16 to 30.
 */
#include "engine/random.h"

namespace {
uint32_t randomState = 1;
}

void SeedRandom(uint32_t seed) { randomState = seed; }

int32_t Rand() {
    randomState = randomState * 214013u + 2531011u;
    return int32_t((randomState >> 16) & 0x7FFFu);
}
