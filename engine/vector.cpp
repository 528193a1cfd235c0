/*
 * Scales vectors to length 1 in place and passes loose floats through the inline Cross.
 */
#include "engine/vector.h"

#include <cmath>

float* NormalizeVector(float* x, float* y, float* z) {
    const float length = std::sqrt(*x * *x + *y * *y + *z * *z);
    // A NaN length fails this test too, so the components stay unchanged.
    if (length > 0.0f) {
        *x /= length;
        *y /= length;
        *z /= length;
    }
    return x;
}

Vec3 Normalized(Vec3 v) {
    NormalizeVector(&v.x, &v.y, &v.z);
    return v;
}

void CrossProduct(float ax, float ay, float az, float bx, float by, float bz, float& outX,
                  float& outY, float& outZ) {
    const Vec3 o = Cross({ax, ay, az}, {bx, by, bz});
    outX = o.x;
    outY = o.y;
    outZ = o.z;
}
