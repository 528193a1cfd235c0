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

SpanBuffer TheSpanBuffer;
float ReciprocalTable[kReciprocalEntries];

namespace {

SpanBuffer& sb = TheSpanBuffer;

// The latest entry given back, still warm in the cache, else the next one never taken.
int32_t TakeEntry() {
    const int32_t entry = sb.freeHead;
    if (entry >= 0) {
        sb.freeHead = sb.pool[entry].next;
        return entry;
    }
    if (sb.unusedFrom < static_cast<int32_t>(sb.pool.size())) return sb.unusedFrom++;
    return -1;
}

void GiveEntry(int32_t entry) {
    sb.pool[entry].next = sb.freeHead;
    sb.freeHead = entry;
}

void UnlinkSpan(int32_t y, int32_t entry) {
    FreeSpan& span = sb.pool[entry];
    if (span.previous >= 0) {
        sb.pool[span.previous].next = span.next;
    } else {
        sb.rowHeads[y] = span.next;
    }
    if (span.next >= 0) sb.pool[span.next].previous = span.previous;
    GiveEntry(entry);
}

// Links a new span [start, end) after the entry; false when the pool is empty.
bool SplitAfter(int32_t entry, int32_t start, int32_t end) {
    const int32_t added = TakeEntry();
    if (added < 0) return false;
    FreeSpan& span = sb.pool[entry];
    sb.pool[added] = {start, end, span.next, entry};
    if (span.next >= 0) sb.pool[span.next].previous = added;
    span.next = added;
    return true;
}

// A row that filled up at either end of the band of rows still holding free spans leaves the
// band, and with it the rows next to it that filled earlier.
void NarrowRowBounds(int32_t y) {
    if (y == sb.topRow) {
        while (sb.topRow < sb.bottomBound && sb.rowHeads[sb.topRow] < 0)
            ++sb.topRow;
    }
    if (y == sb.bottomBound - 1) {
        while (sb.bottomBound > sb.topRow && sb.rowHeads[sb.bottomBound - 1] < 0)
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

void SplitSpan(const RenderView& view, int32_t y, int32_t entry, int32_t left, int32_t right) {
    FreeSpan& span = sb.pool[entry];
    if (!SplitAfter(entry, right, span.end)) {
        // Without an entry the right part cannot stay free; it is finished now with the
        // background, so that no drawn pixel is listed as free.
        if (uint8_t* row = RowStart(view, y))
            FillFlatSpan(row + right, span.end - right, BackgroundColour());
        sb.shortfallPixels += span.end - right;
        TheRenderStats.PixelsDrawn += span.end - right;
    }
    span.end = left;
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
// lacks one. Grown only at the reset of a view larger than any before, never during a frame;
// when memory is too short for that the pool keeps its size.
void SizePoolFor(const RenderView& view) {
    const int64_t needed = int64_t{view.height} * MostFreeSpansInRow(view.width);
    if (needed <= static_cast<int64_t>(sb.pool.size())) return;
    try {
        sb.pool.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        // The pool keeps its size; a split that finds no entry left fills the rest of its span.
    }
}

}  // namespace

void InitSpanBuffer() {
    sb.pool.assign(kMinSpanPoolSize, FreeSpan{});
    sb.freeHead = -1;
    sb.unusedFrom = 0;
    std::fill(std::begin(sb.rowHeads), std::end(sb.rowHeads), -1);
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
    SizePoolFor(view);
    // Every entry is free again without a walk of the rows: row y takes entry y, and a frame's
    // splits take the entries after them in order, so that what a frame touches stays together
    // in the cache. Rows of an earlier, taller view hold nothing.
    for (int32_t y = 0; y < view.height; ++y) {
        sb.pool[y] = {0, view.width, -1, -1};
        sb.rowHeads[y] = y;
    }
    for (int32_t y = view.height; y < sb.rowsInUse; ++y)
        sb.rowHeads[y] = -1;
    sb.freeHead = -1;
    sb.unusedFrom = view.height;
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

int32_t IsRectCovered(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t left = std::max<int64_t>(int64_t{x0} - 1, 0);
    const int64_t top = std::max<int64_t>(int64_t{y0} - 1, 0);
    const int64_t right = std::min<int64_t>(int64_t{x1} + 1, std::min(view.width, sb.width));
    const int64_t bottom = std::min<int64_t>(int64_t{y1} + 1, std::min(view.height, sb.height));
    if (left >= right || top >= bottom || top >= sb.bottomBound || bottom <= sb.topRow) return 1;
    for (auto y = static_cast<int32_t>(top); y < bottom; ++y) {
        for (int32_t entry = sb.rowHeads[y]; entry >= 0; entry = sb.pool[entry].next) {
            const FreeSpan& span = sb.pool[entry];
            if (span.start >= right) break;
            if (span.end > left) return 0;
        }
    }
    return 1;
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
        if (xl < xr && sb.rowHeads[y] >= 0)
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

bool TakeFreePixel(int32_t y, int32_t x) {
    if (y < 0 || y >= sb.height) return false;
    for (int32_t entry = sb.rowHeads[y]; entry >= 0; entry = sb.pool[entry].next) {
        FreeSpan& span = sb.pool[entry];
        if (span.start > x) return false;
        if (span.end <= x) continue;
        if (span.end - span.start == 1) {
            UnlinkSpan(y, entry);
        } else if (span.start == x) {
            ++span.start;
        } else if (span.end == x + 1) {
            --span.end;
        } else {
            if (!SplitAfter(entry, x + 1, span.end)) {
                ++sb.shortfallPixels;
                return false;
            }
            span.end = x;
        }
        ++sb.linePixels;
        return true;
    }
    return false;
}
