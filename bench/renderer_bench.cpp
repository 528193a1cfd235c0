// Timings of the renderer on the demo world: whole frames at the game's view settings, spread over
// the level or facing its placed models, the span loops alone, the world load, slide-collision
// queries, and frames of a copy of the world with rooms added out of sight.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/bsp.h"
#include "engine/collision.h"
#include "engine/engine_data.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "render/model_stage.h"
#include "render/polygon_callback.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render/spans/span_routine.h"
#include "render/static_lighting.h"
#include "render/z_buffer.h"
#include "render_world_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kTextureBudget = 0xC00000;  // as the game asks for
constexpr float kEyeRadius = 16.0f;           // the clearance a pose needs around the eye
constexpr int32_t kPoseCount = 8;
constexpr int32_t kHiddenRooms = 64;

double Nanoseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

struct Pose {
    Vec3 eye;
    float yaw, pitch;
};

// The world section's name, read from the open archive.
bool OpenWorldSection() {
    const ArchiveEntry* entry = FindSection("*.VWL");
    if (!entry) return false;
    char name[kArchiveNameLength + 1];
    ArchiveEntryName(*entry, name);
    return OpenSection(name);
}

// The game's load sequence.
WorldModel* LoadGameWorld() {
    if (!OpenArchive(QUELLMARK_DEMO_WORLD)) return nullptr;
    WorldModel* world = nullptr;
    if (InitTextureCache(kTextureBudget) && OpenSection("OBJECTS") && LoadPackedDefinitions() &&
        CloseSection() && OpenWorldSection() && LoadPackedWorld(&world))
        CloseSection();
    CloseArchive();
    if (world) PrecomputeLighting(world);
    return world;
}

// Another copy of the world model alone, for a world that already has its definitions.
WorldModel* LoadWorldCopy() {
    if (!OpenArchive(QUELLMARK_DEMO_WORLD)) return nullptr;
    WorldModel* world = nullptr;
    if (OpenWorldSection() && LoadPackedWorld(&world)) CloseSection();
    CloseArchive();
    if (world) PrecomputeLighting(world);
    return world;
}

// A point is open space when the origin (where the player starts) sees it and a sphere there
// touches nothing.
bool IsOpen(WorldModel* world, Vec3 p) {
    if (LineOfSight(world, 0, 0, 0, p.x, p.y, p.z)) return false;
    float x = p.x, y = p.y, z = p.z;
    CollisionYScale = 1.0f;
    return SlideCollide(world, x, y, z, kEyeRadius) == 0;
}

// Eight poses spread over the open points of a grid across the level at the origin's height,
// turned a different way each.
std::vector<Pose> FindPoses(WorldModel* world, int32_t& openPoints) {
    const Vec3 lo = world->root->boxMin, hi = world->root->boxMax;
    std::vector<Vec3> open;
    constexpr int32_t kGrid = 12;
    for (int32_t i = 1; i < kGrid; ++i) {
        for (int32_t k = 1; k < kGrid; ++k) {
            const Vec3 p{lo.x + (hi.x - lo.x) * static_cast<float>(i) / kGrid, 0.0f,
                         lo.z + (hi.z - lo.z) * static_cast<float>(k) / kGrid};
            if (IsOpen(world, p)) open.push_back(p);
        }
    }
    openPoints = static_cast<int32_t>(open.size());
    std::vector<Pose> poses;
    for (int32_t n = 0; n < kPoseCount; ++n) {
        const Vec3 eye = open.empty() ? Vec3{0, 0, 0} : open[open.size() * n / kPoseCount];
        poses.push_back({eye, 0.8f * static_cast<float>(n), 0.15f * static_cast<float>(n % 3 - 1)});
    }
    return poses;
}

// A pose facing each of the first placed model instances, from the nearest point of the grid that
// is open and sees the model's middle, looking level at it.
std::vector<Pose> FindModelPoses(WorldModel* world) {
    const Vec3 lo = world->root->boxMin, hi = world->root->boxMax;
    constexpr int32_t kGrid = 48;
    constexpr float kLift = -20.0f;  // the model's middle above its base (y points down)
    std::vector<Pose> poses;
    for (const ObjectInstance* instance = FirstInstance(world);
         instance && static_cast<int32_t>(poses.size()) < kPoseCount; instance = instance->next) {
        const Vec3 target{instance->x, instance->y + kLift, instance->z};
        float best = 0;
        Vec3 eye{};
        for (int32_t i = 1; i < kGrid; ++i) {
            for (int32_t k = 1; k < kGrid; ++k) {
                const Vec3 p{lo.x + (hi.x - lo.x) * static_cast<float>(i) / kGrid, target.y,
                             lo.z + (hi.z - lo.z) * static_cast<float>(k) / kGrid};
                const Vec3 d = target - p;
                const float d2 = Dot(d, d);
                // Far enough back for the model to fit the view.
                if (d2 < 80.0f * 80.0f || (best > 0 && d2 >= best)) continue;
                float x = p.x, y = p.y, z = p.z;
                if (SlideCollide(world, x, y, z, kEyeRadius) != 0) continue;
                if (LineOfSight(world, p.x, p.y, p.z, target.x, target.y, target.z)) continue;
                best = d2;
                eye = p;
            }
        }
        if (best > 0) {
            const Vec3 d = target - eye;
            poses.push_back({eye, std::atan2(d.x, d.z), 0.0f});
        }
    }
    return poses;
}

struct Bench {
    WorldModel* world = nullptr;
    WorldModel* hidden = nullptr;  // the copy with the rooms out of sight
    std::vector<Pose> poses;
    std::vector<Pose> modelPoses;
    double loadMs = 0;
    int32_t openPoints = 0;  // of the grid the poses are picked from
};

// Far beyond the level's box on every side: rooms seen from no pose.
void AddHiddenRooms(WorldModel* world) {
    const Vec3 lo = world->root->boxMin, hi = world->root->boxMax;
    const float span = (hi.x - lo.x) + (hi.z - lo.z) + 1000.0f;
    const float h = 200.0f;
    for (int32_t r = 0; r < kHiddenRooms; ++r) {
        const float side = (r % 2) ? 1.0f : -1.0f;
        const Vec3 c{side * span * (2.0f + static_cast<float>(r / 4)), (r % 4 < 2) ? -span : span,
                     side * span * static_cast<float>(r % 3)};
        // The six walls of a cube about the centre.
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (const float s : {-1.0f, 1.0f}) {
                float x[4], y[4], z[4];
                for (int32_t i = 0; i < 4; ++i) {
                    const float a = (i == 1 || i == 2) ? h : -h;
                    const float b = (i >= 2) ? h : -h;
                    const float u = s > 0 ? a : b, v = s > 0 ? b : a;
                    const float corner[3] = {axis == 0 ? s * h : u,
                                             axis == 1 ? s * h : (axis == 0 ? u : v),
                                             axis == 2 ? s * h : v};
                    x[i] = c.x + corner[0];
                    y[i] = c.y + corner[1];
                    z[i] = c.z + corner[2];
                }
                CreateSplitPolygonDefault(world, 4, x, y, z, nullptr);
            }
        }
    }
}

Bench& TheBench() {
    static Bench bench = [] {
        Bench b;
        const auto start = Clock::now();
        b.world = LoadGameWorld();
        b.loadMs = Nanoseconds(start) * 1e-6;
        if (!b.world) return b;
        b.poses = FindPoses(b.world, b.openPoints);
        b.modelPoses = FindModelPoses(b.world);
        b.hidden = LoadWorldCopy();
        if (b.hidden) AddHiddenRooms(b.hidden);
        return b;
    }();
    return bench;
}

int32_t PolygonCount(const WorldModel* world) {
    int32_t n = 0;
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next)
        ++n;
    return n;
}

// Takes the polygons of a callback frame as a receiver would that reads every record.
class CountingCallback : public PolygonCallback {
  public:
    void Polygon(int32_t count, const FloatVertex* vertices, Texture*) override {
        ++polygons;
        for (int32_t i = 0; i < count; ++i)
            sum += vertices[i].x + vertices[i].w;
    }
    int64_t polygons = 0;
    float sum = 0;
};

uint32_t ModeFlags(int64_t mode) {
    switch (mode) {
        case 1: return kViewSortedList;
        case 2: return kViewPolygonCallback;
        case 3: return kViewPolygonCallback | kViewDeferredCallbacks;
        case 5: return kViewSortedList;
        default: return 0;
    }
}

// Frames of every pose in turn at the game's view flags; args: width, height, low resolution,
// hidden rooms, the poses (0 spread over the level, 1 facing placed models), and the render
// mode (0 the BSP walk, 1 the sorted list, 2 the polygon callback, 3 the callback's queue, 4 the
// walk and 5 the sorted list with the models drawn through a depth buffer).
void BM_Frame(benchmark::State& state) {
    Bench& bench = TheBench();
    WorldModel* world = state.range(3) ? bench.hidden : bench.world;
    const std::vector<Pose>& poses = state.range(4) ? bench.modelPoses : bench.poses;
    if (!world || poses.empty()) {
        state.SkipWithError("the demo world did not load");
        return;
    }
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const int64_t mode = state.range(5);
    const uint32_t flags = kInitialViewFlags | (state.range(2) ? kViewAutoLowResolution : 0u) |
                           ModeFlags(state.range(5));
    RenderView view;
    FenceFrame frame(view, width, height);
    CountingCallback callback;
    view.polygonCallback = &callback;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> depths(mode >= 4 ? bytes : 0);
    if (mode >= 4) SetZBuffer(depths.data(), static_cast<int64_t>(depths.size()));
    int64_t pixels = 0, rendered = 0, models = 0;
    double frameNs = 0, memsetNs = 0;
    size_t n = 0;
    for (auto _ : state) {
        const Pose& pose = poses[n++ % poses.size()];
        PlaceTestView(view, pose.eye, pose.yaw, pose.pitch);
        view.flags = flags;
        const auto frameStart = Clock::now();
        RenderFrame(world, view);
        frameNs += Nanoseconds(frameStart);
        const auto memsetStart = Clock::now();
        std::memset(view.frameBuffer, static_cast<int>(n & 0xFF), bytes);
        benchmark::ClobberMemory();
        memsetNs += Nanoseconds(memsetStart);
        pixels += TheRenderStats.PixelsDrawn;
        rendered += TheRenderStats.PolygonsRendered;
        models += TheModelStageCounts.buffered;
    }
    SetZBuffer(nullptr, 0);
    state.counters["pixels_per_frame"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
    state.counters["ns_per_pixel"] = pixels ? frameNs / static_cast<double>(pixels) : 0.0;
    state.counters["frame_per_memset"] = memsetNs > 0 ? frameNs / memsetNs : 0.0;
    state.counters["polygons"] = PolygonCount(world);
    // Equal with and without the hidden rooms when the walk never reaches them.
    state.counters["polygons_rendered"] =
        benchmark::Counter(static_cast<double>(rendered), benchmark::Counter::kAvgIterations);
    state.counters["model_polygons"] =
        benchmark::Counter(static_cast<double>(models), benchmark::Counter::kAvgIterations);
    state.counters["handed_out"] = benchmark::Counter(static_cast<double>(callback.polygons),
                                                      benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(callback.sum);
}
BENCHMARK(BM_Frame)
    ->ArgNames({"w", "h", "lowres", "hidden", "models", "mode"})
    ->ArgsProduct({{320}, {240}, {0, 1}, {0}, {0, 1}, {0}})
    ->ArgsProduct({{640}, {480}, {0, 1}, {0, 1}, {0}, {0}})
    ->ArgsProduct({{640}, {480}, {0, 1}, {0}, {1}, {0}})
    ->ArgsProduct({{800}, {600}, {0, 1}, {0}, {0, 1}, {0}})
    ->ArgsProduct({{640}, {480}, {0}, {0}, {0}, {1}})
    ->ArgsProduct({{640}, {480}, {0}, {0}, {0, 1}, {2, 3}})
    ->ArgsProduct({{640}, {480}, {0}, {0}, {0, 1}, {4}})
    ->ArgsProduct({{640}, {480}, {0}, {0}, {0, 1}, {5}})
    ->Unit(benchmark::kMicrosecond);

void BM_Memset(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0) * state.range(1)));
    int value = 0;
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memset(buffer.data(), ++value & 0xFF, buffer.size());
        benchmark::ClobberMemory();
        ns += Nanoseconds(start);
    }
    state.counters["ns_per_pixel"] =
        ns / (static_cast<double>(buffer.size()) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Memset)->ArgNames({"w", "h"})->Args({320, 240})->Args({640, 480})->Args({800, 600});

// The texels (the largest level's, a seventh of them see-through) and the shade table that the
// span benchmarks draw with.
struct SpanBenchData {
    SpanBenchData() : texels(256 * 256), shades(32 * 256) {
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>((i * 37) % 7 == 0 ? TransparentTexel : i * 13);
        for (size_t i = 0; i < shades.size(); ++i)
            shades[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> texels;
    std::vector<uint8_t> shades;
};

// Every level size of one family's table in turn, runs of 256 pixels.
void SpanFamily(benchmark::State& state, const SpanDispatchTable* table) {
    constexpr int32_t kRun = 256;
    const SpanBenchData data;
    const std::vector<uint8_t>& texels = data.texels;
    const std::vector<uint8_t>& shades = data.shades;
    std::array<uint8_t, kRun> line{};
    int64_t pixels = 0;
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int32_t size = 0; size < kSpanSizeCount; ++size) {
            SpanInput span{line.data(),   kRun,   0x30000 * size, 0x1000 * size, 0x12345, 0x6789,
                           texels.data(), 0x8000, shades.data(),  0x40000,       0x1000};
            pixels += SpanRoutineFor(*table, size)(span);
        }
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
        ns += Nanoseconds(start);
    }
    state.counters["ns_per_pixel"] = pixels ? ns / static_cast<double>(pixels) : 0.0;
}
BENCHMARK_CAPTURE(SpanFamily, WorldTextured, &WorldTexturedSpan);
BENCHMARK_CAPTURE(SpanFamily, WorldGouraud, &WorldGouraudSpan);
BENCHMARK_CAPTURE(SpanFamily, WorldFlatShaded, &WorldFlatShadedSpan);
BENCHMARK_CAPTURE(SpanFamily, SeeThrough, &SeeThroughSpan);
BENCHMARK_CAPTURE(SpanFamily, ModelTextured, &ModelTexturedSpan);
BENCHMARK_CAPTURE(SpanFamily, ModelGouraud, &ModelGouraudSpan);
BENCHMARK_CAPTURE(SpanFamily, ModelFlatShaded, &ModelFlatShadedSpan);
// The portable routines, which the families hold on a CPU without the wide instructions.
BENCHMARK_CAPTURE(SpanFamily, PortableTextured, &PortableSpanTable(SpanRule::Texel));
BENCHMARK_CAPTURE(SpanFamily, PortableGouraud, &PortableSpanTable(SpanRule::Gouraud));
BENCHMARK_CAPTURE(SpanFamily, PortableFlatShaded, &PortableSpanTable(SpanRule::FlatShaded));
BENCHMARK_CAPTURE(SpanFamily, PortableSeeThrough, &PortableSpanTable(SpanRule::SeeThrough));

// Single segments of the perspective walk's length, as most pieces of a frame hand over: counts
// from 4 to the argument in no simple order, level sizes 32 x 32 (most), 64 x 64, 128 x 128 and
// 16 x 16, each segment's own u, v and steps, some within a few rows, some crossing many.
void SpanSegments(benchmark::State& state, const SpanDispatchTable* table) {
    constexpr int32_t kSizes[] = {0, 0, 5, 10, 16};
    constexpr int32_t kCalls = 256;
    const auto longest = static_cast<int32_t>(state.range(0));
    const SpanBenchData data;
    const std::vector<uint8_t>& texels = data.texels;
    const std::vector<uint8_t>& shades = data.shades;
    std::array<uint8_t, 64> line{};
    std::array<SpanSegment, kCalls> segments{};
    uint32_t mix = 12345;
    for (int32_t i = 0; i < kCalls; ++i) {
        mix = mix * 1103515245u + 12345u;
        const auto count = 4 + static_cast<int32_t>((mix >> 16) % (longest - 3));
        segments[i] = {count, 0x1D000 * i, 0x7300 * i, 0x9000 + 0x1100 * (i % 9),
                       (i % 4 == 0 ? 0x5000 : 0x600) * (i % 3 - 1)};
    }
    int64_t pixels = 0;
    double ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const int32_t size : kSizes) {
            const SegmentRoutine routine = SegmentRoutineFor(*table, size);
            for (int32_t i = 0; i < kCalls; ++i) {
                const int32_t light = 0x40000 + 0x10000 * (i % 8);
                SpanInput span{line.data(),   0,     0,    0, 0, 0, texels.data(), 0x8000,
                               shades.data(), light, 0x800};
                pixels += routine(span, &segments[i], 1);
            }
        }
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
        ns += Nanoseconds(start);
    }
    state.counters["ns_per_pixel"] = pixels ? ns / static_cast<double>(pixels) : 0.0;
    state.counters["ns_per_call"] =
        ns / (static_cast<double>(state.iterations()) * std::size(kSizes) * kCalls);
}
BENCHMARK_CAPTURE(SpanSegments, WorldTextured, &WorldTexturedSpan)->Arg(16)->Arg(32)->Arg(40);
BENCHMARK_CAPTURE(SpanSegments, WorldGouraud, &WorldGouraudSpan)->Arg(16)->Arg(32)->Arg(40);
BENCHMARK_CAPTURE(SpanSegments, WorldFlatShaded, &WorldFlatShadedSpan)->Arg(16)->Arg(32)->Arg(40);
BENCHMARK_CAPTURE(SpanSegments, SeeThrough, &SeeThroughSpan)->Arg(16)->Arg(32)->Arg(40);

// The world section read and lit again (the definitions stay); the first whole load, texture
// cache and definitions included, is the counter.
void BM_WorldLoad(benchmark::State& state) {
    Bench& bench = TheBench();
    if (!bench.world) {
        state.SkipWithError("the demo world did not load");
        return;
    }
    for (auto _ : state) {
        WorldModel* world = LoadWorldCopy();
        if (!world) {
            state.SkipWithError("the world section did not load");
            return;
        }
        FreeWorld(world);
    }
    state.counters["first_load_ms"] = bench.loadMs;
}
BENCHMARK(BM_WorldLoad)->Unit(benchmark::kMillisecond);

// Slides of a player-sized sphere from points around each pose, some of them into walls.
void BM_SlideCollide(benchmark::State& state) {
    Bench& bench = TheBench();
    if (!bench.world) {
        state.SkipWithError("the demo world did not load");
        return;
    }
    CollisionYScale = 1.0f;
    int64_t queries = 0, touched = 0;
    for (auto _ : state) {
        for (const Pose& pose : bench.poses) {
            for (int32_t step = 0; step < 8; ++step) {
                const float d = 40.0f * static_cast<float>(step);
                float x = pose.eye.x + d * (step % 2 ? 1.0f : -1.0f), y = pose.eye.y;
                float z = pose.eye.z + d * (step % 3 ? 1.0f : -1.0f);
                touched += SlideCollide(bench.world, x, y, z, 30.0f) != 0;
                ++queries;
            }
        }
    }
    state.SetItemsProcessed(queries);
    state.counters["open_points"] = bench.openPoints;
    state.counters["touching"] = queries ? static_cast<double>(touched) / queries : 0.0;
}
BENCHMARK(BM_SlideCollide);

}  // namespace

BENCHMARK_MAIN();
