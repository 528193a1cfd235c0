#include "engine/object_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/bsp.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/random.h"
#include "engine/texture.h"
#include "engine/world_model.h"
#include "object_fixture.h"

namespace {

// A node whose plane is x = d, with an empty box and sphere at the origin.
void SetNode(BspNode* node, float d) {
    node->plane = {1, 0, 0, d};
    node->sphereCentre = {0, 0, 0};
    node->sphereRadius = 0;
    node->boxMin = node->boxMax = {0, 0, 0};
}

FaceSpec Face(std::vector<int32_t> vertices) {
    FaceSpec f;
    f.vertices = std::move(vertices);
    return f;
}

// A world with an empty BSP root whose plane is x = 0, and the sample models loaded.
class ObjectInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DefinitionSpec slab;
        slab.name = "slab.3ds";
        MeshSpec m;
        // Faces at x = -3, x = 3 and two across x = 0; unit triangles in the y-z plane.
        m.vertices = {{-3, 0, 0}, {-3, 1, 0}, {-3, 0, 1}, {3, 0, 0}, {3, 1, 0},
                      {3, 0, 1},  {-1, 0, 0}, {1, 1, 0},  {1, 0, 1}};
        m.faces = {Face({0, 1, 2}), Face({3, 4, 5}), Face({6, 7, 8}),
                   Face({3, 5, 4}), Face({0, 2, 1}), Face({8, 7, 6})};
        slab.meshes = {m};
        ASSERT_TRUE(LoadObjects(file_, ObjectsBytes({MakeSampleDefinition("ship.3ds", ""), slab})));
        ship_ = FindDefinition("ship.3ds");
        slab_ = FindDefinition("slab.3ds");
        world_ = PoolAllocRecord<WorldModel>();
        std::memset(world_, 0, sizeof(WorldModel));
        world_->root = CreateBspNode();
        SetNode(world_->root, 0);
    }
    void TearDown() override {
        while (FirstInstance(world_))
            DeleteInstance(FirstInstance(world_));
        FreeWorld(world_);
        FreeAllDefinitions();
        FreeAllTextures();
    }

    ScratchFile file_;
    ObjectDefinition* ship_ = nullptr;
    ObjectDefinition* slab_ = nullptr;
    WorldModel* world_ = nullptr;
};

void ExpectMatrix(const float* m, const float (&expected)[16], const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-5) << what << " [" << i << "]";
}

TEST_F(ObjectInstanceTest, CreationPlacesAndLinks) {
    ObjectInstance* a = CreateInstance(world_, ship_, 1, 2, 3, 0, 0, 0, 0);
    ObjectInstance* b = CreateInstance(world_, ship_, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FirstInstance(world_), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(world_->lastInstance, b);
    EXPECT_EQ(ship_->references, 3);
    EXPECT_EQ(a->shown, 1);
    EXPECT_EQ(a->drawn, 0);
    EXPECT_FLOAT_EQ(a->light, -1);
    EXPECT_STREQ(a->name, "");
    const float h2 =
        ship_->halfX * ship_->halfX + ship_->halfY * ship_->halfY + ship_->halfZ * ship_->halfZ;
    EXPECT_FLOAT_EQ(a->collisionRadius, std::sqrt(h2) / 2);

    // One mesh instance per mesh, the fin under the hull, the fin's shared vertex on the hull's.
    MeshInstance* hull = a->firstMesh;
    MeshInstance* fin = a->lastMesh;
    ASSERT_NE(hull, fin);
    EXPECT_EQ(hull->mesh, ship_->firstMesh);
    EXPECT_EQ(fin->parent, hull);
    EXPECT_EQ(hull->firstChild, fin);
    EXPECT_EQ(fin->vertexInstances[0], hull);
    EXPECT_EQ(fin->vertexInstances[1], nullptr);
    EXPECT_EQ(fin->keyframed, 1);
    EXPECT_EQ(world_->firstMeshInstance, hull);

    UpdateInstanceMatrix(a);
    ExpectMatrix(a->matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, "placed");
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    SetInstanceMatrix(a, turned, 4);
    EXPECT_FLOAT_EQ(a->y, 8);
    a->angleX = 1;
    a->dirty = 1;
    UpdateInstanceMatrix(a);
    ExpectMatrix(a->matrix, turned, "set directly");
    EXPECT_EQ(a->dirty, 0);
    PlaceInstance(a, 1, 2, 3, 0, 0, 0, 0);
    UpdateInstanceMatrix(a);
    ExpectMatrix(a->matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, "placed again");

    DeleteInstance(a);
    DeleteInstance(b);
    EXPECT_EQ(FirstInstance(world_), nullptr);
    EXPECT_EQ(world_->firstMeshInstance, nullptr);
    // The list still counts the definition.
    EXPECT_EQ(FindDefinition("ship.3ds"), ship_);
    EXPECT_EQ(ship_->references, 1);
}

TEST_F(ObjectInstanceTest, KeyframesAnimateTheMeshes) {
    // The fin turns 1 radian about y from time 0 to 10 and rises by 1 (y down).
    Mesh* finMesh = ship_->lastMesh;
    RotationKey* last = finMesh->lastRotationKey;
    const float lastMatrix[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(last->matrix, lastMatrix, sizeof lastMatrix);
    ObjectInstance* a = CreateInstance(world_, ship_, 10, 0, 0, 0, 0, 0, 0);
    UpdateInstanceMatrix(a);
    MeshInstance* hull = a->firstMesh;
    MeshInstance* fin = a->lastMesh;

    MatrixIdentity();
    const float before[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    MatrixLoad(before);
    UpdateMeshInstance(hull, 5);
    float kept[16];
    MatrixStore(kept);
    ExpectMatrix(kept, before, "the caller's matrix");

    // Time 5: the first key's matrix turned half way about the second key's axis, moved half way.
    MatrixIdentity();
    MatrixRotateAxis(0, 1, 0, 0.5f);
    MatrixTranslate(0, -0.5f, 0);
    MatrixTranslate(10, 0, 0);
    float expected[16];
    MatrixStore(expected);
    float got[16];
    std::memcpy(got, fin->worldMatrix, sizeof got);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-5) << i;
    EXPECT_NEAR(hull->worldMatrix[12], 10, 1e-6);

    // Past the last key: its matrix and position.
    UpdateMeshInstance(hull, 20);
    ExpectMatrix(fin->worldMatrix, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, -1, 0, 1}, "after");
    // Without keyframes the local placement is used.
    fin->keyframed = 0;
    SetIdentity(fin->localMatrix);
    fin->localZ = 4;
    UpdateMeshInstance(hull, 20);
    ExpectMatrix(fin->worldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 4, 1}, "local");
    EXPECT_FLOAT_EQ(KeyWeight(last, -0.25f), 0.75f);
}

TEST_F(ObjectInstanceTest, MoverCrossesNodesAndTakesRequests) {
    ObjectInstance* a = CreateInstance(world_, ship_, 0, 0, 0, 0, 0, 0, 0);
    TrackEdge* out = ship_->firstNode->firstOutgoing;  // 2 s, 5 units/s along z
    TrackEdge* back = ship_->lastNode->firstOutgoing;  // 2 s back, turning 1.5 rad/s about y
    a->edge = out;
    a->direction = 1;
    a->distance = 1.75f;
    a->matrixSetDirectly = 1;
    StepTrackMover(a, 1);
    EXPECT_EQ(a->edge, back);
    EXPECT_FLOAT_EQ(a->distance, 0.75f);
    EXPECT_NEAR(a->angleY, 1.125f, 1e-5);
    EXPECT_NEAR(a->time, 10 - 10 * 0.75f / 2, 1e-5);
    EXPECT_EQ(a->dirty, 1);
    EXPECT_EQ(a->matrixSetDirectly, 0);
    // 0.25 s straight on, then 0.75 s of 5 units/s turning away from +z.
    const float travelled = std::hypot(a->x, a->z - 1.25f);
    EXPECT_GT(travelled, 3.5f);
    EXPECT_LE(travelled, 3.75f + 1e-4f);
    EXPECT_NEAR(a->y, 0, 1e-6);

    // A queued request names the edge to take at the node; unmatched ones are used up.
    a->edge = out;
    a->distance = 1.9f;
    a->requestWrite = 2;
    a->requestCount = 2;
    a->requestEdges[0] = 99;
    a->requestDirections[0] = 1;
    a->requestEdges[1] = 2;
    a->requestDirections[1] = 1;
    StepTrackMover(a, 0.2f);
    EXPECT_EQ(a->edge, back);
    EXPECT_EQ(a->requestCount, 0);

    // Without an edge it may take, the mover parks at the node and its time stays at the end.
    out->pattern = back->pattern = 0;
    a->edge = back;
    a->distance = 1;
    StepTrackMover(a, 3);
    EXPECT_EQ(a->edge, back);
    EXPECT_FLOAT_EQ(a->distance, 2);
    EXPECT_FLOAT_EQ(a->time, 0);
    const float parkedZ = a->z;
    StepTrackMover(a, 3);
    EXPECT_FLOAT_EQ(a->z, parkedZ);

    // Backward on edges it can only take forward it makes no headway, and the step still ends.
    out->pattern = back->pattern = -1;
    a->edge = out;
    a->direction = -1;
    a->distance = 0.5f;
    StepTrackMover(a, 1);
    EXPECT_EQ(a->edge, out);
    EXPECT_FLOAT_EQ(a->distance, 0);

    PlaceInstance(a, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(a->edge, nullptr);
    StepTrackMover(a, 1);
    EXPECT_FLOAT_EQ(a->z, 0);
}

TEST_F(ObjectInstanceTest, FacesSortAgainstNodes) {
    ObjectInstance* a = CreateInstance(world_, slab_, 0, 0, 0, 0, 0, 0, 0);
    UpdateInstanceMatrix(a);
    MeshInstance* mi = a->firstMesh;
    BspNode* root = world_->root;
    UpdateMeshInstance(mi, 0);
    BspAttachment* at = mi->firstAttachment;
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(root->firstAttachment, at);
    EXPECT_EQ(at->node, root);
    // Faces 1 and 3 at x = 3 are in front, 0 and 4 at x = -3 behind and 2 and 5 across, the
    // last two kinds newest first.
    EXPECT_EQ(at->frontCount, 2);
    EXPECT_EQ(at->spanningCount, 2);
    EXPECT_EQ(at->backCount, 2);
    const int32_t order[] = {1, 3, 5, 2, 4, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(at->faces[i], order[i]) << i;
    // The node's bounds now reach the mesh's cube around its position.
    EXPECT_LE(root->boxMin.x, -slab_->firstMesh->radius);
    EXPECT_GE(root->sphereRadius, std::sqrt(3.0f) * slab_->firstMesh->radius - 1e-4f);

    // Below: side 1 takes the front and spanning faces, side -1 the spanning and back ones.
    BspNode* child = CreateBspNode();
    SetNode(child, 2);
    BspAttachment* front = AttachToBsp(mi, child, at, 1);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->frontCount, 2);
    EXPECT_EQ(front->backCount, 2);
    BspAttachment* back = AttachToBsp(mi, child, at, -1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->frontCount + back->spanningCount + back->backCount, 4);
    EXPECT_EQ(back->backCount, 4);
    EXPECT_EQ(child->lastAttachment, back);
    EXPECT_EQ(mi->lastAttachment, back);

    // A first vertex beyond the face's radius decides without the other vertices.
    slab_->firstMesh->faceRadius[2] = 0.5f;
    slab_->firstMesh->x[6] = 5;  // face 2 now runs from x = 5 back to x = 1
    slab_->firstMesh->x[7] = -1;
    BspAttachment* decided = AttachToBsp(mi, root, nullptr, 0);
    EXPECT_EQ(decided->frontCount, 3);

    DeleteBspAttachment(front);
    EXPECT_EQ(child->firstAttachment, back);
    EXPECT_EQ(back->nodePrevious, nullptr);
    EXPECT_EQ(at->next, back);
    DeleteBspNode(child);  // takes its attachments and asks for re-attachment
    EXPECT_EQ(a->dirty, 1);
    EXPECT_EQ(mi->firstAttachment, at);
    EXPECT_EQ(mi->lastAttachment, decided);
    EXPECT_EQ(at->next, decided);
    DeleteInstance(a);
    EXPECT_EQ(root->firstAttachment, nullptr);
    EXPECT_EQ(root->lastAttachment, nullptr);
}

// Spanning faces beyond the most one sort keeps are dropped, wherever the faces of the two
// sides come among them, and the back faces close the gap.
TEST_F(ObjectInstanceTest, SpanningFacesBeyondTheMostAreDropped) {
    DefinitionSpec many;
    many.name = "many.3ds";
    MeshSpec m;
    m.vertices = {{-3, 0, 0}, {-3, 1, 0}, {-3, 0, 1}, {3, 0, 0}, {3, 1, 0},
                  {3, 0, 1},  {-1, 0, 0}, {1, 1, 0},  {1, 0, 1}};
    const int32_t spanning = kMaxSpanningFaces + 2;
    m.faces = {Face({3, 4, 5}), Face({0, 1, 2})};
    for (int32_t i = 0; i < spanning; ++i)
        m.faces.push_back(Face({6, 7, 8}));
    m.faces.push_back(Face({3, 5, 4}));
    m.faces.push_back(Face({0, 2, 1}));
    many.meshes = {m};
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({many})));
    ObjectInstance* a = CreateInstance(world_, FindDefinition("many.3ds"), 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    UpdateInstanceMatrix(a);
    UpdateMeshInstance(a->firstMesh, 0);
    const BspAttachment* at = a->firstMesh->firstAttachment;
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->frontCount, 2);
    EXPECT_EQ(at->spanningCount, kMaxSpanningFaces);
    EXPECT_EQ(at->backCount, 2);
    const int32_t last = spanning + 2;  // the second front face
    std::vector<int32_t> expected{0, last};
    for (int32_t f = kMaxSpanningFaces + 1; f >= 2; --f)
        expected.push_back(f);
    expected.push_back(last + 1);
    expected.push_back(1);
    EXPECT_EQ(std::vector<int32_t>(at->faces, at->faces + expected.size()), expected);
}

}  // namespace

namespace {

// The attachment's counts and face order, to compare two sorts of the same faces.
std::vector<int32_t> Sorted(const BspAttachment* a) {
    std::vector<int32_t> v{a->frontCount, a->spanningCount, a->backCount};
    v.insert(v.end(), a->faces, a->faces + a->faceCount);
    return v;
}

float Unit() {
    return float(Rand()) / float(kRandMax) * 2 - 1;
}

// Planes that just miss or just cut the mesh's outermost vertices on either side, and planes
// through its middle, the instance turned and moved: the faces sort into the same order whether
// the mesh's measured reach decides them or each face is visited.
TEST_F(ObjectInstanceTest, FacesOfAMeshClearOfThePlaneSortAsWhenVisited) {
    Mesh* mesh = slab_->firstMesh;
    ASSERT_EQ(mesh->reachMeasured, 1);
    EXPECT_NEAR(mesh->reach, std::sqrt(9.0 + 0.25 + 0.25), 1e-6);
    SeedRandom(7);
    ObjectInstance* a = CreateInstance(world_, slab_, 0, 0, 0, 0, 0, 0, 0);
    MeshInstance* mi = a->firstMesh;
    BspNode* root = world_->root;
    BspNode* child = CreateBspNode();
    for (int32_t trial = 0; trial < 300; ++trial) {
        PlaceInstance(a, 50 * Unit(), 50 * Unit(), 50 * Unit(), 4 * Unit(), 4 * Unit(),
                      4 * Unit(), 0);
        UpdateInstanceMatrix(a);
        UpdateMeshInstance(mi, 0);
        const float* m = mi->worldMatrix;
        // Every other plane faces along the way from the box centre to a vertex, where the
        // vertex lies at the full reach.
        const int32_t v = Rand() % mesh->vertexCount;
        const Vec3 out{mesh->x[v], mesh->y[v] - 0.5f, mesh->z[v] - 0.5f};
        const Vec3 turned{out.x * m[0] + out.y * m[4] + out.z * m[8],
                          out.x * m[1] + out.y * m[5] + out.z * m[9],
                          out.x * m[2] + out.y * m[6] + out.z * m[10]};
        const Vec3 normal = Normalized(trial % 2 ? turned : Vec3{Unit(), Unit(), Unit()});
        float low = 1e30f, high = -1e30f;
        for (int32_t v = 0; v < mesh->vertexCount; ++v) {
            const Vec3 p{mesh->x[v] * m[0] + mesh->y[v] * m[4] + mesh->z[v] * m[8] + m[12],
                         mesh->x[v] * m[1] + mesh->y[v] * m[5] + mesh->z[v] * m[9] + m[13],
                         mesh->x[v] * m[2] + mesh->y[v] * m[6] + mesh->z[v] * m[10] + m[14]};
            low = std::min(low, Dot(normal, p));
            high = std::max(high, Dot(normal, p));
        }
        const float middle = (low + high) / 2;
        for (const float d : {low - 1e-3f, low + 1e-3f, high - 1e-3f, high + 1e-3f,
                              low - 0.3f, high + 0.3f, middle + Unit()}) {
            for (const int32_t side : {1, -1}) {
                root->plane = child->plane = {normal.x, normal.y, normal.z, d};
                std::vector<int32_t> sorts[2];
                for (const int32_t measured : {1, 0}) {
                    mesh->reachMeasured = measured;
                    BspAttachment* top = AttachToBsp(mi, root, nullptr, 0);
                    BspAttachment* below = AttachToBsp(mi, child, top, side);
                    sorts[measured] = Sorted(top);
                    if (below) {
                        const std::vector<int32_t> more = Sorted(below);
                        sorts[measured].insert(sorts[measured].end(), more.begin(), more.end());
                    }
                    DeleteBspAttachment(below);
                    DeleteBspAttachment(top);
                }
                mesh->reachMeasured = 1;
                EXPECT_EQ(sorts[1], sorts[0]) << trial << " " << d - low << " " << side;
            }
        }
    }
    root->plane = {1, 0, 0, 0};
    DeleteBspNode(child);
}

// Hundreds of attachments of one instance, over many of its blocks, some sorted face by face and
// some all in front of their node: each keeps its faces while more are made and after its parent
// goes, and re-attaching gives back all but one block.
TEST_F(ObjectInstanceTest, AttachmentsKeepTheirFacesAcrossBlocksAndReAttachment) {
    ObjectInstance* a = CreateInstance(world_, slab_, 0, 0, 0, 0, 0, 0, 0);
    UpdateInstanceMatrix(a);
    MeshInstance* mi = a->firstMesh;
    UpdateMeshInstance(mi, 0);
    BspAttachment* top = mi->firstAttachment;
    ASSERT_NE(top, nullptr);
    const std::vector<int32_t> topSort = Sorted(top);
    BspNode* clear = CreateBspNode();  // x = -10: the whole mesh in front
    SetNode(clear, -10);
    BspNode* across = CreateBspNode();  // x = 2: faces on both sides
    SetNode(across, 2);
    const int64_t blocks = PoolBlocksInUse();
    std::vector<std::pair<BspAttachment*, std::vector<int32_t>>> made;
    for (int32_t i = 0; i < 300; ++i) {
        BspAttachment* below = i % 2 ? AttachToBsp(mi, clear, top, 1)
                                     : AttachToBsp(mi, across, top, i % 4 ? -1 : 1);
        ASSERT_NE(below, nullptr) << i;
        made.emplace_back(below, Sorted(below));
    }
    EXPECT_EQ(made[1].second, (std::vector<int32_t>{4, 0, 0, 1, 3, 5, 2}));
    DeleteBspAttachment(top);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].first->meshInstance, mi);
        EXPECT_EQ(Sorted(made[i].first), made[i].second) << i;
    }
    EXPECT_EQ(clear->firstAttachment, made[1].first);
    EXPECT_EQ(clear->lastAttachment, made.back().first);

    for (int32_t again = 0; again < 2; ++again) {
        UpdateMeshInstance(mi, 0);
        EXPECT_EQ(PoolBlocksInUse(), blocks) << again;
        EXPECT_EQ(clear->firstAttachment, nullptr);
        EXPECT_EQ(across->firstAttachment, nullptr);
        ASSERT_NE(mi->firstAttachment, nullptr);
        EXPECT_EQ(mi->firstAttachment, mi->lastAttachment);
        EXPECT_EQ(Sorted(mi->firstAttachment), topSort);
    }
    DeleteBspNode(clear);
    DeleteBspNode(across);
}

}  // namespace
