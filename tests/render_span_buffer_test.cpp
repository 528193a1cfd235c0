#include "render/span_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/palette.h"
#include "render/deferred_spans.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/screen_line.h"
#include "render_world_fixture.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

std::vector<int32_t> Points(std::initializer_list<int32_t> pixels) {
    std::vector<int32_t> p;
    for (int32_t v : pixels)
        p.push_back(v * kFixedOne);
    return p;
}

// The free spans of a row as (start, end) pairs.
std::vector<std::pair<int32_t, int32_t>> RowSpans(int32_t y) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t e = TheSpanBuffer.rowHeads[y]; e >= 0; e = TheSpanBuffer.pool[e].next)
        spans.emplace_back(TheSpanBuffer.pool[e].start, TheSpanBuffer.pool[e].end);
    return spans;
}

// The entries given back and those never taken since the reset.
int32_t FreeEntries() {
    int32_t n = static_cast<int32_t>(TheSpanBuffer.pool.size()) - TheSpanBuffer.unusedFrom;
    for (int32_t e = TheSpanBuffer.freeHead; e >= 0; e = TheSpanBuffer.pool[e].next)
        ++n;
    return n;
}

class SpanBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallTestPalette();
        TheRenderStats = {};
        ASSERT_TRUE(ResetSpanBuffer(view_));
    }
    RenderView view_;
    FenceFrame frame_{view_, kWidth, kHeight};
};

TEST_F(SpanBufferTest, TriangleRowsAndCoverage) {
    EXPECT_EQ(IsRectCovered(view_, 0, 0, 0, 0), 0);
    const auto triangle = Points({0, 0, 0, 10, 10, 10});
    FillPolygon(view_, triangle.data(), triangle.data() + triangle.size(), 50);
    EXPECT_EQ(frame_.Pixel(0, 0), FenceFrame::kSentinel);
    for (int32_t y = 1; y < 10; ++y) {
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(frame_.Pixel(x, y), x < y ? 50 : FenceFrame::kSentinel) << x << "," << y;
    }
    EXPECT_EQ(TheRenderStats.PixelsDrawn, 45);
    EXPECT_EQ(TheRenderStats.PolygonsVisible, 1);

    const auto screen = Points({0, 0, 0, kHeight, kWidth, kHeight, kWidth, 0});
    FillPolygon(view_, screen.data(), screen.data() + screen.size(), 60);
    EXPECT_EQ(TheSpanBuffer.rowsWithFreeSpans, 0);
    EXPECT_EQ(IsRectCovered(view_, 0, 0, kWidth - 1, kHeight - 1), 1);
    EXPECT_EQ(frame_.SentinelPixels(), 0);
    EXPECT_EQ(TheRenderStats.PixelsDrawn, kWidth * kHeight);
    EXPECT_TRUE(frame_.CanariesIntact());
}

TEST_F(SpanBufferTest, SplitClockwiseAndBelowTheBottom) {
    const int32_t before = FreeEntries();
    const auto bar = Points({10, 5, 10, 6, 20, 6, 20, 5});
    FillPolygon(view_, bar.data(), bar.data() + bar.size(), 50);
    EXPECT_EQ(RowSpans(5), (std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {20, kWidth}}));
    EXPECT_EQ(FreeEntries(), before - 1);

    const auto clockwise = Points({100, 100, 200, 100, 200, 200, 100, 200});
    CoverPolygon(view_, clockwise.data(), clockwise.data() + clockwise.size());
    EXPECT_EQ(RowSpans(150).size(), 1u);
    EXPECT_EQ(IsRectCovered(view_, 0, kHeight + 1, 10, kHeight + 5), 1);
}

// Rows that fill at either end of the band still holding free spans leave it; a row filled
// inside the band leaves it once the rows between it and the end have filled too.
TEST_F(SpanBufferTest, RowBoundsNarrowAsRowsFill) {
    struct Step {
        int32_t x0, y0, x1, y1;  // a rectangle filled, in pixels
        int32_t topRow, bottomBound;
    };
    const Step steps[] = {
        {0, 0, kWidth, 10, 10, kHeight},
        {0, 470, kWidth, kHeight, 10, 470},
        {0, 20, kWidth, 30, 10, 470},
        {0, 30, 600, 40, 10, 470},  // rows 30..39 keep a free span
        {0, 10, kWidth, 20, 30, 470},
        {0, 300, kWidth, 470, 30, 300},
        {0, 30, kWidth, 300, 300, 300},
    };
    for (const Step& s : steps) {
        const auto rect = Points({s.x0, s.y0, s.x0, s.y1, s.x1, s.y1, s.x1, s.y0});
        FillPolygon(view_, rect.data(), rect.data() + rect.size(), 50);
        EXPECT_EQ(TheSpanBuffer.topRow, s.topRow) << s.y0 << ".." << s.y1;
        EXPECT_EQ(TheSpanBuffer.bottomBound, s.bottomBound) << s.y0 << ".." << s.y1;
    }
    EXPECT_EQ(TheSpanBuffer.rowsWithFreeSpans, 0);
    EXPECT_EQ(IsRectCovered(view_, 0, 0, kWidth - 1, kHeight - 1), 1);
}

TEST_F(SpanBufferTest, PoolHoldsTheMostSpansEveryRowCanHave) {
    // One-pixel bars at every odd x leave each row the most free spans it can have.
    for (int32_t x = 1; x < kWidth; x += 2) {
        const auto bar = Points({x, 0, x, kHeight, x + 1, kHeight, x + 1, 0});
        CoverPolygon(view_, bar.data(), bar.data() + bar.size());
    }
    ASSERT_EQ(MostFreeSpansInRow(kWidth), kWidth / 2);
    EXPECT_EQ(RowSpans(kHeight - 1).size(), size_t{kWidth / 2});
    EXPECT_EQ(TheSpanBuffer.shortfallPixels, 0);
    EXPECT_GE(TheSpanBuffer.pool.size(), size_t{kWidth / 2 * kHeight});
    EXPECT_EQ(FreeEntries(), static_cast<int32_t>(TheSpanBuffer.pool.size()) - kWidth / 2 * kHeight);
    FinishFrame(view_);
    const int32_t background = BackgroundColour();
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(frame_.Pixel(x, y), x % 2 ? FenceFrame::kSentinel : background) << x << "," << y;
    }
    EXPECT_TRUE(frame_.CanariesIntact());

    // A smaller view keeps the pool; a larger one grows it before its first row is made.
    RenderView small;
    small.width = 16;
    small.height = 10;
    ASSERT_TRUE(ResetSpanBuffer(small));
    EXPECT_GE(TheSpanBuffer.pool.size(), size_t{kWidth / 2 * kHeight});
    RenderView wide;
    wide.width = 2048;
    wide.height = kSpanRows;
    ASSERT_TRUE(ResetSpanBuffer(wide));
    EXPECT_GE(TheSpanBuffer.pool.size(), size_t{1024 * kSpanRows});
    EXPECT_EQ(FreeEntries(), static_cast<int32_t>(TheSpanBuffer.pool.size()) - kSpanRows);
}

TEST_F(SpanBufferTest, ResetReturnsRowsOfATallerView) {
    RenderView tall;
    tall.width = 64;
    tall.height = kSpanRows;
    ASSERT_TRUE(ResetSpanBuffer(tall));
    for (int32_t y = 0; y < kSpanRows; ++y)
        TakeFreePixel(y, 10);  // two spans per row
    RenderView small;
    small.width = 64;
    small.height = 10;
    ASSERT_TRUE(ResetSpanBuffer(small));
    EXPECT_EQ(FreeEntries(), static_cast<int32_t>(TheSpanBuffer.pool.size()) - 10);

    RenderView tooTall = small;
    tooTall.height = kSpanRows + 1;
    EXPECT_FALSE(ResetSpanBuffer(tooTall));
    EXPECT_EQ(FreeEntries(), static_cast<int32_t>(TheSpanBuffer.pool.size()) - 10);
    EXPECT_FLOAT_EQ(ReciprocalTable[kReciprocalEntries - 1], 1.0f / (kReciprocalEntries - 1));
}

TEST_F(SpanBufferTest, SpanBufferLines) {
    DrawSpanBufferLine(view_, 0, 0, 16, 0, 70, 0);
    for (int32_t x = 0; x <= 17; ++x) {
        const bool on = x <= 3 || (x >= 8 && x <= 11) || x == 16;
        ASSERT_EQ(frame_.Pixel(x, 0), on ? 70 : FenceFrame::kSentinel) << x;
    }
    DrawSolidSpanBufferLine(view_, 0, 1, 16, 1, 71);
    for (int32_t x = 0; x <= 16; ++x)
        ASSERT_EQ(frame_.Pixel(x, 1), 71);
    // Covered pixels stay as they are.
    DrawSolidSpanBufferLine(view_, 0, 1, 16, 1, 72);
    EXPECT_EQ(frame_.Pixel(5, 1), 71);
    // Ends far off the screen are cut to it first.
    DrawSolidSpanBufferLine(view_, INT32_MIN, 200, INT32_MAX, 200, 73);
    EXPECT_EQ(frame_.Pixel(0, 200), 73);
    EXPECT_EQ(frame_.Pixel(kWidth - 1, 200), 73);
    EXPECT_TRUE(frame_.CanariesIntact());
}

TEST_F(SpanBufferTest, ScreenLines) {
    struct Case {
        int32_t x0, y0, x1, y1, solid;
        std::vector<int32_t> written;  // x on row 0
    };
    const Case cases[] = {
        {5, 0, 5, 0, 1, {5}},
        {0, 0, 3, 0, 1, {0, 1, 2}},
        {0, 0, 10, 0, 0, {0, 1, 2, 3, 8, 9, 10}},
        {-50, 0, -10, 0, 0, {}},
        {-1000000000, 0, 2000000000, 0, 1, {}},  // every on-screen pixel, checked below
    };
    for (const Case& c : cases) {
        frame_.Clear();
        DrawLine2D(view_, c.x0, c.y0, c.x1, c.y1, 90, c.solid);
        if (c.x0 < -100) {
            // The cut end is the last pixel of the row, which a solid line leaves out.
            EXPECT_EQ(frame_.SentinelPixels(), kWidth * kHeight - (kWidth - 1));
            continue;
        }
        std::vector<int32_t> written;
        for (int32_t x = 0; x < kWidth; ++x) {
            if (frame_.Pixel(x, 0) != FenceFrame::kSentinel) written.push_back(x);
        }
        EXPECT_EQ(written, c.written) << c.x0 << ".." << c.x1;
        EXPECT_EQ(frame_.SentinelPixels(), kWidth * kHeight - static_cast<int32_t>(written.size()));
    }
    // Lines that miss the screen past a corner, or come from anywhere, stay inside the frame.
    frame_.Clear();
    DrawLine2D(view_, -10, 5, 5, -10, 90, 1);
    DrawLine2D(view_, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 90, 0);
    DrawLine2D(view_, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 90, 1);
    EXPECT_TRUE(frame_.CanariesIntact());
}

}  // namespace
