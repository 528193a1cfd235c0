// Path-following enemies on small hand-made graphs in the closed room split by a wall at x = 0:
// the next edge at a node, rejoining the graph, the blocked countdown, the placement of an alien
// without world object, and worlds whose paths give nothing to divide by.
#include <gtest/gtest.h>

#include <cmath>

#include "enemies/alien_math.h"
#include "enemies/path_alien.h"
#include "enemies/turret.h"
#include "enemy_fixture.h"
#include "engine/name_hash.h"
#include "engine/random.h"

namespace {

// Patrols its edge as the concrete enemies do and counts its rejoinings.
class Patroller : public CPathAlien {
  public:
    explicit Patroller(const char* pathName = nullptr, ObjectInstance* instance = nullptr)
        : CPathAlien(pathName, instance) {}
    using CPathAlien::NearestReachableNode;

    void Repath() override {
        ++repaths;
        CPathAlien::Repath();
    }
    void Tick() override {
        if (!TickPrologue()) return;
        edgeT += edgeStep;
        if (edgeT < 0 || edgeT > 1) ChooseNextEdge();
        PointOnPath(&goal);
        velocity = (goal - position) * 0.5f;
        MoveWithCollision();
        Orient();
    }
    void Die() override { dead = 1; }
    void DieByBlast() override { dead = 1; }
    int repaths = 0;

  protected:
    void TakeDamage(float, int32_t) override {}
};

struct Edge {
    int32_t start, end;
    const char* name = nullptr;
};

class PathAlienTest : public EnemyGameTest {
  protected:
    GameWorld MakeWorld() const override {
        GameWorld world = EnemyGameTest::MakeWorld();
        AddSightWall(world);
        return world;
    }
    void SetGraph(const std::vector<Vector3>& nodes, const std::vector<Edge>& edges) {
        PathGraph& g = Manager().graph;
        g.nodeCount = int32_t(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            g.nodePosition[i] = nodes[i];
        g.edgeCount = int32_t(edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            g.edgeStart[i] = edges[i].start;
            g.edgeEnd[i] = edges[i].end;
            g.edgeLength[i] = std::sqrt(
                LengthSquared(nodes[size_t(edges[i].end)] - nodes[size_t(edges[i].start)]));
            g.edgeName[i] = edges[i].name ? int32_t(HashName(edges[i].name)) : 0;
        }
    }
};

struct ChoiceCase {
    const char* what;
    std::vector<Vector3> nodes;
    std::vector<Edge> edges;
    Vector3 position;
    int32_t edge;
    float t;
    bool followPath;
    int32_t chosen;
    float chosenT;
};

TEST_F(PathAlienTest, TheNextEdgeAtANode) {
    const std::vector<Vector3> line = {{-300, 0, 0}, {-100, 0, 0}, {-100, 0, 200}, {-300, 0, 200}};
    const std::vector<ChoiceCase> cases = {
        {"a dead end turns back along the same edge",
         line,
         {{0, 1}},
         {-100, 0, 0},
         0,
         1.02f,
         false,
         0,
         1},
        {"a dead end at the start turns back too",
         line,
         {{0, 1}},
         {-300, 0, 0},
         0,
         -0.02f,
         false,
         0,
         0},
        {"follow-path takes the first edge in ascending order",
         line,
         {{0, 1}, {3, 1}, {1, 2}, {1, 3}},
         {-100, 0, 0},
         0,
         1.02f,
         true,
         1,
         1},
        {"follow-path rejoins at the nearest visible node when the only way leads back",
         line,
         {{0, 1}, {1, 0}, {2, 3}},
         {-290, 0, 190},
         0,
         1.02f,
         true,
         2,
         1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetGraph(c.nodes, c.edges);
        Patroller alien;
        alien.position = c.position;
        alien.edgeIndex = c.edge;
        alien.edgeT = c.t;
        alien.followPath = c.followPath;
        alien.ChooseNextEdge();
        EXPECT_EQ(alien.edgeIndex, c.chosen);
        EXPECT_EQ(alien.edgeT, c.chosenT);
        const float length = Manager().graph.edgeLength[size_t(c.chosen)];
        EXPECT_FLOAT_EQ(alien.edgeStep,
                        (c.chosenT == 0 ? 1 : -1) * alien.latSpeed / length * 0.75f);
    }
}

TEST_F(PathAlienTest, TurningBackIsTenTimesRarerThanGoingOn) {
    // Two edges from node 0 to node 1, one on to node 2: arriving at node 1 along edge 0, edge 1
    // leads back and edge 2 goes on.
    SetGraph({{-300, 0, 0}, {-200, 0, 0}, {-100, 0, 0}}, {{0, 1}, {0, 1}, {1, 2}});
    SeedRandom(5);
    Patroller alien;
    int back = 0, on = 0;
    for (int i = 0; i < 2000; ++i) {
        alien.edgeIndex = 0;
        alien.edgeT = 1.01f;
        alien.ChooseNextEdge();
        ASSERT_NE(alien.edgeIndex, 0);
        (alien.edgeIndex == 1 ? back : on) += 1;
    }
    // One in twenty by the scores.
    EXPECT_GT(back, 40);
    EXPECT_LT(back, 200);
    EXPECT_EQ(back + on, 2000);
}

TEST_F(PathAlienTest, TheNearestReachableNode) {
    Patroller alien;
    alien.position = {-100, 0, 0};
    // Node 2, behind the wall, is nearer than the visible node 1 and is scanned first.
    SetGraph({{-300, 0, 0}, {-250, 0, 0}, {20, 0, 0}}, {{0, 1}, {1, 2}});
    EXPECT_EQ(alien.NearestReachableNode(Manager().graph), 2);
    // Scanned after the visible node, it no longer hides it.
    SetGraph({{20, 0, 0}, {-250, 0, 0}, {-300, 0, 0}}, {{0, 1}, {1, 2}});
    EXPECT_EQ(alien.NearestReachableNode(Manager().graph), 1);
    // Equally near and both in sight: the higher index.
    SetGraph({{-150, 0, 0}, {-50, 0, 0}}, {{0, 1}});
    EXPECT_EQ(alien.NearestReachableNode(Manager().graph), 1);
    // Repath leaves the last edge at it off its end.
    alien.Repath();
    EXPECT_EQ(alien.edgeIndex, 0);
    EXPECT_EQ(alien.edgeT, 1.0f);
    EXPECT_EQ(alien.edgeStep, 0.1f);
    alien.position = {-140, 0, 0};
    alien.Repath();
    EXPECT_EQ(alien.edgeT, 0.0f);
    EXPECT_EQ(alien.edgeStep, -0.1f);
}

TEST_F(PathAlienTest, TwentyFiveBlockedCallsRejoinOnce) {
    SetGraph({{-150, 0, 0}, {-50, 0, 0}}, {{0, 1}});
    Patroller alien;
    for (int i = 0; i < 24; ++i)
        alien.OnBlocked();
    EXPECT_EQ(alien.repaths, 0);
    alien.OnBlocked();
    EXPECT_EQ(alien.repaths, 1);
    EXPECT_EQ(alien.blockedCountdown, 1000);
    for (int i = 0; i < 24; ++i)
        alien.OnBlocked();
    EXPECT_EQ(alien.repaths, 1);
}

TEST_F(PathAlienTest, AnAlienWithoutWorldObjectLandsOnItsPath) {
    std::vector<Edge> edges;
    for (int i = 0; i < 8; ++i)
        edges.push_back({i, i + 1, i == 5 ? "man" : "ship"});
    std::vector<Vector3> nodes;
    for (int i = 0; i < 9; ++i)
        nodes.push_back({-350.0f + 30 * i, 0, float(10 * i)});
    SetGraph(nodes, edges);
    for (uint32_t seed : {1u, 2u, 3u}) {
        SeedRandom(seed);
        Patroller man("man");
        EXPECT_EQ(man.edgeIndex, 5);
        Vector3 expected;
        Manager().PointOnEdge(&expected, 5, man.edgeT);
        EXPECT_EQ(man.position.x, expected.x);
        EXPECT_EQ(man.position.z, expected.z);
        EXPECT_EQ(man.goal.x, expected.x);
        EXPECT_FLOAT_EQ(man.edgeStep, kDefaultLatSpeed / Manager().graph.edgeLength[5] * 0.75f);
    }
    // An unknown name keeps the last of the hundred draws.
    SeedRandom(9);
    Patroller lost("nowhere");
    SeedRandom(9);
    Rand();  // the sight phase
    Rand();  // the first edge
    Rand();  // the place on it
    int32_t last = -1;
    for (int i = 0; i < 100; ++i)
        last = Rand() % 8;
    EXPECT_EQ(lost.edgeIndex, last);
}

TEST_F(PathAlienTest, WithoutSpeedTheStepIsAFixedTwentieth) {
    SetGraph({{-300, 0, 0}, {-200, 0, 0}, {-100, 0, 0}}, {{0, 1}, {1, 2}, {2, 1}});
    Patroller truck;
    truck.latSpeed = 0;
    truck.followPath = 1;
    truck.edgeIndex = 0;
    truck.edgeT = 1.1f;
    truck.ChooseNextEdge();  // leaves node 1 along edge 1 from its start
    EXPECT_EQ(truck.edgeIndex, 1);
    EXPECT_EQ(truck.edgeStep, 0.05f);
    truck.followPath = 0;
    truck.edgeIndex = 1;
    truck.edgeT = 1.1f;
    truck.ChooseNextEdge();  // at node 2 edge 2 starts there, edge 1 is the current one
    EXPECT_EQ(truck.edgeIndex, 2);
    EXPECT_EQ(truck.edgeStep, 0.05f);
    truck.edgeIndex = 0;
    truck.edgeT = -0.1f;
    truck.ChooseNextEdge();  // node 0: a dead end, back along edge 0 from its start
    EXPECT_EQ(truck.edgeStep, 0.05f);
    truck.edgeIndex = 2;
    truck.edgeT = 1.1f;  // node 1, where edges 0 and 2 end
    truck.ChooseNextEdge();
    EXPECT_EQ(truck.edgeT, 1.0f);
    EXPECT_EQ(truck.edgeStep, -0.05f);
}

TEST_F(PathAlienTest, ATurretWithoutWorldObjectGetsARandomMountOnTheTurretPath) {
    SetGraph({{-300, 0, 0}, {-200, 0, 0}, {-100, 0, 0}}, {{0, 1, "man"}, {1, 2, "turret"}});
    int mounts[4] = {0, 0, 0, 0};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        CTurret turret(nullptr);
        // The same draws: sight phase, edge, place, the edge search, then the mount.
        SeedRandom(seed);
        Rand();
        Rand();
        Rand();
        while (Rand() % 2 != 1) {
        }
        const int mount = Rand() & 7;
        ASSERT_EQ(turret.edgeIndex, 1);
        EXPECT_NE(turret.instance, nullptr);
        const Vector3 up = turret.baseUp;
        if (mount == 0) {
            EXPECT_NEAR(up.y, -1, 1e-6f);  // hanging
        } else if (mount == 1 || mount == 2) {
            EXPECT_NEAR(std::fabs(up.z), 1, 1e-6f);  // on a wall
        } else {
            EXPECT_NEAR(up.y, 1, 1e-6f);
        }
        ++mounts[std::min(mount, 3)];
        EXPECT_EQ(turret.angles.x, 0);
    }
    for (int n : mounts)
        EXPECT_GT(n, 0);
}

bool Finite(const CAlien& alien) {
    float sum = alien.position.x + alien.position.y + alien.position.z + alien.velocity.x +
                alien.velocity.y + alien.velocity.z;
    for (float f : alien.frame)
        sum += f;
    return std::isfinite(sum);
}

TEST_F(PathAlienTest, WithoutLinesTheAlienKeepsItsPlace) {
    ASSERT_EQ(Manager().graph.edgeCount, 0);
    SeedRandom(4);
    Patroller alien;
    const int32_t following = Rand();
    SeedRandom(4);
    Rand();  // the sight phase only
    EXPECT_EQ(Rand(), following);
    EXPECT_EQ(alien.edgeIndex, -1);
    EXPECT_EQ(alien.edgeT, 0);
    EXPECT_EQ(alien.edgeStep, 0.05f);
    alien.position = alien.goal = {-100, 0, 50};
    alien.radius = 5;
    alien.alerted = 1;
    for (int i = 0; i < 100; ++i)
        alien.Tick();
    alien.Repath();
    alien.ChooseNextEdge();
    EXPECT_EQ(alien.edgeIndex, -1);
    EXPECT_TRUE(Finite(alien));
    EXPECT_NEAR(alien.position.x, -100, 1);
    EXPECT_NEAR(alien.position.z, 50, 1);
}

TEST_F(PathAlienTest, AZeroLengthEdgeKeepsEverythingFinite) {
    SetGraph({{-100, 0, 0}, {-100, 0, 0}}, {{0, 1}, {1, 0}});
    Patroller alien;
    EXPECT_EQ(alien.edgeStep, 0.05f);
    alien.radius = 5;
    alien.alerted = 1;
    for (int i = 0; i < 200; ++i) {
        alien.Tick();
        ASSERT_TRUE(std::isfinite(alien.edgeStep) && std::fabs(alien.edgeStep) == 0.05f) << i;
    }
    EXPECT_TRUE(Finite(alien));
}

}  // namespace
