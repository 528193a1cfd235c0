// Model instances drawn among the world's polygons: placed in rooms of rectangles, with models
// written in the scene format, and checked pixel by pixel where they project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/bsp.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/world_model.h"
#include "object_fixture.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/frame_state.h"
#include "render/model_faces.h"
#include "render/model_stage.h"
#include "render/render_frame.h"
#include "render/span_buffer.h"
#include "render/z_buffer.h"
#include "render_world_fixture.h"
#include "tools/scene_file.h"
#include "tools/scene_models.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr float kRoom = 100;     // half size of the room around the origin
constexpr int32_t kWalls = 100;  // the room's colours: far 100, near 101, left 102, right 103
constexpr int32_t kFarWall = kWalls;
constexpr int32_t kPartition = 120;
constexpr int32_t kRed = 50;  // the solid textures' colours
constexpr int32_t kGreen = 60;

class ModelStageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestPalette();
        SetFogDistance(-1.0f);
        for (const auto& [name, colour] : {std::pair{"red", kRed}, std::pair{"green", kGreen}}) {
            Texture* t = CreateTexture(name, 64, 64);
            ASSERT_NE(t, nullptr);
            for (int32_t i = 0; i < 64 * 64; ++i)
                t->pixels[i] = static_cast<uint8_t>(colour);
            BuildMipmaps(t);
        }
        NewWorld();
    }
    void TearDown() override {
        world_.reset();
        FreeAllDefinitions();
        FreeAllTextures();
        SetFogDistance(-1.0f);
    }

    void NewWorld() {
        world_.reset();
        world_ = std::make_unique<TestWorld>();
    }
    WorldModel* world() const { return world_->world(); }

    // A partition across the whole room at that depth, facing the eye at the near end.
    void AddPartition(float z) {
        world_->AddRect({-kRoom, -kRoom, z}, {2 * kRoom, 0, 0}, {0, 2 * kRoom, 0}, kPartition);
    }

    // Loads the object directives of a scene text as the "OBJECTS" section.
    static void LoadModels(const std::string& text) {
        std::vector<DefinitionSpec> specs;
        for (const SceneDirective& d : ParseSceneText(text, "models.scene"))
            specs.push_back(ReadDefinition(d));
        ScratchFile file;
        ASSERT_TRUE(LoadObjects(file, ObjectsBytes(specs)));
    }
    // A cube of half size h named NAME.3ds, its faces with the texture (none for "").
    static std::string Cube(const std::string& name, float h, const std::string& texture = "") {
        const std::string lo = std::to_string(-h), hi = std::to_string(h);
        return "object \"" + name + ".3ds\" {\n mesh body {\n  block " + lo + "," + lo + "," + lo +
               " " + hi + "," + hi + "," + hi + (texture.empty() ? "" : " texture=" + texture) +
               "\n }\n}\n";
    }

    ObjectInstance* Place(const char* model, Vec3 at) {
        ObjectDefinition* d = FindDefinition(model);
        EXPECT_NE(d, nullptr) << model;
        return d ? CreateInstance(world(), d, at.x, at.y, at.z, 0, 0, 0, 0) : nullptr;
    }

    void Render(Vec3 eye, float yaw = 0, uint32_t flags = kInitialViewFlags) {
        PlaceTestView(view_, eye, yaw, 0);
        view_.flags = flags;
        frame_.Clear();
        RenderFrame(world(), view_);
        EXPECT_EQ(frame_.SentinelPixels(), 0);
        EXPECT_TRUE(frame_.CanariesIntact());
    }
    int32_t Count(int32_t colour) const {
        int32_t n = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                n += frame_.Pixel(x, y) == colour;
        return n;
    }
    // The pixel a world point projects to in the last frame's view.
    uint8_t PixelOf(Vec3 p) {
        int32_t x = -1, y = -1;
        EXPECT_TRUE(ProjectPoint(view_, p.x, p.y, p.z, x, y));
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
        if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
        return frame_.Pixel(x, y);
    }
    uint8_t Centre() const { return frame_.Pixel(kWidth / 2, kHeight / 2); }

    std::unique_ptr<TestWorld> world_;
    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
};

TEST_F(ModelStageTest, AnInstanceInARoomIsDrawnWhereItProjects) {
    LoadModels(Cube("plain", 10) + Cube("red", 10, "red"));
    const int32_t black = MatchColour(0, 0, 0);
    struct Case {
        const char* model;
        int32_t colour;  // untextured faces take the colour nearest black
    };
    for (const Case& c : {Case{"plain.3ds", black}, Case{"red.3ds", kRed}}) {
        SCOPED_TRACE(c.model);
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        Render({0, 0, -60});
        const int32_t before = Count(c.colour);
        EXPECT_EQ(Centre(), kFarWall);
        Place(c.model, {0, 0, 0});
        Render({0, 0, -60});
        EXPECT_EQ(Centre(), c.colour);
        // The front face, 50 ahead, spans 2 x 10 x 96 / 50 = 38.4 pixels each way.
        const int32_t drawn = Count(c.colour) - before;
        EXPECT_GE(drawn, 37 * 37);
        EXPECT_LE(drawn, 40 * 40);
        EXPECT_EQ(frame_.Pixel(kWidth / 2 + 25, kHeight / 2), kFarWall);
    }
}

TEST_F(ModelStageTest, AnInstanceBehindAWallLeavesNoPixel) {
    LoadModels(Cube("red", 10, "red"));
    struct Case {
        float z;
        bool seen;
    };
    for (const Case& c : {Case{40, false}, Case{-20, true}}) {
        SCOPED_TRACE(c.z);
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        AddPartition(20);
        world_->Finish();
        Place("red.3ds", {0, 0, c.z});
        Render({0, 0, -80});
        EXPECT_EQ(Count(kRed) > 0, c.seen);
        EXPECT_EQ(Centre(), c.seen ? kRed : kPartition);
    }
}

TEST_F(ModelStageTest, AnInstanceCrossingAWallIsCutAtItsPlane) {
    LoadModels(Cube("red", 10, "red"));
    world_->AddRoom(kRoom, kWalls);
    AddPartition(0);
    world_->Finish();
    Place("red.3ds", {0, 0, 0});
    // Seen from the front left: the left face runs from in front of the wall to behind it.
    Render({-60, 0, -60}, 0.785398f);
    EXPECT_EQ(PixelOf({-10, 0, -5}), kRed);
    EXPECT_EQ(PixelOf({-10, 0, 5}), kPartition);
    EXPECT_EQ(PixelOf({-10, 5, 8}), kPartition);
}

TEST_F(ModelStageTest, TheHalvesOnEitherSideOfANodePlaneMakeTheWholeInstance) {
    LoadModels(Cube("red", 10, "red"));
    int32_t whole = 0;
    for (const bool divided : {false, true}) {
        SCOPED_TRACE(divided);
        NewWorld();
        // A small rectangle out of sight whose plane x = 0 divides the room at the root.
        if (divided) world_->AddRect({0, -kRoom, 50}, {0, 0, 10}, {0, 10, 0}, kPartition);
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        ASSERT_EQ(world()->root->plane.a != 0, divided);
        Place("red.3ds", {0, 0, 0});
        Render({0, 0, -60});
        EXPECT_EQ(Count(kPartition), 0);
        EXPECT_EQ(PixelOf({-5, 0, -10}), kRed);
        EXPECT_EQ(PixelOf({5, 0, -10}), kRed);
        if (divided) {
            // Each half drawn from its own side of the plane, nothing lost or doubled at the cut.
            EXPECT_NEAR(Count(kRed), whole, kHeight / 4);
            EXPECT_NE(world()->root->front->firstAttachment, nullptr);
            EXPECT_NE(world()->root->back->firstAttachment, nullptr);
        } else {
            whole = Count(kRed);
        }
    }
}

TEST_F(ModelStageTest, AFaceNearerThanDepthOneVanishesWhole) {
    LoadModels(Cube("red", 10, "red"));
    struct Case {
        float z;     // of the cube's centre; the eye is at the origin
        bool drawn;  // its front face is 10 nearer
    };
    for (const Case& c : {Case{10.5f, false}, Case{11.5f, true}, Case{15, true}}) {
        SCOPED_TRACE(c.z);
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        Place("red.3ds", {0, 0, c.z});
        Render({0, 0, 0});
        // No near clipping: the faces that reach nearer than depth 1 are dropped, the far face
        // looks away, and the wall shows through.
        EXPECT_EQ(Centre(), c.drawn ? kRed : kFarWall);
        EXPECT_EQ(Count(kRed) > 0, c.drawn);
    }
}

TEST_F(ModelStageTest, TheNearestInstanceAtALeafIsDrawnFirst) {
    LoadModels(Cube("red", 5, "red") + Cube("green", 20, "green"));
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        // The far cube's outline holds the near one's on the screen; the list order must not
        // matter.
        if (nearFirst) Place("red.3ds", {0, 0, 0});
        Place("green.3ds", {0, 0, 50});
        if (!nearFirst) Place("red.3ds", {0, 0, 0});
        Render({0, 0, -40});
        EXPECT_EQ(Centre(), kRed);
        EXPECT_EQ(frame_.Pixel(kWidth / 2 + 25, kHeight / 2), kGreen);
    }
}

TEST_F(ModelStageTest, OnlyADoubleSidedFaceShowsItsBack) {
    LoadModels(
        "object \"one.3ds\" {\n mesh m {\n  vertex -10,-10,0\n  vertex 10,-10,0\n"
        "  vertex 10,10,0\n  vertex -10,10,0\n  face 0 1 2 3 texture=red\n }\n}\n"
        "object \"two.3ds\" {\n mesh m {\n  vertex -10,-10,0\n  vertex 10,-10,0\n"
        "  vertex 10,10,0\n  vertex -10,10,0\n  face 0 1 2 3 texture=red double=1\n }\n}\n");
    struct Case {
        const char* model;
        float eyeZ;
        bool drawn;
    };
    const Case cases[] = {{"one.3ds", 40, true},
                          {"one.3ds", -40, false},
                          {"two.3ds", 40, true},
                          {"two.3ds", -40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.eyeZ);
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        Place(c.model, {0, 0, 0});
        Render({0, 0, c.eyeZ}, c.eyeZ > 0 ? 3.14159265f : 0);
        EXPECT_EQ(Centre() == kRed, c.drawn);
        // A drawn face covers its whole outline: 20 x 96 / 40 = 48 pixels each way.
        if (c.drawn) {
            EXPECT_NEAR(Count(kRed), 48 * 48, 100);
        }
    }
}

// A vertex that stands for a vertex of another mesh follows that mesh, not this one: the turned
// child's face is drawn where its parent's corners are, facing the eye, not edge-on.
TEST_F(ModelStageTest, ABorrowedVertexFollowsTheMeshItComesFrom) {
    DefinitionSpec d;
    d.name = "hinge.3ds";
    d.meshes.resize(2);
    MeshSpec& base = d.meshes[0];
    base.name = "base";
    MeshSpec& flap = d.meshes[1];
    flap.name = "flap";
    flap.parent = 0;
    // A quarter turn about y: seen with its own corners the face would lie along the view.
    RotationKeySpec& turn = flap.rotationKeys.emplace_back();
    const float quarter[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    std::copy(std::begin(quarter), std::end(quarter), turn.matrix);
    FaceSpec& face = flap.faces.emplace_back();
    face.doubleSided = true;
    face.texture = "red";
    for (int32_t i = 0; i < 4; ++i) {
        VertexSpec v;
        v.x = i == 1 || i == 2 ? 10.0f : -10.0f;
        v.y = i >= 2 ? 10.0f : -10.0f;
        base.vertices.push_back(v);
        v.mesh = 0;
        v.source = i;
        flap.vertices.push_back(v);
        face.vertices.push_back(i);
    }
    // The parent's own face looks away from the eye.
    base.faces.push_back({{0, 1, 2, 3}, false, "red"});
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({d})));
    world_->AddRoom(kRoom, kWalls);
    world_->Finish();
    Place("hinge.3ds", {0, 0, 0});
    Render({0, 0, -40});
    EXPECT_NEAR(Count(kRed), 48 * 48, 100);
}

// Faces beyond the buffer's room at one node side are skipped, never written past its end.
TEST_F(ModelStageTest, AFullBufferSkipsTheFacesThatDoNotFit) {
    struct Case {
        int32_t faces;
        int32_t corners;
        bool textured;
        int32_t buffered;  // of five instances' faces
    };
    const Case cases[] = {
        {1200, 3, false, kModelPolygonCapacity},
        {100, kModelFaceVertexLimit, true, kModelValueCapacity / (1 + 4 * kModelFaceVertexLimit)},
        {100, kModelFaceVertexLimit, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.faces << " x " << c.corners);
        world_.reset();
        FreeAllDefinitions();
        DefinitionSpec d;
        d.name = "many.3ds";
        MeshSpec& mesh = d.meshes.emplace_back();
        mesh.name = "m";
        for (int32_t i = 0; i < c.corners; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(c.corners);
            VertexSpec& v = mesh.vertices.emplace_back();
            v.x = 10 * std::cos(a);
            v.y = 10 * std::sin(a);
        }
        for (int32_t f = 0; f < c.faces; ++f) {
            FaceSpec& face = mesh.faces.emplace_back();
            for (int32_t i = 0; i < c.corners; ++i)
                face.vertices.push_back(i);
            face.doubleSided = true;
            face.texture = c.textured ? "red" : "";
        }
        ScratchFile file;
        ASSERT_TRUE(LoadObjects(file, ObjectsBytes({d})));
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        for (int32_t i = 0; i < 5; ++i)
            Place("many.3ds", {0, 0, static_cast<float>(i)});
        Render({0, 0, -40});
        EXPECT_EQ(TheModelStageCounts.buffered, c.buffered);
        EXPECT_EQ(TheModelStageCounts.skipped, 5 * c.faces - c.buffered);
        EXPECT_EQ(Centre(), c.textured ? kRed : MatchColour(0, 0, 0));
    }
}

TEST(ModelLightTest, AVertexWithoutLightsOrFogHasItsBaseLight) {
    CurrentWorld = nullptr;
    SetFogDistance(-1.0f);
    EXPECT_EQ(ComputeVertexLight(1, 2, 3, 0, 0, 1, 0), 0x8000);
    EXPECT_EQ(ComputeVertexLight(1, 2, 3, 0, 0, 1, 0.25f), 0x80000);
    EXPECT_EQ(ComputeVertexLight(1, 2, 3, 0, 0, 1, 2.0f), 0x1E7FFF);
}

// A chain of nodes whose planes x = 10 k face +x, node k under node k - 1, and a sphere of
// radius 1 at x: the planes it straddles turned to the walk's side, or false when it lies wholly
// on the other side of one. Groups of nodes are tested together; every place in them counts.
TEST(ModelPathTest, ThePathPlanesKeepTheWalksSideOfEveryNode) {
    constexpr int32_t kChain = 7;
    BspNode nodes[kChain + 1] = {};
    for (int32_t k = 0; k <= kChain; ++k) {
        nodes[k].plane = {1, 0, 0, 10.0f * static_cast<float>(k)};
        nodes[k].parent = k > 0 ? &nodes[k - 1] : nullptr;
        nodes[k].side = 1;
    }
    // Node 7 is the other child of node 5: its path shares nodes 0..5 with node 6's.
    nodes[kChain].parent = &nodes[5];
    nodes[kChain].plane.d = 100;
    const ObjectFrame identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    struct Case {
        int32_t leaf;
        float x;
        int32_t backFrom;  // nodes from this one to the leaf have the walk behind their plane
        int32_t backNode;  // one more with the walk behind, or -1
        bool inside;
        int32_t cut;  // the one node whose plane cuts the sphere, or -1
        float sign;   // of its plane in ClipPlanes
    };
    const Case cases[] = {
        {6, 65, kChain + 1, -1, true, -1, 0}, {6, 65, kChain + 1, 0, false, -1, 0},
        {6, 65, kChain + 1, 3, false, -1, 0}, {6, 65, kChain + 1, 5, false, -1, 0},
        {6, 65, kChain + 1, 6, false, -1, 0}, {6, 30.5f, 4, -1, true, 3, 1},
        {6, 30.5f, 4, 3, true, 3, -1},        {6, 30.5f, 5, -1, false, -1, 0},
        {7, 65, 7, -1, true, -1, 0},          {7, 65, kChain + 1, -1, false, -1, 0},
        {7, 99.5f, 7, -1, true, 7, -1},       {6, 65, 7, -1, true, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "leaf " << c.leaf << " x " << c.x << " back from "
                                          << c.backFrom << " and " << c.backNode);
        for (int32_t k = 0; k <= kChain; ++k)
            nodes[k].side = k >= c.backFrom || k == c.backNode ? -1 : 1;
        BuildModelPath(&nodes[c.leaf]);
        int32_t count = 0;
        EXPECT_EQ(CollectPathPlanes({c.x, 0, 0}, 1, identity, count), c.inside);
        if (!c.inside) continue;
        ASSERT_EQ(count, kFirstPathPlane + (c.cut >= 0 ? 1 : 0));
        if (c.cut < 0) continue;
        EXPECT_EQ(ClipPlanes.a[kFirstPathPlane], c.sign);
        EXPECT_EQ(ClipPlanes.d[kFirstPathPlane], c.sign * nodes[c.cut].plane.d);
    }
    // The walk turns the leaf round between its two sides without building the path again.
    BuildModelPath(&nodes[6]);
    int32_t count = 0;
    nodes[6].side = 1;
    EXPECT_TRUE(CollectPathPlanes({65, 0, 0}, 1, identity, count));
    nodes[6].side = -1;
    EXPECT_FALSE(CollectPathPlanes({65, 0, 0}, 1, identity, count));
    BuildModelPath(nullptr);  // no path into this test's nodes after it
}

// Under model lighting with fog, a model's shade depends on its distance from the eye, not on
// where in the world the pair of them stands.
TEST_F(ModelStageTest, ModelLightFadesWithTheDistanceFromTheEye) {
    LoadModels(Cube("red", 10, "red"));
    struct Case {
        float x;  // of the cube and the eye
        float fog;
    };
    std::vector<uint8_t> centres;
    for (const Case& c : {Case{0, 120}, Case{80, 120}, Case{0, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.x << " fog " << c.fog);
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        world_->Finish();
        ObjectInstance* instance = Place("red.3ds", {c.x, 0, 0});
        ASSERT_NE(instance, nullptr);
        instance->light = 0.9f;
        SetFogDistance(c.fog);
        Render({c.x, 0, -60}, 0, kInitialViewFlags | kViewModelLighting);
        centres.push_back(Centre());
    }
    EXPECT_EQ(centres[0], centres[1]);
    EXPECT_NE(centres[0], centres[2]);
}

// The same instances drawn after the world with the depth buffer instead of among its polygons.
class ZModelTest : public ModelStageTest {
  protected:
    void TearDown() override {
        SetZBuffer(nullptr, 0);
        ModelStageTest::TearDown();
    }
    // The depths start nearest of all, so that a pixel whose depth the world does not write hides
    // the models there.
    void RenderZ(Vec3 eye, uint32_t flags = kInitialViewFlags, float yaw = 0) {
        depths_.assign(static_cast<size_t>(kWidth) * kHeight, 0xFFFFFFFFu);
        SetZBuffer(depths_.data(), static_cast<int64_t>(depths_.size()));
        Render(eye, yaw, flags);
        SetZBuffer(nullptr, 0);
    }
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                pixels.push_back(frame_.Pixel(x, y));
        return pixels;
    }
    // Pixels that differ where neither frame shows the model's colour.
    static int32_t DifferencesBesides(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                      int32_t colour) {
        int32_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] && a[i] != colour && b[i] != colour;
        return n;
    }
    std::vector<uint32_t> depths_;
};

// Behind a wall the model is hidden on both paths, in front of it drawn on both; the frames
// differ only in the model's own pixels, and not at all while it is hidden.
TEST_F(ZModelTest, TheDepthBufferHidesAndShowsModelsAsTheWalkDoes) {
    LoadModels(Cube("red", 10, "red"));
    for (const float z : {40.0f, -20.0f}) {
        SCOPED_TRACE(z);
        const bool seen = z < 20;
        NewWorld();
        world_->AddRoom(kRoom, kWalls);
        AddPartition(20);
        world_->Finish();
        Place("red.3ds", {0, 0, z});
        Render({0, 0, -80});
        const std::vector<uint8_t> walk = Pixels();
        const int32_t walkRed = Count(kRed);
        RenderZ({0, 0, -80});
        EXPECT_EQ(Centre(), seen ? kRed : kPartition);
        EXPECT_EQ(DifferencesBesides(walk, Pixels(), kRed), 0);
        if (seen) {
            // The two rasterisers' edge rules differ by at most a row and a column.
            EXPECT_NEAR(Count(kRed), walkRed, 2 * 40);
        } else {
            EXPECT_EQ(Pixels(), walk);
        }
    }
}

// With no model in view, or only hidden ones, the frames are the same byte for byte.
TEST_F(ZModelTest, WithoutAModelInViewTheFramesAreTheSame) {
    LoadModels(Cube("red", 10, "red"));
    world_->AddRoom(kRoom, kWalls);
    AddPartition(20);
    world_->Finish();
    Place("red.3ds", {0, 0, -90});  // behind the eye
    ObjectInstance* hidden = Place("red.3ds", {0, 0, 0});
    ASSERT_NE(hidden, nullptr);
    hidden->shown = 0;
    Render({0, 0, -60});
    const uint64_t walk = frame_.Hash();
    RenderZ({0, 0, -60});
    EXPECT_EQ(frame_.Hash(), walk);
    EXPECT_EQ(Count(kRed), 0);
}

// A face whose vertices lie just beyond depth 1 far to the sides projects far off the frame: its
// screen positions are held to what converts, and it still covers the middle of the frame.
TEST_F(ZModelTest, AFaceJustBeyondDepthOneFarToTheSideDrawsCleanly) {
    LoadModels(
        "object \"wide.3ds\" {\n mesh body {\n  block -5000,-0.05,1.001 5000,0.05,40 "
        "texture=red\n }\n}\n");
    world_->AddRoom(kRoom, kWalls);
    world_->Finish();
    Place("wide.3ds", {0, 0, 0});
    RenderZ({0, 0, 0});
    EXPECT_EQ(Centre(), kRed);
    EXPECT_EQ(frame_.Pixel(0, kHeight / 2), kRed);
    EXPECT_EQ(frame_.Pixel(kWidth / 2, 0), kFarWall);
}

// A face is drawn from its back only when it is double-sided, and then whole.
TEST_F(ZModelTest, OnlyADoubleSidedFaceShowsItsBack) {
    LoadModels(
        "object \"one.3ds\" {\n mesh m {\n  vertex -10,-10,0\n  vertex 10,-10,0\n"
        "  vertex 10,10,0\n  vertex -10,10,0\n  face 0 1 2 3 texture=red\n }\n}\n"
        "object \"two.3ds\" {\n mesh m {\n  vertex -10,-10,0\n  vertex 10,-10,0\n"
        "  vertex 10,10,0\n  vertex -10,10,0\n  face 0 1 2 3 texture=red double=1\n }\n}\n");
    for (const char* model : {"one.3ds", "two.3ds"}) {
        for (const float eyeZ : {40.0f, -40.0f}) {
            SCOPED_TRACE(::testing::Message() << model << " " << eyeZ);
            NewWorld();
            world_->AddRoom(kRoom, kWalls);
            world_->Finish();
            Place(model, {0, 0, 0});
            RenderZ({0, 0, eyeZ}, kInitialViewFlags, eyeZ > 0 ? 3.14159265f : 0);
            const bool drawn = eyeZ > 0 || model[1] == 'w';
            EXPECT_EQ(Count(kRed) > 0, drawn);
            if (drawn) {
                EXPECT_NEAR(Count(kRed), 48 * 48, 100);
            }
        }
    }
}

// Under the depth buffer a moved instance keeps no attachment; without it again the frame
// attaches the instance anew and the walk draws it where it now stands.
TEST_F(ZModelTest, AnInstanceMovedUnderTheDepthBufferIsAttachedAgainAfterwards) {
    LoadModels(Cube("red", 10, "red"));
    world_->AddRoom(kRoom, kWalls);
    world_->Finish();
    ObjectInstance* instance = Place("red.3ds", {-40, 0, 0});
    ASSERT_NE(instance, nullptr);
    Render({0, 0, -60});
    EXPECT_EQ(PixelOf({-40, 0, -10}), kRed);
    PlaceInstance(instance, 40, 0, 0, 0, 0, 0, 0);
    RenderZ({0, 0, -60});
    EXPECT_EQ(instance->firstMesh->firstAttachment, nullptr);
    EXPECT_EQ(PixelOf({40, 0, -10}), kRed);
    Render({0, 0, -60});
    EXPECT_NE(instance->firstMesh->firstAttachment, nullptr);
    EXPECT_EQ(PixelOf({40, 0, -10}), kRed);
    EXPECT_NE(PixelOf({-40, 0, -10}), kRed);
}

// The sorted-list frame shows models only through the depth buffer, behind walls hidden.
TEST_F(ZModelTest, TheSortedFrameDrawsModelsOnlyThroughTheDepthBuffer) {
    LoadModels(Cube("red", 10, "red"));
    world_->AddRoom(kRoom, kWalls);
    AddPartition(20);
    world_->Finish();
    Place("red.3ds", {0, 0, 0});
    Place("red.3ds", {0, 0, 50});
    const uint32_t sorted = kInitialViewFlags | kViewSortedList;
    Render({0, 0, -60}, 0, sorted);
    EXPECT_EQ(Count(kRed), 0);
    const std::vector<uint8_t> without = Pixels();
    RenderZ({0, 0, -60}, sorted);
    EXPECT_EQ(Centre(), kRed);
    EXPECT_EQ(DifferencesBesides(without, Pixels(), kRed), 0);
    RenderZ({0, 0, -60});
    const std::vector<uint8_t> walk = Pixels();
    RenderZ({0, 0, -60}, sorted);
    EXPECT_EQ(Count(kRed), std::count(walk.begin(), walk.end(), kRed));
}

// A depth buffer smaller than the view refuses the frame.
TEST_F(ZModelTest, ADepthBufferSmallerThanTheViewRefusesTheFrame) {
    world_->AddRoom(kRoom, kWalls);
    world_->Finish();
    depths_.assign(static_cast<size_t>(kWidth) * kHeight - 1, 0);
    SetZBuffer(depths_.data(), static_cast<int64_t>(depths_.size()));
    PlaceTestView(view_, {0, 0, 0}, 0, 0);
    frame_.Clear();
    RenderFrame(world(), view_);
    EXPECT_EQ(frame_.SentinelPixels(), kWidth * kHeight);
}

}  // namespace
