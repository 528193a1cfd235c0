/*
 * Holds the global fog distance, stored exactly as it is given.
 */
#include "render/fog.h"

float FogDistance = -1.0f;

void SetFogDistance(float distance) {
    FogDistance = distance;
}
