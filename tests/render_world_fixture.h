// Small worlds built in memory for the frame renderer's tests, a palette of distinct colours, and
// frame buffers fenced by canaries.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/vector.h"
#include "render/render_view.h"

struct PointLight;
struct WorldModel;
struct WorldPolygon;

// A grey ramp palette of 246 entries: entry i is (i, i, i), so that every colour of the tests
// lies in the range the nearest-colour search picks from and the background is entry 10.
void InstallTestPalette();

// A world of rectangles: each AddRect goes to the polygon list first, and Finish builds the BSP
// the way a world file's writer does.
class TestWorld {
  public:
    TestWorld();
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // The rectangle o, o + b, o + a + b, o + a, whose front faces along b x a.
    WorldPolygon* AddRect(Vec3 o, Vec3 a, Vec3 b, int32_t colour, int32_t flags = 0,
                          float light = 0.5f);
    // The inside of the cube of half size h about the origin: six walls facing in, colours
    // first..first + 5 (far +z, near -z, left -x, right +x, floor +y, ceiling -y).
    void AddRoom(float h, int32_t firstColour);
    PointLight* AddLight(Vec3 p, float intensity, float radius, int32_t type);
    // Builds the BSP from every polygon added so far.
    void Finish();

    WorldModel* world() const { return world_; }

  private:
    WorldModel* world_;
};

// A frame buffer of width x height fenced on both sides by canary bytes.
class FenceFrame {
  public:
    static constexpr uint8_t kSentinel = 3;  // never a colour of the test palette's range
    static constexpr uint8_t kCanary = 0xA5;
    static constexpr int32_t kFence = 256;

    FenceFrame(RenderView& view, int32_t width, int32_t height);
    // Refills the frame with the sentinel.
    void Clear();
    bool CanariesIntact() const;
    int32_t SentinelPixels() const;
    uint8_t Pixel(int32_t x, int32_t y) const;
    uint64_t Hash() const;

  private:
    std::vector<uint8_t> bytes_;
    int32_t width_;
};

// A view of the size with the camera at the eye, turned by yaw about y and then pitch about x.
void PlaceTestView(RenderView& view, Vec3 eye, float yaw, float pitch);
