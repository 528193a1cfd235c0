// The engine's 3D arithmetic: one current 4 x 4 matrix with a stack of saved ones, in the manner
// of a fixed-function graphics library. Matrices are 16 floats, row-major (element [r][c] at
// 4r + c), used with row vectors: p' = (x, y, z, 1) M. Rows 0, 1 and 2 are the right, up and
// forward axes of the frame a matrix places, row 3 its position; column 3 of a placement matrix is
// (0, 0, 0, 1). Every operation below that changes "current" multiplies on the right.
#pragma once

#include <cstdint>

#include "engine/vector.h"

constexpr int32_t kMatrixElements = 16;
constexpr int32_t kMatrixStackCapacity = 50;

struct MatrixStack {
    float current[kMatrixElements];  // all zeros until loaded or reset
    float saved[kMatrixStackCapacity][kMatrixElements];
    int32_t depth;  // saved matrices, 0..kMatrixStackCapacity
    // Pushes refused while the stack was full and not yet matched by a pop. Their pops restore
    // nothing, so the matrices saved by the callers further out stay paired with their own pops.
    int32_t refused;
};

// The one stack of the program; single-threaded, shared by every user.
extern MatrixStack TheMatrixStack;

// current := m
void MatrixLoad(const float* m);
// destination := current
void MatrixStore(float* destination);
// current := identity
void MatrixIdentity();
// m := identity
void SetIdentity(float* m);

// Saves the current matrix: true, or false when kMatrixStackCapacity are already saved (then
// nothing is saved, but the refusal is counted so that the matching pop restores nothing).
bool MatrixPush();
// Restores the last saved matrix; the current matrix is left alone when the pop matches a refused
// push or nothing is saved.
void MatrixPop();

// current := current x m; m may alias the current matrix.
void MatrixMultiply(const float* m);
// Rotations by radians that turn a point counter-clockwise about the axis seen from its positive
// end: RotateZ takes (1, 0, 0) to (cos, sin, 0).
void MatrixRotateX(float angle);
void MatrixRotateY(float angle);
void MatrixRotateZ(float angle);
// Rotation about (x, y, z), any length, in the OPPOSITE sense to MatrixRotateX/Y/Z: about (0, 0, 1)
// by an angle it equals MatrixRotateZ by minus that angle. Swings, keyframes and the craft's
// orientation updates rely on this sense. Nothing happens for a zero axis.
void MatrixRotateAxis(float x, float y, float z, float angle);
// current := current x diag(sx, sy, sz, 1): columns 0..2 of all four rows are scaled.
void MatrixScale(float sx, float sy, float sz);
// Adds (x, y, z) to row 3; for a placement matrix that is current x translation.
void MatrixTranslate(float x, float y, float z);

// out := x row0 + y row1 + z row2 + row3 of the current matrix (first three columns). Inline: the
// renderer calls it for every vertex it projects.
inline void TransformPoint(float x, float y, float z, float& outX, float& outY, float& outZ) {
    const float* m = TheMatrixStack.current;
    outX = x * m[0] + y * m[4] + z * m[8] + m[12];
    outY = x * m[1] + y * m[5] + z * m[9] + m[13];
    outZ = x * m[2] + y * m[6] + z * m[10] + m[14];
}
// The same for a Vec3.
inline Vec3 TransformPoint(Vec3 p) {
    Vec3 out;
    TransformPoint(p.x, p.y, p.z, out.x, out.y, out.z);
    return out;
}

// Row 0, 1, 2 or 3 of a matrix as a vector (its first three columns), and its replacement.
inline Vec3 MatrixRow(const float* m, int row) {
    return {m[4 * row], m[4 * row + 1], m[4 * row + 2]};
}
inline void SetMatrixRow(float* m, int row, Vec3 v) {
    m[4 * row] = v.x;
    m[4 * row + 1] = v.y;
    m[4 * row + 2] = v.z;
}

// current := its inverse (Gauss-Jordan with partial pivoting); all zeros when singular.
void MatrixInvert();
// Gram-Schmidt on rows 0, 1, 2 taken as 4-component vectors; a row whose squared length after
// the subtraction is at most 0.000001 keeps its length.
void MatrixOrthonormalize();
