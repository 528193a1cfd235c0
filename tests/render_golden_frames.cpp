/*
 * Loads the demo world from an archive with its lighting baked, and renders it from fixed poses
 * into memory, reducing each frame to a hash and a few counts. A caller loads the world once,
 * renders as many poses and modes as it likes, then frees it. Each render sets up its own pixels,
 * view and callback, but fog, the depth buffer and the render counters are global: the first two
 * are reset after the frame, the counters read before another frame can replace them.
 */
#include "render_golden_frames.h"

#include <cstddef>
#include <cstring>

#include "engine/engine_data.h"
#include "engine/object_definition.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "render/deferred_spans.h"
#include "render/fog.h"
#include "render/model_stage.h"
#include "render/polygon_callback.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render/span_buffer.h"
#include "render/static_lighting.h"
#include "render/z_buffer.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr uint8_t kSentinel = 3;
constexpr int32_t kTextureBudget = 0xC00000;  // as the game asks for
constexpr uint64_t kHashStart = 1469598103934665603ull;

// Takes the running hash and returns the new one, so calls can be chained. Each byte is mixed in
// before the multiplication, which makes the result depend on byte order as well as content.
uint64_t HashBytes(uint64_t hash, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// The polygons handed out, in order: each one's vertex count, its texture's id and its records.
class HashingCallback : public PolygonCallback {
  public:
    void Polygon(int32_t count, const FloatVertex* vertices, Texture* texture) override {
        const int32_t id = texture ? texture->id : 0;
        // The count goes in ahead of the vertices, so the same records split differently between
        // polygons hash differently. An untextured polygon contributes id 0.
        hash = HashBytes(hash, &count, sizeof count);
        hash = HashBytes(hash, &id, sizeof id);
        hash = HashBytes(hash, vertices, sizeof(FloatVertex) * static_cast<size_t>(count));
        ++polygons;
    }
    uint64_t hash = kHashStart;
    int32_t polygons = 0;
};

}  // namespace

// Stored hashes are matched to poses by index, so inserting or reordering entries shifts every
// later comparison.
const std::vector<GoldenPose>& GoldenPoses() {
    static const std::vector<GoldenPose> poses = {
        {"hangar start", {0, 0, 0}, 0, 0},
        {"hangar lift", {-40, 0, 40}, -0.8f, -0.4f},
        {"hangar truck", {40, 10, -60}, 1.0f, 0.2f},
        {"arena squadron", {-20, -120, 640}, 0, 0},
        {"arena drone", {60, -180, 880}, -0.3f, 0},
        {"arena turrets", {-80, 20, 1400}, -0.8f, 0.15f},
        {"warehouse trucks", {900, 0, -60}, -2.7f, 0.15f},
        {"warehouse watchman", {900, 20, 150}, 2.0f, 0.1f},
        {"reactor patrol", {-950, 0, -80}, -2.2f, 0.1f},
        {"reactor drones", {-950, -120, 150}, -2.4f, 0},
        {"arena squadron, models lit, fog", {-20, -120, 640}, 0, 0, kViewModelLighting, 600},
        {"warehouse watchman, models lit", {900, 20, 150}, 2.0f, 0.1f, kViewModelLighting},
    };
    return poses;
}

WorldModel* LoadLitDemoWorld(const char* path) {
    if (!OpenArchive(path)) return nullptr;
    WorldModel* world = nullptr;
    // Each step runs only if the one before it succeeded. The definitions are loaded, and their
    // section closed, before the world's section is opened.
    if (InitTextureCache(kTextureBudget) && OpenSection("OBJECTS") && LoadPackedDefinitions() &&
        CloseSection()) {
        const ArchiveEntry* entry = FindSection("*.VWL");
        char name[kArchiveNameLength + 1];
        if (entry) ArchiveEntryName(*entry, name);
        if (entry && OpenSection(name) && LoadPackedWorld(&world)) CloseSection();
    }
    // Reached on failure as well, so an opened archive never stays open; lighting is baked only
    // for a world that was loaded.
    CloseArchive();
    if (world) PrecomputeLighting(world);
    return world;
}

void FreeLitDemoWorld(WorldModel* world) {
    FreeWorld(world);
    FreeEngineData();
}

GoldenFrame RenderGoldenFrame(WorldModel* world, const GoldenPose& pose, uint32_t modeFlags,
                              bool zBuffer) {
    GoldenFrame frame;
    frame.pixels.assign(static_cast<size_t>(kWidth) * kHeight, kSentinel);
    RenderView view;
    view.width = kWidth;
    view.height = kHeight;
    view.frameBuffer = frame.pixels.data();
    view.firstRow = view.frameBuffer;
    view.rowStride = kWidth;
    SetFogDistance(pose.fog);
    PlaceTestView(view, pose.eye, pose.yaw, pose.pitch);
    // A plain assignment, so any flags the view held before are replaced.
    view.flags = kInitialViewFlags | pose.extraFlags | modeFlags;
    HashingCallback callback;
    view.polygonCallback = &callback;
    // The nearest depth everywhere: a pixel whose depth the world leaves unwritten hides models.
    std::vector<uint32_t> depths(zBuffer ? frame.pixels.size() : 0, 0xFFFFFFFFu);
    if (zBuffer) SetZBuffer(depths.data(), static_cast<int64_t>(depths.size()));
    RenderFrame(world, view);
    // The depths are local to this call, so the global pointer to them must be cleared before
    // returning.
    SetZBuffer(nullptr, 0);
    SetFogDistance(-1.0f);
    frame.handedOut = callback.polygons;
    frame.hash = kHashStart;
    frame.sentinelPixels = 0;
    for (const uint8_t p : frame.pixels) {
        frame.hash = (frame.hash ^ p) * 1099511628211ull;
        frame.sentinelPixels += p == kSentinel;
    }
    // Replaces the pixel hash in both callback modes, since the queued one carries this flag too.
    if (modeFlags & kViewPolygonCallback) frame.hash = callback.hash;
    frame.modelPolygons = TheModelStageCounts.buffered;
    // With 100 line pixels and 50 see-through texels, 76800 - 100 + 50 = 76750 are expected; 76760
    // drawn gives 10. It assumes full resolution, as low resolution counts only a quarter of the
    // pixels.
    frame.overdrawnPixels =
        TheRenderStats.PixelsDrawn -
        (kWidth * kHeight - TheSpanBuffer.linePixels + DeferredSpans.texturedPixels);
    return frame;
}

// The returned pointer is into a static table and stays valid; modes without a third value use no
// depth buffer.
const GoldenMode* FindGoldenMode(const char* name) {
    static const GoldenMode kModes[] = {
        {"normal", 0},
        {"sorted", kViewSortedList},
        {"sorted-low", kViewSortedList | kViewAutoLowResolution},
        {"callback", kViewPolygonCallback},
        {"callback-queued", kViewPolygonCallback | kViewDeferredCallbacks},
        {"z", 0, true},
        {"z-low", kViewAutoLowResolution, true},
        {"sorted-z", kViewSortedList, true},
    };
    for (const GoldenMode& mode : kModes) {
        if (std::strcmp(mode.name, name) == 0) return &mode;
    }
    return nullptr;
}
