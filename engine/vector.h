// Three-float vectors and the two vector operations that game and renderer code share.
#pragma once

struct Vec3 {
    float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
    return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides the three components by the vector's length and returns x. A zero-length vector has no
// direction and is left as it is.
float* NormalizeVector(float* x, float* y, float* z);
// Vec3 form of NormalizeVector.
Vec3 Normalized(Vec3 v);

// out := a x b = (ay bz - az by, az bx - ax bz, ax by - ay bx)
void CrossProduct(float ax, float ay, float az, float bx, float by, float bz, float& outX,
                  float& outY, float& outZ);
