// The store loops of the depth rows: n depths first, first + step, ... added modulo 2^32, one
// row piece at a time or for a batch of pieces on one plane. A wide routine for CPUs with AVX-512
// and a portable one write the same values.
#pragma once

#include <cstdint>

#include "render/z_buffer.h"

using DepthRampWriter = void (*)(uint32_t* depths, int32_t n, uint32_t first, uint32_t step);

// The routine this CPU runs, chosen once before main.
extern DepthRampWriter WriteDepthRamp;

void WriteDepthRampPortable(uint32_t* depths, int32_t n, uint32_t first, uint32_t step);
// Null where this CPU (or its operating system) does not run the wide routine.
DepthRampWriter WideDepthRamp();

// The depths the pieces are written into: a row of width values from values on for each of the
// height rows.
struct DepthFrame {
    uint32_t* values;
    int32_t width, height;
};
// Each piece's depths as WriteDepthRow writes them on that plane.
using DepthPiecesWriter = void (*)(const DepthPieces& pieces, const DepthPlane& plane,
                                   const DepthFrame& frame);

// The routine this CPU runs, chosen once before main.
extern DepthPiecesWriter WriteDepthPieces;

void WriteDepthPiecesPortable(const DepthPieces& pieces, const DepthPlane& plane,
                              const DepthFrame& frame);
// Null where WideDepthRamp is.
DepthPiecesWriter WideDepthPieces();
