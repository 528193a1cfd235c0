// The path graph from the world's lines: rounding to hundredths and shared nodes, edge names from
// the owning scene nodes, points along an edge, the full tables and a zero-length edge, and the
// point hash of negative coordinates.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "enemies/path_graph.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/polygon.h"
#include "engine/world_model.h"
#include "game/game_document.h"
#include "game_world_fixture.h"

namespace {

// Namespace-scope initialisers run before main, so the dummy video driver is chosen before a
// document is made; setenv returns 0 on success, which Build checks.
const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

// A path line is a polygon with just two vertices. The owner is an index into the scene nodes
// given to Build, and -1 means none.
PolygonSpec Line(Vec3 a, Vec3 b, int owner = -1) {
    PolygonSpec line;
    line.vertices = {{a.x, a.y, a.z, 0.5f}, {b.x, b.y, b.z, 0.5f}};
    line.owner = owner;
    return line;
}

class PathGraphTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The document goes while the engine data and the pool still exist; the pool is shut down
        // last.
        document_.reset();
        FreeEngineData();
        PoolShutdown();
    }
    // Loads a world of the lines (no game is started, so they stay) and builds the graph.
    void Build(std::vector<PolygonSpec> lines, std::vector<SceneNodeSpec> nodes = {}) {
        ASSERT_TRUE(headless);
        GameWorld world;
        world.level.polygons = std::move(lines);
        world.level.nodes = std::move(nodes);
        // The world must be on disk before the document is constructed, because its world is used
        // right after construction with no separate load call.
        WriteGameWorld("WORLD.VLT", world);
        document_ = std::make_unique<CKelDoc>();
        graph_->BuildPathGraph(document_->World());
    }
    void ExpectNode(int32_t node, Vector3 p) {
        SCOPED_TRACE(node);
        // A failed assertion returns from this helper, so a bad index never reaches the table
        // below.
        ASSERT_GE(node, 0);
        ASSERT_LT(node, graph_->nodeCount);
        EXPECT_FLOAT_EQ(graph_->nodePosition[size_t(node)].x, p.x);
        EXPECT_FLOAT_EQ(graph_->nodePosition[size_t(node)].y, p.y);
        EXPECT_FLOAT_EQ(graph_->nodePosition[size_t(node)].z, p.z);
    }

    ScratchDirectory directory_;
    std::unique_ptr<CKelDoc> document_;
    std::unique_ptr<PathGraph> graph_ = std::make_unique<PathGraph>();
};

TEST_F(PathGraphTest, EndsRoundingAlikeShareANodeAndEdgesTakeTheirOwnersNames) {
    SceneNodeSpec turret;
    turret.name = "path_turret";
    turret.properties = {{"object", "Turret"}};
    SceneNodeSpec door;
    door.name = "door";
    door.properties = {{"type", "sliding"}};
    // Coordinates round to hundredths: 2.001 and 1.998 both become 2.00 and share a node, while
    // 1.004 becomes 1.00 and 1.006 becomes 1.01. With the two ends of the third line that makes
    // five nodes.
    Build({Line({2.001f, 0, 0}, {1.004f, 0, 0}, 0), Line({1.998f, 0, 0}, {1.006f, 0, 0}, 1),
           Line({5, 5, 5}, {-5, 5, 5})},
          {turret, door});
    const PathGraph& g = *graph_;
    ASSERT_EQ(g.edgeCount, 3);
    ASSERT_EQ(g.nodeCount, 5);
    ExpectNode(g.edgeStart[0], {2, 0, 0});
    EXPECT_EQ(g.edgeStart[1], g.edgeStart[0]);
    ExpectNode(g.edgeEnd[0], {1, 0, 0});
    ExpectNode(g.edgeEnd[1], {1.01f, 0, 0});
    EXPECT_NE(g.edgeEnd[0], g.edgeEnd[1]);
    EXPECT_FLOAT_EQ(g.edgeLength[0], 1);
    // Length is measured between the rounded ends, 2.00 - 1.01 = 0.99, not between the raw ones,
    // which are 0.992 apart.
    EXPECT_NEAR(g.edgeLength[1], 0.99f, 1e-6);
    EXPECT_FLOAT_EQ(g.edgeLength[2], 10);
    EXPECT_EQ(g.edgeName[0], int32_t(HashName("turret")));
    EXPECT_EQ(g.edgeName[1], -1);  // an owner without "object", like the demo's door markers
    EXPECT_EQ(g.edgeName[2], 0);   // no owner
    // Neighbour slots fill in edge order, and -1 marks a free one.
    const auto& shared = g.nodeNeighbours[size_t(g.edgeStart[0])];
    EXPECT_EQ(shared[0], g.edgeEnd[0]);
    EXPECT_EQ(shared[1], g.edgeEnd[1]);
    EXPECT_EQ(shared[2], -1);
    // The world keeps the rounded coordinates.
    const WorldPolygon* first = document_->World()->firstLine;
    EXPECT_FLOAT_EQ(first->vertices[0].x, 2);
    EXPECT_FLOAT_EQ(first->vertices[1].x, 1);

    Vector3 p;
    g.PointOnEdge(&p, 2, 0.5f);
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 5);
    g.PointOnEdge(&p, 0, 1);
    EXPECT_FLOAT_EQ(p.x, 1);
    // Valid edges here are 0 to 2. An index outside them yields NEG_FLT_MAX in all three
    // coordinates, which callers can tell from a real point.
    for (const int32_t edge : {-1, 3, 1000}) {
        g.PointOnEdge(&p, edge, 0.5f);
        EXPECT_EQ(p.x, NEG_FLT_MAX);
        EXPECT_EQ(p.y, NEG_FLT_MAX);
        EXPECT_EQ(p.z, NEG_FLT_MAX);
    }
}

TEST_F(PathGraphTest, AZeroLengthEdgeJoinsANodeToItself) {
    Build({Line({1.001f, 0, 0}, {0.999f, 0, 0})});
    const PathGraph& g = *graph_;
    ASSERT_EQ(g.edgeCount, 1);
    EXPECT_EQ(g.nodeCount, 1);
    EXPECT_EQ(g.edgeStart[0], g.edgeEnd[0]);
    EXPECT_EQ(g.edgeLength[0], 0);
    Vector3 p;
    g.PointOnEdge(&p, 0, 0.5f);
    EXPECT_FLOAT_EQ(p.x, 1);
    // Each end records the other as its neighbour, so a node joined to itself takes two of its own
    // slots.
    EXPECT_EQ(g.nodeNeighbours[0][0], 0);
    EXPECT_EQ(g.nodeNeighbours[0][1], 0);
}

// The ends cycle through x = 1 to 5, giving six nodes with the origin. The origin's fifth
// neighbour finds no slot, and repeated edges are not merged, so node 1 lists the origin four
// times.
TEST_F(PathGraphTest, OnlyTheFirst1000LinesBecomeEdgesAndANodeHasFourSlots) {
    std::vector<PolygonSpec> lines;
    for (int i = 0; i < 1001; ++i)
        lines.push_back(Line({0, 0, 0}, {float(1 + i % 5), 0, 0}));
    Build(lines);
    const PathGraph& g = *graph_;
    EXPECT_EQ(g.edgeCount, 1000);
    EXPECT_EQ(g.nodeCount, 6);
    EXPECT_EQ(g.nodeNeighbours[0], (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(g.nodeNeighbours[1], (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST_F(PathGraphTest, ALineWhoseEndsFindNoRoomMakesNoEdgeAndNoNode) {
    // A chain of 1001 lines has 1002 distinct ends; the last nodes would not fit.
    std::vector<PolygonSpec> lines;
    for (int i = 0; i < 1001; ++i)
        lines.push_back(Line({float(i), 0, 0}, {float(i + 1), 0, 0}));
    // Then a line of two points already known still joins them.
    lines.push_back(Line({3, 0, 0}, {0, 0, 0}));
    Build(lines);
    const PathGraph& g = *graph_;
    EXPECT_EQ(g.nodeCount, 1000);
    EXPECT_EQ(g.edgeCount, 1000);
    for (int32_t e = 0; e < g.edgeCount; ++e) {
        ASSERT_GE(g.edgeStart[size_t(e)], 0) << e;
        ASSERT_LT(g.edgeEnd[size_t(e)], g.nodeCount) << e;
        ASSERT_GE(g.edgeEnd[size_t(e)], 0) << e;
    }
    ExpectNode(g.edgeEnd[998], {999, 0, 0});
    ExpectNode(g.edgeStart[999], {3, 0, 0});
    ExpectNode(g.edgeEnd[999], {0, 0, 0});
}

// The bucket by 64-bit sums taken modulo 2^32.
int32_t ReferenceBucket(float x, float y, float z) {
    const auto bits = [](float f) { return int64_t(std::bit_cast<int32_t>(f)); };
    const int64_t sum = bits(x) + 3 * bits(y) + 11 * bits(z);
    // The remainder takes the sign of the sum, so adding 2^32 and reducing again brings a negative
    // sum into range.
    const uint32_t h = uint32_t(((sum % 0x100000000LL) + 0x100000000LL) % 0x100000000LL);
    // The four bytes are folded by XOR into 0 to 255: for (1, 0, 0) the bits are 0x3F800000, and
    // 0x3F ^ 0x80 gives 191.
    return int32_t((h & 0xFF) ^ ((h >> 8) & 0xFF) ^ ((h >> 16) & 0xFF) ^ (h >> 24));
}

TEST(PathPointHash, RoundsInPlaceAndWrapsForNegativeCoordinates) {
    const Vector3 points[] = {{-1.5f, -2.25f, -1e6f},
                              {-0.004f, 0, 3},
                              {-3e4f, -3e4f, -3e4f},
                              {123.456f, -7.891f, 0.005f},
                              {0, 0, 0}};
    for (const Vector3& p : points) {
        // The hash rewrites its arguments, so it gets copies, and the reference bucket is then
        // taken from the rounded values.
        float x = p.x, y = p.y, z = p.z;
        const int32_t bucket = HashPathPoint(x, y, z);
        EXPECT_FLOAT_EQ(x, std::floor(p.x * 100 + 0.5f) * 0.01f);
        EXPECT_EQ(bucket, ReferenceBucket(x, y, z)) << p.x;
        EXPECT_GE(bucket, 0);
        EXPECT_LT(bucket, 256);
    }
    float a = 2.001f, b = 1.998f, zero = 0;
    float zero2 = 0, zero3 = 0, zero4 = 0;
    EXPECT_EQ(HashPathPoint(a, zero, zero2), HashPathPoint(b, zero3, zero4));
    EXPECT_EQ(a, b);
}

}  // namespace
