// What is moving through the collision query that runs now: 1 only around a missile's fine
// collision test, 0 for every other mover. The callbacks of damageable world objects react only
// to a missile.
#pragma once

#include <cstdint>

extern int32_t ProjectileKind;
