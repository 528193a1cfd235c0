/*
 * Starts at 0, so no query counts as a missile's until set.
 */
#include "game/projectile_kind.h"

int32_t ProjectileKind = 0;
