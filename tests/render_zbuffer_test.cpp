// The z-buffered model path's front ends and span routines on a small frame: the depth test, the
// counting of pixels drawn or not, the buffer's size, and polygons whose steps would not convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/palette.h"
#include "engine/texture.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/spans/z_spans.h"
#include "render/z_buffer.h"
#include "render/z_raster.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 8;
constexpr int32_t kOne = kFixedOne;
constexpr int32_t kTexelBase = 40;  // texel of column c: kTexelBase + c

class ZFrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestPalette();
        frame_.Clear();
        depths_.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        SetZBuffer(depths_.data(), static_cast<int64_t>(depths_.size()));
        texture_ = CreateTexture("columns", 32, 32);
        ASSERT_NE(texture_, nullptr);
        for (int32_t i = 0; i < 32 * 32; ++i)
            texture_->pixels[i] = static_cast<uint8_t>(kTexelBase + i % 32);
        TheRenderStats = {};
    }
    void TearDown() override {
        SetZBuffer(nullptr, 0);
        FreeAllTextures();
    }

    // The rectangle [x0, x1) x [y0, y1) in 16.16 pixels, counter-clockwise on the screen: u runs
    // from uLeft to uRight and w from wLeft to wRight across it, v is 0.
    static std::vector<DepthScreenVertex> Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                               float wLeft, float wRight, int32_t uLeft,
                                               int32_t uRight) {
        return {{x0, y0, wLeft, uLeft, 0},
                {x0, y1, wLeft, uLeft, 0},
                {x1, y1, wRight, uRight, 0},
                {x1, y0, wRight, uRight, 0}};
    }
    void Draw(const std::vector<DepthScreenVertex>& p) {
        DrawZTexturedModelPolygon(view_, p.data(), p.data() + p.size(), texture_);
    }
    uint32_t& Depth(int32_t x, int32_t y) { return depths_[static_cast<size_t>(y) * kWidth + x]; }
    int32_t Changed() const { return kWidth * kHeight - frame_.SentinelPixels(); }

    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
    std::vector<uint32_t> depths_;
    Texture* texture_ = nullptr;
};

// The test passes on equality: a pixel at the stored depth is drawn and stores its depth, one just
// farther is left alone; both count as drawn.
TEST_F(ZFrontEndTest, APixelAtTheStoredDepthIsDrawnOneJustFartherIsNot) {
    const uint32_t depth = DepthOf(0.5f);
    for (int32_t x = 0; x < kWidth; ++x)
        Depth(x, 2) = x < 16 ? depth : depth + 1;
    Draw(Rect(0, 2 * kOne, kWidth * kOne, 3 * kOne, 0.5f, 0.5f, 0, kWidth * kOne));
    for (int32_t x = 0; x < kWidth; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(frame_.Pixel(x, 2), x < 16 ? kTexelBase + x : FenceFrame::kSentinel);
        EXPECT_EQ(Depth(x, 2), x < 16 ? depth : depth + 1);
    }
    EXPECT_EQ(Changed(), 16);
    EXPECT_EQ(TheRenderStats.PixelsDrawn, kWidth);
    EXPECT_EQ(TheRenderStats.PolygonsRendered, 0);
    EXPECT_TRUE(frame_.CanariesIntact());
}

// Nearer surfaces win whatever the order; the depth stored is that of the nearest.
TEST_F(ZFrontEndTest, TheNearerOfTwoPolygonsKeepsThePixelInEitherOrder) {
    const auto near = Rect(0, 0, 16 * kOne, kOne, 0.5f, 0.5f, 0, 0);
    const auto far = Rect(0, 0, 16 * kOne, kOne, 0.25f, 0.25f, 8 * kOne, 8 * kOne);
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        frame_.Clear();
        std::fill(depths_.begin(), depths_.end(), 0u);
        Draw(nearFirst ? near : far);
        Draw(nearFirst ? far : near);
        EXPECT_EQ(frame_.Pixel(3, 0), kTexelBase);
        EXPECT_EQ(Depth(3, 0), DepthOf(0.5f));
    }
}

// Without a depth buffer, or with one smaller than the view, the front ends change nothing.
TEST_F(ZFrontEndTest, WithoutAFittingDepthBufferNothingIsDrawn) {
    const auto whole = Rect(0, 0, kWidth * kOne, kHeight * kOne, 0.5f, 0.5f, 0, 0);
    const std::vector<LitDepthScreenVertex> lit = {
        {0, 0, 0.5f, 0, 0, 0x70000},
        {0, kHeight * kOne, 0.5f, 0, 0, 0x70000},
        {kWidth * kOne, kHeight * kOne, 0.5f, 0, 0, 0x70000},
        {kWidth * kOne, 0, 0.5f, 0, 0, 0x70000}};
    for (uint32_t* values : {static_cast<uint32_t*>(nullptr), depths_.data()}) {
        SCOPED_TRACE(values ? "too small" : "none");
        SetZBuffer(values, values ? kWidth * kHeight - 1 : 0);
        Draw(whole);
        DrawZShadedModelPolygon(view_, lit.data(), lit.data() + lit.size(), texture_);
        EXPECT_EQ(Changed(), 0);
        EXPECT_EQ(TheRenderStats.PixelsDrawn, 0);
    }
    SetZBuffer(depths_.data(), kWidth * kHeight);
    DrawZTexturedModelPolygon(view_, whole.data(), whole.data() + whole.size(), nullptr);
    EXPECT_EQ(Changed(), 0);
}

// A polygon reaching past the left edge starts at pixel 0 with the texel under its centre; the
// Gouraud family reads the shade row of the light.
TEST_F(ZFrontEndTest, PixelsAreSampledAtTheirCentres) {
    // One texel per pixel, u = 0 at x = -10.5: pixel 0's centre lies 11 texels in.
    Draw(Rect(-10 * kOne - kOne / 2, 0, 20 * kOne, kOne, 0.5f, 0.5f, 0, 30 * kOne + kOne / 2));
    EXPECT_EQ(frame_.Pixel(0, 0), kTexelBase + 11);
    EXPECT_EQ(frame_.Pixel(5, 0), kTexelBase + 16);
    EXPECT_EQ(frame_.Pixel(19, 0), kTexelBase + 30 % 32);
    EXPECT_EQ(frame_.Pixel(20, 0), FenceFrame::kSentinel);
    const std::vector<LitDepthScreenVertex> lit = {{0, kOne, 0.5f, 0, 0, 0x78000},
                                                   {0, 2 * kOne, 0.5f, 0, 0, 0x78000},
                                                   {4 * kOne, 2 * kOne, 0.5f, 0, 0, 0x78000},
                                                   {4 * kOne, kOne, 0.5f, 0, 0, 0x78000}};
    DrawZShadedModelPolygon(view_, lit.data(), lit.data() + lit.size(), texture_);
    EXPECT_EQ(frame_.Pixel(2, 1), ShadeTable[7 * 256 + kTexelBase + 2]);
}

// Steps that explode on rows narrower than a pixel, and vertices far off the frame, are held to
// what converts: the sliver draws its one pixel per row, the wide polygon its whole rows.
TEST_F(ZFrontEndTest, ANarrowRowAndFarVerticesDrawCleanly) {
    const int32_t middle = 10 * kOne + kOne / 2;
    Draw(Rect(middle - 1, 0, middle + 1, kHeight * kOne, 1.0f, 0.001f, 0, 1 << 30));
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(frame_.Pixel(x, y) != FenceFrame::kSentinel, x == 10) << x << "," << y;
    }
    Draw(Rect(-kScreenLimit, 2 * kOne, kScreenLimit, 4 * kOne, 1.0f, 0.001f, -kScreenLimit,
              kScreenLimit));
    EXPECT_EQ(Changed(), kHeight + 2 * (kWidth - 1));
    EXPECT_TRUE(frame_.CanariesIntact());
}

// Every row walk draws the same pixels and depths: the portable one, the one with the rounding
// instruction calling the span routines, and the wide one holding them inline; polygons with
// fractional corners, steps either way, a sliver, vertices far off the frame and a lit one. Texels
// 128 or 256 apart differ, so that a texel read from the wrong row shows.
TEST_F(ZFrontEndTest, EveryRowWalkDrawsTheSame) {
    if (!CpuRoundsZRowsInOneInstruction()) GTEST_SKIP() << "this CPU has one row walk";
    for (int32_t i = 0; i < 32 * 32; ++i)
        texture_->pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3);
    const std::vector<std::vector<DepthScreenVertex>> polygons = {
        {{3 * kOne + 12345, 100, 0.9f, 7 * kOne + 3, 5 * kOne - 7},
         {kOne / 3, 7 * kOne + 777, 0.3f, -kOne / 3, 30 * kOne + 1},
         {29 * kOne + 5, 5 * kOne + 32767, 0.45f, 40 * kOne - 9, -3 * kOne}},
        Rect(kOne / 2, kOne / 2 + 1, 31 * kOne + kOne / 2 - 1, 7 * kOne + kOne / 2, 0.2f, 0.7f,
             33 * kOne + 1, -kOne - 1),
        Rect(10 * kOne + kOne / 2 - 1, 0, 10 * kOne + kOne / 2 + 1, kHeight * kOne, 1.0f, 0.001f, 0,
             1 << 30),
        Rect(-kScreenLimit, 2 * kOne + 3, kScreenLimit, 6 * kOne - 3, 1.0f, 0.001f, -kScreenLimit,
             kScreenLimit)};
    const std::vector<LitDepthScreenVertex> lit = {
        {kOne + 999, kOne / 4, 0.6f, 5, 9 * kOne + 11, -0x18000},
        {2 * kOne - 1, 7 * kOne + 3, 0.4f, 17 * kOne + 1, -kOne, 0x12345},
        {31 * kOne + 1, 6 * kOne + 5, 0.35f, -9 * kOne, 4, 0x2F8001}};
    struct Drawn {
        std::vector<int32_t> pixels;
        std::vector<uint32_t> depths;
    };
    const auto drawAll = [&](bool rounding, const ZSpanDispatchTable& texelSpans) {
        ZRowsRoundInOneInstruction = rounding;
        ZTexturedSpan = texelSpans;
        frame_.Clear();
        std::fill(depths_.begin(), depths_.end(), 0u);
        for (const auto& p : polygons)
            Draw(p);
        DrawZShadedModelPolygon(view_, lit.data(), lit.data() + lit.size(), texture_);
        Drawn out{{}, depths_};
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x)
                out.pixels.push_back(frame_.Pixel(x, y));
        }
        return out;
    };
    const bool chosen = ZRowsRoundInOneInstruction;
    const ZSpanDispatchTable texelSpans = ZTexturedSpan;
    const Drawn portable = drawAll(false, texelSpans);
    const Drawn called = drawAll(true, PortableZSpanTable(false));
    const Drawn inlined = drawAll(true, texelSpans);
    ZRowsRoundInOneInstruction = chosen;
    ZTexturedSpan = texelSpans;
    EXPECT_EQ(portable.pixels, called.pixels);
    EXPECT_EQ(portable.depths, called.depths);
    EXPECT_EQ(portable.pixels, inlined.pixels);
    EXPECT_EQ(portable.depths, inlined.depths);
    EXPECT_GT(std::count(portable.pixels.begin(), portable.pixels.end(), FenceFrame::kSentinel), 0);
}

// The rows' rounding instruction gives RoundToInt's value: halves either side of zero, the
// largest floats with a fraction, the limit and beyond, and a sweep of bit patterns.
TEST(ZRowRoundingTest, TheRoundingInstructionAgreesWithRoundToInt) {
    if (!CpuRoundsZRowsInOneInstruction()) GTEST_SKIP() << "this CPU has one row walk";
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float limit = static_cast<float>(kScreenLimit);
    std::vector<float> values = {0.0f,       -0.0f,         0.5f,           -0.5f,        1.5f,
                                 -1.5f,      -2.5f,         0.49999997f,    -0.49999997f, -2.3f,
                                 8388607.5f, -8388607.5f,   16777217.0f,    -16777217.0f, limit,
                                 -limit,     limit - 64.0f, -limit + 64.0f, 2 * limit,    kInfinity,
                                 -kInfinity, kNaN};
    uint32_t bits = 12345;
    for (int32_t i = 0; i < 200000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float f;
        const uint32_t pattern = (bits & 0x807FFFFFu) | ((bits >> 8 & 0x3Fu) + 100u) << 23;
        std::memcpy(&f, &pattern, sizeof f);
        values.push_back(f);
    }
    for (const float value : values)
        ASSERT_EQ(RoundZRowValueInOneInstruction(value), RoundToInt(value)) << value;
}

// The conversions round halves up, negative ones included, and hold what does not fit.
TEST(DepthConversionTest, HalvesRoundUpAndOutOfRangeValuesAreHeld) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    const float half = std::ldexp(1.0f, -25);  // 15.5 depth units
    const std::pair<float, int32_t> steps[] = {{0.0f, 0},
                                               {half, 16},
                                               {-half, -15},
                                               {3 * half, 47},
                                               {-3 * half, -46},
                                               {1e-7f, 52},
                                               {-1e-7f, -52},
                                               {4.0f, 2080374784},
                                               {-4.0f, -2080374784},
                                               {5.0f, kHighest},
                                               {-5.0f, kLowest},
                                               {kInfinity, kHighest},
                                               {-kInfinity, kLowest},
                                               {kNaN, 0}};
    for (const auto& [dw, step] : steps) {
        SCOPED_TRACE(dw);
        EXPECT_EQ(DepthStepOf(dw), step);
    }
    const std::pair<float, uint32_t> depths[] = {
        {0.0f, 0},          {-0.5f, 0},          {kNaN, 0},           {half, 16},
        {1.0f, 520093696u}, {8.0f, 4160749568u}, {9.0f, 0xFFFFFFFFu}, {kInfinity, 0xFFFFFFFFu}};
    for (const auto& [w, depth] : depths) {
        SCOPED_TRACE(w);
        EXPECT_EQ(DepthOf(w), depth);
    }
}

}  // namespace
