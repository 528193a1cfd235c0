/*
 * Compares the wide span routines with the portable ones, which serve as the reference, on
 * pseudo-random input. A test makes a texture level, a shade table and a run or list of segments,
 * and Draw executes them through a given table into a fresh frame and collects the visible results
 * in an Outcome. Two Outcomes must be equal in full. Except for the last test, which checks which
 * routines the renderer's own tables hold, the tests differ in the input they aim at: anything,
 * continuing segments, wrapping light, or steep runs at the end of memory. All are skipped on a
 * CPU without the wide instructions.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "render/render_stats.h"
#include "render/spans/span_routine.h"
#include "render/spans/wide_spans.h"

namespace {

// A small generator with a fixed seed per test, so a failure comes back with the same trial
// number. Adding or reordering draws changes all later input of that test.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The shift binds tighter than the exclusive or. It folds the upper half into the lower,
        // because the low bits of such a generator repeat after few steps and Between uses them
        // through its remainder.
        return state ^ state >> 16;
    }
    int32_t Between(int32_t low, int32_t high) {
        // Both ends are included: Between(-3, 0) takes a remainder by 4 and yields -3 to 0. The
        // distance from low to high must fit in an int32_t.
        return low + static_cast<int32_t>(Next() % static_cast<uint32_t>(high - low + 1));
    }
};

constexpr SpanRule kRules[] = {SpanRule::Texel, SpanRule::Gouraud, SpanRule::FlatShaded,
                               SpanRule::SeeThrough};
// Fills the frame before drawing, so that skipped see-through pixels and stray writes can be told
// apart from drawn ones.
constexpr uint8_t kUntouched = 0xA5;
constexpr int32_t kMargin = 20;

// Steps from none to several texels a pixel either way, many of them runs within a few rows,
// and coordinates anywhere.
SpanSegment RandomRun(Random& random, int32_t count) {
    // Steps are 16.16 fixed point: at most 1/32, 3/16, 1.25 or 6 texels a pixel.
    const int32_t reaches[] = {0x800, 0x3000, 0x14000, 0x60000};
    const int32_t reach = reaches[random.Between(0, 3)];
    return {count, static_cast<int32_t>(random.Next()), static_cast<int32_t>(random.Next()),
            random.Between(-reach, reach), random.Between(-reach, reach)};
}

int32_t RandomCount(Random& random) {
    const int32_t longRuns[] = {64, 255, 700, 1500};
    // One run in ten is long; the rest have 0 to 40 pixels, so empty and very short runs are
    // frequent.
    return random.Between(0, 9) == 0 ? longRuns[random.Between(0, 3)] : random.Between(0, 40);
}

// One level of the size's bytes and no more, a fifth of its texels see-through.
std::vector<uint8_t> RandomLevel(Random& random, int32_t sizeIndex) {
    // The size is exact, for example 2^(6 + 6) = 4096 bytes for a level of 64 x 64, so the vector
    // has no spare texels behind the last row.
    std::vector<uint8_t> level(size_t{1}
                               << (SpanLevelLog2Width(sizeIndex) + SpanLevelLog2Height(sizeIndex)));
    for (uint8_t& texel : level)
        texel = random.Between(0, 4) == 0 ? TransparentTexel : static_cast<uint8_t>(random.Next());
    return level;
}

std::vector<uint8_t> RandomShades(Random& random) {
    // 32 light levels of 256 texel values each.
    std::vector<uint8_t> shades(32 * 256);
    for (uint8_t& shade : shades)
        shade = static_cast<uint8_t>(random.Next());
    return shades;
}

// Light levels at, within and beyond the table's ends, ramps that leave it or cross it.
SpanInput RandomInput(Random& random, const std::vector<uint8_t>& level,
                      const std::vector<uint8_t>& shades) {
    // Levels 0 to 31 are in the table. The edges are its first level, the start and the very end
    // of level 31, the value just below 0, and levels 40 and -9, well outside.
    const int32_t edges[] = {0, 31 << 16, (32 << 16) - 1, -1, 40 << 16, -(9 << 16)};
    const int32_t light = random.Between(0, 2) == 0 ? edges[random.Between(0, 5)]
                                                    : random.Between(-(8 << 16), 40 << 16);
    // The first six values are left empty for Draw to fill. The span only points to the level and
    // the shades, so both vectors must outlive it. Braces evaluate from left to right, which fixes
    // the order of the random draws.
    return {nullptr,
            0,
            0,
            0,
            0,
            0,
            level.data(),
            random.Between(-0x10000, 0x10000),
            shades.data(),
            light,
            random.Between(-0x30000, 0x30000)};
}

// What a span routine leaves behind. The defaulted comparison covers all members, so a field added
// here is compared too.
struct Outcome {
    std::vector<uint8_t> frame;
    int32_t returned;
    int32_t pixelsDrawn;
    int32_t lightLevel;
    bool operator==(const Outcome&) const = default;
};

// Takes the span by value, so two calls with the same arguments start from the same light although
// a routine may change it. Without asSegments only the first segment is drawn, and the list must
// not be empty.
Outcome Draw(const SpanDispatchTable& table, int32_t sizeIndex, SpanInput span,
             const std::vector<SpanSegment>& segments, bool asSegments, int32_t start) {
    int32_t total = 0;
    // Negative counts draw nothing and must not shrink the frame.
    for (const SpanSegment& segment : segments)
        total += std::max(segment.count, 0);
    // 20 guard bytes on either side, plus one for a start of 1: with 10 pixels the frame has 51
    // bytes, and drawing from index 21 leaves 20 behind the run.
    Outcome outcome{std::vector<uint8_t>(total + 2 * kMargin + 1, kUntouched), 0, 0, 0};
    span.destination = outcome.frame.data() + kMargin + start;
    // The counters are global, so they are cleared to make the pixel count that of this call
    // alone.
    TheRenderStats = {};
    if (asSegments) {
        outcome.returned = SegmentRoutineFor(table, sizeIndex)(
            span, segments.data(), static_cast<int32_t>(segments.size()));
    } else {
        const SpanSegment& run = segments.front();
        span.count = run.count, span.u = run.u, span.v = run.v, span.du = run.du, span.dv = run.dv;
        outcome.returned = SpanRoutineFor(table, sizeIndex)(span);
    }
    outcome.pixelsDrawn = TheRenderStats.PixelsDrawn;
    outcome.lightLevel = span.lightLevel;
    return outcome;
}

// The wide routines against the portable ones on random runs and segment lists: every byte of the
// frame around them, the return, the pixels counted and the light handed back.
TEST(WideSpanTest, EveryRuleAndSizeDrawsAsThePortableRoutines) {
    // The skip returns before a wide routine is called, as its instructions could not run on this
    // CPU.
    if (!CpuRunsWideSpans()) GTEST_SKIP() << "this CPU lacks the wide instructions";
    Random random{12345};
    const std::vector<uint8_t> shades = RandomShades(random);
    for (const SpanRule rule : kRules) {
        const SpanDispatchTable& portable = PortableSpanTable(rule);
        const SpanDispatchTable& wide = WideSpanTable(rule);
        for (int32_t index = 0; index < kSpanSizeCount; ++index) {
            const std::vector<uint8_t> level = RandomLevel(random, index);
            for (int32_t trial = 0; trial < 120; ++trial) {
                const SpanInput span = RandomInput(random, level, shades);
                std::vector<SpanSegment> segments;
                // Odd trials draw segment lists and even ones a single run. The start changes
                // every two trials, so four consecutive trials cover both forms at both starts.
                const bool asSegments = trial % 2 == 1;
                const int32_t segmentCount = asSegments ? random.Between(1, 6) : 1;
                // The third segment of a list has a count of 0 or less, to check that an empty
                // segment in the middle disturbs neither the pixels nor the light of those after
                // it.
                for (int32_t s = 0; s < segmentCount; ++s)
                    segments.push_back(
                        RandomRun(random, s == 2 ? random.Between(-3, 0) : RandomCount(random)));
                SCOPED_TRACE(testing::Message() << "rule " << static_cast<int32_t>(rule) << " size "
                                                << index << " trial " << trial);
                const int32_t start = trial / 2 % 2;  // odd starts too
                EXPECT_EQ(Draw(wide, index, span, segments, asSegments, start),
                          Draw(portable, index, span, segments, asSegments, start));
            }
        }
    }
}

// Segment lists as the perspective walk hands them over, each segment going on where the one
// before it ended: within a row or a few, across the level's last row and across v's wrap at
// 2^32, where the routines may look every segment's texels up in one window.
TEST(WideSpanTest, ContinuingSegmentsDrawAsThePortableRoutines) {
    if (!CpuRunsWideSpans()) GTEST_SKIP() << "this CPU lacks the wide instructions";
    Random random{54321};
    const std::vector<uint8_t> shades = RandomShades(random);
    // At 0x6000, 3/8 of a row, 32 pixels cross at most 12 rows; at 0x2000 they cross 4, at 0x400
    // half a row, and at 0 they stay in one.
    const int32_t rowReaches[] = {0, 0x400, 0x2000, 0x6000};  // v per pixel
    for (const SpanRule rule : kRules) {
        for (int32_t index = 0; index < kSpanSizeCount; ++index) {
            const std::vector<uint8_t> level = RandomLevel(random, index);
            const int32_t height = 1 << SpanLevelLog2Height(index);
            for (int32_t trial = 0; trial < 60; ++trial) {
                const SpanInput span = RandomInput(random, level, shades);
                const int32_t reach = rowReaches[trial % 4];
                // In turn: anywhere, within the level's last row, and within three rows of 0,
                // where v wraps. The reach changes each trial and the start every four, so 12
                // trials cover all pairs and 60 cover them five times.
                const int32_t starts[] = {static_cast<int32_t>(random.Next()),
                                          ((height - 1) << 16) + random.Between(0, 0xFFFF),
                                          random.Between(-0x30000, 0x30000)};
                int32_t u = static_cast<int32_t>(random.Next());
                // The bias is taken off here so that, once a routine adds it, v lies at the chosen
                // start.
                int32_t v = starts[trial / 4 % 3] - span.texelBias;
                std::vector<SpanSegment> segments;
                for (int32_t s = random.Between(1, 8); s > 0; --s) {
                    const int32_t count =
                        random.Between(0, 5) == 0 ? random.Between(-1, 3) : random.Between(4, 32);
                    const SpanSegment segment{count, u, v, random.Between(-0x30000, 0x30000),
                                              random.Between(-reach, reach)};
                    segments.push_back(segment);
                    // A segment with a count of 0 or -1 does not move the position, so the next
                    // one begins at the same place.
                    const int32_t drawn = std::max(count, 0);
                    // The sum is made unsigned because u and v are meant to wrap at 2^32, and
                    // signed overflow would be undefined.
                    u = static_cast<int32_t>(static_cast<uint32_t>(u) +
                                             static_cast<uint32_t>(segment.du) * drawn);
                    v = static_cast<int32_t>(static_cast<uint32_t>(v) +
                                             static_cast<uint32_t>(segment.dv) * drawn);
                }
                SCOPED_TRACE(testing::Message() << "rule " << static_cast<int32_t>(rule) << " size "
                                                << index << " trial " << trial);
                const int32_t start = trial % 2;
                EXPECT_EQ(Draw(WideSpanTable(rule), index, span, segments, true, start),
                          Draw(PortableSpanTable(rule), index, span, segments, true, start));
            }
        }
    }
}

// Gouraud light that wraps around 2^32 within a run, either way, wraps as the portable routine's.
TEST(WideSpanTest, GouraudLightWrappingWithinARunDrawsAsThePortableRoutine) {
    if (!CpuRunsWideSpans()) GTEST_SKIP() << "this CPU lacks the wide instructions";
    Random random{777};
    const std::vector<uint8_t> shades = RandomShades(random);
    // The wrap comes at different depths: on the 2nd step for the first ramp, the 3rd for the
    // second, and the 1st for the third. The last starts at level 31, inside the table, and wraps
    // on step 43 of 100.
    const struct {
        int32_t light, step, count;
    } ramps[] = {{INT32_MAX - 0x18000, 0x10000, 40},
                 {INT32_MIN + 0x8000, -0x4000, 64},
                 {INT32_MAX, 0x7FFFFFFF, 3},
                 {(31 << 16) + 5, 0x3000000, 100}};
    for (const int32_t index : {0, 5, 20}) {
        const std::vector<uint8_t> level = RandomLevel(random, index);
        for (const auto& ramp : ramps) {
            SCOPED_TRACE(testing::Message() << "size " << index << " light " << ramp.light);
            SpanInput span = RandomInput(random, level, shades);
            // Replaces the random light, while the level, the bias and the shades stay as drawn.
            span.lightLevel = ramp.light, span.lightStep = ramp.step;
            const std::vector<SpanSegment> run = {RandomRun(random, ramp.count)};
            // The same run goes through the single routine and through a list of one segment, as
            // both have to carry the light along.
            for (const bool asSegments : {false, true})
                EXPECT_EQ(
                    Draw(WideSpanTable(SpanRule::Gouraud), index, span, run, asSegments, 0),
                    Draw(PortableSpanTable(SpanRule::Gouraud), index, span, run, asSegments, 0));
        }
    }
}

// A level whose last texel ends a readable page, the next page unreadable: a read past the level
// faults.
class LevelAtPageEnd {
  public:
    explicit LevelAtPageEnd(const std::vector<uint8_t>& level)
        : page(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
          readable((level.size() + page - 1) / page * page) {
        void* mapped = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        // If the protection fails, base is still set, so the destructor releases the mapping.
        if (!base || mprotect(base + readable, page, PROT_NONE) != 0) return;
        texels = base + readable - level.size();
        std::copy(level.begin(), level.end(), texels);
    }
    ~LevelAtPageEnd() {
        if (base) munmap(base, readable + page);
    }
    LevelAtPageEnd(const LevelAtPageEnd&) = delete;
    LevelAtPageEnd& operator=(const LevelAtPageEnd&) = delete;
    uint8_t* texels = nullptr;

  private:
    // The declaration order matters: members are initialised in this order, and readable is
    // computed from page.
    size_t page, readable;
    uint8_t* base = nullptr;
};

// Runs that cross more rows in 64 pixels than a window of 1024 texels holds: steep ones that stay
// within a few columns and ones that cross many, either way, across the level's last row and
// column and across u's and v's wrap at 2^32, in levels that end where memory does.
TEST(WideSpanTest, RunsNoWindowHoldsDrawAsThePortableRoutines) {
    if (!CpuRunsWideSpans()) GTEST_SKIP() << "this CPU lacks the wide instructions";
    Random random{2468};
    const std::vector<uint8_t> shades = RandomShades(random);
    // Over 64 pixels the first step crosses 80 rows but half a column, and the third crosses 76
    // rows and 112 columns. The last moves straight up by just over a row a pixel.
    const struct {
        int32_t du, dv;
    } steps[] = {{0x200, 0x14000},    {-0x900, -0x1F000}, {0x1C000, -0x13000},
                 {-0x1F000, 0x18000}, {0x8000, 0x11000},  {0, -0x10001}};
    // Zero and one texel below 2^32 lie at the wrap; 0x7FFF8000 is half a texel below the point
    // where the sign changes.
    const uint32_t starts[] = {0, 0xFFFF0000u, 0x7FFF8000u, 0x003F3F00u};
    for (const SpanRule rule : kRules) {
        for (const int32_t index : {1, 4, 5, 10, 12, 15}) {
            const std::vector<uint8_t> level = RandomLevel(random, index);
            const LevelAtPageEnd placed(level);
            ASSERT_NE(placed.texels, nullptr);
            SpanInput span = RandomInput(random, level, shades);
            // Both tables read the guarded copy, so a read past the level by either one ends the
            // test with a fault.
            span.pixels = placed.texels;
            for (const auto& step : steps) {
                for (const uint32_t start : starts) {
                    SCOPED_TRACE(testing::Message()
                                 << "rule " << static_cast<int32_t>(rule) << " size " << index
                                 << " du " << step.du << " dv " << step.dv << " start " << start);
                    const int32_t count = random.Between(40, 200);
                    // Each start is shifted by less than four texels, u upwards and v downwards,
                    // so that runs reach the edges at varying pixels.
                    const std::vector<SpanSegment> run = {
                        {count, static_cast<int32_t>(start + random.Next() % 0x40000),
                         static_cast<int32_t>(start - random.Next() % 0x40000) - span.texelBias,
                         step.du, step.dv}};
                    EXPECT_EQ(Draw(WideSpanTable(rule), index, span, run, true, 0),
                              Draw(PortableSpanTable(rule), index, span, run, true, 0));
                }
            }
        }
    }
}

// Samples one single-run entry and one segment entry per family. The first must be the wide
// routine; the second must differ from the portable one, so a family switched over only in part is
// noticed.
TEST(WideSpanTest, FamiliesRunTheWideRoutinesWhereTheCpuHasThem) {
    if (!CpuRunsWideSpans()) GTEST_SKIP() << "this CPU lacks the wide instructions";
    const std::pair<const SpanDispatchTable*, SpanRule> families[] = {
        {&WorldTexturedSpan, SpanRule::Texel},        {&ModelTexturedSpan, SpanRule::Texel},
        {&WorldGouraudSpan, SpanRule::Gouraud},       {&ModelGouraudSpan, SpanRule::Gouraud},
        {&WorldFlatShadedSpan, SpanRule::FlatShaded}, {&ModelFlatShadedSpan, SpanRule::FlatShaded},
        {&SeeThroughSpan, SpanRule::SeeThrough}};
    for (const auto& [table, rule] : families) {
        EXPECT_EQ(table->entries[0], WideSpanTable(rule).entries[0]);
        EXPECT_NE(table->segments[5], PortableSpanTable(rule).segments[5]);
    }
}

}  // namespace
