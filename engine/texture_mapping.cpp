/*
 * Turns points in space into texture coordinates, using an origin and two axes per mapping.
 * Mappings are created or read as members of a world's list, and each gives back its texture
 * reference when freed. UpdateMappingGradients prepares a mapping once per pass, either as screen
 * gradients or, in callback mode, as the world copies that ComputeTexCoordsFloat reads, so for a
 * moved node it must run before that function.
 */
#include "engine/texture_mapping.h"

#include <cmath>
#include <cstring>

#include "engine/callback_mode.h"
#include "engine/load_error.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/packed_stream.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/world_model.h"

namespace {

constexpr float kSingularDeterminant = 0.0001f;

bool ReadMappingLink(TextureMapping*& field) {
    field = nullptr;
    return ReadReference<TextureMapping, ReadMapping>(field) &&
           CheckWorldLink(field, WorldRecord::kMapping);
}

// The coordinates (a, b) of d = a u + b v + c (u x v); both 0 when u and v are parallel.
void Solve(Vec3 d, Vec3 u, Vec3 v, double* a, double* b) {
    // Dotting d with v x n cancels its v and n parts and leaves a times det; n x u does the same
    // for b. With u = (2, 0, 0), v = (0, 4, 0) and d = (1, 1, 0), n is (0, 0, 8), det is 64, a =
    // 32 / 64 = 0.5 and b = 16 / 64 = 0.25.
    const Vec3 n = Cross(u, v);
    const float det = Dot(n, n);
    // Written as a negation so that a NaN determinant also ends here.
    if (!(std::fabs(det) >= kSingularDeterminant)) {
        *a = *b = 0;
        return;
    }
    *a = static_cast<double>(Dot(d, Cross(v, n))) / det;
    *b = static_cast<double>(Dot(d, Cross(n, u))) / det;
}

// Rounded to nearest and held within the int32 range; 0 for NaN.
int32_t RoundToInt32(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::lround(value));
}

// Adds in 64 bits because signed int32 overflow is undefined; INT32_MAX + 1 comes out as
// INT32_MIN.
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(a) + b);
}

Vec3 Carry(const float* m, Vec3 p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// A direction through the node matrix, without its position.
Vec3 Turn(const float* m, Vec3 p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
            p.x * m[2] + p.y * m[6] + p.z * m[10]};
}

// A point through the node matrix (when given) and the current matrix, as (A, B, W).
Vec3 Project(Vec3 p, const float* nodeMatrix, float halfWidth, float halfHeight) {
    if (nodeMatrix) p = Carry(nodeMatrix, p);
    const Vec3 t = TransformPoint(p);
    // Subtracting halfWidth times W moves the screen origin to the view's centre while the point
    // stays undivided, so no division by W is needed here.
    return {t.x / 65536.0f - t.z * halfWidth, t.y / 65536.0f - t.z * halfHeight, t.z};
}

}  // namespace

TextureMapping* CreateMapping(WorldModel* world, float originX, float originY, float originZ,
                              float uX, float uY, float uZ, float vX, float vY, float vZ,
                              int32_t uOffset, int32_t vOffset, Texture* texture) {
    if (!world || !texture) return nullptr;
    auto* mapping = PoolAllocRecord<TextureMapping>();
    if (!mapping) {
        // The caller's texture reference was meant for the mapping, so it is released when there
        // is no record to hold it.
        ReleaseTexture(texture);
        return nullptr;
    }
    std::memset(mapping, 0, sizeof(TextureMapping));
    mapping->references = 1;
    mapping->origin = mapping->worldOrigin = {originX, originY, originZ};
    mapping->uAxis = mapping->worldU = {uX, uY, uZ};
    mapping->vAxis = mapping->worldV = {vX, vY, vZ};
    mapping->uOffset = uOffset;
    mapping->vOffset = vOffset;
    mapping->texture = texture;
    mapping->stamp = -1;
    mapping->world = world;
    mapping->previous = world->lastMapping;
    (world->lastMapping ? world->lastMapping->next : world->firstMapping) = mapping;
    world->lastMapping = mapping;
    return mapping;
}

bool ReadMapping(TextureMapping* mapping) {
    std::memset(mapping, 0, sizeof(TextureMapping));
    NoteWorldRecord(mapping, WorldRecord::kMapping);
    SetLoadRecord("texture mapping");
    int32_t textureId = 0;
    if (!ReadPropertyList(mapping->properties) ||
        !ReadFiniteVector(&mapping->origin.x, &mapping->origin.y, &mapping->origin.z, "origin") ||
        !ReadFiniteVector(&mapping->uAxis.x, &mapping->uAxis.y, &mapping->uAxis.z, "u axis") ||
        !ReadFiniteVector(&mapping->vAxis.x, &mapping->vAxis.y, &mapping->vAxis.z, "v axis") ||
        !ReadInt(&mapping->uOffset) || !ReadInt(&mapping->vOffset) || !ReadInt(&textureId) ||
        !ReadMappingLink(mapping->previous) || !ReadMappingLink(mapping->next) ||
        !ReadWorldLink(mapping->world)) {
        return false;
    }
    mapping->worldOrigin = mapping->origin;
    mapping->worldU = mapping->uAxis;
    mapping->worldV = mapping->vAxis;
    mapping->stamp = -1;
    // Taken last, so a read that fails earlier holds no texture reference. The result is null for
    // id 0 or when no placeholder can be made, and the mapping is still accepted.
    mapping->texture = GetTextureById(textureId);
    return true;
}

void FreeMapping(TextureMapping* mapping) {
    if (!mapping) return;
    FreePropertyList(mapping->properties);
    ReleaseTexture(mapping->texture);
    if (WorldModel* world = mapping->world) {
        (mapping->previous ? mapping->previous->next : world->firstMapping) = mapping->next;
        (mapping->next ? mapping->next->previous : world->lastMapping) = mapping->previous;
    }
    PoolFreeRecord(mapping);
}

void ReleaseMapping(TextureMapping* mapping) {
    if (!mapping || --mapping->references > 0) return;
    FreeMapping(mapping);
}

void UpdateMappingGradients(TextureMapping* mapping, int32_t viewWidth, int32_t viewHeight,
                            const float* nodeMatrix) {
    // The first call in a pass settles the result: a later call with another node matrix changes
    // nothing until PassStamp moves on.
    if (!mapping || mapping->stamp == PassStamp) return;
    if (IsCallbackMode()) {
        // The callback gets float coordinates from the world copies, not gradients.
        if (nodeMatrix) {
            mapping->worldOrigin = Carry(nodeMatrix, mapping->origin);
            // The axes are directions, so unlike the origin they must not pick up the matrix
            // position, which would change their length and heading.
            mapping->worldU = Turn(nodeMatrix, mapping->uAxis);
            mapping->worldV = Turn(nodeMatrix, mapping->vAxis);
        } else {
            mapping->worldOrigin = mapping->origin;
            mapping->worldU = mapping->uAxis;
            mapping->worldV = mapping->vAxis;
        }
        mapping->stamp = PassStamp;
        return;
    }
    const auto hw = static_cast<float>(viewWidth / 2);
    const auto hh = static_cast<float>(viewHeight / 2);
    const Vec3 s = Project(mapping->origin, nodeMatrix, hw, hh);
    const Vec3 p1 = Project(mapping->origin + mapping->uAxis, nodeMatrix, hw, hh);
    const Vec3 p2 = Project(mapping->origin + mapping->vAxis, nodeMatrix, hw, hh);
    const float step = 1.0f / kTexelsPerAxis;
    const Vec3 du = (p1 - s) * step;
    const Vec3 dv = (p2 - s) * step;
    const Vec3 n = Cross(du, dv);
    const float d = Dot(n, s);
    // d is 0 when the mapping's plane passes through the eye or its axes are parallel; the columns
    // below divide by it.
    if (d == 0) {
        std::memset(mapping->gradients, 0, sizeof mapping->gradients);
    } else {
        // For a screen point (X, Y, 1) measured from the centre, the dot product with columnU
        // gives u / W in 16.16 texels and the one with columnW gives 1 / W, so their quotient is u
        // at that pixel.
        const Vec3 columnU = Cross(dv, s) * (65536.0f / d);
        const Vec3 columnV = Cross(du, s) * (65536.0f / d);
        const Vec3 columnW = n * (1.0f / d);
        const Vec3 columns[3] = {columnU, columnV, columnW};
        // Stored by screen term: entries 0..2 hold the X factors of the three columns, 3..5 the Y
        // factors and 6..8 the constants.
        for (int32_t c = 0; c < 3; ++c) {
            mapping->gradients[0 + c] = columns[c].x;
            mapping->gradients[3 + c] = columns[c].y;
            mapping->gradients[6 + c] = columns[c].z;
        }
    }
    mapping->stamp = PassStamp;
}

void ComputeTexCoords(const TextureMapping* mapping, float x, float y, float z, int32_t* u,
                      int32_t* v) {
    double a = 0;
    double b = 0;
    // Uses the mapping's own origin and axes, so the point must be given as it was before any node
    // movement. Parallel axes leave just the offsets.
    Solve(Vec3{x, y, z} - mapping->origin, mapping->uAxis, mapping->vAxis, &a, &b);
    constexpr double kScale = kTexelsPerAxis * 65536.0;
    *u = AddWrapping(RoundToInt32(a * kScale), mapping->uOffset);
    *v = AddWrapping(RoundToInt32(b * kScale), mapping->vOffset);
}

void ComputeTexCoordsFloat(const TextureMapping* mapping, float x, float y, float z, float* u,
                           float* v) {
    const Texture* texture = mapping->texture;
    if (!texture || texture->width <= 0 || texture->height <= 0) {
        *u = *v = 0;
        return;
    }
    double a = 0;
    double b = 0;
    Solve(Vec3{x, y, z} - mapping->worldOrigin, mapping->worldU, mapping->worldV, &a, &b);
    // Dividing by the size makes 1.0 one full texture width or height. Offsets are 16.16 texels:
    // 1048576 is 16 texels, which on a width of 64 adds 0.25.
    const double w = texture->width;
    const double h = texture->height;
    *u = static_cast<float>(a * kTexelsPerAxis / w + mapping->uOffset / (w * 65536.0));
    *v = static_cast<float>(b * kTexelsPerAxis / h + mapping->vOffset / (h * 65536.0));
}
