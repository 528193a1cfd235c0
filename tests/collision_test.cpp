#include "engine/collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/bsp.h"
#include "engine/object_instance.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/random.h"
#include "engine/scene_node.h"
#include "engine/world_model.h"
#include "render_world_fixture.h"

namespace {

struct Call {
    const void* who;
    int32_t code;
};
std::vector<Call> Calls;

void RecordNode(SceneNode* node, int32_t code) {
    Calls.push_back({node, code});
}
void RecordInstance(ObjectInstance* instance, int32_t code) {
    Calls.push_back({instance, code});
}

// A floor at y = 0 facing up (-y) over x and z in [-50, 50].
WorldPolygon* AddFloor(TestWorld& w, int32_t flags = 0) {
    return w.AddRect({-50, 0, -50}, {0, 0, 100}, {100, 0, 0}, 40, flags);
}

// An instance sphere of that radius at p, in the world's list and attached to the BSP root, taken
// out again before the world goes.
class TestSphere {
  public:
    TestSphere(WorldModel* world, Vec3 p, float radius) : world_(world) {
        instance_.world = world;
        instance_.x = p.x;
        instance_.y = p.y;
        instance_.z = p.z;
        instance_.collisionRadius = radius;
        instance_.callback = RecordInstance;
        world->firstInstance = world->lastInstance = &instance_;
        mesh_.owner = &instance_;
        mesh_.sphereX = p.x;
        mesh_.sphereY = p.y;
        mesh_.sphereZ = p.z;
        attachment_.meshInstance = &mesh_;
        attachment_.node = world->root;
        world->root->firstAttachment = world->root->lastAttachment = &attachment_;
    }
    ~TestSphere() {
        world_->firstInstance = world_->lastInstance = nullptr;
        world_->root->firstAttachment = world_->root->lastAttachment = nullptr;
    }
    ObjectInstance* instance() { return &instance_; }

  private:
    WorldModel* world_;
    ObjectInstance instance_{};
    MeshInstance mesh_{};
    BspAttachment attachment_{};
};

class CollisionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CollisionYScale = 1.0f;
        Calls.clear();
    }
    void TearDown() override {
        CollisionYScale = 0.25f;
        // The nodes are the test's own: the world must not give polygons back to them.
        for (WorldPolygon* p = w.world()->firstPolygon; p; p = p->next)
            p->owner = nullptr;
    }
    // The polygon gets the node as its owner, whose callback records.
    SceneNode* Own(WorldPolygon* polygon, SceneNode& node) {
        node.callback = RecordNode;
        polygon->owner = &node;
        return &node;
    }

    TestWorld w;
};

TEST_F(CollisionTest, FloorPushesOutAlongItsNormalAndOffItsEdge) {
    AddFloor(w);
    w.Finish();
    struct Case {
        float scale, x, y, radius;
        int32_t result;
        float endX, endY;
    } cases[] = {
        {1.0f, 0, -0.5f, 1, 1, 0, -1.0001f},
        {1.0f, 0, -2, 1, 0, 0, -2},
        {1.0f, 0, 0.5f, 1, 0, 0, 0.5f},  // below the floor, on its back
        {0.25f, 0, -3, 1, 1, 0, -4.0004f},
        {0.25f, 0, -4.5f, 1, 0, 0, -4.5f},
        // Beyond the outline: pushed to exactly the radius from the edge.
        {1.0f, 50.5f, -0.5f, 1, 1, 50 + std::sqrt(0.5f), -std::sqrt(0.5f)},
    };
    for (const Case& c : cases) {
        CollisionYScale = c.scale;
        float x = c.x, y = c.y, z = 0;
        EXPECT_EQ(SlideCollide(w.world(), x, y, z, c.radius), c.result) << c.x << " " << c.y;
        EXPECT_NEAR(x, c.endX, 1e-4f) << c.x << " " << c.y;
        EXPECT_NEAR(y, c.endY, 1e-4f) << c.x << " " << c.y;
        EXPECT_EQ(z, 0);
    }
}

// The edge test of a query's second pass after many fragments of its node the sphere reaches
// along their plane but not near any edge: the one edge in reach still pushes, wherever it comes
// among them.
TEST_F(CollisionTest, AnEdgeInReachPushesAfterManyFragmentsOutOfReach) {
    for (int32_t placed : {0, 40, 100}) {
        SCOPED_TRACE(placed);
        TestWorld tiles;
        for (int32_t i = 0; i < 100; ++i) {
            if (i == placed) tiles.AddRect({0.5f, 0, -0.5f}, {0, 0, 1}, {1, 0, 0}, 40);
            tiles.AddRect({3.0f + 2.0f * float(i), 0, -0.5f}, {0, 0, 1}, {1, 0, 0}, 40);
        }
        if (placed == 100) tiles.AddRect({0.5f, 0, -0.5f}, {0, 0, 1}, {1, 0, 0}, 40);
        tiles.Finish();
        float x = 0, y = -0.5f, z = 0;
        EXPECT_EQ(SlideCollide(tiles.world(), x, y, z, 1), 1);
        EXPECT_NEAR(x, 0.5f - std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(y, -std::sqrt(0.5f), 1e-4f);
        EXPECT_EQ(z, 0);
    }
}

TEST_F(CollisionTest, SlidesAlongAWallAndStopsInACorner) {
    w.AddRoom(10, 40);
    w.Finish();
    float x = 0, y = 0, z = -8;
    float lastZ = z;
    for (int32_t step = 0; step < 40; ++step) {
        x += 0.5f;
        z += 0.25f;
        SlideCollide(w.world(), x, y, z, 1);
        EXPECT_LE(x, 9.0f);
        EXPECT_GT(z, lastZ);  // the wall holds x, the slide goes on along z
        lastZ = z;
    }
    EXPECT_NEAR(x, 8.9999f, 1e-5f);
    for (int32_t step = 0; step < 20; ++step) {
        x += 0.5f;
        z += 0.5f;
        SlideCollide(w.world(), x, y, z, 1);
    }
    EXPECT_NEAR(x, 8.9999f, 1e-5f);
    EXPECT_NEAR(z, 8.9999f, 1e-5f);
    EXPECT_EQ(y, 0);
}

// Queries of changing scales one after another against the same walls: each is pushed off the
// ceiling to its own ellipsoid's reach.
TEST_F(CollisionTest, EachScaleMeetsItsOwnPlanes) {
    w.AddRoom(10, 40);
    w.Finish();
    for (const float scale : {0.25f, 0.5f, 0.25f, 1.0f, 0.5f, 0.2f}) {
        CollisionYScale = scale;
        float x = 0, y = 10 - 0.5f / scale, z = 0;
        EXPECT_EQ(SlideCollide(w.world(), x, y, z, 1), 1) << scale;
        EXPECT_NEAR(y, 10 - 1.0001f / scale, 1e-4f) << scale;
    }
}

TEST_F(CollisionTest, NeverLeavesARoomOverManySteps) {
    w.AddRoom(10, 40);
    w.Finish();
    for (const float scale : {1.0f, 0.25f}) {
        CollisionYScale = scale;
        const float reachY = 1 / scale;
        float p[3] = {0, 0, 0};
        SeedRandom(7);
        for (int32_t step = 0; step < 5000; ++step) {
            // Steps below the radius, mostly outward, so that the walls are hit all the time.
            for (float& c : p)
                c += (Rand() % 1000 / 1000.0f - 0.4f) * 0.9f;
            SlideCollide(w.world(), p[0], p[1], p[2], 1);
            ASSERT_LE(std::fabs(p[0]), 9.0f) << step;
            ASSERT_LE(std::fabs(p[1]), 10 - reachY) << step;
            ASSERT_LE(std::fabs(p[2]), 9.0f) << step;
        }
    }
}

// A wall at z = 20 facing -z over x and y in [-30, 30], with a doorway over x and y in [-5, 5].
void AddWallWithDoorway(TestWorld& w) {
    w.AddRect({-30, -30, 20}, {25, 0, 0}, {0, 60, 0}, 40);
    w.AddRect({5, -30, 20}, {25, 0, 0}, {0, 60, 0}, 40);
    w.AddRect({-5, -30, 20}, {10, 0, 0}, {0, 25, 0}, 40);
    w.AddRect({-5, 5, 20}, {10, 0, 0}, {0, 25, 0}, 40);
}

// A wall at z = 20 over x and y in [-30, 30], facing the start at z = 0, blocks a line through
// it only while it is solid and no touch trigger; from its back side it blocks nothing.
TEST_F(CollisionTest, LineOfSightIsBlockedOnlyBySolidWallsFacingItsStart) {
    const struct {
        const char* what;
        int32_t flags;
        Vec3 start, end;
        int32_t blocked;
    } cases[] = {
        {"through the front", 0, {0, 0, 0}, {0, 0, 40}, 1},
        {"slanting through the front", 0, {-20, 10, 0}, {25, -15, 40}, 1},
        {"see-through but solid", kPolygonSeeThrough, {0, 0, 0}, {0, 0, 40}, 1},
        {"through the back", 0, {0, 0, 40}, {0, 0, 0}, 0},
        {"slanting through the back", 0, {25, -15, 40}, {-20, 10, 0}, 0},
        {"beside the outline", 0, {35, 0, 0}, {35, 0, 40}, 0},
        {"short of the wall", 0, {0, 0, 0}, {0, 0, 19.9f}, 0},
        {"not solid", kPolygonNotSolid, {0, 0, 0}, {0, 0, 40}, 0},
        {"touch trigger", kPolygonTouchTrigger, {0, 0, 0}, {0, 0, 40}, 0},
        {"not solid, from the back", kPolygonNotSolid, {0, 0, 40}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        TestWorld world;
        world.AddRect({-30, -30, 20}, {60, 0, 0}, {0, 60, 0}, 40, c.flags);
        world.Finish();
        EXPECT_EQ(LineOfSight(world.world(), c.start.x, c.start.y, c.start.z, c.end.x, c.end.y,
                              c.end.z),
                  c.blocked)
            << c.what;
    }
}

TEST_F(CollisionTest, DoorwayOpensTheLineAndLetsASpherePass) {
    AddWallWithDoorway(w);
    w.Finish();
    EXPECT_EQ(LineOfSight(w.world(), 0, 0, 0, 0, 0, 40), 0);
    EXPECT_EQ(LineOfSight(w.world(), -15, 0, 0, -15, 0, 40), 1);
    EXPECT_EQ(LineOfSight(w.world(), 15, 20, 0, 15, 20, 40), 1);
    EXPECT_EQ(LineOfSight(w.world(), 0, 0, 0, 0, 20, 40), 1);  // into the wall under the door

    for (const float doorX : {0.0f, -15.0f}) {
        float x = doorX, y = 0, z = 0;
        for (int32_t step = 0; step < 80; ++step) {
            z += 0.5f;
            SlideCollide(w.world(), x, y, z, 1);
        }
        if (doorX == 0) {
            EXPECT_EQ(z, 40);
        } else {
            EXPECT_NEAR(z, 18.9999f, 1e-4f);
        }
    }
}

TEST_F(CollisionTest, RayCastsFindTheNearestHit) {
    WorldPolygon* near = w.AddRect({-10, -10, 10}, {20, 0, 0}, {0, 20, 0}, 40);
    w.AddRect({-10, -10, 20}, {20, 0, 0}, {0, 20, 0}, 41);
    w.AddRect({-10, -10, 5}, {20, 0, 0}, {0, 20, 0}, 42, kPolygonNotSolid);
    w.AddRect({-10, -10, 6}, {20, 0, 0}, {0, 20, 0}, 43, kPolygonTouchTrigger);
    w.Finish();
    float x = 0, y = 0, z = 30;
    EXPECT_EQ(RayCastWorld(w.world(), 0, 0, 0, x, y, z), 1);
    EXPECT_EQ(z, 10);
    z = 0;
    EXPECT_EQ(RayCastWorld(w.world(), 0, 0, 30, x, y, z), 0);  // the backs face the start
    EXPECT_EQ(z, 0);

    WorldPolygon* polygon = nullptr;
    ObjectInstance* instance = nullptr;
    float hit[3];
    EXPECT_EQ(RayCast(w.world(), hit[0], hit[1], hit[2], polygon, instance, 0, 0, 0, 0, 0, 30), 0);
    EXPECT_EQ(polygon, near);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(hit[2], 10);
    EXPECT_EQ(RayCast(w.world(), hit[0], hit[1], hit[2], polygon, instance, 0, 0, 30, 1, 2, 0), -1);
    EXPECT_EQ(polygon, nullptr);
    EXPECT_EQ(hit[0], 1);
    EXPECT_EQ(hit[1], 2);
    EXPECT_EQ(hit[2], 0);

    // An instance before the wall is the hit; one behind it is not, though it is tested first (it
    // hangs at the root); one entered beyond the end neither.
    for (const float sphereZ : {4.0f, 15.0f}) {
        TestSphere sphere(w.world(), {0, 0, sphereZ}, 2);
        const int32_t result =
            RayCast(w.world(), hit[0], hit[1], hit[2], polygon, instance, 0, 0, 0, 0, 0, 30);
        if (sphereZ == 4) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(instance, sphere.instance());
            EXPECT_EQ(polygon, nullptr);
            EXPECT_FLOAT_EQ(hit[2], 2);
            EXPECT_EQ(
                RayCast(w.world(), hit[0], hit[1], hit[2], polygon, instance, 0, 0, 0, 0, 0, 1.5f),
                -1);
            EXPECT_EQ(hit[2], 1.5f);
            EXPECT_EQ(
                RayCast(w.world(), hit[0], hit[1], hit[2], polygon, instance, 0, 0, 3, 0, 0, 30),
                1);
            EXPECT_EQ(hit[2], 3);  // from inside the sphere: at the start
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(polygon, near);
            EXPECT_EQ(instance, nullptr);
            EXPECT_EQ(hit[2], 10);
        }
    }
}

// Segments from one start, in one batch, blocked exactly where RayCastWorld would find a hit:
// through walls and their doorways, from their backs, ending on a wall's plane, of no length,
// not finite, and more of them than one walk takes.
TEST_F(CollisionTest, BatchedSegmentsAreBlockedAsTheirRayCastsHit) {
    w.AddRoom(10, 40);
    AddWallWithDoorway(w);
    w.AddRect({-30, -30, -5}, {60, 0, 0}, {0, 60, 0}, 41, kPolygonNotSolid);
    w.Finish();
    const float nan = NAN, inf = INFINITY;
    SeedRandom(5);
    int32_t hits = 0, misses = 0;
    const auto coordinate = [] { return float(Rand() % 801) / 10.0f - 40; };
    for (const Vec3 start : {Vec3{0, 0, 0}, Vec3{-15, 3, 25}, Vec3{0, 0, 20}, Vec3{1, 2, 30}}) {
        std::vector<Vec3> ends = {start, {0, 0, 20}, {0, 0, 40}, {-15, 0, 40}, {0, 20, 40},
                                  {0, 0, -40}, {nan, 0, 0}, {0, inf, 0}, {15, 20, 20}};
        while (ends.size() < 150)
            ends.push_back({coordinate(), coordinate(), coordinate()});
        std::vector<uint8_t> blocked(ends.size(), 7);
        SegmentsBlocked(w.world(), start, ends.data(), int32_t(ends.size()), blocked.data());
        for (size_t i = 0; i < ends.size(); ++i) {
            float x = ends[i].x, y = ends[i].y, z = ends[i].z;
            const int32_t hit = RayCastWorld(w.world(), start.x, start.y, start.z, x, y, z);
            ASSERT_EQ(blocked[i], hit) << start.x << " " << start.z << ": " << i;
            ++(hit ? hits : misses);
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
    const Vec3 end{0, 0, 40};
    uint8_t blocked = 7;
    SegmentsBlocked(w.world(), {nan, 0, 0}, &end, 1, &blocked);
    EXPECT_EQ(blocked, 0);
    blocked = 7;
    SegmentsBlocked(nullptr, {0, 0, 0}, &end, 1, &blocked);
    EXPECT_EQ(blocked, 0);
}

TEST_F(CollisionTest, NodesAreCalledOncePerQuery) {
    SceneNode roomNode{}, triggerNode{}, ghostNode{};
    w.AddRoom(10, 40);
    // A trigger wall at x = 3 facing -x, and a wall at x = -3 facing +x that is not solid.
    WorldPolygon* trigger =
        w.AddRect({3, -10, -10}, {0, 10, 0}, {0, 0, 20}, 46, kPolygonTouchTrigger);
    WorldPolygon* ghost = w.AddRect({-3, -10, -10}, {0, 0, 20}, {0, 10, 0}, 47, kPolygonNotSolid);
    w.Finish();
    for (WorldPolygon* p = w.world()->firstPolygon; p; p = p->next)
        Own(p, roomNode);
    Own(trigger, triggerNode);
    Own(ghost, ghostNode);

    // In a corner three walls of the node push: one call in each query.
    for (int32_t query = 0; query < 2; ++query) {
        Calls.clear();
        float x = 9.5f, y = 9.5f, z = 9.5f;
        EXPECT_EQ(SlideCollide(w.world(), x, y, z, 1), 1);
        EXPECT_NEAR(x, 9.0f, 1e-3f);
        EXPECT_NEAR(y, 9.0f, 1e-3f);
        EXPECT_NEAR(z, 9.0f, 1e-3f);
        ASSERT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Calls[0].who, &roomNode);
        EXPECT_EQ(Calls[0].code, kNodeSlidAgainst);
    }

    // The trigger calls back with 3 and pushes nothing; the other wall is not there at all.
    Calls.clear();
    float x = 2.5f, y = -5, z = 0;
    EXPECT_EQ(SlideCollide(w.world(), x, y, z, 1), 0);
    EXPECT_EQ(x, 2.5f);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].who, &triggerNode);
    EXPECT_EQ(Calls[0].code, kNodeTriggerTouched);
    Calls.clear();
    x = -2.5f;
    EXPECT_EQ(SlideCollide(w.world(), x, y, z, 1), 0);
    EXPECT_EQ(x, -2.5f);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(LineOfSight(w.world(), 0, -5, 0, 8, -5, 0), 0);
    EXPECT_EQ(LineOfSight(w.world(), 0, -5, 0, -8, -5, 0), 0);
}

TEST_F(CollisionTest, InstanceSpheresPushAndWinOverPolygons) {
    AddFloor(w);
    w.Finish();
    TestSphere sphere(w.world(), {0, -2, 0}, 1.5f);
    float x = 1, y = -0.5f, z = 0;
    EXPECT_EQ(SlideCollide(w.world(), x, y, z, 1), 2);
    const float dx = x, dy = y + 2;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 2.5f, 1e-4f);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].who, sphere.instance());
    EXPECT_EQ(Calls[0].code, kNodeSlidAgainst);

    // A centre on the instance's own position has no direction to go.
    x = 0, y = -2, z = 0;
    EXPECT_EQ(SlideCollide(w.world(), x, y, z, 0.5f), 0);
    EXPECT_EQ(y, -2);
}

void UnlinkSelf(ObjectInstance* instance, int32_t code) {
    RecordInstance(instance, code);
    WorldModel* world = instance->world;
    (instance->previous ? instance->previous->next : world->firstInstance) = instance->next;
    (instance->next ? instance->next->previous : world->lastInstance) = instance->previous;
}

// The same, and a query of its own meanwhile, away from everything.
void UnlinkSelfAndQuery(ObjectInstance* instance, int32_t code) {
    UnlinkSelf(instance, code);
    float x = 0, y = -100, z = 0;
    SlideCollide(instance->world, x, y, z, 1);
}

// Queries between which the world's instance list is cut, grown, reordered and emptied: each
// pushes off exactly the spheres the list holds at that moment, and never off one taken out.
TEST_F(CollisionTest, InstanceQueriesFollowTheListAsItChanges) {
    AddFloor(w);
    w.Finish();
    WorldModel* world = w.world();
    ObjectInstance spheres[4]{};
    for (int32_t i = 0; i < 4; ++i) {
        spheres[i].world = world;
        spheres[i].x = 10.0f * float(i);
        spheres[i].y = -20;
        spheres[i].collisionRadius = 2;
    }
    const auto link = [&](std::vector<int32_t> order) {
        ObjectInstance* previous = nullptr;
        world->firstInstance = nullptr;
        for (int32_t i : order) {
            ObjectInstance* s = &spheres[i];
            s->previous = previous;
            s->next = nullptr;
            (previous ? previous->next : world->firstInstance) = s;
            previous = s;
        }
        world->lastInstance = previous;
    };
    // A query beside each sphere reaches that sphere only.
    const auto expectHeld = [&](std::vector<int32_t> order, const char* what) {
        for (int32_t i = 0; i < 4; ++i) {
            const bool held = std::find(order.begin(), order.end(), i) != order.end();
            float x = spheres[i].x + 1, y = -20, z = 0;
            EXPECT_EQ(SlideCollide(world, x, y, z, 1), held ? 2 : 0) << what << " " << i;
            EXPECT_EQ(x, spheres[i].x + (held ? 3.0f : 1.0f)) << what << " " << i;
        }
    };
    const struct {
        const char* what;
        std::vector<int32_t> order;
    } lists[] = {
        {"all", {0, 1, 2, 3}},         {"middle cut", {0, 2, 3}}, {"last cut", {0, 2}},
        {"grown, reordered", {0, 2, 1, 3}}, {"first cut", {2, 1, 3}}, {"empty", {}},
        {"all again", {3, 2, 1, 0}},
    };
    for (const auto& list : lists) {
        link(list.order);
        expectHeld(list.order, list.what);
        expectHeld(list.order, list.what);
    }

    // A callback that takes its instance out of the list during the query.
    spheres[1].callback = UnlinkSelf;
    link({0, 1, 2, 3});
    float x = spheres[1].x + 1, y = -20, z = 0;
    EXPECT_EQ(SlideCollide(world, x, y, z, 1), 2);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].who, &spheres[1]);
    expectHeld({0, 2, 3}, "taken out by its callback");

    // The last one, by a callback that queries too, after a query that noted the whole list.
    spheres[3].callback = UnlinkSelfAndQuery;
    link({0, 1, 2, 3});
    x = 0, y = -100, z = 0;
    EXPECT_EQ(SlideCollide(world, x, y, z, 1), 0);
    x = spheres[3].x + 1, y = -20, z = 0;
    EXPECT_EQ(SlideCollide(world, x, y, z, 1), 2);
    expectHeld({0, 1, 2}, "taken out last by its querying callback");
    world->firstInstance = world->lastInstance = nullptr;
}

// A run of queries inside one sphere said to miss everything: each of them, up to the sphere's
// edge, touches nothing; runs reaching a wall, a wall's edge or corner from behind or the
// instance sphere are not said to miss, nor those the check cannot vouch for.
TEST_F(CollisionTest, RunsSaidToMissTouchNothing) {
    w.AddRoom(10, 40);
    w.AddRect({-2, 5, -2}, {4, 0, 0}, {0, 0, 4}, 46, kPolygonNotSolid);
    w.Finish();
    TestSphere sphere(w.world(), {3, 2, -4}, 1.5f);
    const float nan = NAN;
    struct Case {
        float x, y, z, reach, scale;
        bool misses;
    } cases[] = {
        {0, 0, 0, 2, 1, true},         {0, 0, 0, 9.5f, 1, false},       // the walls
        {0, 5, 0, 2, 1, true},                                          // through the see-through
        {3, 2, -1, 1.4f, 1, true},     {3, 2, -1, 1.6f, 1, false},      // the instance sphere
        {11.5f, 11.5f, 0, 2, 1, true}, {11.4f, 11.4f, 0, 2, 1, false},  // a corner's edge
        {0, 0, 0, 2, 0.25f, false},    {nan, 0, 0, 2, 1, false},
        {0, 0, 0, -1, 1, false},       {0, 0, 0, 1e16f, 1, false},
    };
    for (const Case& c : cases) {
        CollisionYScale = c.scale;
        const int32_t before = PassStamp;
        EXPECT_EQ(SlideCollideMissesAll(w.world(), c.x, c.y, c.z, c.reach, 3), c.misses)
            << c.x << " " << c.y << " " << c.z << " " << c.reach;
        EXPECT_EQ(PassStamp, before + (c.misses ? 3 : 0));
    }
    CollisionYScale = 1;
    EXPECT_FALSE(SlideCollideMissesAll(nullptr, 0, 0, 0, 1, 1));

    SeedRandom(11);
    const auto unit = [] { return float(Rand() % 2001) / 1000.0f - 1; };
    int32_t missing = 0, near = 0;
    for (int32_t run = 0; run < 3000; ++run) {
        const Vec3 m{12 * unit(), 12 * unit(), 12 * unit()};
        const float reach = 4.5f + 4 * unit();
        if (!SlideCollideMissesAll(w.world(), m.x, m.y, m.z, reach, 1)) {
            ++near;
            continue;
        }
        ++missing;
        for (int32_t k = 0; k < 8; ++k) {
            const float r = reach * (1 + unit()) / 2;
            const Vec3 way{unit(), unit(), unit()};
            const float length = std::sqrt(Dot(way, way));
            if (!(length > 0.01f)) continue;
            const Vec3 c = m + way * ((reach - r) / length);
            float x = c.x, y = c.y, z = c.z;
            ASSERT_EQ(SlideCollide(w.world(), x, y, z, r), 0) << run << " " << k;
            ASSERT_EQ(x, c.x);
            ASSERT_EQ(y, c.y);
            ASSERT_EQ(z, c.z);
        }
    }
    EXPECT_TRUE(Calls.empty());
    EXPECT_GT(missing, 300);
    EXPECT_GT(near, 300);
}

TEST_F(CollisionTest, NonFiniteInputsTouchNothing) {
    AddFloor(w);
    w.Finish();
    const float nan = NAN, inf = INFINITY;
    struct Case {
        float x, y, z, radius, scale;
    } cases[] = {
        {nan, -0.5f, 0, 1, 1},   {0, inf, 0, 1, 1},     {0, -0.5f, -inf, 1, 1},
        {0, -0.5f, 0, nan, 1},   {0, -0.5f, 0, inf, 1}, {0, -0.5f, 0, -1, 1},
        {0, -0.5f, 0, 1, nan},   {0, -0.5f, 0, 1, 0},   {0, -0.5f, 0, 1, inf},
        {0, -0.5f, 0, 1e30f, 1},
    };
    for (const Case& c : cases) {
        CollisionYScale = c.scale;
        float x = c.x, y = c.y, z = c.z;
        EXPECT_EQ(SlideCollide(w.world(), x, y, z, c.radius), 0);
        EXPECT_TRUE(std::isnan(c.x) ? std::isnan(x) : x == c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(z, c.z);
    }
    EXPECT_TRUE(Calls.empty());

    float x = 0, y = nan, z = 0;
    EXPECT_EQ(RayCastWorld(w.world(), 0, -5, 0, x, y, z), 0);
    y = 5;
    EXPECT_EQ(RayCastWorld(w.world(), 0, -inf, 0, x, y, z), 0);
    EXPECT_EQ(y, 5);
    WorldPolygon* polygon = nullptr;
    ObjectInstance* instance = nullptr;
    EXPECT_EQ(RayCast(w.world(), x, y, z, polygon, instance, 0, -5, 0, 0, nan, 0), -1);
    EXPECT_EQ(LineOfSight(w.world(), 0, -5, 0, 0, nan, 0), 0);
    EXPECT_EQ(SlideCollide(nullptr, x, y, z, 1), 0);
    EXPECT_EQ(RayCast(nullptr, x, y, z, polygon, instance, 0, 0, 0, 1, 1, 1), -1);
}

}  // namespace
