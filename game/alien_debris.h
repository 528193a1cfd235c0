// What a dead enemy falls apart into: every model whose name begins with the dead model's name
// up to its first "." and a "-" (truck.3ds: truck-wheel.3ds, truck-cab.3ds, ...).
#pragma once

#include <cstdint>
#include <string>

#include "engine/vector.h"

// The prefix of the parts of a model's name.
std::string FallingPartPrefix(const char* modelName);
// One falling part per matching definition at the position: slow for a plain death (kind 0),
// fast for a death by blast (kind 1). Returns how many were made.
int32_t CreateFallingParts(const char* modelName, Vec3 position, int32_t kind);
