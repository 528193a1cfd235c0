// The enemies' signed random values, one draw of the game's generator each.
#pragma once

// ((Rand() & 0xFFF) / 2047.5 - 1) x scale: a value in [-scale, +scale].
float SignedRandom(float scale);
