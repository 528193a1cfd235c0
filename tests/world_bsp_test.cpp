// Polygons at run time: creation and its refusals, splitting across node planes, insertion and
// deletion with the world's invariants kept, shared vertex slots and fragment order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "tools/check_world.h"
#include "world_fixture.h"

namespace {

// Coordinates are kept as three parallel arrays because the creation functions take them that way.
// The three must have equal length, since n looks at x alone.
struct Shape {
    std::vector<float> x, y, z;
    int32_t n() const { return static_cast<int32_t>(x.size()); }
};

// The corners run (0, 0), (size, 0), (size, size), (0, size) at a constant z. This winding gives
// the normal (0, 0, 1) and a plane distance equal to z.
Shape Square(float z, float size = 1) {
    return {{0, size, size, 0}, {0, 0, size, size}, {z, z, z, z}};
}

// Each test gets a fresh world, so slot and node counts can be compared with exact numbers. Tests
// build polygons through Split and then call ExpectSound to check the whole structure.
class WorldBspTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty world: its root lies on the plane y = 0 with the normal (0, -1, 0).
        world = LoadWorld(WorldSpec{});
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        // The world goes first, because its mappings may still hold references to textures.
        FreeWorld(world);
        FreeAllTextures();
    }
    // Passes no light values, in which case the vertices get 0.5.
    WorldPolygon* Split(const Shape& s, TextureMapping* m = nullptr) {
        return CreateSplitPolygon(world, s.n(), s.x.data(), s.y.data(), s.z.data(), nullptr, m);
    }
    // Each broken invariant becomes a failure of its own without stopping the test, so one run
    // lists them together.
    void ExpectSound() {
        for (const std::string& problem : CheckWorldInvariants(world))
            ADD_FAILURE() << problem;
    }
    // Fragments store slot numbers rather than positions, so a corner is looked up in the world's
    // shared vertex arrays.
    Vec3 Corner(const PolygonFragment* f, int32_t i) const {
        const int32_t s = f->corners[i].slot;
        return {world->vertices.x[s], world->vertices.y[s], world->vertices.z[s]};
    }
    WorldModel* world = nullptr;
};

TEST_F(WorldBspTest, CreationComputesThePlaneAndRefusesBadShapes) {
    WorldPolygon* square = Split(Square(5));
    ASSERT_NE(square, nullptr);
    // The plane is stored as a normal and a distance: for the square at z = 5 that is c = 1 and d
    // = 5.
    EXPECT_FLOAT_EQ(square->localPlane.c, 1);
    EXPECT_FLOAT_EQ(square->localPlane.a, 0);
    EXPECT_FLOAT_EQ(square->localPlane.d, 5);
    EXPECT_FLOAT_EQ(square->vertices[0].light, 0.5f);

    // The splitting creation is the stricter one. A repeated corner, crossing edges or an inward
    // corner such as (1, 1) still define a plane, so plain creation takes them, whereas splitting
    // refuses them. Shapes without a usable plane or with a bad vertex count are refused by both.
    const struct {
        const char* what;
        Shape shape;
        bool split;
        bool plain;
    } cases[] = {
        {"collinear", {{0, 1, 2}, {0, 1, 2}, {0, 0, 0}}, false, false},
        {"tiny", {{0, 0.001f, 0}, {0, 0, 0.001f}, {0, 0, 0}}, false, false},
        {"repeated corner", {{0, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}}, false, true},
        {"bow-tie", {{0, 1, 0, 1}, {0, 1, 1, 0}, {0, 0, 0, 0}}, false, true},
        {"reflex corner", {{0, 2, 1, 2, 0}, {0, 0, 1, 2, 2}, {0, 0, 0, 0, 0}}, false, true},
        {"one vertex", {{0}, {0}, {0}}, false, false},
        {"nine vertices",
         {std::vector<float>(9), std::vector<float>(9), std::vector<float>(9)},
         false,
         false},
        {"not finite", {{0, 1, NAN}, {0, 0, 1}, {0, 0, 0}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Shape& s = c.shape;
        EXPECT_EQ(Split(s) != nullptr, c.split);
        WorldPolygon* plain =
            CreatePolygon(world, s.n(), s.x.data(), s.y.data(), s.z.data(), nullptr, nullptr);
        EXPECT_EQ(plain != nullptr, c.plain);
        // This also runs for refused shapes, so deletion has to accept null.
        DeletePolygon(plain);
    }
    ExpectSound();
}

TEST_F(WorldBspTest, APolygonAcrossTheRootPlaneIsSplitIntoTwoHalves) {
    // A wall in the plane x = 0 from y = -5 to 5 crosses the root's plane y = 0.
    const Shape wall{{0, 0, 0, 0}, {-5, -5, 5, 5}, {0, 4, 4, 0}};
    WorldPolygon* p = Split(wall);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->firstFragment, nullptr);
    ASSERT_NE(p->firstFragment->polygonNext, nullptr);
    // The polygon links its own fragments in a chain, and with two halves the second one must also
    // be the recorded last.
    EXPECT_EQ(p->lastFragment, p->firstFragment->polygonNext);
    const BspNode* root = world->root;
    ASSERT_NE(root->front, nullptr);
    ASSERT_NE(root->back, nullptr);
    for (const PolygonFragment* f = p->firstFragment; f; f = f->polygonNext) {
        ASSERT_EQ(f->cornerCount, 4);
        // The order of the halves in the chain is left open; the node tells which side a fragment
        // is on.
        const bool front = f->node == root->front;
        EXPECT_TRUE(front || f->node == root->back);
        int32_t onCut = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const Vec3 c = Corner(f, i);
            EXPECT_EQ(c.x, 0);
            // In front of the root means above it: y below 0, as the world's y points down.
            EXPECT_TRUE(front ? c.y <= 0 : c.y >= 0);
            if (c.y == 0) ++onCut;
        }
        // Each half keeps two original corners and gains the two cut corners, (0, 0, 0) and (0, 0,
        // 4).
        EXPECT_EQ(onCut, 2);
    }
    // The cut corners are shared by both halves.
    EXPECT_EQ(world->vertices.used, 6);
    ExpectSound();

    // The line runs from y = -2 to y = 2 and so crosses the root's plane at (0, 0, 1). It is split
    // like a polygon but kept in the world's list of lines.
    const float lx[] = {-3, 3}, ly[] = {-2, 2}, lz[] = {1, 1};
    WorldPolygon* line = CreateSplitPolygon(world, 2, lx, ly, lz, nullptr, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(world->lastLine, line);
    int32_t pieces = 0;
    for (const PolygonFragment* f = line->firstFragment; f; f = f->polygonNext, ++pieces) {
        EXPECT_EQ(f->cornerCount, 2);
    }
    EXPECT_EQ(pieces, 2);
    ExpectSound();
}

TEST_F(WorldBspTest, SplitPiecesOfSixteenCornersOrMoreAreDiscarded) {
    // A fragment of n corners on a circle in the root's plane, cut so that one corner falls
    // behind: the front piece has n + 1 corners, the back piece is a triangle.
    const float lx[] = {0, 1}, ly[] = {0, 0}, lz[] = {0, 0};
    // The fragments made below need an owning polygon. This one takes up no vertex slots itself,
    // which is why the slot counts in the loop can be exact while it lives.
    WorldPolygon* holder = CreateSplitPolygon(world, -2, lx, ly, lz, nullptr, nullptr);
    ASSERT_NE(holder, nullptr);
    // With 14 corners the large piece gets 15 and is kept; with 15 it would get 16 and is dropped.
    for (const int32_t n : {14, 15}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> slots;
        std::vector<float> lights(static_cast<size_t>(n), 0.5f);
        for (int32_t i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            // AddVertex takes a reference for each slot. The fragment takes these over, so the
            // test releases none of them itself.
            slots.push_back(AddVertex(world, static_cast<float>(10 * std::cos(a)), 0,
                                      static_cast<float>(10 * std::sin(a))));
        }
        // The node stands outside the world's tree. Putting both pieces in the same node as the
        // source means that deleting it frees everything at once.
        BspNode* node = CreateBspNode();
        PolygonFragment* f = CreateFragment(node, holder, n, slots.data(), lights.data());
        ASSERT_NE(f, nullptr);
        PolygonFragment* front = nullptr;
        PolygonFragment* back = nullptr;
        // The cut is the plane x = 9.5. Only corner 0, at x = 10, lies beyond it, as its
        // neighbours reach about 9.0 for 14 corners and 9.1 for 15. The first output gets that
        // corner with the two crossings, a triangle; the second gets the other n - 1 corners with
        // the crossings, n + 1 in total.
        SplitFragment(f, &front, node, &back, node, 1, 0, 0, 9.5f);
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(front->cornerCount, 3);
        if (n + 1 < kMaxFragmentCorners) {
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->cornerCount, n + 1);
        } else {
            EXPECT_EQ(back, nullptr);
        }
        // The two crossings are new slots; a dropped piece gave back its references.
        EXPECT_EQ(SummariseWorld(world).vertexSlots, n + 2);
        DeleteBspNode(node);
        // Every reference taken for the pieces went with them: all slots are free again.
        EXPECT_EQ(SummariseWorld(world).vertexSlots, 0);
    }
    DeletePolygon(holder);
    ExpectSound();
}

// Each shape is a parallelogram with one edge along z, turned by a further 0.7 radians and moved
// each time, so later ones meet many node planes at different angles.
TEST_F(WorldBspTest, InsertionAndDeletionKeepTheInvariantsAndPruneEmptyLeaves) {
    std::vector<WorldPolygon*> polygons;
    for (int i = 0; i < 24; ++i) {
        const float t = static_cast<float>(i);
        const float c = std::cos(t * 0.7f), s = std::sin(t * 0.7f);
        const float ox = 7 * std::sin(t * 1.3f), oy = 5 * std::cos(t * 0.9f), oz = t - 12;
        // Squares of several orientations and places, many of them crossing earlier planes.
        Shape q{{ox, ox + 6 * c, ox + 6 * c, ox},
                {oy, oy + 6 * s, oy + 6 * s, oy},
                {oz, oz + 2 * s, oz + 5 + 2 * s, oz + 5}};
        polygons.push_back(Split(q));
        ASSERT_NE(polygons.back(), nullptr) << i;
        // Checking after every insertion ties a broken invariant to the polygon that caused it.
        ExpectSound();
    }
    EXPECT_GT(SummariseWorld(world).bspNodes, 10);
    // Removing every second polygon first leaves nodes that have lost some fragments but are still
    // needed by the others. The tree has to stay sound in that state, not just when it is empty.
    for (size_t i = 0; i < polygons.size(); i += 2)
        DeletePolygon(polygons[i]);
    ExpectSound();
    for (size_t i = 1; i < polygons.size(); i += 2)
        DeletePolygon(polygons[i]);
    ExpectSound();
    // Emptied nodes are removed up to the root, which itself stays.
    EXPECT_EQ(world->root->front, nullptr);
    EXPECT_EQ(world->root->back, nullptr);
    EXPECT_EQ(world->vertices.fragmentCount, 0);
    EXPECT_EQ(SummariseWorld(world).vertexSlots, 0);
}

TEST_F(WorldBspTest, SharedCornersShareOneSlotUntilBothPolygonsGo) {
    WorldPolygon* a = Split(Square(-3));
    const Shape other{{1, 2, 2, 1}, {0, 0, 1, 1}, {-3, -3, -3, -3}};
    WorldPolygon* b = Split(other);
    ASSERT_TRUE(a && b);
    // The position already has a slot, so no new one is made and the count rises: one reference
    // from each polygon and one from this call give 3. The call is undone at once so that only the
    // polygons count.
    const int32_t shared = AddVertex(world, 1, 0, -3);
    EXPECT_EQ(world->vertices.references[shared], 3);
    ReleaseVertex(world, shared);
    DeletePolygon(a);
    EXPECT_EQ(world->vertices.references[shared], 1);
    DeletePolygon(b);
    EXPECT_EQ(world->vertices.freeHead >= 0, true);
    EXPECT_EQ(SummariseWorld(world).vertexSlots, 0);
    // Released slots go to a free list and are handed out again before the arrays grow. The used
    // count is a high mark and stays at 6, four corners of the first square plus two new ones of
    // the second.
    const int32_t reused = AddVertex(world, 9, 9, 9);
    EXPECT_LT(reused, world->vertices.used - 0);
    EXPECT_EQ(world->vertices.used, 6);
    ReleaseVertex(world, reused);
    ExpectSound();
}

// Both shapes lie in the plane z = 0 and therefore share a node. The smaller one is created later
// but must stand ahead of the wall in the node's list, and sorting the node again must leave that
// order alone.
TEST_F(WorldBspTest, ADecalInsideAWallIsDrawnBeforeIt) {
    WorldPolygon* wall = Split(Square(0, 10));
    const Shape decal{{4, 5, 5, 4}, {4, 4, 5, 5}, {0, 0, 0, 0}};
    WorldPolygon* mark = CreatePolygon(world, decal.n(), decal.x.data(), decal.y.data(),
                                       decal.z.data(), nullptr, nullptr);
    ASSERT_TRUE(wall && mark);
    ASSERT_EQ(mark->firstFragment->node, wall->firstFragment->node);
    EXPECT_EQ(mark->firstFragment->nodeNext, wall->firstFragment);
    SortNodeFragments(wall->firstFragment->node);
    EXPECT_EQ(mark->firstFragment->nodeNext, wall->firstFragment);
    ExpectSound();
}

TEST_F(WorldBspTest, AMappingGoesWithTheLastPolygonThatHoldsIt) {
    Texture* texture = CreateTexture("stone", 64, 64);
    ASSERT_NE(texture, nullptr);
    // The mapping takes over this reference, while the one from creation stays with the test. That
    // keeps the texture alive for the checks after the mapping has gone.
    AddTextureRef(texture);
    TextureMapping* m = CreateMapping(world, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, texture);
    ASSERT_NE(m, nullptr);
    m->references += 2;  // three polygons take one reference each
    WorldPolygon* polygons[3];
    for (int i = 0; i < 3; ++i)
        polygons[i] = Split(Square(static_cast<float>(i) + 1), m);
    ASSERT_TRUE(polygons[0] && polygons[1] && polygons[2]);
    // Polygons refer to the mapping and not to the texture, so three of them still leave just the
    // mapping's and the test's references.
    EXPECT_EQ(texture->references, 2);
    DeletePolygon(polygons[0]);
    DeletePolygon(polygons[1]);
    // Two of three references are gone, so the mapping must still be in the world's list. The
    // third deletion removes it and gives back its texture reference.
    EXPECT_EQ(world->firstMapping, m);
    DeletePolygon(polygons[2]);
    EXPECT_EQ(world->firstMapping, nullptr);
    EXPECT_EQ(texture->references, 1);
    ReleaseTexture(texture);
}

}  // namespace
