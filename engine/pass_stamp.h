// The pass counter: raised at the start of every rendered frame, every slide-collision query and
// every gathering pass of the static lighting. Records keep the stamp of their last pass, so that
// work on them is done once per pass.
#pragma once

#include <cstdint>

extern int32_t PassStamp;
