// Treats its input as a view and a small world of polygons and lights (render_input.h), bakes the
// static lighting and renders frames of it, with and without fog, into a frame fenced by canaries
// (or hands their polygons to a callback that reads every record); then draws lines from the
// input's points. Any write outside the frame aborts, and so does a polygon of a bad size.
#include <cstdint>
#include <cstdlib>

#include "engine/polygon.h"
#include "engine/world_model.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/render_input.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/polygon_callback.h"
#include "render/render_frame.h"
#include "render/screen_coordinates.h"
#include "render/screen_line.h"
#include "render/static_lighting.h"
#include "render/world_polygon.h"
#include "tests/render_world_fixture.h"

namespace {

constexpr int32_t kMaxPolygons = 48;
// Baking gathers the world from 96 directions around each point light, several frames' work:
// only inputs with this flag bake, and two lights, enough to light a polygon from two sides, keep
// a bake from taking many such gatherings.
constexpr int32_t kMaxLights = 2;
constexpr uint32_t kBakeFlag = 0x400;
// A world polygon of 16 corners clipped by six planes, or a model face, has at most this many.
constexpr int32_t kMostHandedVertices = 100;

class ReadingCallback : public PolygonCallback {
  public:
    void Polygon(int32_t count, const FloatVertex* vertices, Texture*) override {
        if (count < 3 || count > kMostHandedVertices) std::abort();
        for (int32_t i = 0; i < count; ++i)
            sum += vertices[i].x + vertices[i].y + vertices[i].u + vertices[i].light;
    }
    float sum = 0;
};

void ReadWorld(RenderInput& in, TestWorld& world) {
    int32_t polygons = 0, lights = 0;
    uint8_t kind;
    while (in.Read(kind)) {
        if (kind == kInputPolygon && polygons < kMaxPolygons) {
            uint8_t n, flags, colour;
            float x[kMaxPolygonVertices], y[kMaxPolygonVertices], z[kMaxPolygonVertices];
            if (!in.Read(n)) return;
            n = static_cast<uint8_t>(2 + n % (kMaxPolygonVertices - 1));
            for (uint8_t i = 0; i < n; ++i) {
                if (!in.Read(x[i]) || !in.Read(y[i]) || !in.Read(z[i])) return;
            }
            if (!in.Read(flags) || !in.Read(colour)) return;
            WorldPolygon* p = CreateSplitPolygonDefault(world.world(), -n, x, y, z, nullptr);
            if (!p) continue;
            p->flags = flags;
            p->colour = (flags & kPolygonSeeThrough) ? -1 : colour;
            p->lineColour = colour;
            ++polygons;
        } else if (kind == kInputLight && lights < kMaxLights) {
            float x, y, z, intensity, radius;
            uint8_t type;
            if (!in.Read(x) || !in.Read(y) || !in.Read(z) || !in.Read(intensity) ||
                !in.Read(radius) || !in.Read(type)) {
                return;
            }
            world.AddLight({x, y, z}, intensity, radius, type % 4);
            ++lights;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (InstallTestPalette(), true);
    (void)once;
    const PoolBalance balance;
    RenderInput in(data, size);
    Vec3 eye;
    float yaw, pitch, fog;
    uint32_t flags;
    uint8_t width, height;
    if (!in.Read(eye) || !in.Read(yaw) || !in.Read(pitch) || !in.Read(fog) || !in.Read(flags) ||
        !in.Read(width) || !in.Read(height)) {
        return 0;
    }
    {
        TestWorld world;
        ReadWorld(in, world);
        if (world.world()->firstPolygon) world.Finish();
        if (flags & kBakeFlag) PrecomputeLighting(world.world());
        RenderView view;
        // Any width the span buffer takes, and heights up to just past its rows.
        FenceFrame frame(view, 8 * (2 + width % 32), 2 * (5 + height * 2));
        view.flags =
            flags & (0x3FF | kViewSortedList | kViewPolygonCallback | kViewDeferredCallbacks);
        ReadingCallback callback;
        view.polygonCallback = &callback;
        PlaceTestView(view, eye, yaw, pitch);
        for (const float distance : {-1.0f, fog}) {
            SetFogDistance(distance);
            RenderFrame(world.world(), view);
            DrawLine3D(eye.x, eye.y, eye.z, yaw, pitch, fog, 1, 1);
            DrawLine2D(view, RoundToInt(yaw), RoundToInt(pitch), RoundToInt(fog), RoundToInt(eye.x),
                       1, 0);
            if (!frame.CanariesIntact()) std::abort();
        }
        SetFogDistance(-1.0f);
        // The view goes with this run; a later run whose frame is refused (a height past the
        // span buffer's rows) would otherwise draw its lines through a pointer to it.
        CurrentView = nullptr;
    }
    return 0;
}
