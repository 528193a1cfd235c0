/*
 * Turns the world's line polygons into nodes and edges and finds points on those edges. A line's
 * first two vertices are rounded and hashed, and a chained table that lives only during the build
 * maps matching points to one node index, so lines that meet share a node. Neighbour slots are
 * filled in a second pass over the finished edges. A rebuild restarts both counts at 0, so indices
 * kept from an earlier build may then mean other nodes and edges.
 */
#include "enemies/path_graph.h"

#include <bit>
#include <cmath>

#include "enemies/alien_math.h"
#include "engine/polygon.h"
#include "engine/property_list.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"

namespace {

constexpr int32_t kBuckets = 256;
// Floats of magnitude 1 or more lie at least this far apart and the test is strict, so for them it
// amounts to equality.
constexpr float kSamePoint = 1.1920929e-7f;

float RoundToHundredths(float c) {
    // Halves go up: -1.236 gives floor(-123.1) = -124, then -1.24. Small values on either side of
    // zero both become +0, which the hash needs because it reads the bits.
    return std::floor(c * 100 + 0.5f) * 0.01f;
}

// The chains of the point hash, local to one build.
struct NodeIndex {
    std::array<int32_t, kBuckets> head;
    // Not initialised: an entry is read only after Add has written it and linked its node into a
    // chain.
    std::array<int32_t, kMaxPathNodes> next;

    NodeIndex() { head.fill(-1); }

    int32_t Find(const PathGraph& graph, int32_t bucket, const Vector3& p) const {
        for (int32_t n = head[size_t(bucket)]; n >= 0; n = next[size_t(n)]) {
            const Vector3 d = p - graph.nodePosition[size_t(n)];
            if (std::fabs(d.x) < kSamePoint && std::fabs(d.y) < kSamePoint &&
                std::fabs(d.z) < kSamePoint) {
                return n;
            }
        }
        return -1;
    }

    // The caller has checked that the point is absent and that a slot is free; nothing is checked
    // here.
    int32_t Add(PathGraph& graph, int32_t bucket, const Vector3& p) {
        const int32_t n = graph.nodeCount++;
        graph.nodePosition[size_t(n)] = p;
        next[size_t(n)] = head[size_t(bucket)];
        head[size_t(bucket)] = n;
        return n;
    }
};

struct RoundedPoint {
    Vector3 p;
    int32_t bucket;
};

RoundedPoint RoundVertex(PolygonVertex& v) {
    // The hash call rounds the vertex through its references, so it has to come before the
    // coordinates are copied.
    const int32_t bucket = HashPathPoint(v.x, v.y, v.z);
    return {{v.x, v.y, v.z}, bucket};
}

// With all four slots taken the node is left out, though its edge stays in the edge arrays.
void AddNeighbour(std::array<int32_t, kPathNeighbourSlots>& slots, int32_t node) {
    for (int32_t& slot : slots) {
        if (slot < 0) {
            slot = node;
            return;
        }
    }
}

}  // namespace

int32_t HashPathPoint(float& x, float& y, float& z) {
    x = RoundToHundredths(x);
    y = RoundToHundredths(y);
    z = RoundToHundredths(z);
    // Unsigned, so that the sum wraps instead of overflowing.
    const uint32_t h = std::bit_cast<uint32_t>(x) + 3u * std::bit_cast<uint32_t>(y) +
                       11u * std::bit_cast<uint32_t>(z);
    // Folds the four bytes into one: h = 0x3F800000 gives 0x3F ^ 0x80 = 0xBF, bucket 191.
    return int32_t((h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24)) & 0xFF);
}

PathGraph::PathGraph() {
    edgeName.fill(-1);
}

void PathGraph::BuildPathGraph(WorldModel* world) {
    edgeName.fill(0);
    edgeCount = 0;
    nodeCount = 0;
    NodeIndex index;
    for (WorldPolygon* line = world ? world->firstLine : nullptr; line && edgeCount < kMaxPathEdges;
         line = line->lineNext) {
        if (line->vertexCount < 2) continue;
        const RoundedPoint a = RoundVertex(line->vertices[0]);
        const RoundedPoint b = RoundVertex(line->vertices[1]);
        int32_t start = index.Find(*this, a.bucket, a.p);
        int32_t end = index.Find(*this, b.bucket, b.p);
        const bool same = std::fabs(a.p.x - b.p.x) < kSamePoint &&
                          std::fabs(a.p.y - b.p.y) < kSamePoint &&
                          std::fabs(a.p.z - b.p.z) < kSamePoint;
        // A line whose ends round to one point needs one node, not two. At 999 nodes a line with
        // two new ends is skipped, but a later one with a single new end still fits.
        const int32_t needed = (start < 0) + (end < 0 && !same);
        // Both ends or neither: a half edge would lead to node -1.
        if (nodeCount + needed > kMaxPathNodes) continue;
        if (start < 0) start = index.Add(*this, a.bucket, a.p);
        if (end < 0) end = same ? start : index.Add(*this, b.bucket, b.p);
        const int32_t e = edgeCount++;
        edgeStart[size_t(e)] = start;
        edgeEnd[size_t(e)] = end;
        edgeLength[size_t(e)] = std::sqrt(LengthSquared(b.p - a.p));
        if (line->owner) {
            const char* object = FindProperty(line->owner->properties, KEY_OBJECT);
            edgeName[size_t(e)] = object ? KeywordId(object) : -1;
        }
    }
    for (auto& slots : nodeNeighbours)
        slots.fill(-1);
    // Each edge is entered at both of its ends, so neighbours can be followed against the line's
    // direction too.
    for (int32_t e = 0; e < edgeCount; ++e) {
        AddNeighbour(nodeNeighbours[size_t(edgeStart[size_t(e)])], edgeEnd[size_t(e)]);
        AddNeighbour(nodeNeighbours[size_t(edgeEnd[size_t(e)])], edgeStart[size_t(e)]);
    }
}

void PathGraph::PointOnEdge(Vector3* out, int32_t edge, float t) const {
    // Only the edge index is checked; t is not clamped, so a t of 1.5 gives a point half a length
    // past the end node.
    if (edge < 0 || edge >= edgeCount) {
        *out = {NEG_FLT_MAX, NEG_FLT_MAX, NEG_FLT_MAX};
        return;
    }
    const Vector3 start = nodePosition[size_t(edgeStart[size_t(edge)])];
    const Vector3 end = nodePosition[size_t(edgeEnd[size_t(edge)])];
    *out = start + (end - start) * t;
}
