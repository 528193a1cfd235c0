/*
 * Compares the span drawing routines, pixel for pixel, with a plain loop that draws one texel at a
 * time. SpanRoutineFor picks a routine from a family's table by level size; the routine draws the
 * run described by a SpanInput, returns the pixels written, adds the run's length to
 * TheRenderStats and leaves the light for a following run in the span. The segment routines are
 * then held against the single-run ones. TheRenderStats is shared by the routines, so a test
 * clears it right before a call whose count it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

#include "render/render_stats.h"
#include "render/spans/pixel_doubler.h"
#include "render/spans/span_routine.h"

namespace {

// How a pixel comes about: the texel itself, the texel through a shade row that changes along the
// run, through one fixed row, or the texel unless it is transparent.
enum class Rule { Texel, Gouraud, Flat, SeeThrough };

struct Family {
    const char* name;
    const SpanDispatchTable* table;
    Rule rule;
};

// World and model families with the same rule must draw the same pixels, so they share one
// reference.
const Family kFamilies[] = {
    {"WorldTexturedSpan", &WorldTexturedSpan, Rule::Texel},
    {"WorldGouraudSpan", &WorldGouraudSpan, Rule::Gouraud},
    {"WorldFlatShadedSpan", &WorldFlatShadedSpan, Rule::Flat},
    {"SeeThroughSpan", &SeeThroughSpan, Rule::SeeThrough},
    {"ModelTexturedSpan", &ModelTexturedSpan, Rule::Texel},
    {"ModelGouraudSpan", &ModelGouraudSpan, Rule::Gouraud},
    {"ModelFlatShadedSpan", &ModelFlatShadedSpan, Rule::Flat},
};

struct LevelSize {
    int32_t width, height;
};

// The position in this list is the size index of the dispatch tables. The first 16 run through the
// widths 32 to 256 for one height after another, so 64 x 128 is 4 * 2 + 1 = 9. The small squares
// follow from 16 on, ending with 1 x 1 at 20.
const LevelSize kSizes[kSpanSizeCount] = {
    {32, 32},   {64, 32},   {128, 32}, {256, 32},  {32, 64},   {64, 64},  {128, 64},
    {256, 64},  {32, 128},  {64, 128}, {128, 128}, {256, 128}, {32, 256}, {64, 256},
    {128, 256}, {256, 256}, {16, 16},  {8, 8},     {4, 4},     {2, 2},    {1, 1},
};

uint32_t NextRandom(uint32_t& state) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is returned because the low bits of such
    // a generator repeat after a few steps.
    state = state * 1664525u + 1013904223u;
    return state >> 24;
}

// Texels of every value, see-through ones among them.
std::vector<uint8_t> MakeLevel(LevelSize size, uint32_t seed) {
    std::vector<uint8_t> level(static_cast<size_t>(size.width * size.height));
    for (uint8_t& texel : level) {
        const uint32_t r = NextRandom(seed);
        // About one texel in seven becomes transparent, so that see-through runs meet both kinds.
        texel = r % 7 == 0 ? TransparentTexel : static_cast<uint8_t>(r);
    }
    return level;
}

std::vector<uint8_t> MakeShadeTable() {
    std::vector<uint8_t> table(32 * 256);
    for (int32_t row = 0; row < 32; ++row)
        for (int32_t texel = 0; texel < 256; ++texel)
            table[row * 256 + texel] = static_cast<uint8_t>(texel * 7 + row * 13 + 1);
    return table;
}

int64_t FloorMod(int64_t value, int64_t size) {
    // The remainder in C++ takes the sign of the dividend: -1 % 32 is -1, and adding 32 before the
    // second remainder gives column 31.
    return ((value % size) + size) % size;
}

// The run drawn texel by texel; returns the pixels written.
int32_t DrawReference(Rule rule, const SpanInput& span, LevelSize size, uint8_t* destination) {
    int32_t written = 0;
    for (int64_t k = 0; k < span.count; ++k) {
        // Positions are 16.16 fixed point. 64 bits hold the whole run without overflow, and a
        // routine that wraps at 32 bits still finds the same texel, because the level sides are
        // powers of two that divide 65536.
        const int64_t u = int64_t{span.u} + span.texelBias + k * span.du;
        const int64_t v = int64_t{span.v} + span.texelBias + k * span.dv;
        const uint8_t texel = span.pixels[FloorMod(v >> 16, size.height) * size.width +
                                          FloorMod(u >> 16, size.width)];
        const int64_t light =
            rule == Rule::Gouraud ? span.lightLevel + k * span.lightStep : int64_t{span.lightLevel};
        // Only the row is clamped, not the light. Starting at -3 with a step of 1, the first four
        // pixels use row 0 and the fifth uses row 1.
        const int64_t row = std::clamp<int64_t>(light >> 16, 0, 31);
        switch (rule) {
            case Rule::SeeThrough:
                // The pixel below stays as it was and is not counted as written.
                if (texel == TransparentTexel) continue;
                [[fallthrough]];
            case Rule::Texel:
                destination[k] = texel;
                break;
            case Rule::Gouraud:
            case Rule::Flat:
                destination[k] = span.shadeTable[row * 256 + texel];
                break;
        }
        ++written;
    }
    return written;
}

struct RunCase {
    int32_t count;
    int32_t u, v, du, dv;
    int32_t bias;
    int32_t light, lightStep;
    bool oddStart;
};

// Besides lengths and signs, the runs try the ends of the 32-bit range: a u of 0x7FFF0000 with a
// step of 0x20000 leaves it at the second pixel. Odd and even starts are both there for routines
// that write more than one pixel at a time.
const RunCase kRuns[] = {
    {1, 0, 0, 0, 0, 0, 7 << 16, 0, true},
    {1, 5 << 16, 3 << 16, 0x10000, 0, 0, 0x8000, 0x10000, false},
    {3, -0x8000, 5 << 16, 0x10000, 0x4000, 0, 3 << 16, 0x6000, true},
    {4, 0x7FFF, -0x10001, 0x3FFF, -0x10000, 0, 0x1E7FFF, -0x10000, false},
    {5, 100 << 16, -(77 << 16), -0x18000, 0x24000, 0, 12 << 16, 0x4000, true},
    {37, 0x123456, 0x654321, -0x9876, 0x5432, 0x4000, 0x8000, 0x9000, false},
    {64, -0x7FFFFFFF, 0x7FFF0000, 0x3B333, -0x20000, -0x4000, 31 << 16, -0x70000, true},
    {300, 0x7FFF0000, -0x7FFF0000, 0x20000, 0x1234, 0, 0x10000, 0x5B00, false},
    // Runs over 5 to 32 rows, some wrapping past the level's last row, at the edges of what a
    // window of 1024 texels holds in levels 32 and 64 wide: 16 and 17 rows, 32 rows from an even
    // and an odd row.
    {64, 0x45678, 0xFB8000, -0x13456, 0x3CF4, 0, 5 << 16, 0x2000, false},
    {64, 0x45678, 0xFB8000, 0x13456, 0x4104, 0, 5 << 16, 0x2000, true},
    {64, -0x2345, 0x28000, 0x9ABC, 0x7DF8, 0, 20 << 16, -0x1000, false},
    {64, -0x2345, 0x38000, 0x9ABC, 0x7DF8, 0, 20 << 16, -0x1000, true},
    {200, 0x10000, -0x34000, 0x18000, 0x3333, 0x8000, 2 << 16, 0x1000, false},
    {24, 0x7FFF0000, 61 << 16, -0x10000, -0x8000, 0, 9 << 16, 0, true},
    {16, 0, 0x7FFF8000, 0x20000, 0x4444, 0, 1 << 16, 0x8000, false},
    // Light beyond the shade table's rows on either side.
    {40, 0, 0, 0x10000, 0x10000, 0, -(3 << 16), 0x10000, true},
    {9, 0, 0, 0x8000, 0x8000, 0, 40 << 16, -0x8000, false},
};

// The frame is filled with this value and has a margin on both sides of the run, so a write
// outside the run is seen when the whole frames are compared.
constexpr uint8_t kUntouched = 0xA5;
constexpr int32_t kFrameMargin = 16;

TEST(SpanLoopTest, EveryFamilyAndSizeDrawsAsTexelByTexel) {
    const std::vector<uint8_t> shades = MakeShadeTable();
    for (const Family& family : kFamilies) {
        for (int32_t index = 0; index < kSpanSizeCount; ++index) {
            const std::vector<uint8_t> level = MakeLevel(kSizes[index], 77u + index);
            const SpanRoutine routine = SpanRoutineFor(*family.table, index);
            ASSERT_NE(routine, nullptr);
            for (const RunCase& run : kRuns) {
                SCOPED_TRACE(testing::Message() << family.name << " size " << index << " count "
                                                << run.count << " light " << run.light);
                std::vector<uint8_t> frame(run.count + 2 * kFrameMargin, kUntouched);
                std::vector<uint8_t> expected = frame;
                const int32_t start = kFrameMargin + (run.oddStart ? 1 : 0);
                SpanInput span{
                    frame.data() + start, run.count, run.u,         run.v,     run.du,       run.dv,
                    level.data(),         run.bias,  shades.data(), run.light, run.lightStep};
                // Makes sure the address really has the parity the case asks for, which also
                // depends on where the vector's memory lies.
                ASSERT_EQ((reinterpret_cast<uintptr_t>(span.destination) & 1) != 0, run.oddStart);
                // Must come before the routine, which may change the light in the span that the
                // reference reads.
                const int32_t expectedWritten =
                    DrawReference(family.rule, span, kSizes[index], expected.data() + start);
                TheRenderStats = {};
                EXPECT_EQ(routine(span), expectedWritten);
                EXPECT_EQ(frame, expected);
                // The counter takes the length of the run, see-through pixels included, while the
                // return value leaves them out.
                EXPECT_EQ(TheRenderStats.PixelsDrawn, run.count);
                // The light is left one step beyond the last pixel and unclamped: 40 pixels from
                // -3 with a step of 1 leave 37. The other rules ignore the step.
                const int32_t lightAfter = family.rule == Rule::Gouraud
                                               ? run.light + run.count * run.lightStep
                                               : run.light;
                EXPECT_EQ(span.lightLevel, lightAfter);
            }
        }
    }
}

// Segments of different steps drawn by one call draw as the runs drawn one after another, the
// light carrying on between them; an empty segment among them draws nothing.
TEST(SpanLoopTest, SegmentsDrawAsTheirRunsOneAfterAnother) {
    const std::vector<uint8_t> shades = MakeShadeTable();
    const SpanSegment segments[] = {{5, 0x123456, -0x54321, 0x9000, 0x3000},
                                    {0, 0, 0, 0, 0},
                                    {16, 0x7FFF0000, 0x10000, -0x18000, 0x24000},
                                    {300, -0x7FFFFFFF, 0x7FFF0000, 0x3B333, -0x20000},
                                    {3, 0x8000, 0x8000, 0x10000, 0}};
    int32_t total = 0;
    for (const SpanSegment& segment : segments)
        total += segment.count;
    for (const Family& family : kFamilies) {
        for (int32_t index = 0; index < kSpanSizeCount; ++index) {
            SCOPED_TRACE(testing::Message() << family.name << " size " << index);
            const std::vector<uint8_t> level = MakeLevel(kSizes[index], 91u + index);
            std::vector<uint8_t> frame(total + 2 * kFrameMargin, kUntouched);
            std::vector<uint8_t> expected = frame;
            // The light is set here once and not in the loop, so what one run leaves in the span
            // is where the next one starts.
            SpanInput one{expected.data() + kFrameMargin, 0,         0,    0, 0, 0, level.data(),
                          0x4000,                         shades.data(), 0x8000, 0x1800};
            int32_t expectedWritten = 0;
            for (const SpanSegment& segment : segments) {
                one.count = segment.count;
                one.u = segment.u, one.v = segment.v, one.du = segment.du, one.dv = segment.dv;
                expectedWritten += SpanRoutineFor(*family.table, index)(one);
                // The routine is given a new destination for each run; the empty segment moves it
                // by 0.
                one.destination += segment.count;
            }
            // Count, position and steps are 0 here, as they come from the segments.
            SpanInput all{frame.data() + kFrameMargin, 0, 0, 0, 0, 0, level.data(), 0x4000,
                          shades.data(),               0x8000, 0x1800};
            // The single runs above have counted their pixels too.
            TheRenderStats = {};
            EXPECT_EQ(SegmentRoutineFor(*family.table, index)(all, segments, std::size(segments)),
                      expectedWritten);
            EXPECT_EQ(frame, expected);
            EXPECT_EQ(TheRenderStats.PixelsDrawn, total);
            EXPECT_EQ(all.lightLevel, one.lightLevel);
        }
    }
}

// A 32 x 32 level whose texel is its column, drawn one pixel at a time.
struct ColumnLevel {
    ColumnLevel() {
        for (int32_t i = 0; i < 32 * 32; ++i)
            texels[i] = static_cast<uint8_t>(i % 32);
    }
    // For the unshaded families, as the shade table is null. Size index 0 is the 32 x 32 level.
    uint8_t Draw(const SpanDispatchTable& table, int32_t u) {
        uint8_t pixel = 0;
        SpanInput span{&pixel, 1, u, 0, 0, 0, texels, 0, nullptr, 0, 0};
        SpanRoutineFor(table, 0)(span);
        return pixel;
    }
    uint8_t texels[32 * 32];
};

TEST(SpanLoopTest, CoordinatesWrapAroundTheLevel) {
    ColumnLevel level;
    // Half a texel left of the level is column -1 and wraps to 31; rounding toward zero would give
    // 0. The smallest step below 32 must still be column 31.
    EXPECT_EQ(level.Draw(WorldTexturedSpan, -0x8000), 31);
    EXPECT_EQ(level.Draw(WorldTexturedSpan, 32 << 16), 0);
    EXPECT_EQ(level.Draw(ModelTexturedSpan, (32 << 16) - 1), 31);
}

// A shade table whose row r gives r for every texel shows the rows a run used.
TEST(SpanLoopTest, ShadedRunsUseTheirLightRows) {
    std::vector<uint8_t> rows(32 * 256);
    for (int32_t i = 0; i < 32 * 256; ++i)
        rows[i] = static_cast<uint8_t>(i / 256);
    const uint8_t texel = 9;
    uint8_t frame[4] = {};
    // In a 1 x 1 level every position is the one texel. The light runs 7.5, 7.75, 8, 8.25, giving
    // rows 7, 7, 8, 8, and leaves 8.5, which is 0x88000.
    SpanInput gouraud{frame, 4, 0, 0, 0, 0, &texel, 0, rows.data(), 0x78000, 0x4000};
    SpanRoutineFor(WorldGouraudSpan, 20)(gouraud);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), (std::vector<uint8_t>{7, 7, 8, 8}));
    EXPECT_EQ(gouraud.lightLevel, 0x88000);

    // The light is about 7.9 and its fraction is cut off, not rounded. The step of a whole row
    // must have no effect on a flat run.
    SpanInput flat{frame, 4, 0, 0, 0, 0, &texel, 0, rows.data(), 0x7E666, 0x10000};
    SpanRoutineFor(ModelFlatShadedSpan, 20)(flat);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(flat.lightLevel, 0x7E666);
}

TEST(SpanLoopTest, SeeThroughRunLeavesTransparentTexelsAndCountsTheWholeRun) {
    // A 4 x 4 level, its first row see-through, 12, see-through, 0.
    const uint8_t texels[16] = {TransparentTexel, 12, TransparentTexel, 0};
    uint8_t frame[3] = {1, 2, 3};
    // One texel a pixel along the first row: the first and third pixels keep their 1 and 3, and
    // the second takes 12. Size index 18 is 4 x 4.
    SpanInput span{frame, 3, 0, 0, 0x10000, 0, texels, 0, nullptr, 0, 0};
    TheRenderStats = {};
    EXPECT_EQ(SpanRoutineFor(SeeThroughSpan, 18)(span), 1);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 3), (std::vector<uint8_t>{1, 12, 3}));
    EXPECT_EQ(TheRenderStats.PixelsDrawn, 3);
}

TEST(SpanLoopTest, EmptyRunWritesAndCountsNothing) {
    const uint8_t texel = 4;
    uint8_t frame = 0;
    for (const Family& family : kFamilies) {
        // A negative count is an empty run as well, and the light must not take a step.
        for (int32_t count : {0, -5}) {
            SpanInput span{&frame, count, 0, 0, 0, 0, &texel, 0, &texel, 0, 0x10000};
            TheRenderStats = {};
            EXPECT_EQ(SpanRoutineFor(*family.table, 20)(span), 0) << family.name;
            EXPECT_EQ(frame, 0);
            EXPECT_EQ(TheRenderStats.PixelsDrawn, 0);
            EXPECT_EQ(span.lightLevel, 0);
        }
    }
}

TEST(SpanLoopTest, DispatchRefusesSizesOutsideTheTables) {
    // The count itself is the first index past the tables.
    for (int32_t index : {-1, kSpanSizeCount, 1000, INT32_MIN})
        EXPECT_EQ(SpanRoutineFor(WorldTexturedSpan, index), nullptr) << index;
    for (int32_t index = 0; index < 16; ++index)
        EXPECT_EQ(TextureSizeIndex(std::countr_zero(static_cast<uint32_t>(kSizes[index].width)),
                                   std::countr_zero(static_cast<uint32_t>(kSizes[index].height))),
                  index);
    // Sides from 5 to 8 are accepted, 32 to 256 texels. The small squares have routines but no
    // index from here, so (0, 0) gives -1 although 1 x 1 stands at 20.
    const int32_t outside[][2] = {{4, 5}, {5, 4}, {9, 8}, {8, 9}, {0, 0}, {-1, 6}, {10, 10}};
    for (const auto& sides : outside)
        EXPECT_EQ(TextureSizeIndex(sides[0], sides[1]), -1) << sides[0] << " x " << sides[1];
}

// Widths with and without a remainder after the runs of four it doubles at a time; nothing beyond
// the doubled row is touched.
TEST(SpanLoopTest, PixelDoublerWritesEverySourcePixelFourTimes) {
    for (int32_t width = 0; width <= 13; ++width) {
        std::vector<uint8_t> source(static_cast<size_t>(width));
        // The 13 possible values differ from one another and from kUntouched, so a shifted or
        // missing pixel cannot go unnoticed.
        for (int32_t i = 0; i < width; ++i)
            source[i] = static_cast<uint8_t>(i * 37 + 5);
        constexpr int32_t kStride = 40;
        std::vector<uint8_t> frame(3 * kStride, kUntouched);
        FramePixelDoubler(source.data(), width, frame.data(), kStride);
        for (int32_t x = 0; x < kStride; ++x) {
            // Both rows hold source pixel x / 2. For a width of 13, columns 0 to 25 are written
            // and 26 to 39 stay untouched, as does the third row.
            const uint8_t expected = x < 2 * width ? source[x / 2] : kUntouched;
            EXPECT_EQ(frame[x], expected) << "width " << width << " x " << x;
            EXPECT_EQ(frame[kStride + x], expected) << "width " << width << " x " << x;
            EXPECT_EQ(frame[2 * kStride + x], kUntouched);
        }
    }
}

}  // namespace
