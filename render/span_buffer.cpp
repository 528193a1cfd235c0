#include "render/span_buffer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>

#include "engine/palette.h"
#include "render/deferred_spans.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/spans/flat_span.h"
#include "render/spans/wide_lanes.h"

SpanBuffer TheSpanBuffer;
float ReciprocalTable[kReciprocalEntries];

namespace {

SpanBuffer& sb = TheSpanBuffer;

// Opens a place for a span at i in row y (which has room), moving the spans from i on one along.
void OpenSpanAt(int32_t y, int32_t i) {
    const RowOfSpans spans = FreeSpansOf(y);
    for (int32_t k = sb.spanCounts[y]; k > i; --k)
        spans[k] = spans[k - 1];
    ++sb.spanCounts[y];
}

void RemoveSpanAt(int32_t y, int32_t i) {
    const RowOfSpans spans = FreeSpansOf(y);
    const int32_t count = --sb.spanCounts[y];
    for (int32_t k = i; k < count; ++k)
        spans[k] = spans[k + 1];
}

// A row that filled up at either end of the band of rows still holding free spans leaves the
// band, and with it the rows next to it that filled earlier.
void NarrowRowBounds(int32_t y) {
    if (y == sb.topRow) {
        while (sb.topRow < sb.bottomBound && sb.spanCounts[sb.topRow] == 0)
            ++sb.topRow;
    }
    if (y == sb.bottomBound - 1) {
        while (sb.bottomBound > sb.topRow && sb.spanCounts[sb.bottomBound - 1] == 0)
            --sb.bottomBound;
    }
}

uint8_t* RowStart(const RenderView& view, int32_t y) {
    return view.firstRow ? view.firstRow + static_cast<ptrdiff_t>(y) * view.rowStride : nullptr;
}

}  // namespace

void LeaveEmptiedRow(int32_t y) {
    --sb.rowsWithFreeSpans;
    NarrowRowBounds(y);
}

void SplitSpan(const RenderView& view, int32_t y, FreeSpan* span, int32_t left, int32_t right) {
    const RowOfSpans spans = FreeSpansOf(y);
    const int32_t end = span->end;
    if (sb.spanCounts[y] < sb.rowCapacity) {
        // The spans after this one move one along, the last first.
        FreeSpan* const next = span + spans.stride;
        for (FreeSpan* to = spans.first + sb.spanCounts[y] * spans.stride; to != next;
             to -= spans.stride)
            *to = *(to - spans.stride);
        *next = {right, end};
        ++sb.spanCounts[y];
    } else {
        // Without room the right part cannot stay free; it is finished now with the
        // background, so that no drawn pixel is listed as free.
        if (uint8_t* row = RowStart(view, y))
            FillFlatSpan(row + right, end - right, BackgroundColour());
        sb.shortfallPixels += end - right;
        TheRenderStats.PixelsDrawn += end - right;
    }
    span->end = left;
}

namespace {

// Applies the action to the free pixels of [left, right) on row y; the pixels concerned.
// With a drawer the pieces are handed to it instead of being filled, and it counts what it draws.
// Inlined into its two callers, which call it for every row.
[[gnu::always_inline]] inline int32_t ApplyRow(const RenderView& view, int32_t y, int32_t left,
                                               int32_t right, SpanAction action, uint8_t colour,
                                               const RowPieceDrawer* drawer = nullptr) {
    if (action == SpanAction::kDefer) return CountRowPieces<true>(y, left, right);
    if (action == SpanAction::kCount) return CountRowPieces<false>(y, left, right);
    if (drawer) {
        return CutRowPieces(view, y, left, right, [&](int32_t a, int32_t b) {
            drawer->draw(drawer->context, y, a, b);
        });
    }
    int32_t pixels = 0;
    if (uint8_t* row = RowStart(view, y); row && action == SpanAction::kFill) {
        pixels = CutRowPieces(view, y, left, right,
                              [&](int32_t a, int32_t b) { FillFlatSpan(row + a, b - a, colour); });
    } else {
        pixels = CutRowPieces(view, y, left, right, [](int32_t, int32_t) {});
    }
    TheRenderStats.PixelsDrawn += pixels;
    return pixels;
}

// ApplyRow for DrawRowPieces' rows that are not saved.
[[gnu::noinline]] int32_t CutRow(const RenderView& view, int32_t y, int32_t left, int32_t right,
                                 SpanAction action, const RowPieceDrawer* drawer) {
    return ApplyRow(view, y, left, right, action, 0, drawer);
}

// One chain of polygon edges from the top vertex, forward (left) or backward (right).
struct EdgeChain {
    int32_t current;
    int32_t direction;
    int32_t steps;  // vertices passed, so that a malformed polygon ends
    int64_t x;
    int64_t step;
    int64_t endY;
};

// Moves the chain onto the edge that spans the row; false when the polygon ends.
bool TakeEdge(EdgeChain& chain, const int32_t* first, int32_t stride, int32_t n, int64_t row) {
    auto x = [&](int32_t i) { return static_cast<int64_t>(first[i * stride]); };
    auto y = [&](int32_t i) { return static_cast<int64_t>(first[i * stride + 1]); };
    int32_t next = (chain.current + chain.direction + n) % n;
    while (y(next) <= row) {
        if (y(next) < y(chain.current) || ++chain.steps > n) return false;
        chain.current = next;
        next = (chain.current + chain.direction + n) % n;
    }
    const int64_t dy = y(next) - y(chain.current);
    const int64_t dx = x(next) - x(chain.current);
    chain.step = dx * kFixedOne / dy;
    chain.x = x(chain.current) + (row - y(chain.current)) * dx / dy;
    chain.endY = y(next);
    return true;
}

int32_t PixelClamp(int64_t pixel, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(pixel, 0, limit));
}

}  // namespace

void InitReciprocalTable() {
    ReciprocalTable[0] = 0;
    for (int32_t n = 1; n < kReciprocalEntries; ++n)
        ReciprocalTable[n] = 1.0f / static_cast<float>(n);
}

namespace {

// Enough entries for every row of the view cut into its most free spans, so that no split ever
// lacks room. Grown only at the reset of a view larger than any before, never during a frame;
// when memory is too short for that the store keeps its size, and its rows have less room.
void SizeSpansFor(const RenderView& view, int32_t stride) {
    const int64_t needed = int64_t{stride} * MostFreeSpansInRow(view.width);
    if (needed <= static_cast<int64_t>(sb.spans.size())) return;
    try {
        sb.spans.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        // The store keeps its size; a split that finds its row full fills the rest of its span.
    }
}

}  // namespace

void InitSpanBuffer() {
    sb.spans.assign(kMinSpanPoolSize, FreeSpan{});
    std::fill(std::begin(sb.spanCounts), std::end(sb.spanCounts), 0);
    sb.spanStride = 0;
    sb.rowCapacity = 0;
    sb.rowsInUse = 0;
    if (ReciprocalTable[1] == 0) InitReciprocalTable();
    sb.initialised = 1;
}

bool ResetSpanBuffer(const RenderView& view) {
    if (view.height <= 0 || view.height > kSpanRows || view.width <= 0 ||
        view.width > kMaxViewWidth) {
        return false;
    }
    if (!sb.initialised) InitSpanBuffer();
    // The rows rounded up to whole cache lines of spans, and to an odd number of lines.
    constexpr int32_t kSpansPerLine = 64 / static_cast<int32_t>(sizeof(FreeSpan));
    int32_t stride = (view.height + kSpansPerLine - 1) / kSpansPerLine * kSpansPerLine;
    if (stride / kSpansPerLine % 2 == 0) stride += kSpansPerLine;
    SizeSpansFor(view, stride);
    sb.spanStride = stride;
    // The store holds room for more than one span in every row of the tallest view.
    sb.rowCapacity = static_cast<int32_t>(std::min<int64_t>(
        MostFreeSpansInRow(view.width), static_cast<int64_t>(sb.spans.size()) / stride));
    for (int32_t y = 0; y < view.height; ++y) {
        FreeSpansOf(y)[0] = {0, view.width};
        sb.spanCounts[y] = 1;
    }
    // Rows of an earlier, taller view hold nothing.
    for (int32_t y = view.height; y < sb.rowsInUse; ++y)
        sb.spanCounts[y] = 0;
    sb.rowsInUse = view.height;
    sb.width = view.width;
    sb.height = view.height;
    sb.rowsWithFreeSpans = view.height;
    sb.topRow = 0;
    sb.bottomBound = view.height;
    sb.shortfallPixels = 0;
    sb.linePixels = 0;
    ResetDeferredSpans();
    return true;
}

namespace {

// Whether the CPU runs the routines below that take sixteen rows at once.
bool WideRowsRun() {
    static const bool wide =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return wide;
}

// Span i of the sixteen rows from first: their starts and their ends.
struct BlockSpans {
    __m512i starts;
    __m512i ends;
};
[[gnu::target("avx512f"), gnu::always_inline]] inline BlockSpans SplitBlockSpans(__m512i low,
                                                                                 __m512i high) {
    const __m512i evens =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    return {_mm512_permutex2var_epi32(low, evens, high),
            _mm512_permutex2var_epi32(low, odds, high)};
}
[[gnu::target("avx512f"), gnu::always_inline]] inline BlockSpans LoadBlockSpans(
    const FreeSpan* first) {
    return SplitBlockSpans(_mm512_loadu_si512(first), _mm512_loadu_si512(first + kBlockRows / 2));
}

[[gnu::target("avx512f"), gnu::always_inline]] inline void StoreBlockSpans(FreeSpan* first,
                                                                           BlockSpans spans) {
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
    _mm512_storeu_si512(first, _mm512_permutex2var_epi32(spans.starts, low, spans.ends));
    _mm512_storeu_si512(first + kBlockRows / 2,
                        _mm512_permutex2var_epi32(spans.starts, high, spans.ends));
}

// IsRectCovered's walk of rows top .. bottom - 1 (within the buffer) sixteen rows at a time, each
// row's spans read only while they start before right.
[[gnu::target("avx512f")]] int32_t RowsCoveredWide(int32_t left, int32_t top, int32_t right,
                                                   int32_t bottom) {
    const __m512i lefts = _mm512_set1_epi32(left);
    const __m512i rights = _mm512_set1_epi32(right);
    for (int32_t y = top; y < bottom; y += kBlockRows) {
        const auto rows = static_cast<__mmask16>(
            bottom - y >= kBlockRows ? 0xFFFF : (uint32_t{1} << (bottom - y)) - 1);
        const __m512i counts = _mm512_maskz_loadu_epi32(rows, sb.spanCounts + y);
        __mmask16 scanning = rows & _mm512_cmpgt_epi32_mask(counts, _mm512_setzero_si512());
        const FreeSpan* at = sb.spans.data() + y;
        for (int32_t i = 1; scanning; ++i, at += sb.spanStride) {
            // Read for every row of the rectangle, so that no load waits on the compares.
            const BlockSpans spans = SplitBlockSpans(
                _mm512_maskz_loadu_epi64(static_cast<__mmask8>(rows), at),
                _mm512_maskz_loadu_epi64(static_cast<__mmask8>(rows >> 8), at + kBlockRows / 2));
            const __mmask16 before = scanning & _mm512_cmplt_epi32_mask(spans.starts, rights);
            if (before & _mm512_cmpgt_epi32_mask(spans.ends, lefts)) return 0;
            scanning = before & _mm512_cmpgt_epi32_mask(counts, _mm512_set1_epi32(i));
        }
    }
    return 1;
}

}  // namespace

int32_t IsRectCovered(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t left = std::max<int64_t>(int64_t{x0} - 1, 0);
    const int64_t top = std::max<int64_t>(int64_t{y0} - 1, 0);
    const int64_t right = std::min<int64_t>(int64_t{x1} + 1, std::min(view.width, sb.width));
    const int64_t bottom = std::min<int64_t>(int64_t{y1} + 1, std::min(view.height, sb.height));
    if (left >= right || top >= bottom || top >= sb.bottomBound || bottom <= sb.topRow) return 1;
    // The first rows one by one: most rectangles that are not covered show it there, sooner
    // than a block of rows would.
    const bool wide = WideRowsRun();
    const int64_t firstRowsEnd = wide ? std::min(bottom, top + kBlockRows) : bottom;
    for (auto y = static_cast<int32_t>(top); y < firstRowsEnd; ++y) {
        const RowOfSpans spans = FreeSpansOf(y);
        const FreeSpan* const end = spans.first + sb.spanCounts[y] * spans.stride;
        for (const FreeSpan* span = spans.first; span != end; span += spans.stride) {
            if (span->start >= right) break;
            if (span->end > left) return 0;
        }
    }
    if (firstRowsEnd == bottom) return 1;
    return RowsCoveredWide(static_cast<int32_t>(left), static_cast<int32_t>(firstRowsEnd),
                           static_cast<int32_t>(right), static_cast<int32_t>(bottom));
}

bool RowBlocksFit() {
    return WideRowsRun() && sb.rowCapacity > kBlockSearch;
}

[[gnu::target("avx512f")]] void CutRowBlock(const SpanLimits& limits, int32_t y,
                                            RowBlock& block) {
    const __m512i left = _mm512_max_epi32(_mm512_loadu_si512(block.left), _mm512_setzero_si512());
    const __m512i right =
        _mm512_min_epi32(_mm512_loadu_si512(block.right), _mm512_set1_epi32(limits.columns));
    const __m512i counts = _mm512_loadu_si512(sb.spanCounts + y);
    const __mmask16 clipped = _mm512_cmplt_epi32_mask(left, right) &
                              _mm512_cmpgt_epi32_mask(counts, _mm512_setzero_si512());
    // The rows still looking for the first span that ends after their left end, span by span.
    __mmask16 searching = clipped;
    __mmask16 done = static_cast<__mmask16>(~clipped);
    __mmask16 cut = 0, whole = 0, split = 0;
    __m512i starts = _mm512_setzero_si512(), ends = _mm512_setzero_si512();
    __m512i spanIndex = _mm512_setzero_si512();
    FreeSpan* const first = sb.spans.data() + y;
    BlockSpans spans = LoadBlockSpans(first);
    for (int32_t i = 0; i < kBlockSearch && searching; ++i) {
        const __m512i index = _mm512_set1_epi32(i);
        // Rows whose spans all end before the cut meet none.
        const __mmask16 beyond = searching & _mm512_cmple_epi32_mask(counts, index);
        const __mmask16 found =
            searching & ~beyond & _mm512_cmpgt_epi32_mask(spans.ends, left);
        searching &= static_cast<__mmask16>(~(beyond | found));
        done |= beyond;
        // The next span, read, not used, for rows without one.
        FreeSpan* const at = first + static_cast<ptrdiff_t>(i) * sb.spanStride;
        const BlockSpans next = LoadBlockSpans(at + sb.spanStride);
        const __mmask16 last = _mm512_cmpeq_epi32_mask(counts, _mm512_set1_epi32(i + 1));
        // The cut reaches no later span.
        const __mmask16 alone = found & (last | _mm512_cmpge_epi32_mask(next.starts, right));
        const __mmask16 meets = alone & _mm512_cmplt_epi32_mask(spans.starts, right);
        const __mmask16 beforeLeft = _mm512_cmplt_epi32_mask(spans.starts, left);
        const __mmask16 pastRight = _mm512_cmpgt_epi32_mask(spans.ends, right);
        const __mmask16 trimStart = meets & pastRight & ~beforeLeft;
        const __mmask16 trimEnd = meets & beforeLeft & ~pastRight;
        done |= alone;
        cut |= meets;
        split |= meets & beforeLeft & pastRight;
        whole |= meets & static_cast<__mmask16>(~(beforeLeft | pastRight));
        starts = _mm512_mask_max_epi32(starts, meets, spans.starts, left);
        ends = _mm512_mask_min_epi32(ends, meets, spans.ends, right);
        spanIndex = _mm512_mask_mov_epi32(spanIndex, meets, index);
        if (trimStart | trimEnd) {
            StoreBlockSpans(at, {_mm512_mask_mov_epi32(spans.starts, trimStart, right),
                                 _mm512_mask_mov_epi32(spans.ends, trimEnd, left)});
        }
        spans = next;
    }
    block.cut = cut;
    block.done = done;
    block.whole = whole;
    block.split = split;
    _mm512_storeu_si512(block.start, starts);
    _mm512_storeu_si512(block.end, ends);
    _mm512_storeu_si512(block.span, spanIndex);
}

int32_t BackgroundColour() {
    return MatchColour(0, 0, 0);
}

int32_t ScanPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                    int32_t stride, SpanAction action, int32_t colour,
                    const RowPieceDrawer* drawer) {
    const auto n = static_cast<int32_t>((end - first) / stride);
    if (n < 3 || !sb.initialised) return 0;
    int32_t top = 0;
    int64_t bottomY = first[1];
    for (int32_t i = 1; i < n; ++i) {
        if (first[i * stride + 1] < first[top * stride + 1]) top = i;
        bottomY = std::max<int64_t>(bottomY, first[i * stride + 1]);
    }
    const int32_t height = std::min(view.height, sb.height);
    const int32_t width = std::min(view.width, sb.width);
    const int64_t endY = std::min<int64_t>(bottomY, int64_t{height} * kFixedOne);
    int64_t row = std::max<int64_t>((int64_t{first[top * stride + 1]} + kFixedOne - 1) >> 16, 0)
                  << 16;
    EdgeChain left{top, 1, 0, 0, 0, row};
    EdgeChain right{top, -1, 0, 0, 0, row};
    int32_t pixels = 0;
    const auto pixelColour = static_cast<uint8_t>(colour);
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY && !TakeEdge(left, first, stride, n, row)) break;
        if (row >= right.endY && !TakeEdge(right, first, stride, n, row)) break;
        const int32_t xl = PixelClamp(left.x >> 16, width);
        const int32_t xr = PixelClamp((right.x + kFixedOne - 1) >> 16, width);
        const auto y = static_cast<int32_t>(row >> 16);
        if (xl < xr && sb.spanCounts[y] > 0)
            pixels += ApplyRow(view, y, xl, xr, action, pixelColour, drawer);
        left.x += left.step;
        right.x += right.step;
    }
    return pixels;
}

int32_t DrawRowPieces(const RenderView& view, int32_t y, int32_t left, int32_t right,
                      SpanAction action, const RowPieceDrawer* drawer) {
    if (!ClipRow(SpanLimitsFor(view), y, left, right)) return 0;
    // A saved row's count walks the row without the cut's registers to save.
    if (action == SpanAction::kDefer) return CountRowPieces<true>(y, left, right);
    return CutRow(view, y, left, right, action, drawer);
}

void FillPolygon(const RenderView& view, const int32_t* first, const int32_t* end, int32_t colour) {
    ++TheRenderStats.PolygonsRendered;
    if (ScanPolygon(view, first, end, 2, SpanAction::kFill, colour) > 0) {
        ++TheRenderStats.PolygonsVisible;
    }
}

int32_t CoverPolygon(const RenderView& view, const int32_t* first, const int32_t* end) {
    ++TheRenderStats.PolygonsRendered;
    const int32_t covered = ScanPolygon(view, first, end, 2, SpanAction::kCover, 0);
    if (covered > 0) ++TheRenderStats.PolygonsVisible;
    return covered;
}

bool TakeFreePixelApart(int32_t y, int32_t i, int32_t x) {
    FreeSpan& span = FreeSpansOf(y)[i];
    if (span.end - span.start == 1) {
        RemoveSpanAt(y, i);
    } else {
        if (sb.spanCounts[y] >= sb.rowCapacity) {
            ++sb.shortfallPixels;
            return false;
        }
        OpenSpanAt(y, i + 1);
        FreeSpansOf(y)[i + 1] = {x + 1, span.end};
        span.end = x;
    }
    ++sb.linePixels;
    return true;
}
