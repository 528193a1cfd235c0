/*
 * Keeps an alien on the path graph as an edge index, a position edgeT from 0 to 1 along the edge
 * and a signed edgeStep. Callers add the step to edgeT and ask ChooseNextEdge for another edge
 * once it leaves that range. An alien that has lost its way uses Repath to join at a nearby node.
 * An empty or absent graph leaves the position and edge as they are.
 */
#include "enemies/path_alien.h"

#include <cmath>

#include "enemies/alien_manager.h"
#include "enemies/alien_math.h"
#include "engine/collision.h"
#include "engine/random.h"
#include "game/game_document.h"

namespace {

constexpr float kRandUnit = 0.00003051851f;  // 1 / 32767
constexpr int32_t kPathDraws = 100;
constexpr float kFarNode = 9.0e9f;
constexpr float kRepathStep = 0.1f;
constexpr float kStuckStep = 0.05f;  // for an edge the speed cannot move along
constexpr float kTurnBackShare = 0.1f;
constexpr float kSameEdgePenalty = 10000.0f;

// The step along an edge for the speed; the fallback when the edge has no length or the step
// is too small to move, so that it is never infinite or NaN.
float StepAlong(const PathGraph& graph, int32_t edge, float speed, float fallback) {
    const float length = graph.edgeLength[size_t(edge)];
    // Written as a negation so that a NaN length takes the fallback too.
    if (!(length >= kTinyLength)) return fallback;
    // The path point moves at three quarters of the speed: 2.25 on an edge of length 100 gives
    // about 0.017 a step, some 59 steps for the edge.
    const float step = speed / length * 0.75f;
    return std::fabs(step) < kTinyLength ? fallback : step;
}

// The last edge that starts or ends at the node, or -1.
int32_t EdgeAtNode(const PathGraph& graph, int32_t node) {
    for (int32_t e = graph.edgeCount - 1; e >= 0; --e) {
        if (graph.edgeEnd[size_t(e)] == node || graph.edgeStart[size_t(e)] == node) return e;
    }
    return -1;
}

}  // namespace

const PathGraph* ThePathGraph() {
    const CAlienManager* manager = AlienManager();
    return manager ? &manager->graph : nullptr;
}

CPathAlien::CPathAlien(const char* pathName, ObjectInstance* alienInstance)
    : CAlien(alienInstance) {
    const PathGraph* graph = ThePathGraph();
    const int32_t count = graph ? graph->edgeCount : 0;
    // Without edges there is nothing to draw: no edge, and a step that cannot divide by zero.
    edgeStep = kStuckStep;
    if (count > 0) {
        edgeIndex = Rand() % count;
        edgeT = float(Rand()) * kRandUnit;
        if (!instance && pathName) {
            const int32_t wanted = KeywordId(pathName);
            // The draws are limited because no edge may carry the name; the last edge drawn is
            // then kept.
            for (int32_t i = 0; i < kPathDraws; ++i) {
                edgeIndex = Rand() % count;
                if (graph->edgeName[size_t(edgeIndex)] == wanted) break;
            }
        }
        edgeStep = StepAlong(*graph, edgeIndex, latSpeed, kStuckStep);
    }
    // An alien with an instance keeps its position; one without is put at its random point on the
    // edge. The goal starts there too, so nothing pulls it away before a state runs.
    if (!instance) PointOnPath(&position);
    goal = position;
}

bool CPathAlien::PointOnPath(Vector3* out) const {
    const PathGraph* graph = ThePathGraph();
    if (!graph || edgeIndex < 0 || edgeIndex >= graph->edgeCount) return false;
    graph->PointOnEdge(out, edgeIndex, edgeT);
    return true;
}

int32_t CPathAlien::NearestReachableNode(const PathGraph& graph) const {
    const WorldModel* world = TheDocument ? TheDocument->World() : nullptr;
    float nearestSquared = kFarNode, visibleSquared = kFarNode;
    int32_t nearest = -1, visible = -1;
    for (int32_t n = graph.nodeCount - 1; n >= 0; --n) {
        const Vector3 node = graph.nodePosition[size_t(n)];
        const float squared = LengthSquared(node - position);
        // Nodes are walked from the last index down, and one no nearer than the nearest so far is
        // skipped, which spares its sight test.
        if (!(squared < nearestSquared)) continue;
        nearestSquared = squared;
        nearest = n;
        if (squared < visibleSquared &&
            !LineOfSight(world, position.x, position.y, position.z, node.x, node.y, node.z)) {
            visibleSquared = squared;
            visible = n;
        }
    }
    if (visible >= 0) return visible;
    // With no visible node a hidden one will do; node 0 answers when none is nearer than about
    // 94900 units.
    return nearest >= 0 ? nearest : 0;
}

void CPathAlien::Repath() {
    const PathGraph* graph = ThePathGraph();
    if (!graph || graph->edgeCount == 0) return;
    const int32_t node = NearestReachableNode(*graph);
    const int32_t edge = EdgeAtNode(*graph, node);
    if (edge < 0) return;
    edgeIndex = edge;
    // The step points out of the edge at the chosen node. The next advance takes edgeT to 1.1 or
    // -0.1, so ChooseNextEdge runs at once and picks an edge from that node.
    if (graph->edgeEnd[size_t(edge)] == node) {
        edgeT = 1.0f;
        edgeStep = kRepathStep;
    } else {
        edgeT = 0.0f;
        edgeStep = -kRepathStep;
    }
}

void CPathAlien::OnBlocked() {
    // From 1000, 25 blocked calls pass before the alien rejoins the graph.
    blockedCountdown -= 40;
    if (blockedCountdown <= 0) {
        blockedCountdown = 1000;
        Repath();
    }
}

void CPathAlien::ChooseNextEdge() {
    const PathGraph* graph = ThePathGraph();
    if (!graph || graph->edgeCount == 0) return;
    if (edgeIndex < 0 || edgeIndex >= graph->edgeCount) Repath();
    const size_t current = size_t(edgeIndex);
    const int32_t cameFrom = graph->edgeStart[current];
    // The side on which edgeT left its range tells the node reached: below 0 the start, otherwise
    // the end.
    int32_t arrival = edgeT < 0 ? graph->edgeStart[current] : graph->edgeEnd[current];

    int32_t chosen = -1;
    if (followPath) {
        // Takes the first edge in index order that meets the arrival node and does not lead back
        // to cameFrom, so the route is the same each time.
        for (int32_t i = 0; i < graph->edgeCount && chosen < 0; ++i) {
            const int32_t start = graph->edgeStart[size_t(i)], end = graph->edgeEnd[size_t(i)];
            if ((start == arrival && end != cameFrom) || (end == arrival && start != cameFrom))
                chosen = i;
        }
        if (chosen < 0) {
            // At a dead end the alien rejoins through Repath and takes the edge found there.
            Repath();
            chosen = edgeIndex;
            // The rejoining node: where Repath's step leaves the edge.
            arrival =
                edgeT > 0.5f ? graph->edgeEnd[size_t(chosen)] : graph->edgeStart[size_t(chosen)];
        }
    } else {
        float best = 0;
        for (int32_t i = 0; i < graph->edgeCount; ++i) {
            const int32_t ends[2] = {graph->edgeStart[size_t(i)], graph->edgeEnd[size_t(i)]};
            for (int way = 0; way < 2; ++way) {
                if (ends[way] != arrival) continue;
                // Each edge at the node gets a random score. One leading back to cameFrom keeps a
                // tenth of it, and the present edge falls far below zero, so it wins only when no
                // other edge meets the node.
                float score = float(Rand()) * kRandUnit;
                if (ends[1 - way] == cameFrom) score *= kTurnBackShare;
                if (size_t(i) == current) score -= kSameEdgePenalty;
                // The first candidate is taken whatever its score, as even a negative one must be
                // able to win.
                if (chosen < 0 || score > best) {
                    chosen = i;
                    best = score;
                }
            }
        }
    }

    edgeIndex = chosen;
    float speed;
    // An edge entered at its start runs from 0 upward; one entered at its end runs from 1 downward
    // with a negative speed.
    if (graph->edgeStart[size_t(chosen)] == arrival) {
        edgeT = 0;
        speed = latSpeed;
    } else {
        edgeT = 1;
        speed = -latSpeed;
    }
    // The fallback carries the sign of the direction, so even an edge without length is left at
    // its far end.
    edgeStep = StepAlong(*graph, chosen, speed, edgeT <= 0.5f ? kStuckStep : -kStuckStep);
}
