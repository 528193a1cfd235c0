// The polygon-callback frame: the polygons a frame hands out instead of drawing, checked against
// the normal frame at the same pose, on small worlds and on the demo world.
#include "render/callback_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/callback_mode.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/object_instance.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/emit_queue.h"
#include "render/fog.h"
#include "render/polygon_callback.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render_golden_frames.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr uint32_t kImmediate = kInitialViewFlags | kViewPolygonCallback;
constexpr uint32_t kQueued = kImmediate | kViewDeferredCallbacks;

struct Handed {
    std::vector<FloatVertex> vertices;
    Texture* texture;
    bool operator==(const Handed& o) const {
        return texture == o.texture && vertices.size() == o.vertices.size() &&
               std::memcmp(vertices.data(), o.vertices.data(),
                           vertices.size() * sizeof(FloatVertex)) == 0;
    }
};

class Collector : public PolygonCallback {
  public:
    void Polygon(int32_t count, const FloatVertex* vertices, Texture* texture) override {
        polygons.push_back({std::vector<FloatVertex>(vertices, vertices + count), texture});
    }
    std::vector<Handed> polygons;
};

// The world point a record stands for: its screen position and depth carried back through the
// view's camera.
Vec3 Unproject(const RenderView& view, const FloatVertex& r) {
    const float scale = view.zoom * view.projectionScale * kFixedOne;
    const Vec3 camera{(r.x - static_cast<float>(view.width) * kFixedOne / 2) * r.z / scale,
                      (r.y - static_cast<float>(view.height) * kFixedOne / 2) * r.z / scale, r.z};
    const float* m = view.CameraMatrix;
    const Vec3 q = camera - Vec3{m[12], m[13], m[14]};
    return {Dot(q, {m[0], m[1], m[2]}), Dot(q, {m[4], m[5], m[6]}), Dot(q, {m[8], m[9], m[10]})};
}

float PlaneGap(const Plane& p, Vec3 v) {
    return std::fabs(p.a * v.x + p.b * v.y + p.c * v.z - p.d);
}

// The polygons with the texture in whose plane every vertex of the handed-out polygon lies.
std::vector<const WorldPolygon*> PolygonsOf(const WorldModel* world, const RenderView& view,
                                            const Handed& h) {
    std::vector<const WorldPolygon*> found;
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        if ((p->mapping ? p->mapping->texture : nullptr) != h.texture) continue;
        bool inPlane = true;
        for (const FloatVertex& r : h.vertices)
            inPlane = inPlane && PlaneGap(p->worldPlane, Unproject(view, r)) < 0.05f;
        if (inPlane) found.push_back(p);
    }
    return found;
}

// The one polygon of a world whose polygons all lie in planes of their own, or null.
const WorldPolygon* PolygonOf(const WorldModel* world, const RenderView& view, const Handed& h) {
    const std::vector<const WorldPolygon*> found = PolygonsOf(world, view, h);
    return found.size() == 1 ? found[0] : nullptr;
}

// Whether the record's texture coordinates are the mapping's at the point it stands for.
bool SameCoordinates(const TextureMapping* mapping, const RenderView& view, const Handed& h) {
    for (const FloatVertex& r : h.vertices) {
        const Vec3 at = Unproject(view, r);
        float u = 0, v = 0;
        ComputeTexCoordsFloat(mapping, at.x, at.y, at.z, &u, &v);
        if (std::fabs(r.u - u) > 0.02f || std::fabs(r.v - v) > 0.02f) return false;
    }
    return true;
}

class CallbackFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestPalette();
        SetFogDistance(-1.0f);
        PlaceTestView(view_, {0, 0, 0}, 0, 0);
    }
    void Render(WorldModel* world, uint32_t flags, PolygonCallback* callback) {
        view_.flags = flags;
        view_.polygonCallback = callback;
        frame_.Clear();
        RenderFrame(world, view_);
    }
    // A rectangle facing the eye at the origin, across x0..x1, y0..y1 at depth z.
    static WorldPolygon* Facing(TestWorld& world, float x0, float y0, float x1, float y1, float z,
                                int32_t colour, int32_t flags = 0) {
        return world.AddRect({x0, y0, z}, {x1 - x0, 0, 0}, {0, y1 - y0, 0}, colour, flags);
    }

    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
};

// Overlapping rectangles at distinct depths in a room, each in its own flat colour: the normal
// frame shows a colour for every polygon that wrote a pixel, and those are the polygons handed
// out; the queue hands them out in the reverse order; nothing is written to the frame.
TEST_F(CallbackFrameTest, HandsOutThePolygonsTheNormalFrameDraws) {
    TestWorld world;
    Facing(world, -10, -10, 10, 10, 30, 50);
    Facing(world, -5, -20, 25, 5, 40, 60);
    Facing(world, -2, -2, 2, 2, 45, 70);  // behind the first: hidden
    Facing(world, 20, 0, 60, 30, 60, 80);
    world.AddRoom(100, 100);
    world.Finish();
    Render(world.world(), kInitialViewFlags, nullptr);
    std::set<int32_t> shown;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            shown.insert(frame_.Pixel(x, y));
    }

    Collector immediate;
    Render(world.world(), kImmediate, &immediate);
    EXPECT_EQ(frame_.SentinelPixels(), kWidth * kHeight);
    EXPECT_TRUE(frame_.CanariesIntact());
    std::set<int32_t> handed;
    for (const Handed& h : immediate.polygons) {
        const WorldPolygon* p = PolygonOf(world.world(), view_, h);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(handed.insert(p->colour).second) << p->colour;
    }
    EXPECT_EQ(handed, shown);
    EXPECT_EQ(handed.count(70), 0u);

    Collector queued;
    Render(world.world(), kQueued, &queued);
    ASSERT_EQ(queued.polygons.size(), immediate.polygons.size());
    EXPECT_TRUE(std::equal(queued.polygons.rbegin(), queued.polygons.rend(),
                           immediate.polygons.begin()));
}

// A textured wall at depth 50 with the lights placed by addLights: the feet of the highlight
// fans handed out (each fan's third vertex), each fan brighter at its foot than at its first
// vertex.
class HighlightTest : public CallbackFrameTest {
  protected:
    std::vector<FloatVertex> HighlightFeet(const std::function<void(TestWorld&)>& addLights) {
        Texture texture{};
        texture.references = 2;
        texture.width = texture.height = 64;
        TestWorld world;
        TextureMapping* mapping =
            CreateMapping(world.world(), 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, &texture);
        EXPECT_NE(mapping, nullptr);
        if (!mapping) return {};
        Facing(world, -20, -20, 20, 20, 50, 100)->mapping = mapping;
        world.AddRoom(100, 100);
        world.Finish();
        addLights(world);
        Collector collector;
        Render(world.world(), kImmediate, &collector);
        std::vector<FloatVertex> feet;
        for (const Handed& h : collector.polygons) {
            if (h.texture != &texture) continue;
            EXPECT_EQ(h.vertices.size(), 3u);
            if (h.vertices.size() != 3) continue;
            EXPECT_LT(h.vertices[0].light, h.vertices[2].light);
            feet.push_back(h.vertices[2]);
        }
        return feet;
    }
};

// A created light near a textured wall makes a fan about its foot, where the light is full; the
// texture coordinates there are the mapping's.
TEST_F(HighlightTest, AHighlightIsAFanBrightestAtTheLightsFoot) {
    const std::vector<FloatVertex> feet = HighlightFeet([](TestWorld& w) {
        w.AddLight({5, 5, 47}, 1.0f, 100.0f, 0);
    });
    ASSERT_EQ(feet.size(), 4u);
    for (const FloatVertex& foot : feet) {
        EXPECT_EQ(foot.light, 1.0f);
        const Vec3 at = Unproject(view_, foot);
        EXPECT_NEAR(at.x, 5, 0.01);
        EXPECT_NEAR(at.y, 5, 0.01);
        EXPECT_NEAR(foot.u, 5.0f * 256 / 64 / 64, 1e-4);
    }
}

// The highlight comes from the first created light in the world's list near the polygon: lights
// of the file's types, created lights too far from its plane and one whose foot misses it are
// passed over, however many created lights the world holds.
TEST_F(HighlightTest, TheHighlightComesFromTheFirstCreatedLightNearThePolygon) {
    for (const int32_t farLights : {0, 3, 6, 7, 70}) {
        const std::vector<FloatVertex> feet = HighlightFeet([&](TestWorld& w) {
            w.AddLight({-10, -10, 47}, 1.0f, 100.0f, kLightPoint);
            for (int32_t i = 0; i < farLights; ++i)
                w.AddLight({0, 0, 40}, 1.0f, 100.0f, kLightCreated);
            w.AddLight({-10, 10, 49}, 1.0f, 100.0f, kLightVolume);
            w.AddLight({35, 0, 47}, 1.0f, 100.0f, kLightCreated);
            w.AddLight({5, 5, 47}, 1.0f, 100.0f, kLightCreated);
            w.AddLight({-10, 10, 47}, 1.0f, 100.0f, kLightCreated);
        });
        ASSERT_EQ(feet.size(), 4u) << farLights;
        for (const FloatVertex& foot : feet) {
            const Vec3 at = Unproject(view_, foot);
            EXPECT_NEAR(at.x, 5, 0.01) << farLights;
            EXPECT_NEAR(at.y, 5, 0.01) << farLights;
        }
    }
}

// Without the textured flag there is no walk and nothing is handed out; without a callback
// nothing happens either. The callback mode needs no frame memory.
TEST_F(CallbackFrameTest, NothingWithoutTheTexturedFlagOrACallback) {
    TestWorld world;
    world.AddRoom(100, 100);
    world.Finish();
    Collector collector;
    for (const uint32_t flags : {kImmediate, kQueued}) {
        Render(world.world(), flags & ~kViewTextured, &collector);
        EXPECT_TRUE(collector.polygons.empty());
        Render(world.world(), flags, nullptr);
        EXPECT_EQ(frame_.SentinelPixels(), kWidth * kHeight);
    }
    RenderView bare = view_;
    bare.frameBuffer = bare.firstRow = nullptr;
    bare.flags = kImmediate;
    bare.polygonCallback = &collector;
    RenderFrame(world.world(), bare);
    EXPECT_FALSE(collector.polygons.empty());
}

// A see-through polygon across the view hides nothing, as in the normal frame where its spans
// are deferred: the far wall behind it comes too. A solid one hides the wall.
TEST_F(CallbackFrameTest, SeeThroughPolygonsHideNothing) {
    for (const int32_t flags : {int32_t{kPolygonSeeThrough}, 0}) {
        SCOPED_TRACE(flags);
        TestWorld world;
        Facing(world, -500, -500, 500, 500, 20, 1, flags);
        world.AddRoom(100, 100);
        world.Finish();
        Collector collector;
        Render(world.world(), kImmediate, &collector);
        std::set<int32_t> handed;
        for (const Handed& h : collector.polygons) {
            const WorldPolygon* p = PolygonOf(world.world(), view_, h);
            ASSERT_NE(p, nullptr);
            handed.insert(p->lineColour);
        }
        const std::set<int32_t> expected = flags ? std::set<int32_t>{1, 100} : std::set<int32_t>{1};
        EXPECT_EQ(handed, expected);
    }
}

// More visible polygons than the queue holds: the first 3000 of the walk are queued and handed
// out last first; the rest never reach the callback; immediate mode hands them all out.
TEST_F(CallbackFrameTest, QueueStopsAtItsCapacity) {
    TestWorld world;
    constexpr int32_t kColumns = 70;
    constexpr int32_t kRows = 50;
    for (int32_t i = 0; i < kColumns; ++i) {
        for (int32_t j = 0; j < kRows; ++j) {
            const float x = -80.5f + 2.3f * static_cast<float>(i);
            const float y = -57.5f + 2.3f * static_cast<float>(j);
            Facing(world, x, y, x + 2, y + 2, 100, 50);
        }
    }
    world.Finish();
    view_.width = 640;
    view_.height = 480;
    FenceFrame large(view_, 640, 480);
    PlaceTestView(view_, {0, 0, 0}, 0, 0);
    Collector immediate;
    Render(world.world(), kImmediate, &immediate);
    ASSERT_EQ(immediate.polygons.size(), static_cast<size_t>(kColumns * kRows));
    Collector queued;
    Render(world.world(), kQueued, &queued);
    ASSERT_EQ(queued.polygons.size(), static_cast<size_t>(kEmitQueuePolygons));
    EXPECT_EQ(TheEmitQueue.refused, kColumns * kRows - kEmitQueuePolygons);
    EXPECT_TRUE(std::equal(queued.polygons.rbegin(), queued.polygons.rend(),
                           immediate.polygons.begin()));
}

// The demo world: the records against the normal frame at each golden pose.
class DemoCallbackTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { world_ = LoadLitDemoWorld(QUELLMARK_DEMO_WORLD); }
    static void TearDownTestSuite() {
        FreeLitDemoWorld(world_);
        world_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(world_, nullptr) << QUELLMARK_DEMO_WORLD; }
    void TearDown() override { ShowModels(1); }

    void Render(const GoldenPose& pose, uint32_t flags, PolygonCallback* callback) {
        SetFogDistance(pose.fog);
        PlaceTestView(view_, pose.eye, pose.yaw, pose.pitch);
        view_.flags = flags | pose.extraFlags;
        view_.polygonCallback = callback;
        RenderFrame(world_, view_);
        SetFogDistance(-1.0f);
    }
    static void ShowModels(int32_t shown) {
        for (ObjectInstance* i = world_->firstInstance; i; i = i->next)
            i->shown = shown;
    }
    // Checks every record of a world polygon; the number of world polygons among those handed out.
    int32_t CheckWorldRecords(const Collector& collector,
                              const std::set<const WorldPolygon*>& drawn) {
        int32_t count = 0;
        for (const Handed& h : collector.polygons) {
            const std::vector<const WorldPolygon*> in = PolygonsOf(world_, view_, h);
            if (in.empty()) continue;
            ++count;
            for (const FloatVertex& r : h.vertices) {
                const Vec3 at = Unproject(view_, r);
                int32_t sx = 0, sy = 0;
                EXPECT_TRUE(ProjectPoint(view_, at.x, at.y, at.z, sx, sy));
                EXPECT_NEAR(sx, r.x / kFixedOne, 1.0);
                EXPECT_NEAR(sy, r.y / kFixedOne, 1.0);
                EXPECT_GE(r.z, 0.999f);
                EXPECT_FLOAT_EQ(r.w, 1.0f / r.z);
                EXPECT_GE(r.light, 0.0f);
                EXPECT_LE(r.light, 1.0f);
            }
            bool mapped = false, drawnThere = false;
            for (const WorldPolygon* p : in) {
                mapped = mapped || (p->mapping && SameCoordinates(p->mapping, view_, h));
                drawnThere = drawnThere || drawn.count(p);
            }
            EXPECT_TRUE(mapped || !h.texture);
            EXPECT_TRUE(drawnThere);
        }
        return count;
    }

    static WorldModel* world_;
    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
};

WorldModel* DemoCallbackTest::world_ = nullptr;

// Every pose, in both modes: each record of a world polygon projects where ProjectPoint puts its
// point, w = 1 / z, u and v are the mapping's at that point and the light lies in 0..1; the world
// polygons handed out are among those the normal frame drew there. The models come as well: in
// immediate mode after the world, in queued mode among it.
TEST_F(DemoCallbackTest, RecordsMatchTheNormalFrame) {
    for (const uint32_t flags : {kImmediate, kQueued}) {
        SCOPED_TRACE(flags);
        int32_t withModels = 0;
        int32_t interleaved = 0;
        for (const GoldenPose& pose : GoldenPoses()) {
            SCOPED_TRACE(pose.name);
            Render(pose, kInitialViewFlags, nullptr);
            std::set<const WorldPolygon*> drawn;
            for (const WorldPolygon* p = world_->firstPolygon; p; p = p->next) {
                if (p->drawnStamp == PassStamp) drawn.insert(p);
            }
            Collector collector;
            Render(pose, flags, &collector);
            const int32_t world = CheckWorldRecords(collector, drawn);
            EXPECT_GE(world, 5);
            withModels += static_cast<int32_t>(collector.polygons.size()) > world;
            // A model polygon before a world polygon.
            bool model = false;
            for (const Handed& h : collector.polygons) {
                const bool inWorld = !PolygonsOf(world_, view_, h).empty();
                interleaved += model && inWorld;
                model = model || !inWorld;
                for (const FloatVertex& r : h.vertices) {
                    EXPECT_GE(r.light, 0.0f);
                    EXPECT_LE(r.light, 1.0f);
                    EXPECT_FLOAT_EQ(r.w, 1.0f / r.z);
                }
            }
        }
        EXPECT_GE(withModels, 6);
        if (flags == kImmediate) {
            EXPECT_EQ(interleaved, 0);
        } else {
            EXPECT_GT(interleaved, 0);
        }
    }
}

// With no model in view the polygons handed out are those the normal frame drew, one for each,
// and the queue hands out exactly the immediate ones, last first.
TEST_F(DemoCallbackTest, WithoutModelsTheNormalFramesPolygonsInReverseWhenQueued) {
    int32_t seeThroughPolygons = 0;
    for (const GoldenPose& pose : GoldenPoses()) {
        SCOPED_TRACE(pose.name);
        ShowModels(0);
        Collector immediate, queued;
        Render(pose, kInitialViewFlags, nullptr);
        const int32_t visible = TheRenderStats.PolygonsVisible;
        Render(pose, kImmediate, &immediate);
        // See-through polygons defer their pixels in the normal frame, so it does not count them.
        int32_t solid = 0;
        for (const Handed& h : immediate.polygons) {
            const std::vector<const WorldPolygon*> in = PolygonsOf(world_, view_, h);
            ASSERT_FALSE(in.empty());
            const bool seeThrough = std::all_of(in.begin(), in.end(), [](const WorldPolygon* p) {
                return (p->flags & kPolygonSeeThrough) != 0;
            });
            solid += !seeThrough;
            seeThroughPolygons += seeThrough;
        }
        EXPECT_EQ(solid, visible);
        Render(pose, kQueued, &queued);
        ASSERT_FALSE(immediate.polygons.empty());
        ASSERT_EQ(queued.polygons.size(), immediate.polygons.size());
        EXPECT_TRUE(std::equal(queued.polygons.rbegin(), queued.polygons.rend(),
                               immediate.polygons.begin()));
        ShowModels(1);
    }
    EXPECT_GT(seeThroughPolygons, 0);
}

// A door slid during normal frames has its polygons inserted again without texture coordinates
// in their corners; the callback frame still hands them out with the coordinates of the door's
// own mapping at each point, carried back into the door's space.
TEST_F(DemoCallbackTest, ADoorMovedDuringNormalFramesComesWithItsTextureCoordinates) {
    SceneNode* door = nullptr;
    const WorldPolygon* face = nullptr;
    for (SceneNode* n = FirstSceneNode(world_); n && !face; n = NextSceneNode(n)) {
        if (!n->name || std::strncmp(n->name, "door_", 5) != 0) continue;
        for (int32_t i = 0; i < n->polygonCount && !face; ++i) {
            const WorldPolygon* p = n->polygons[i];
            if (p->mapping && p->vertexCount >= 3 && std::fabs(p->worldPlane.b) < 0.1f) {
                door = n;
                face = p;
            }
        }
    }
    ASSERT_NE(face, nullptr);
    SetSlideMotion(door, 0, -12, 0, 1.0f, 0);
    StartMotion(door);
    AdvanceWorld(world_, 1000);

    // Facing the door's polygon from 60 units in front of its middle.
    const Plane plane0 = face->worldPlane;
    Vec3 middle{0, 0, 0};
    for (int32_t i = 0; i < face->vertexCount; ++i) {
        const PolygonVertex& v = face->vertices[i];
        middle = middle + Vec3{v.x, v.y, v.z} * (1.0f / static_cast<float>(face->vertexCount));
    }
    const Vec3 n{plane0.a, plane0.b, plane0.c};
    const float* m = door->worldMatrix;
    const GoldenPose pose{"door", Vec3{0, -12, 0} + middle + n * 60.0f, std::atan2(-n.x, -n.z), 0};
    Render(pose, kInitialViewFlags, nullptr);
    for (const PolygonFragment* f = face->firstFragment; f; f = f->polygonNext) {
        for (int32_t i = 0; i < f->cornerCount; ++i) {
            EXPECT_EQ(f->corners[i].u, 0.0f);
            EXPECT_EQ(f->corners[i].v, 0.0f);
        }
    }
    EXPECT_FLOAT_EQ(m[13], -12.0f);

    Collector collector;
    Render(pose, kImmediate, &collector);
    int32_t checked = 0;
    for (const Handed& h : collector.polygons) {
        const std::vector<const WorldPolygon*> in = PolygonsOf(world_, view_, h);
        if (std::find(in.begin(), in.end(), face) == in.end()) continue;
        for (const FloatVertex& r : h.vertices) {
            const Vec3 d = Unproject(view_, r) - Vec3{m[12], m[13], m[14]};
            const Vec3 local{Dot(d, {m[0], m[1], m[2]}), Dot(d, {m[4], m[5], m[6]}),
                             Dot(d, {m[8], m[9], m[10]})};
            int32_t u = 0, v = 0;
            ComputeTexCoords(face->mapping, local.x, local.y, local.z, &u, &v);
            const Texture* t = face->mapping->texture;
            EXPECT_NEAR(r.u, u / 65536.0 / t->width, 0.02);
            EXPECT_NEAR(r.v, v / 65536.0 / t->height, 0.02);
            ++checked;
        }
    }
    EXPECT_GE(checked, 3);

    // Back in its place during a callback frame: the fragments made then carry the coordinates.
    SetSlideMotion(door, 0, 0, 0, 0, 0);
    Render(pose, kImmediate, &collector);
    const VertexPool& pool = world_->vertices;
    checked = 0;
    for (const PolygonFragment* f = face->firstFragment; f; f = f->polygonNext) {
        for (int32_t i = 0; i < f->cornerCount; ++i) {
            const int32_t slot = f->corners[i].slot;
            int32_t u = 0, v = 0;
            ComputeTexCoords(face->mapping, pool.x[slot], pool.y[slot], pool.z[slot], &u, &v);
            const Texture* t = face->mapping->texture;
            EXPECT_NEAR(f->corners[i].u, u / 65536.0 / t->width, 1e-4);
            EXPECT_NEAR(f->corners[i].v, v / 65536.0 / t->height, 1e-4);
            ++checked;
        }
    }
    EXPECT_GE(checked, 3);
    EXPECT_EQ(IsCallbackMode(), 0);
}

}  // namespace
