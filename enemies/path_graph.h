// The network the enemies patrol: the world's line polygons become edges, and line ends that
// round to the same hundredths become one shared node. Edge t = 0 is its start node, t = 1 its
// end node; an edge is named by the "object" property of the scene node that owns its line.
#pragma once

#include <array>
#include <cstdint>

#include "enemies/alien_keywords.h"

struct WorldModel;

inline constexpr int32_t kMaxPathNodes = 1000;
inline constexpr int32_t kMaxPathEdges = 1000;
inline constexpr int32_t kPathNeighbourSlots = 4;

// Rounds each coordinate in place to a multiple of 0.01 and returns the point's bucket, 0..255.
int32_t HashPathPoint(float& x, float& y, float& z);

struct PathGraph {
    std::array<Vector3, kMaxPathNodes> nodePosition;
    std::array<float, kMaxPathEdges> edgeLength;
    // NameHash of the owner's "object"; -1 when the owner lacks it, 0 for a line without owner.
    std::array<int32_t, kMaxPathEdges> edgeName;
    std::array<int32_t, kMaxPathEdges> edgeStart;
    std::array<int32_t, kMaxPathEdges> edgeEnd;
    // Nodes joined to the node by an edge, -1 for an empty slot.
    std::array<std::array<int32_t, kPathNeighbourSlots>, kMaxPathNodes> nodeNeighbours;
    int32_t nodeCount = 0;
    int32_t edgeCount = 0;

    PathGraph();
    // Rebuilds the graph from the world's lines (rounding their vertices in place). Lines beyond
    // kMaxPathEdges are ignored; a line whose ends would need more than kMaxPathNodes nodes
    // makes no edge and adds no node.
    void BuildPathGraph(WorldModel* world);
    // start + t (end - start) along the edge; NEG_FLT_MAX in every coordinate for an edge that
    // does not exist.
    void PointOnEdge(Vector3* out, int32_t edge, float t) const;
};
