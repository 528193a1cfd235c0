// Scene nodes: slides and swings reaching their targets on the world clock with the callback's
// code, visibility with children, re-parenting, and the re-insertion of moved polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/world_model.h"
#include "tools/check_world.h"
#include "world_fixture.h"

namespace {

// Record is a plain function with no context argument, so the calls are gathered in a global,
// which SetUp empties before each test.
std::vector<std::pair<SceneNode*, int32_t>> calls;

void Record(SceneNode* node, int32_t code) {
    calls.push_back({node, code});
}

// Four nodes, each owning one small square: "mover" at the origin, "parent" with the children
// "first" and "last".
WorldSpec NodeWorld() {
    WorldSpec w;
    for (const char* name : {"mover", "parent", "first", "last"}) {
        SceneNodeSpec n;
        n.name = name;
        // Parents are given as indices into w.nodes: 1 is "parent", -1 is no parent.
        n.parent = n.name == "first" || n.name == "last" ? 1 : -1;
        w.nodes.push_back(n);
        PolygonSpec p;
        // The node is already in the list here, so the squares lie at z = 3, 6, 9 and 12 and the
        // owner index is the size less one.
        const float z = static_cast<float>(w.nodes.size()) * 3;
        p.vertices = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
        p.owner = static_cast<int>(w.nodes.size()) - 1;
        w.polygons.push_back(p);
    }
    return w;
}

class SceneNodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        world = LoadWorld(NodeWorld());
        ASSERT_NE(world, nullptr);
        UpdateNodeTransforms(world);
        mover = FindSceneNode(world, "mover");
        ASSERT_NE(mover, nullptr);
        SetNodeCallback(mover, Record);
    }
    void TearDown() override {
        FreeWorld(world);
        FreeAllTextures();
    }
    // Moves the clock first and the transforms after it, so that a test reads matrices and
    // polygons of the new time. The invariants are checked on each step, which makes every test
    // that advances also a test of the tree.
    void Advance(int32_t ms) {
        AdvanceWorld(world, ms);
        UpdateNodeTransforms(world);
        for (const std::string& problem : CheckWorldInvariants(world))
            ADD_FAILURE() << problem;
    }
    // The world position of the mover's first polygon's first corner.
    Vec3 FirstCorner(const SceneNode* node) const {
        const PolygonFragment* f = node->polygons[0]->firstFragment;
        // A polygon outside the tree has no fragment. NAN equals nothing, so a position expected
        // of it fails.
        if (!f) return {NAN, NAN, NAN};
        const int32_t s = f->corners[0].slot;
        return {world->vertices.x[s], world->vertices.y[s], world->vertices.z[s]};
    }
    WorldModel* world = nullptr;
    SceneNode* mover = nullptr;
};

TEST_F(SceneNodeTest, ASlideEndsAtItsTargetAndCallsBackOnce) {
    const Vec3 start = FirstCorner(mover);
    // The whole way is 10 along y at 0.5 of the way a second, starting from 0: one second gives
    // parameter 0.5 and y = 5.
    SetSlideMotion(mover, 0, 10, 0, 0.5f, 0);
    StartMotion(mover);
    Advance(1000);
    EXPECT_FLOAT_EQ(mover->parameter, 0.5f);
    EXPECT_FLOAT_EQ(mover->worldMatrix[13], 5);
    // The polygon was taken out of the tree and put in again where the node now is.
    EXPECT_FLOAT_EQ(FirstCorner(mover).y, start.y + 5);
    EXPECT_TRUE(calls.empty());
    // 0.5 + 1.5 * 0.5 would be 1.25; the parameter stops at 1. The ended motion keeps its kind
    // with the sign turned, and the node leaves the world's list of moving nodes.
    Advance(1500);
    EXPECT_FLOAT_EQ(mover->parameter, 1);
    EXPECT_EQ(mover->motionKind, -kMotionSlide);
    EXPECT_EQ(world->moving, nullptr);
    EXPECT_FLOAT_EQ(FirstCorner(mover).y, start.y + 10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, mover);
    EXPECT_EQ(calls[0].second, kNodeMotionEnded);
    Advance(1000);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SceneNodeTest, ASwingTurnsAboutItsPivotToItsAngle) {
    // A quarter turn about z through the pivot (1, 0, 0) in two seconds; the axis turns the
    // opposite way to a z rotation, so (0, 0, z) goes to (1, 1, z).
    SetSwingMotion(mover, 1, 0, 0, 0, 0, 1, std::numbers::pi_v<float> / 2, 0.5f, 0);
    StartMotion(mover);
    Advance(1000);
    EXPECT_TRUE(calls.empty());
    Advance(1000);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, kNodeMotionEnded);
    // Seen from the pivot the corner starts at (-1, 0). This turn takes (x, y) to (y, -x), so it
    // comes to (0, 1), and adding the pivot gives (1, 1).
    const Vec3 c = FirstCorner(mover);
    EXPECT_NEAR(c.x, 1, 1e-5);
    EXPECT_NEAR(c.y, 1, 1e-5);
    EXPECT_NEAR(c.z, 3, 1e-5);
}

TEST_F(SceneNodeTest, MotionEdgeCases) {
    // A swing with an angle of 0 has no end: its parameter wraps, here 0.9 + 0.25 = 1.15 to 0.15,
    // and the callback stays silent however long it runs.
    SetSwingMotion(mover, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.9f);
    StartMotion(mover);
    Advance(1000);
    EXPECT_NEAR(mover->parameter, 0.15f, 1e-6);
    EXPECT_EQ(mover->motionKind, kMotionSwing);
    Advance(100000);
    EXPECT_EQ(mover->motionKind, kMotionSwing);
    EXPECT_TRUE(calls.empty());

    const float before = mover->parameter;
    // A step of no time or of negative time must leave the parameter alone and the node's
    // transform valid.
    for (const int32_t ms : {0, -40}) {
        AdvanceWorld(world, ms);
        EXPECT_EQ(mover->parameter, before);
        EXPECT_EQ(mover->valid, 1);
    }

    // Setting a new motion takes the node out of the moving list until StartMotion puts it back.
    SetSlideMotion(mover, 1, 0, 0, -1, 0);
    EXPECT_EQ(world->moving, nullptr);
    StartMotion(mover);
    // A second start must not link the node again, or it would become its own successor in the
    // list.
    StartMotion(mover);
    EXPECT_EQ(world->moving, mover);
    EXPECT_EQ(mover->movingNext, nullptr);
    // With a rate of -1 from parameter 0 the motion is past its lower end at the first step, so it
    // ends there and gives the test's first callback.
    Advance(10);
    EXPECT_EQ(mover->motionKind, -kMotionSlide);
    EXPECT_EQ(calls.size(), 1u);

    SceneNode* still = FindSceneNode(world, "parent");
    // A node without a motion is not put into the moving list.
    StartMotion(still);
    EXPECT_EQ(still->motionKind, kMotionNone);
    EXPECT_EQ(world->moving, nullptr);
    // Setting the parameter of an ended motion does not start it again.
    SetMotionState(mover, 0.5f, 2);
    EXPECT_EQ(mover->parameter, 0.5f);
    EXPECT_EQ(mover->motionKind, -kMotionSlide);
}

TEST_F(SceneNodeTest, HidingAParentWithChildrenTakesAllTheirPolygonsOut) {
    SceneNode* parent = FindSceneNode(world, "parent");
    HideNode(parent, true);
    Advance(1);
    for (const char* name : {"parent", "first", "last"}) {
        const SceneNode* n = FindSceneNode(world, name);
        EXPECT_EQ(IsNodeVisible(n), 0) << name;
        EXPECT_EQ(n->polygons[0]->firstFragment, nullptr) << name;
    }
    // The mover is no child of the hidden node, so its polygon stays in the tree.
    EXPECT_NE(mover->polygons[0]->firstFragment, nullptr);
    ShowNode(parent, true);
    Advance(1);
    for (const char* name : {"parent", "first", "last"}) {
        EXPECT_NE(FindSceneNode(world, name)->polygons[0]->firstFragment, nullptr) << name;
    }
    // Names are compared with their case.
    EXPECT_EQ(FindSceneNode(world, "Parent"), nullptr);
    EXPECT_EQ(IsNodeVisible(nullptr), 0);
}

TEST_F(SceneNodeTest, ReparentingRefusesLoopsAndKeepsThePlaceWhenAsked) {
    SceneNode* parent = FindSceneNode(world, "parent");
    SceneNode* first = FindSceneNode(world, "first");
    // A node may go neither under its own child nor under itself, as the chain of parents would
    // then never end. A refusal leaves the old parent in place.
    EXPECT_FALSE(SetNodeParent(parent, first, false));
    EXPECT_FALSE(SetNodeParent(parent, parent, false));
    EXPECT_EQ(parent->parent, nullptr);

    // Starting at parameter 1 puts the node at the end of its slide at once, without StartMotion.
    SetSlideMotion(mover, 0, 0, 4, 1, 1);
    Advance(1);
    EXPECT_FLOAT_EQ(mover->worldMatrix[14], 4);
    SetSlideMotion(parent, 2, 0, 0, 1, 1);
    Advance(1);
    // "first" stands at (2, 0, 0) and the mover at (0, 0, 4), so keeping the place needs a local
    // offset of (2, 0, -4). Without it the node would land at z = 4.
    ASSERT_TRUE(SetNodeParent(first, mover, true));
    Advance(1);
    EXPECT_EQ(parent->lastChild, FindSceneNode(world, "last"));
    EXPECT_EQ(mover->firstChild, first);
    // "first" was carried 2 along x by its old parent and keeps that place under the new one.
    EXPECT_NEAR(first->worldMatrix[12], 2, 1e-5);
    EXPECT_NEAR(first->worldMatrix[14], 0, 1e-5);
}

TEST_F(SceneNodeTest, DeletingANodeGivesItsPolygonsBackToTheWorld) {
    SceneNode* parent = FindSceneNode(world, "parent");
    // Taken before the deletion, because the polygon outlives the node while the node pointer may
    // not be used afterwards. The checks below therefore look nodes up by name.
    WorldPolygon* owned = parent->polygons[0];
    DeleteSceneNode(parent);
    EXPECT_EQ(owned->owner, nullptr);
    EXPECT_NE(owned->firstFragment, nullptr);
    EXPECT_EQ(FindSceneNode(world, "first")->parent, nullptr);
    EXPECT_EQ(FindSceneNode(world, "parent"), nullptr);
    // Runs the invariant checks on the world without the node.
    Advance(1);
}

TEST_F(SceneNodeTest, TheSampleDoorMovesItsPolygonsThroughTheTree) {
    // TearDown frees the world held in the member, so the fixture's own world has to go before it
    // is replaced. The member mover belongs to the old world and must not be used from here on.
    FreeWorld(world);
    world = LoadWorld(MakeSampleWorld());
    ASSERT_NE(world, nullptr);
    UpdateNodeTransforms(world);
    SceneNode* door = FindSceneNode(world, "door_1");
    ASSERT_NE(door, nullptr);
    StartMotion(door);
    Advance(2000);
    EXPECT_EQ(door->motionKind, -kMotionSlide);
    for (int32_t i = 0; i < door->polygonCount; ++i) {
        // The tree may have cut a polygon into several fragments, so the whole chain is walked.
        for (const PolygonFragment* f = door->polygons[i]->firstFragment; f; f = f->polygonNext) {
            for (int32_t k = 0; k < f->cornerCount; ++k) {
                EXPECT_LE(world->vertices.y[f->corners[k].slot], -6 + 0.001f);
            }
        }
    }
}

}  // namespace
