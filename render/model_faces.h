// The face work of the model stage that the callback frame shares: a mesh instance's object
// space, its face vertices, the screen test of its sphere, the path planes and the face clipper.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/vector.h"

struct MeshInstance;

// A vertex of the face being clipped, in the instance's object space.
struct ClipVertex {
    float x, y, z, u, v, light;
};

// Into the object space of a placement with rotation rows r0..r2 and position t.
struct ObjectFrame {
    Vec3 r0, r1, r2, t;
    Vec3 ToObject(Vec3 p) const {
        const Vec3 d = p - t;
        return {Dot(d, r0), Dot(d, r1), Dot(d, r2)};
    }
    // The placement of a world matrix (rows: axes, then position).
    static ObjectFrame Of(const float* m) {
        return {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]}};
    }
};

// The eye and, under model lighting, the world's lights carried into the object space, for
// ComputeVertexLight; the eye there.
Vec3 EnterObjectSpace(const ObjectFrame& frame);
// Whether the projected cube around the sphere lands only on covered pixels. A corner at or
// behind the camera plane has no usable screen position; such an instance is near the eye and
// is never rejected here.
bool CubeCovered(Vec3 q, float r);
// The planes of the path nodes the sphere straddles, carried into object space and turned to keep
// the side the walk is in, as ClipPlanes 6 on; false when the sphere lies wholly outside that
// region. The plane count is returned through count.
bool CollectPathPlanes(Vec3 q, float r, const ObjectFrame& frame, int32_t& count);
// The first of the clipper's two work arrays (kModelClipVertexCapacity vertices): a face to clip
// is built there.
ClipVertex* FaceWorkArray();
// Sutherland-Hodgman against ClipPlanes first..count - 1 of a face built in FaceWorkArray; the
// result lies in the array it returns. Zero vertices when the face lies outside, or when it would
// outgrow the arrays (it is dropped).
int32_t ClipFace(ClipVertex*& face, int32_t n, int32_t first, int32_t count);
// A face vertex from mesh vertex v: its own position, or the vertex of another mesh it stands for
// carried through that mesh instance's world matrix into this instance's object space.
ClipVertex FaceVertex(const MeshInstance* mi, int32_t v, const ObjectFrame& frame);

// Shell sort of buffered polygons by depth key, smallest first: the gap starts at half the count
// and halves down to 1, each pass an insertion pass that swaps while the earlier key is greater.
template <typename Entry>
void SortByDepthKey(Entry* entries, int32_t n) {
    for (int32_t gap = n / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < n; ++i) {
            for (int32_t j = i; j >= gap && entries[j - gap].depthKey > entries[j].depthKey;
                 j -= gap) {
                std::swap(entries[j - gap], entries[j]);
            }
        }
    }
}
