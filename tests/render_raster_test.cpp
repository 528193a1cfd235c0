#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/fragment.h"
#include "engine/matrix.h"
#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "render/deferred_spans.h"
#include "render/mip_ladder.h"
#include "render/model_raster.h"
#include "render/raster_state.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/span_routine.h"
#include "render/world_raster.h"

namespace {

// The rounding every screen and texel coordinate goes through: nearest with halves upward,
// held to the screen limit, NaN to 0, exactly as floor(x + 0.5) would give.
TEST(RoundToIntTest, RoundsHalvesUpClampsAndAgreesWithTheFloor) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int32_t expected;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 1},
        {-0.5f, 0},
        {1.49f, 1},
        {-1.5f, -1},
        {-1.51f, -2},
        {-0.2f, 0},
        {-2.0f, -2},
        {16777216.0f, 16777216},
        {-1e8f, -100000000},
        {3e9f, kScreenLimit},
        {-3e9f, -kScreenLimit},
        {inf, kScreenLimit},
        {-inf, -kScreenLimit},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToInt(c.value), c.expected) << c.value;
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        const float value = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(random),
                                       std::uniform_int_distribution<int>(-4, 32)(random));
        const float floor = std::floor(value + 0.5f);
        const int32_t expected = floor >= float(kScreenLimit)    ? kScreenLimit
                                 : floor <= -float(kScreenLimit) ? -kScreenLimit
                                                                 : int32_t(floor);
        ASSERT_EQ(RoundToInt(value), expected) << value;
    }
}

constexpr int32_t kOne = 65536;

class RasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_.assign(static_cast<size_t>(kWidth) * kHeight, 7);
        view_.width = kWidth;
        view_.height = kHeight;
        view_.frameBuffer = frame_.data();
        view_.firstRow = frame_.data();
        view_.rowStride = kWidth;
        ASSERT_TRUE(ResetSpanBuffer(view_));
        texture_ = CreateTexture("wall", 64, 64);
        ASSERT_NE(texture_, nullptr);
        mapping_.texture = texture_;
        mapping_.stamp = PassStamp;
    }
    void TearDown() override { FreeTexture(texture_); }

    // Level 0 texel (u, v) := texel(u, v).
    template <typename F>
    void Paint(F texel) {
        for (int32_t v = 0; v < 64; ++v)
            for (int32_t u = 0; u < 64; ++u)
                texture_->pixels[v * 64 + u] = static_cast<uint8_t>(texel(u, v));
    }
    void SetGradients(std::initializer_list<float> g) {
        std::copy(g.begin(), g.end(), mapping_.gradients);
    }
    uint8_t Pixel(int32_t x, int32_t y) const { return frame_[y * kWidth + x]; }

    static constexpr int32_t kWidth = 128;
    static constexpr int32_t kHeight = 64;
    std::vector<uint8_t> frame_;
    RenderView view_;
    Texture* texture_ = nullptr;
    TextureMapping mapping_{};
};

TEST_F(RasterTest, PerspectiveWallFollowsTheExactMapping) {
    Paint([](int32_t u, int32_t) { return u; });
    // u = (0.4 X + 30) / (0.004 X + 1) texels, v = Y / 2 / w.
    SetGradients({0.4f * kOne, 0, 0.004f, 0, 0.5f * kOne, 0, 30.0f * kOne, 0, 1.0f});
    const int32_t quad[] = {0, 0, 0, kHeight * kOne, kWidth * kOne, kHeight * kOne, kWidth * kOne,
                            0};
    ASSERT_TRUE(LoadWorldPolygon(view_, quad, quad + 8, 2, 1, &mapping_, nullptr));
    EXPECT_EQ(TheRasterState.perspectiveStepPixels, 32);  // depth ratio about 1.7
    RasterizeWorldTextured();
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const double X = x - kWidth / 2;
            const double exact = (0.4 * X + 30) / (0.004 * X + 1);
            const int32_t drawn = Pixel(x, y);
            const double error = std::remainder(drawn - std::floor(exact), 64.0);
            if (x % 32 == 0) {
                // Segment ends are exact up to the rounding of the division.
                EXPECT_LE(std::fabs(std::remainder(drawn - exact, 64.0)), 1.0) << x << "," << y;
                EXPECT_TRUE(error == 0 || std::fabs(exact - std::round(exact)) < 0.01)
                    << x << "," << y;
            } else {
                EXPECT_LE(std::fabs(error), 1.0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(IsRectCovered(view_, 0, 0, kWidth - 1, kHeight - 1), 1);
}

// Texel coordinates near and beyond the rounding's limit of 2^30 (16384 texels): those within it
// are drawn as they are, those beyond it are held at it (texel 0 of a 64-texel side), whichever
// of u and v it is.
TEST_F(RasterTest, TexelsBeyondTheLimitAreHeldAtIt) {
    Paint([](int32_t u, int32_t v) { return u + 64 * (v % 4); });
    constexpr float kLimit = 1 << 30;
    constexpr float kTexel = kOne;
    const struct {
        float u, v;
        int32_t texelU, texelV;
    } cases[] = {
        {kLimit - 31 * kTexel, 2 * kTexel, 33, 2},
        {kLimit + 33 * kTexel, 2 * kTexel, 0, 2},
        {-kLimit - 33 * kTexel, 3 * kTexel, 0, 3},
        {-kLimit + 31 * kTexel, 1 * kTexel, 31, 1},
        {5 * kTexel, kLimit - 63 * kTexel, 5, 1},
        {5 * kTexel, kLimit + 63 * kTexel, 5, 0},
        {5 * kTexel, std::numeric_limits<float>::quiet_NaN(), 5, 0},
    };
    const int32_t quad[] = {0, 0, 0, kHeight * kOne, kWidth * kOne, kHeight * kOne, kWidth * kOne,
                            0};
    for (const auto& c : cases) {
        ASSERT_TRUE(ResetSpanBuffer(view_));
        // The same texel everywhere: w is 1 and u, v do not change along the polygon.
        SetGradients({0, 0, 0, 0, 0, 0, c.u, c.v, 1.0f});
        ASSERT_TRUE(LoadWorldPolygon(view_, quad, quad + 8, 2, 1, &mapping_, nullptr));
        RasterizeWorldTextured();
        EXPECT_EQ(Pixel(0, 0), c.texelU + 64 * c.texelV) << c.u << ", " << c.v;
        EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), c.texelU + 64 * c.texelV) << c.u << ", " << c.v;
    }
}

TEST(PerspectiveStep, FollowsTheDepthRatio) {
    RasterState& r = TheRasterState;
    const int32_t line[] = {0, 0, 200 * kOne, 0, 200 * kOne, 10 * kOne};
    r.first = line;
    r.end = line + 6;
    r.stride = 2;
    r.width = 200;
    r.height = 10;
    struct Case {
        double ratio;
        int32_t affine;
        int32_t step;
    };
    // The affine choices keep the step of the case before.
    const Case cases[] = {{1.5, 0, 32}, {1.005, 1, 32}, {4, 0, 16},  {10, 0, 8},
                          {20, 0, 4},   {-3, 0, 4},     {1.5, 0, 32}};
    for (const Case& c : cases) {
        // d runs from 1 - 100 k to 1 + 100 k along the row.
        const double k = c.ratio < 0 ? 0.02 : (c.ratio - 1) / (100 * (c.ratio + 1));
        const float g[9] = {0, 0, static_cast<float>(k), 0, 0, 0, 0, 0, 1};
        std::copy(g, g + 9, r.gradients);
        ChoosePerspectiveStep();
        EXPECT_EQ(r.affine, c.affine) << c.ratio;
        EXPECT_EQ(r.perspectiveStepPixels, c.step) << c.ratio;
        EXPECT_EQ(1 << r.perspectiveStepLog2, c.step);
        EXPECT_EQ(r.perspectiveStep, static_cast<float>(c.step));
    }
    r.gradients[2] = 0;
    ChoosePerspectiveStep();
    EXPECT_EQ(r.affine, 1);
}

TEST(MipLevel, StepsDownBySize) {
    static const uint8_t block[1] = {};
    struct Case {
        int32_t index;
        int32_t du;
        int32_t u;
        int32_t endIndex;
        ptrdiff_t skipped;
        int32_t endU;
        int32_t endV;
    };
    const Case cases[] = {
        {15, 2 * kOne, 64 * kOne, 10, 65536, 32 * kOne, 32 * kOne},
        {15, 2 * kOne - 655, 64 * kOne, 15, 0, 64 * kOne, 64 * kOne},
        {15, -2 * kOne, 64 * kOne, 10, 65536, 32 * kOne, 32 * kOne},
        {3, 2 * kOne, 64 * kOne, 16, 8192, 4 * kOne, 32 * kOne},  // 256x32 to 16x16
        {15, 1 << 24, 64 * kOne, 18, 65536 + 16384 + 4096 + 1024 + 256 + 64, kOne, kOne},
    };
    for (const Case& c : cases) {
        int32_t u = c.u, v = 64 * kOne, du = c.du, dv = 0;
        const MipChoice level = SelectMipLevel(c.index, block, u, v, du, dv);
        EXPECT_EQ(level.sizeIndex, c.endIndex) << c.index << " " << c.du;
        EXPECT_EQ(level.pixels - block, c.skipped) << c.index << " " << c.du;
        EXPECT_EQ(u, c.endU) << c.index << " " << c.du;
        EXPECT_EQ(v, c.endV) << c.index << " " << c.du;
    }
}

// The ladder's choice against the level-by-level one, for steps on either side of every level's
// bounds (which differ either way by the shift's rounding), both sides at once and every index.
TEST(MipLevel, LadderChoosesAsTheStepByStepChoice) {
    static const uint8_t block[1] = {};
    std::vector<int32_t> steps = {0, std::numeric_limits<int32_t>::max(),
                                  std::numeric_limits<int32_t>::min()};
    for (int32_t shift = 0; shift <= 8; ++shift) {
        const int32_t bound = (2 * kOne) << shift;
        for (const int32_t edge : {bound, -bound + (1 << shift)})
            for (const int32_t d : {-1, 0, 1}) {
                steps.push_back(edge + d);
                steps.push_back(-(edge + d));
            }
    }
    for (int32_t index = -1; index <= kMipSteps; ++index) {
        const MipLadder ladder = MipLadderFrom(index, block);
        for (const int32_t du : steps)
            for (const int32_t dv : steps) {
                int32_t u = 0x12345678, v = -0x7654321, sdu = du, sdv = dv;
                const MipChoice expected = SelectMipLevel(index, block, u, v, sdu, sdv);
                SpanSegment segment{5, 0x12345678, -0x7654321, du, dv};
                const MipChoice level = LevelOnLadder(ladder, segment);
                ASSERT_EQ(level.sizeIndex, expected.sizeIndex) << index << " " << du << " " << dv;
                ASSERT_EQ(level.pixels, expected.pixels) << index << " " << du << " " << dv;
                const SpanSegment scaled{5, u, v, sdu, sdv};
                ASSERT_EQ(std::memcmp(&segment, &scaled, sizeof segment), 0)
                    << index << " " << du << " " << dv;
            }
    }
}

TEST_F(RasterTest, SeeThroughTexelsLeaveWhatIsBehind) {
    Paint([](int32_t u, int32_t) { return u % 2 ? int32_t{TransparentTexel} : u; });
    // Affine: u is the pixel's column from the left of the view.
    SetGradients({kOne, 0, 0, 0, kOne, 0, kWidth / 2 * kOne, 0, 1});
    const int32_t quad[] = {0, 0, 0, kOne, 64 * kOne, kOne, 64 * kOne, 0};
    ASSERT_TRUE(LoadWorldPolygon(view_, quad, quad + 8, 2, 1, &mapping_, nullptr));
    RasterState& r = TheRasterState;
    r.spanRow = 3;
    r.spanX0 = 4;
    r.spanX1 = 40;
    r.spanDestination = frame_.data() + 3 * kWidth + 4;
    RasterizeSeeThroughSpan();
    for (int32_t x = 0; x < kWidth; ++x) {
        const bool drawn = x >= 4 && x < 40 && x % 2 == 0;
        EXPECT_EQ(Pixel(x, 3), drawn ? x : 7) << x;
    }
}

TEST_F(RasterTest, FinishFrameDrawsSavedWindowTexels) {
    Paint([](int32_t u, int32_t) { return u % 2 ? int32_t{TransparentTexel} : u; });
    SetGradients({kOne, 0, 0, 0, kOne, 0, kWidth / 2 * kOne, 0, 1});
    WorldPolygon window{};
    window.colour = -1;
    window.mapping = &mapping_;
    const int32_t quad[] = {0, 0, 0, kHeight * kOne, 64 * kOne, kHeight * kOne, 64 * kOne, 0};
    LoadWorldPolygon(view_, quad, quad + 8, 2, -1, &mapping_, nullptr);
    RasterizeWorldTextured();
    RecordDeferredPolygon(&window, 0);
    FinishFrame(view_);
    const int32_t background = BackgroundColour();
    for (int32_t x = 0; x < kWidth; ++x)
        EXPECT_EQ(Pixel(x, 5), x <= 64 && x % 2 == 0 ? x % 64 : background)
            << x;  // with the right edge
}

// A window in the wall z = 30 + x / 2, which recedes to the right, seen through a projection of
// 64 pixels per unit of x / z: at pixel column px its u texel is exactly the wall's x there.
double ExactWallTexel(int32_t px) {
    const double dx = (px - 64) / 64.0;
    return 30 * dx / (1 - 0.5 * dx);
}

TEST_F(RasterTest, SeeThroughWallAfterAnAffinePolygonIsDrawnInPerspective) {
    static_assert(kWidth == 128 && kHeight == 64);
    Paint([](int32_t u, int32_t) { return u; });
    const float projection[16] = {64 * kOne, 0, 0, 0, 0,          64 * kOne, 0, 0,
                                  64 * kOne, 32 * kOne, 1, 0, 0, 0, 0, 1};
    MatrixLoad(projection);
    TextureMapping wall{};
    wall.texture = texture_;
    wall.origin = {0, 0, 30};
    wall.uAxis = {256, 0, 128};
    wall.vAxis = {0, 256, 0};
    WorldPolygon window{};
    window.colour = -1;
    window.mapping = &wall;
    const int32_t below[] = {0, 16 * kOne, 0, kHeight * kOne, kWidth * kOne, kHeight * kOne,
                             kWidth * kOne, 16 * kOne};
    const int32_t band[] = {0, 0, 0, 8 * kOne, kWidth * kOne, 8 * kOne, kWidth * kOne, 0};
    const int32_t nextBand[] = {0, 8 * kOne, 0, 16 * kOne, kWidth * kOne, 16 * kOne,
                                kWidth * kOne, 8 * kOne};
    // Whether another polygon of the frame made the window's mapping current before the finish.
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "mapping current" : "mapping stale");
        ++PassStamp;
        mapping_.stamp = PassStamp;
        ASSERT_TRUE(ResetSpanBuffer(view_));
        wall.stamp = -1;
        if (current) UpdateMappingGradients(&wall, kWidth, kHeight, nullptr);
        LoadWorldPolygon(view_, below, below + 8, 2, -1, &wall, nullptr);
        RasterizeWorldTextured();
        RecordDeferredPolygon(&window, 0);
        // A polygon with a depth ratio near 4 sets segments of 16 pixels; a square-on one after
        // it is affine and keeps them.
        SetGradients({kOne, 0, 0.0094f, 0, kOne, 0, 0, 0, 1});
        ASSERT_TRUE(LoadWorldPolygon(view_, band, band + 8, 2, 1, &mapping_, nullptr));
        RasterizeWorldTextured();
        SetGradients({kOne, 0, 0, 0, kOne, 0, 0, 0, 1});
        ASSERT_TRUE(LoadWorldPolygon(view_, nextBand, nextBand + 8, 2, 1, &mapping_, nullptr));
        RasterizeWorldTextured();
        ASSERT_EQ(TheRasterState.affine, 1);
        ASSERT_EQ(TheRasterState.perspectiveStepPixels, 16);
        FinishFrame(view_);
        EXPECT_EQ(TheRasterState.affine, 0);
        EXPECT_EQ(TheRasterState.perspectiveStepPixels, 16);
        int32_t wrong = 0;
        for (int32_t y = 16; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const double exact = ExactWallTexel(x);
                const double error = std::remainder(Pixel(x, y) - std::floor(exact), 64.0);
                wrong += std::fabs(error) > 1.0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(RasterTest, SeeThroughPolygonOnlySavesItsFreeSpans) {
    const int32_t front[] = {10 * kOne, 0, 10 * kOne, 4 * kOne, 20 * kOne, 4 * kOne, 20 * kOne, 0};
    ASSERT_FALSE(LoadWorldPolygon(view_, front, front + 8, 2, 3, nullptr, nullptr));
    RasterizeWorldTextured();
    EXPECT_EQ(Pixel(10, 0), 3);
    EXPECT_EQ(Pixel(20, 0), 3);  // the right edge's pixel is drawn too
    EXPECT_EQ(Pixel(21, 0), 7);
    const int32_t behind[] = {0, 0, 0, 8 * kOne, 40 * kOne, 8 * kOne, 40 * kOne, 0};
    LoadWorldPolygon(view_, behind, behind + 8, 2, -1, &mapping_, nullptr);
    const std::vector<uint8_t> before = frame_;
    RasterizeWorldTextured();
    EXPECT_EQ(frame_, before);
    EXPECT_EQ(DeferredSpans.spanCount, 4 * 2 + 4);
    EXPECT_EQ(IsRectCovered(view_, 0, 5, 30, 6), 0);
}

TEST_F(RasterTest, LitRowsFlatOrRamped) {
    std::vector<uint8_t> shades(kShadeTableBytes);
    for (int32_t i = 0; i < kShadeTableBytes; ++i)
        shades[i] = static_cast<uint8_t>(i / kPaletteSize);  // a pixel shows its shade row
    uint8_t* saved = ShadeTable;
    ShadeTable = shades.data();
    Paint([](int32_t, int32_t) { return 5; });
    SetGradients({kOne, 0, 0, 0, kOne, 0, 0, 0, 1});
    const auto level = [](double l) { return static_cast<int32_t>(l * kOne); };
    const int32_t flat[] = {0,          0,        level(7.9), 0,          2 * kOne, level(7.9),
                            100 * kOne, 2 * kOne, level(7.1), 100 * kOne, 0,        level(7.1)};
    ASSERT_TRUE(LoadWorldPolygon(view_, flat, flat + 12, 3, 1, &mapping_, nullptr));
    RasterizeWorldShaded();
    for (int32_t x = 0; x <= 100; ++x)
        EXPECT_EQ(Pixel(x, 0), 7) << x;
    const int32_t ramp[] = {0,          4 * kOne, level(2),  0,          6 * kOne, level(2),
                            100 * kOne, 6 * kOne, level(10), 100 * kOne, 4 * kOne, level(10)};
    ASSERT_TRUE(LoadWorldPolygon(view_, ramp, ramp + 12, 3, 1, &mapping_, nullptr));
    RasterizeWorldShaded();
    EXPECT_EQ(Pixel(0, 4), 2);
    EXPECT_EQ(Pixel(100, 4), 9);
    for (int32_t x = 1; x <= 100; ++x)
        EXPECT_GE(Pixel(x, 4), Pixel(x - 1, 4)) << x;
    ShadeTable = saved;
}

TEST_F(RasterTest, ModelPolygonsMapAffinelyWithoutTheRightEdgePixel) {
    Paint([](int32_t u, int32_t v) { return (u + v) % 64; });
    const int32_t quad[] = {0,         0,        0,         0,        0,         8 * kOne,
                            0,         8 * kOne, 64 * kOne, 8 * kOne, 64 * kOne, 8 * kOne,
                            64 * kOne, 0,        64 * kOne, 0};
    DrawTexturedModelPolygon(view_, quad, quad + 16, texture_);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x <= 64; ++x)
            ASSERT_EQ(Pixel(x, y), x < 64 ? (x + y) % 64 : 7) << x << "," << y;
    EXPECT_EQ(Pixel(0, 8), 7);
    // The same quad the other way round draws nothing.
    const int32_t clockwise[] = {0,         0,        0,         0,        64 * kOne, 0,
                                 64 * kOne, 0,        64 * kOne, 8 * kOne, 64 * kOne, 8 * kOne,
                                 0,         8 * kOne, 0,         8 * kOne};
    const std::vector<uint8_t> before = frame_;
    DrawTexturedModelPolygon(view_, clockwise, clockwise + 16, texture_);
    EXPECT_EQ(frame_, before);
}

// The model rows' steps divide by the row width without a division instruction: every width
// up to beyond the reciprocals' range, with numerators at and beside its multiples, signs, and
// the magnitudes where the multiplication stops and the division takes over.
TEST(RowWidthDivision, AgreesWithTheDivision) {
    constexpr int64_t kLimit = int64_t{1} << 40;
    const int64_t wide[] = {kLimit - 1, kLimit, kLimit + 1, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int64_t d = 1; d <= 1100; ++d) {
        std::vector<int64_t> numerators(std::begin(wide), std::end(wide));
        for (const int64_t k :
             {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{1} << 20, (kLimit - 1) / d}) {
            for (const int64_t off : {int64_t{-1}, int64_t{0}, int64_t{1}, d - 1})
                numerators.push_back(k * d + off);
        }
        for (const int64_t n : std::vector<int64_t>(numerators)) {
            if (n != INT64_MIN) numerators.push_back(-n);
        }
        for (const int64_t n : numerators)
            ASSERT_EQ(DivideByRowWidth(n, d), n / d) << n << " / " << d;
    }
}

TEST_F(RasterTest, MalformedPolygonsDrawNothing) {
    const int32_t flatY[] = {0, kOne, 50 * kOne, kOne, 20 * kOne, kOne};
    const int32_t wild[] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX};
    LoadWorldPolygon(view_, flatY, flatY + 6, 2, 1, &mapping_, nullptr);
    RasterizeWorldTextured();
    EXPECT_EQ(frame_, std::vector<uint8_t>(frame_.size(), 7));
    LoadWorldPolygon(view_, wild, wild + 5, 2, 1, &mapping_, nullptr);  // a partial record
    RasterizeWorldTextured();
    LoadWorldPolygon(view_, wild, wild + 6, 2, 1, &mapping_, nullptr);
    RasterizeWorldTextured();
    LoadWorldPolygon(view_, wild, wild + 6, 3, 1, &mapping_, nullptr);
    RasterizeWorldShaded();
    DrawShadedModelPolygon(view_, wild, wild + 5, texture_);
    DrawTexturedModelPolygon(view_, nullptr, nullptr, texture_);
}

// Row y of the polygon drawn last as one piece [0, width) drawn a segment at a time through the
// single-run routines: each end's texels rounded on their own, the steps from their differences
// in 64 bits, a level chosen for each segment.
void DrawRowBySegments(int32_t y, int32_t width, uint8_t* row) {
    const RasterState& r = TheRasterState;
    const float* g = r.gradients;
    const auto px = static_cast<float>(-(r.width >> 1));
    const auto py = static_cast<float>((int64_t{y} * kOne - int64_t{r.height} * 32768) >> 16);
    float n[3];
    for (int32_t k = 0; k < 3; ++k)
        n[k] = g[k] * px + g[3 + k] * py + g[6 + k];
    const float offsets[2] = {static_cast<float>(r.uOffset), static_cast<float>(r.negatedVOffset)};
    const auto texels = [&](int32_t(&out)[2]) {
        const float reciprocal = 1.0f / n[2];
        for (int32_t k = 0; k < 2; ++k)
            out[k] = RoundToInt(n[k] * reciprocal + offsets[k]);
    };
    int32_t start[2];
    texels(start);
    for (int32_t x = 0; x < width;) {
        const int32_t count = std::min(r.perspectiveStepPixels, width - x);
        for (int32_t k = 0; k < 3; ++k)
            n[k] += g[k] * static_cast<float>(count);
        int32_t end[2];
        texels(end);
        int32_t steps[2];
        for (int32_t k = 0; k < 2; ++k) {
            const int64_t change = int64_t{end[k]} - start[k];
            steps[k] = count == r.perspectiveStepPixels
                           ? static_cast<int32_t>(change >> r.perspectiveStepLog2)
                           : RoundToInt(static_cast<float>(change) * ReciprocalTable[count]);
        }
        SpanInput span{};
        span.destination = row + x;
        span.count = count;
        span.u = start[0], span.v = start[1], span.du = steps[0], span.dv = steps[1];
        span.texelBias = r.texelBias;
        const MipChoice level =
            SelectMipLevel(r.sizeIndex, r.pixels, span.u, span.v, span.du, span.dv);
        span.pixels = level.pixels;
        WorldTexturedSpan.entries[level.sizeIndex](span);
        x += count;
        start[0] = end[0];
        start[1] = end[1];
    }
}

// Rows of many perspective segments, more than are found at once (420 pixels) or than a
// polygon's held pieces keep texels for (24 rows of 200), with their levels changing along the
// row and texels beyond the rounding's limit at some ends (and a depth through zero): drawn as
// the segments of each end one at a time would draw them.
TEST_F(RasterTest, LongPiecesMatchTheirSegmentsDrawnOneByOne) {
    constexpr int32_t kWide = 420;
    constexpr int32_t kRows = 24;
    std::vector<uint8_t> frame(kWide * kRows);
    std::vector<uint8_t> expected(frame.size());
    RenderView view = view_;
    view.width = kWide;
    view.height = kRows;
    view.frameBuffer = view.firstRow = frame.data();
    view.rowStride = kWide;
    for (int32_t i = 0; i < texture_->pixelBytes; ++i)
        texture_->pixels[i] = static_cast<uint8_t>(i * 7 + i / 64);
    constexpr float kLimit = 1 << 30;
    const struct {
        float wX, wC, uC;
    } cases[] = {
        {0.0023f, 0.5f, 30.0f * kOne},    // minified towards the left
        {0.0023f, 0.5f, 0.05f * kLimit},  // beyond the limit where the depth is small
        {0.004f, 0.1f, 20.0f * kOne},     // the depth through zero
    };
    for (const int32_t width : {kWide, 200}) {
        // Rows of width pixels: the right edge's pixel is drawn.
        const int32_t right = (width - 1) * kOne;
        const int32_t quad[] = {0, 0, 0, kRows * kOne, right, kRows * kOne, right, 0};
        for (const auto& c : cases) {
            std::fill(frame.begin(), frame.end(), 7);
            std::fill(expected.begin(), expected.end(), 7);
            ASSERT_TRUE(ResetSpanBuffer(view));
            SetGradients(
                {0.4f * kOne, 0.1f * kOne, c.wX, 0, 0.5f * kOne, 0, c.uC, 3.0f * kOne, c.wC});
            ASSERT_TRUE(LoadWorldPolygon(view, quad, quad + 8, 2, 1, &mapping_, nullptr));
            RasterizeWorldTextured();
            ASSERT_EQ(TheRasterState.perspectiveStepPixels, 4);
            for (int32_t y = 0; y < kRows; ++y)
                DrawRowBySegments(y, width, &expected[y * kWide]);
            ASSERT_EQ(frame, expected) << width << ": " << c.wX << " " << c.wC << " " << c.uC;
        }
    }
    ASSERT_TRUE(ResetSpanBuffer(view_));
}

}  // namespace
