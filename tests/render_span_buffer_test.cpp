#include "render/span_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <tuple>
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

using Spans = std::vector<std::pair<int32_t, int32_t>>;

// The free spans of a row as (start, end) pairs.
Spans RowSpans(int32_t y) {
    Spans spans;
    const RowOfSpans row = FreeSpansOf(y);
    for (int32_t i = 0; i < TheSpanBuffer.spanCounts[y]; ++i)
        spans.emplace_back(row[i].start, row[i].end);
    return spans;
}

// The rows of the view hold one span each, [0, width), and the rows after them none.
void ExpectFreshRows(int32_t width, int32_t height) {
    for (int32_t y = 0; y < kSpanRows; ++y) {
        const Spans fresh = y < height ? Spans{{0, width}} : Spans{};
        ASSERT_EQ(RowSpans(y), fresh) << y;
    }
}

// Row 0 of a view `width` pixels wide made of the given spans, by taking out the pixels between.
void MakeRow(int32_t width, const Spans& spans) {
    RenderView view;
    view.width = width;
    view.height = 1;
    ASSERT_TRUE(ResetSpanBuffer(view));
    int32_t x = 0;
    for (const auto& [start, end] : spans) {
        for (; x < start; ++x)
            ASSERT_TRUE(TakeFreePixel(0, x));
        x = end;
    }
    for (; x < width; ++x)
        ASSERT_TRUE(TakeFreePixel(0, x));
    ASSERT_EQ(RowSpans(0), spans);
}

// The spans [0, width) minus [left, right).
Spans WithoutCut(const Spans& spans, int32_t left, int32_t right) {
    Spans kept;
    for (const auto& [start, end] : spans) {
        if (start < left) kept.emplace_back(start, std::min(end, left));
        if (end > right) kept.emplace_back(std::max(start, right), end);
    }
    return kept;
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
    const auto bar = Points({10, 5, 10, 6, 20, 6, 20, 5});
    FillPolygon(view_, bar.data(), bar.data() + bar.size(), 50);
    EXPECT_EQ(RowSpans(5), (Spans{{0, 10}, {20, kWidth}}));
    EXPECT_EQ(RowSpans(4), (Spans{{0, kWidth}}));
    EXPECT_EQ(RowSpans(6), (Spans{{0, kWidth}}));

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
    EXPECT_GE(TheSpanBuffer.spans.size(), size_t{kWidth / 2 * kHeight});
    EXPECT_EQ(TheSpanBuffer.rowCapacity, kWidth / 2);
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
    EXPECT_GE(TheSpanBuffer.spans.size(), size_t{kWidth / 2 * kHeight});
    EXPECT_EQ(TheSpanBuffer.rowCapacity, 8);
    ExpectFreshRows(16, 10);
    RenderView wide;
    wide.width = 2048;
    wide.height = kSpanRows;
    ASSERT_TRUE(ResetSpanBuffer(wide));
    EXPECT_GE(TheSpanBuffer.spans.size(), size_t{1024 * kSpanRows});
    EXPECT_EQ(TheSpanBuffer.rowCapacity, 1024);
    ExpectFreshRows(2048, kSpanRows);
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
    ExpectFreshRows(64, 10);

    RenderView tooTall = small;
    tooTall.height = kSpanRows + 1;
    EXPECT_FALSE(ResetSpanBuffer(tooTall));
    ExpectFreshRows(64, 10);
    EXPECT_FLOAT_EQ(ReciprocalTable[kReciprocalEntries - 1], 1.0f / (kReciprocalEntries - 1));
}

// Every cut [left, right) of rows made of one-pixel spans, spans that reach the row's ends, a
// full row and a row at its most spans takes out exactly those pixels, left to right, and leaves
// the rest free; a row emptied leaves the count.
TEST_F(SpanBufferTest, CutsOfEveryRowShape) {
    constexpr int32_t kRowWidth = 13;
    const Spans rows[] = {
        {{0, kRowWidth}},
        {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}},  // the most a row holds
        {{0, 4}, {6, 7}, {9, kRowWidth}},
        {{1, 2}, {5, 9}, {11, 12}},
        {{3, 10}},
    };
    for (const Spans& spans : rows) {
        for (int32_t left = 0; left < kRowWidth; ++left) {
            for (int32_t right = left + 1; right <= kRowWidth; ++right) {
                MakeRow(kRowWidth, spans);
                Spans pieces;
                const int32_t taken = CutRowPieces(view_, 0, left, right, [&](int32_t a, int32_t b) {
                    pieces.emplace_back(a, b);
                });
                const Spans kept = WithoutCut(spans, left, right);
                int32_t expected = 0;
                for (const auto& [start, end] : spans)
                    expected += std::max(0, std::min(end, right) - std::max(start, left));
                ASSERT_EQ(RowSpans(0), kept) << left << ".." << right;
                ASSERT_EQ(pieces, WithoutCut(WithoutCut(spans, 0, left), right, kRowWidth))
                    << left << ".." << right;
                ASSERT_EQ(taken, expected);
                ASSERT_EQ(TheSpanBuffer.rowsWithFreeSpans, kept.empty() ? 0 : 1);
                ASSERT_EQ(TheSpanBuffer.shortfallPixels, 0);
            }
        }
    }
    // A line's pixels taken one by one at a span's ends, inside it and from a one-pixel span.
    MakeRow(kRowWidth, {{0, 5}, {7, 8}, {10, kRowWidth}});
    EXPECT_TRUE(TakeFreePixel(0, 0));
    EXPECT_TRUE(TakeFreePixel(0, 4));
    EXPECT_TRUE(TakeFreePixel(0, 2));
    EXPECT_TRUE(TakeFreePixel(0, 7));
    EXPECT_TRUE(TakeFreePixel(0, kRowWidth - 1));
    EXPECT_FALSE(TakeFreePixel(0, 8));
    EXPECT_EQ(RowSpans(0), (Spans{{1, 2}, {3, 4}, {10, kRowWidth - 1}}));
}

// Rows 0 .. kBlockRows - 1 of a view `width` pixels wide, each made of its spans by cutting out
// the pixels between.
void MakeRows(RenderView& view, int32_t width, const std::vector<Spans>& rows) {
    view.width = width;
    view.height = kBlockRows;
    ASSERT_TRUE(ResetSpanBuffer(view));
    const auto takeOut = [&](int32_t y, int32_t a, int32_t b) {
        if (a < b) CutRowPieces(view, y, a, b, [](int32_t, int32_t) {});
    };
    for (int32_t y = 0; y < kBlockRows; ++y) {
        int32_t x = 0;
        for (const auto& [start, end] : rows[y]) {
            takeOut(y, x, start);
            x = end;
        }
        takeOut(y, x, width);
        ASSERT_EQ(RowSpans(y), rows[y]) << y;
    }
}

// What cutting a block's rows leaves and hands out: the pieces as (row, start, end), the rows
// begun marked with a start of -1.
struct BlockResult {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> pieces;
    std::vector<Spans> rows;
    int32_t rowsWithFreeSpans, topRow, bottomBound;
    bool operator==(const BlockResult&) const = default;
};
BlockResult ResultOf(std::vector<std::tuple<int32_t, int32_t, int32_t>> pieces) {
    BlockResult result{std::move(pieces), {}, TheSpanBuffer.rowsWithFreeSpans,
                       TheSpanBuffer.topRow, TheSpanBuffer.bottomBound};
    for (int32_t y = 0; y < kBlockRows; ++y)
        result.rows.push_back(RowSpans(y));
    return result;
}

// A block of rows cut together hands out the pieces, and leaves the spans and the band of rows
// with free spans, that cutting its rows one by one does, whichever row of the block holds
// which shape of cut.
TEST_F(SpanBufferTest, RowBlocksCutAsRowByRow) {
    if (!RowBlocksFit()) GTEST_SKIP() << "the CPU cuts rows one by one";
    constexpr int32_t kRowWidth = 20;
    struct Case {
        Spans spans;
        int32_t left, right;
    };
    const Case cases[] = {
        {{{0, kRowWidth}}, 0, kRowWidth},       // the only span, whole
        {{{2, 9}}, -5, 40},                     // the only span, from a cut beyond both ends
        {{{2, 9}, {12, 15}}, 1, 10},            // the first of two, whole
        {{{2, 9}, {12, 15}}, 0, 5},             // its start
        {{{2, 9}, {12, 15}}, 5, 11},            // its end
        {{{2, 9}, {12, 15}}, 5, 12},            // its end, up to the second
        {{{2, 9}}, 4, 7},                       // its middle
        {{{2, 9}, {12, 15}}, 10, 13},           // the second's start
        {{{2, 9}, {12, 15}}, 5, 14},            // both
        {{{2, 9}, {12, 15}}, 9, 12},            // the gap between them
        {{{5, 9}}, 1, 5},                       // before the first
        {{{2, 9}}, 9, kRowWidth},               // after the last
        {{}, 0, kRowWidth},                     // a full row
        {{{0, 3}}, 6, 6},                       // an empty cut
        {{{0, 3}}, 8, 2},                       // a reversed one
        {{{3, kRowWidth}}, kRowWidth, kRowWidth + 4},  // beyond the view
        {{{0, 1}, {2, 3}, {4, 5}}, 0, 1},       // a one-pixel first span of three
        {{{2, 9}, {12, 18}}, 13, 16},           // the second's middle
        {{{2, 9}, {12, 15}}, 11, 16},           // the last, whole
        {{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, 6, 7},  // the fourth, whole
        {{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, 7, 9},  // the fifth's start
    };
    constexpr int32_t kCases = static_cast<int32_t>(std::size(cases));
    // Every case in every row, next to every other, and blocks of rows that all empty.
    for (int32_t shift = 0; shift < 2 * kCases; ++shift) {
        std::vector<Spans> rows(kBlockRows);
        RowBlock block;
        for (int32_t k = 0; k < kBlockRows; ++k) {
            const Case& c = shift < kCases ? cases[(k + shift) % kCases]
                                           : cases[(k * (shift - kCases + 1)) % 2];
            rows[k] = c.spans;
            block.left[k] = c.left;
            block.right[k] = c.right;
        }
        MakeRows(view_, kRowWidth, rows);
        const SpanBuffer before = TheSpanBuffer;
        const SpanLimits limits = SpanLimitsFor(view_);
        std::vector<std::tuple<int32_t, int32_t, int32_t>> pieces;
        DrawRowBlockWithin(
            limits, view_, 0, block, [&](int32_t k) { pieces.emplace_back(k, -1, 0); },
            [&](int32_t k, int32_t a, int32_t b) { pieces.emplace_back(k, a, b); });
        const BlockResult together = ResultOf(std::move(pieces));
        TheSpanBuffer = before;
        pieces.clear();
        for (int32_t k = 0; k < kBlockRows; ++k) {
            if (block.left[k] >= block.right[k]) continue;
            pieces.emplace_back(k, -1, 0);
            DrawRowPiecesWithin(limits, view_, k, block.left[k], block.right[k],
                                [&](int32_t a, int32_t b) { pieces.emplace_back(k, a, b); });
        }
        ASSERT_EQ(together, ResultOf(std::move(pieces))) << shift;
    }
}

// Whichever rows hold free spans, and however many, a rectangle is covered exactly when no free
// pixel lies in it grown by one pixel on its left and top.
TEST_F(SpanBufferTest, RectCoveredWhereNoFreePixelMeetsIt) {
    constexpr int32_t kRectWidth = 24;
    constexpr int32_t kRectHeight = 37;
    using Layout = std::vector<std::pair<int32_t, Spans>>;  // rows with free spans
    Spans many;
    for (int32_t x = 0; x + 1 < kRectWidth; x += 2)
        many.emplace_back(x, x + 1);
    const Layout layouts[] = {
        {},
        {{3, {{5, 7}}}, {17, {{0, 2}, {10, 11}, {20, 24}}}, {30, {{12, 13}}}},
        {{0, {{0, kRectWidth}}}, {20, many}, {36, {{23, 24}}}},
        {{15, many}, {16, {{8, 9}}}, {31, many}, {32, {{0, 24}}}},
    };
    RenderView view;
    view.width = kRectWidth;
    view.height = kRectHeight;
    for (const Layout& layout : layouts) {
        std::vector<Spans> rows(kRectHeight);
        for (const auto& [y, spans] : layout)
            rows[y] = spans;
        // Each row made of its spans by taking out the pixels between.
        ASSERT_TRUE(ResetSpanBuffer(view));
        for (int32_t y = 0; y < kRectHeight; ++y) {
            int32_t x = 0;
            for (const auto& [start, end] : rows[y]) {
                if (x < start) CutRowPieces(view, y, x, start, [](int32_t, int32_t) {});
                x = end;
            }
            if (x < kRectWidth) CutRowPieces(view, y, x, kRectWidth, [](int32_t, int32_t) {});
            ASSERT_EQ(RowSpans(y), rows[y]) << y;
        }
        const auto freeIn = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            for (int32_t y = std::max(y0 - 1, 0); y <= std::min(y1, kRectHeight - 1); ++y) {
                for (const auto& [start, end] : rows[y]) {
                    if (start <= x1 && end > x0 - 1) return true;
                }
            }
            return false;
        };
        for (int32_t y0 = -1; y0 <= kRectHeight + 1; y0 += 2) {
            for (int32_t y1 = y0; y1 <= kRectHeight + 2; y1 += 5) {
                for (int32_t x0 = -1; x0 <= kRectWidth + 1; x0 += 3) {
                    for (int32_t x1 = x0; x1 <= kRectWidth + 2; x1 += 4) {
                        ASSERT_EQ(IsRectCovered(view, x0, y0, x1, y1),
                                  freeIn(x0, y0, x1, y1) ? 0 : 1)
                            << x0 << "," << y0 << " .. " << x1 << "," << y1;
                    }
                }
            }
        }
    }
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

// Shallow lines in every direction, over rows cut into many short spans and over rows with no
// room left for a split (where the order of the pixels decides what stays free), leave the same
// pixels, spans and counts as the line taken pixel by pixel.
TEST_F(SpanBufferTest, LinesTakeTheirRowsAsPixelByPixel) {
    struct Line {
        int32_t x0, y0, x1, y1;
    };
    const Line lines[] = {
        {5, 10, 600, 40},  {600, 12, 3, 50},   {20, 55, 500, 2},  {630, 30, 10, 29},
        {0, 20, 639, 20},  {50, 5, 90, 44},    {90, 44, 50, 5},   {-300, -20, 700, 60},
        {7, 7, 8, 7},      {120, 3, 95, 60},
    };
    constexpr int32_t kRows = 64;
    struct State {
        std::vector<Spans> rows;
        uint64_t frame;
        int32_t linePixels, shortfallPixels, rowsWithFreeSpans, topRow, bottomBound;
        bool operator==(const State&) const = default;
    };
    for (const bool full : {false, true}) {
        const auto drawn = [&](const Line& line, bool byPixel) {
            frame_.Clear();
            EXPECT_TRUE(ResetSpanBuffer(view_));
            for (int32_t y = 0; y < kRows; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const bool cut = full ? x == 100 || x == 300 : x < 200 && (x * 5 + y * 3) % 7 < 2;
                    if (cut) {
                        EXPECT_TRUE(TakeFreePixel(y, x));
                    }
                }
            }
            // Rows of three spans have no room for a fourth.
            if (full) TheSpanBuffer.rowCapacity = 3;
            if (byPixel) {
                DrawSpanBufferLineByPixel(view_, line.x0, line.y0, line.x1, line.y1, 80, 1);
            } else {
                DrawSolidSpanBufferLine(view_, line.x0, line.y0, line.x1, line.y1, 80);
            }
            State state{{}, frame_.Hash(), TheSpanBuffer.linePixels, TheSpanBuffer.shortfallPixels,
                        TheSpanBuffer.rowsWithFreeSpans, TheSpanBuffer.topRow,
                        TheSpanBuffer.bottomBound};
            for (int32_t y = 0; y < kRows; ++y)
                state.rows.push_back(RowSpans(y));
            return state;
        };
        for (const Line& line : lines) {
            const State byPixel = drawn(line, true);
            EXPECT_GT(byPixel.linePixels, 0);
            EXPECT_TRUE(drawn(line, false) == byPixel)
                << full << ": " << line.x0 << "," << line.y0 << " .. " << line.x1 << "," << line.y1;
        }
    }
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
