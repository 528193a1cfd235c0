// An enemy tied to the path graph: the edge it is on and its place along it, the choice of the
// next edge at a node and the rejoining of the graph at the nearest reachable node. Every
// concrete enemy derives from it. In a world without path lines it has no edge (edgeIndex -1):
// a world enemy keeps its place and the graph operations change nothing.
#pragma once

#include <cstdint>

#include "enemies/alien.h"

struct PathGraph;

class CPathAlien : public CAlien {
  public:
    // An alien without instance is put on an edge named pathName when one is found in 100 draws.
    CPathAlien(const char* pathName, ObjectInstance* instance);

    // After 25 calls (1000 ms of 40 ms steps) the alien rejoins the graph.
    void OnBlocked() override;
    // To the start or end of an edge at the nearest reachable node, stepping off the edge there.
    virtual void Repath();
    // At the end of an edge: the next edge, the place on it and the step along it.
    void ChooseNextEdge();

    // The point at `edgeT` on the current edge; false (and `out` unchanged) without an edge.
    bool PointOnPath(Vector3* out) const;

    int32_t edgeIndex = -1;
    float edgeT = 0;
    float edgeStep = 0;  // change of edgeT per tick; the sign gives the direction
    int32_t followPath = 0;

  protected:
    // The nearest node in sight, else the nearest node, else 0.
    int32_t NearestReachableNode(const PathGraph& graph) const;
};

// The running manager's graph, or null.
const PathGraph* ThePathGraph();
