/*
 * Maps a draw's low 12 bits, 0 to 4095, onto -scale to +scale.
 */
#include "enemies/signed_random.h"

#include "engine/random.h"

float SignedRandom(float scale) {
    return (float(Rand() & 0xFFF) * 0.0004884005f - 1) * scale;
}
