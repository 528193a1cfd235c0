// The store loop of the depth rows: n depths first, first + step, ... added modulo 2^32. A wide
// routine for CPUs with AVX-512 and a portable one write the same values.
#pragma once

#include <cstdint>

using DepthRampWriter = void (*)(uint32_t* depths, int32_t n, uint32_t first, uint32_t step);

// The routine this CPU runs, chosen once before main.
extern DepthRampWriter WriteDepthRamp;

void WriteDepthRampPortable(uint32_t* depths, int32_t n, uint32_t first, uint32_t step);
// Null where this CPU (or its operating system) does not run the wide routine.
DepthRampWriter WideDepthRamp();
