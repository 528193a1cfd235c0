/*
 * Carries out the matrix operations in place on the current matrix of the one shared stack.
 * Rotations fill a 3 x 3 block and go through MultiplyRotation to MatrixMultiply, while scaling
 * and translation edit the affected elements directly. Since each operation acts on the right, it
 * applies after those already in the matrix. Callers bracket temporary changes with MatrixPush and
 * MatrixPop, one pop for each push, even a refused one.
 */
#include "engine/matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

MatrixStack TheMatrixStack;

namespace {

float* Current() {
    return TheMatrixStack.current;
}

// The two arrays must not overlap, as memcpy requires.
void Copy(float* destination, const float* source) {
    std::memcpy(destination, source, sizeof(float) * kMatrixElements);
}

// current := current x m for an m that is the identity outside its upper 3 x 3.
void MultiplyRotation(const float (&r)[3][3]) {
    float m[kMatrixElements];
    SetIdentity(m);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m[4 * row + column] = r[row][column];
    }
    MatrixMultiply(m);
}

}  // namespace

void MatrixLoad(const float* m) {
    Copy(Current(), m);
}

void MatrixStore(float* destination) {
    Copy(destination, Current());
}

void MatrixIdentity() {
    SetIdentity(Current());
}

void SetIdentity(float* m) {
    static constexpr float kIdentity[kMatrixElements] = {1, 0, 0, 0, 0, 1, 0, 0,
                                                         0, 0, 1, 0, 0, 0, 0, 1};
    Copy(m, kIdentity);
}

bool MatrixPush() {
    MatrixStack& stack = TheMatrixStack;
    if (stack.depth >= kMatrixStackCapacity) {
        // Stops at the largest value rather than overflowing a signed integer.
        if (stack.refused < INT32_MAX) ++stack.refused;
        return false;
    }
    Copy(stack.saved[stack.depth], stack.current);
    ++stack.depth;
    return true;
}

void MatrixPop() {
    MatrixStack& stack = TheMatrixStack;
    // Refused pushes are the innermost ones, so their pops come first. With 50 saved, a 51st push
    // is refused; the next pop only clears that count, and the one after restores the 50th matrix.
    if (stack.refused > 0) {
        --stack.refused;
        return;
    }
    if (stack.depth <= 0) return;
    --stack.depth;
    Copy(stack.current, stack.saved[stack.depth]);
}

void MatrixMultiply(const float* m) {
    const float* a = Current();
    // Built apart from the current matrix, whose elements are still being read and which m may
    // alias.
    float result[kMatrixElements];
    // Each element summed from 0 over k in order; the columns of a row side by side, so that
    // the compiler keeps a row in one vector register.
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 4; ++c)
                sum[c] += a[4 * r + k] * m[4 * k + c];
        }
        for (int c = 0; c < 4; ++c)
            result[4 * r + c] = sum[c];
    }
    Copy(Current(), result);
}

// Row 3 is turned along with the axes, so a placed frame swings about the origin, not about its
// own position. A quarter turn takes (0, 1, 0) to (0, 0, 1).
void MatrixRotateX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    MultiplyRotation({{1, 0, 0}, {0, c, s}, {0, -s, c}});
}

// A quarter turn takes (0, 0, 1) to (1, 0, 0).
void MatrixRotateY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    MultiplyRotation({{c, 0, -s}, {0, 1, 0}, {s, 0, c}});
}

void MatrixRotateZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    MultiplyRotation({{c, s, 0}, {-s, c, 0}, {0, 0, 1}});
}

void MatrixRotateAxis(float x, float y, float z, float angle) {
    const float length = std::sqrt(std::fabs(x * x + y * y + z * z));
    if (length == 0.0f) return;
    // The terms below form a rotation only for an axis of unit length; (0, 0, 2) becomes (0, 0,
    // 1), and a quarter turn about it takes (1, 0, 0) to (0, -1, 0).
    x /= length;
    y /= length;
    z /= length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    MultiplyRotation({{c + x * x * t, x * y * t - z * s, x * z * t + y * s},
                      {x * y * t + z * s, c + y * y * t, y * z * t - x * s},
                      {x * z * t - y * s, y * z * t + x * s, c + z * z * t}});
}

// The position in row 3 is scaled too: x = 10 with sx = 2 becomes 20.
void MatrixScale(float sx, float sy, float sz) {
    float* m = Current();
    for (int r = 0; r < 4; ++r) {
        m[4 * r] *= sx;
        m[4 * r + 1] *= sy;
        m[4 * r + 2] *= sz;
    }
}

// The offset runs along the outer axes, unturned by any rotation already in the matrix.
void MatrixTranslate(float x, float y, float z) {
    float* m = Current();
    m[12] += x;
    m[13] += y;
    m[14] += z;
}

// Applies the same row operations to a copy of the current matrix and to an identity; once the
// copy has become the identity, the other holds the inverse.
void MatrixInvert() {
    float a[4][4];
    float inverse[4][4];
    std::memcpy(a, Current(), sizeof a);
    SetIdentity(&inverse[0][0]);

    // Forward elimination with partial pivoting, the first row winning ties.
    for (int i = 0; i < 4; ++i) {
        int pivotRow = i;
        for (int r = i + 1; r < 4; ++r) {
            // Taking the largest element of the column keeps the divisions from magnifying
            // rounding errors.
            if (std::fabs(a[r][i]) > std::fabs(a[pivotRow][i])) pivotRow = r;
        }
        const float pivot = a[pivotRow][i];
        // A NaN pivot is as unusable as a zero one.
        if (!(std::fabs(pivot) > 0.0f)) {
            std::memset(Current(), 0, sizeof(float) * kMatrixElements);
            return;
        }
        std::swap(a[pivotRow], a[i]);
        std::swap(inverse[pivotRow], inverse[i]);
        for (int c = 0; c < 4; ++c) {
            a[i][c] /= pivot;
            inverse[i][c] /= pivot;
        }
        for (int r = i + 1; r < 4; ++r) {
            // Copied first, because the loop clears a[r][i] on the way while later columns still
            // need it.
            const float factor = a[r][i];
            for (int c = 0; c < 4; ++c) {
                a[r][c] -= factor * a[i][c];
                inverse[r][c] -= factor * inverse[i][c];
            }
        }
    }
    // Back substitution, last column first.
    for (int i = 3; i > 0; --i) {
        // The diagonal is already 1, so subtracting factor times row i clears column i in the rows
        // above.
        for (int r = 0; r < i; ++r) {
            const float factor = a[r][i];
            for (int c = 0; c < 4; ++c) {
                a[r][c] -= factor * a[i][c];
                inverse[r][c] -= factor * inverse[i][c];
            }
        }
    }
    std::memcpy(Current(), inverse, sizeof inverse);
}

// Earlier rows take precedence: row 0 keeps its direction, row 1 loses its part along row 0, and
// row 2 its parts along both. Rows (2, 0, 0, 0) and (1, 1, 0, 0) become (1, 0, 0, 0) and (0, 1, 0,
// 0). Row 3 is untouched.
void MatrixOrthonormalize() {
    float* m = Current();
    for (int row = 0; row < 3; ++row) {
        float* v = m + 4 * row;
        for (int earlier = 0; earlier < row; ++earlier) {
            const float* e = m + 4 * earlier;
            // Measures the projection correctly only when e has unit length, so each row is
            // normalised before the next one uses it.
            const float dot = v[0] * e[0] + v[1] * e[1] + v[2] * e[2] + v[3] * e[3];
            for (int c = 0; c < 4; ++c)
                v[c] -= dot * e[c];
        }
        const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
        // Avoids dividing by a length of 0.001 or less, where little but rounding error may be
        // left.
        if (squared > 0.000001f) {
            const float length = std::sqrt(squared);
            for (int c = 0; c < 4; ++c)
                v[c] /= length;
        }
    }
}
