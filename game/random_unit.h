// A uniform draw in [0, 1] from the game's one generator.
#pragma once

#include "engine/random.h"

inline float RandomUnit() {
    return float(Rand()) / float(kRandMax);
}
