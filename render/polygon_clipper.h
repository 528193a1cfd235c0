// The pipelined clipper: a vertex travels through one stage per frustum plane and comes out
// projected to 16.16 screen coordinates (and, for lit polygons, with its light level); no
// intermediate polygon is stored.
#pragma once

#include <cstdint>

#include "engine/vector.h"

// The output stage's index; stages 0..5 are the planes of ClipPlanes.
constexpr int32_t kClipOutputStage = 6;
// A fragment of 16 corners gains at most one vertex per plane.
constexpr int32_t kClipOutputVertices = 64;

struct ClipOutput {
    int32_t values[kClipOutputVertices * 3];
    int32_t count;    // vertices written
    int32_t stride;   // 2 (x, y) or 3 (x, y, light level)
    int32_t dropped;  // vertices beyond the capacity
};
extern ClipOutput TheClipOutput;

// Empties the output and every stage. With lit, the output adds ComputeLighting of each vertex
// with the given normal and its interpolated light.
void ResetClipper(bool lit, float nx = 0, float ny = 0, float nz = 0);
void ClipVertex(int32_t stage, float x, float y, float z);
void ClipVertexLit(int32_t stage, float x, float y, float z, float light);
// Closes the polygon: every stage from the first to 5 that has a vertex gets its first again.
void CloseClipper(int32_t firstStage);
// The output of a whole polygon whose every corner lies inside the planes of stages
// firstStage..5, with the corners' light (0 without lights), as the stages would give it without
// their plane tests: each stage holds its first vertex back until it closes, so the corners come
// out turned by one per stage.
void EmitInsidePolygon(int32_t firstStage, const Vec3* corners, const float* lights, int32_t n);
// The polygon through the stages from firstStage and closed, with the output the stages give it
// vertex by vertex (EmitInsidePolygon's for one inside every plane): the whole polygon goes from
// stage to stage, and a stage whose plane has every vertex inside only turns it by one.
void ClipPolygon(int32_t firstStage, const Vec3* corners, const float* lights, int32_t n);

inline const int32_t* ClipOutputBegin() {
    return TheClipOutput.values;
}
inline const int32_t* ClipOutputEnd() {
    return TheClipOutput.values + TheClipOutput.count * TheClipOutput.stride;
}
