// The span buffer: for every screen row the stretches of pixels nothing has drawn yet. Everything
// that rasterises draws only inside free spans and takes out what it drew, so that a frame drawn
// front to back writes every pixel once; the BSP walk asks it whether a rectangle is covered.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/deferred_spans.h"
#include "render/render_view.h"

// The span store never holds fewer entries than this, and holds enough for every row of the
// largest view reset so far to be cut into as many free spans as a row can have.
constexpr int32_t kMinSpanPoolSize = 16448;
constexpr int32_t kSpanRows = kMaxViewHeight;
// Deferred spans store x in 16 bits.
constexpr int32_t kMaxViewWidth = 32767;

struct FreeSpan {
    int32_t start;
    int32_t end;  // exclusive
};

// Free spans are a pixel or more long with a drawn pixel between neighbours.
constexpr int64_t MostFreeSpansInRow(int32_t width) {
    return (int64_t{width} + 1) / 2;
}

struct SpanBuffer {
    // Span i of row y, left to right, at spans[i * spanStride + y]: the rows' first spans lie
    // side by side, and so do their second ones, so that a walk down the rows of a polygon reads
    // neighbouring entries. The stride is an odd number of cache lines, so that a row's spans
    // fall into different sets of the cache.
    std::vector<FreeSpan> spans;
    int32_t spanCounts[kSpanRows];  // 0 for a row without free spans
    int32_t spanStride;
    int32_t rowCapacity;  // the spans a row has room for
    int32_t rowsWithFreeSpans;  // 0: the screen is full
    int32_t topRow;             // no row above it has a free span; both narrow as rows fill
    int32_t bottomBound;        // no row at or below it has a free span
    int32_t rowsInUse;          // rows that may hold spans: those of the last reset
    int32_t width;
    int32_t height;
    // Pixels drawn where a span could not be split for want of room in its row (only when memory
    // was too short to size the store for the view); they were filled at once (or, for lines,
    // left for what comes later) so that no pixel is written twice.
    int32_t shortfallPixels;
    int32_t linePixels;  // pixels span-buffer lines took out this frame
    int32_t initialised;
};

extern SpanBuffer TheSpanBuffer;

// 1 / n for n = 1..kReciprocalEntries - 1; the span drivers multiply by it.
constexpr int32_t kReciprocalEntries = 2048;
extern float ReciprocalTable[kReciprocalEntries];

void InitReciprocalTable();
// One-time set-up; runs on the first ResetSpanBuffer.
void InitSpanBuffer();
// Every row of the view one free span [0, width); the deferred spans emptied. The store first
// grows, when the view is larger than any before, to what the view's rows can use. False, with
// nothing changed, for a view the buffer cannot hold (height above kSpanRows, width above
// kMaxViewWidth, or not positive).
bool ResetSpanBuffer(const RenderView& view);
// 1 when no free span meets the rectangle (inclusive pixel corners) grown by one pixel on its left
// and top.
int32_t IsRectCovered(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The colour nearest black, which fills what nothing drew.
int32_t BackgroundColour();

// What the scan conversion does with the pixels of a row that are still free.
enum class SpanAction {
    kFill,   // write the colour and take them out
    kCover,  // take them out without writing
    kDefer,  // save them for FinishFrame and leave them free
    kCount,  // only count them
};

// Draws one free piece [x0, x1) of row y; it adds the pixels it writes to PixelsDrawn itself.
struct RowPieceDrawer {
    void (*draw)(void* context, int32_t y, int32_t x0, int32_t x1);
    void* context;
};

// Scan-converts a convex polygon of 16.16 points (x, y at the start of each record of stride
// int32 words) counter-clockwise on screen, and applies the action to its free pixels; returns
// the pixels written, covered or saved. PixelsDrawn grows by the written and covered ones. A fill
// with a drawer hands it the pieces instead.
int32_t ScanPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                    int32_t stride, SpanAction action, int32_t colour,
                    const RowPieceDrawer* drawer = nullptr);
// Applies the action to the free pieces of [left, right) on row y, a fill handing each piece to
// the drawer when there is one; the pixels concerned.
int32_t DrawRowPieces(const RenderView& view, int32_t y, int32_t left, int32_t right,
                      SpanAction action, const RowPieceDrawer* drawer);

// A flat polygon of ScreenPoint records through the span buffer; counts it as rendered, and as
// visible when it wrote a pixel.
void FillPolygon(const RenderView& view, const int32_t* first, const int32_t* end, int32_t colour);
// Takes the polygon's pixels out of the span buffer without drawing; the pixels newly covered.
int32_t CoverPolygon(const RenderView& view, const int32_t* first, const int32_t* end);

// A row's free spans, span i at [i].
struct RowOfSpans {
    FreeSpan* first;
    ptrdiff_t stride;
    FreeSpan& operator[](int32_t i) const { return first[i * stride]; }
};
[[gnu::always_inline]] inline RowOfSpans FreeSpansOf(int32_t y) {
    SpanBuffer& buffer = TheSpanBuffer;
    return {buffer.spans.data() + y, buffer.spanStride};
}

// TakeFreePixel's rare ends, out of line so that its common one saves no registers: pixel x taken
// from inside span i of row y, splitting it, or as the whole of a one-pixel span.
bool TakeFreePixelApart(int32_t y, int32_t i, int32_t x);

// Takes pixel x of row y out of its free span; false, leaving it free, when it is not free or a
// split finds the row without room.
inline bool TakeFreePixel(int32_t y, int32_t x) {
    SpanBuffer& buffer = TheSpanBuffer;
    if (y < 0 || y >= buffer.height) return false;
    const RowOfSpans spans = FreeSpansOf(y);
    const int32_t count = buffer.spanCounts[y];
    for (int32_t i = 0; i < count; ++i) {
        FreeSpan& span = spans[i];
        if (span.start > x) return false;
        if (span.end <= x) continue;
        if (span.start == x && span.end > x + 1) {
            ++span.start;
        } else if (span.end == x + 1 && span.start < x) {
            --span.end;
        } else {
            return TakeFreePixelApart(y, i, x);
        }
        ++buffer.linePixels;
        return true;
    }
    return false;
}

// The rare ends of a cut, out of line: the row's last span taken out (the row leaves the count
// and the band of rows with free spans), and a span of row y cut in its middle, which needs room
// in the row for its right part.
void LeaveEmptiedRow(int32_t y);
void SplitSpan(const RenderView& view, int32_t y, FreeSpan* span, int32_t left, int32_t right);

// Takes the free pieces of [left, right) on row y (within the buffer, left < right) out of the
// buffer, handing each to draw(x0, x1) first, left to right; the pixels taken. Inline, so that
// a drawer known to the caller is inlined as well. A row emptied leaves the count of rows with
// free spans where kLeaveEmptied holds; lines' pixels leave it as it is.
template <bool kLeaveEmptied = true, typename Draw>
[[gnu::always_inline]] inline int32_t CutRowPieces(const RenderView& view, int32_t y,
                                                   int32_t left, int32_t right, Draw&& draw) {
    SpanBuffer& buffer = TheSpanBuffer;
    const ptrdiff_t stride = buffer.spanStride;
    const int32_t count = buffer.spanCounts[y];
    FreeSpan* span = buffer.spans.data() + y;
    FreeSpan* const end = span + count * stride;
    while (span != end && span->end <= left)
        span += stride;
    // The spans met and wholly inside the cut go; those after them move down over them.
    FreeSpan* kept = span;
    int32_t removed = 0;
    int32_t pixels = 0;
    for (; span != end; span += stride) {
        const int32_t start = span->start;
        const int32_t spanEnd = span->end;
        if (start >= right) break;
        const int32_t a = start > left ? start : left;
        const int32_t b = spanEnd < right ? spanEnd : right;
        pixels += b - a;
        draw(a, b);
        if (spanEnd > right) {
            if (start < left) {
                SplitSpan(view, y, span, left, right);
                return pixels;
            }
            span->start = right;
            break;
        }
        if (start < left) {
            span->end = left;
            kept += stride;
        } else {
            ++removed;
        }
    }
    if (removed > 0) {
        for (; span != end; span += stride, kept += stride)
            *kept = *span;
        buffer.spanCounts[y] = count - removed;
        if (kLeaveEmptied && count == removed) LeaveEmptiedRow(y);
    }
    return pixels;
}

// A line's pixels [left, right) of row y (left < right) taken out together, each free piece
// handed to draw(x0, x1): the spans and counts TakeFreePixel leaves on each pixel in turn. False,
// with nothing changed, when the row has no room for one more span: the pixels' order then
// decides which of them a split leaves free, so that they are to be taken one by one.
template <typename Draw>
[[gnu::always_inline]] inline bool TakeFreeRun(const RenderView& view, int32_t y, int32_t left,
                                               int32_t right, Draw&& draw) {
    SpanBuffer& buffer = TheSpanBuffer;
    if (y < 0 || y >= buffer.height) return true;
    if (buffer.spanCounts[y] >= buffer.rowCapacity) return false;
    buffer.linePixels += CutRowPieces<false>(view, y, left, right, draw);
    return true;
}

// The rows and columns of the span buffer that a view's pieces may take; no rows before the
// buffer is set up. Found once for a polygon: the cut's stores could change them as far as the
// compiler knows, so that it would load them again for every row.
struct SpanLimits {
    int32_t rows;
    int32_t columns;
};
inline SpanLimits SpanLimitsFor(const RenderView& view) {
    const SpanBuffer& buffer = TheSpanBuffer;
    return {buffer.initialised ? std::min(view.height, buffer.height) : 0,
            std::min(view.width, buffer.width)};
}

// Narrows [left, right) on row y to the limits; false when no free span can meet it.
[[gnu::always_inline]] inline bool ClipRow(const SpanLimits& limits, int32_t y, int32_t& left,
                                           int32_t& right) {
    if (y < 0 || y >= limits.rows) return false;
    left = std::max(left, 0);
    right = std::min(right, limits.columns);
    return left < right && TheSpanBuffer.spanCounts[y] > 0;
}

// DrawRowPiecesWith within limits found before.
template <typename Draw>
[[gnu::always_inline]] inline int32_t DrawRowPiecesWithin(const SpanLimits& limits,
                                                          const RenderView& view, int32_t y,
                                                          int32_t left, int32_t right,
                                                          Draw&& draw) {
    if (!ClipRow(limits, y, left, right)) return 0;
    return CutRowPieces(view, y, left, right, draw);
}

// Takes span i out of row y, the later spans moving down over it; a row left without spans
// leaves the count.
[[gnu::always_inline]] inline void TakeOutSpan(int32_t y, int32_t i) {
    const RowOfSpans spans = FreeSpansOf(y);
    const int32_t count = --TheSpanBuffer.spanCounts[y];
    for (int32_t k = i; k < count; ++k)
        spans[k] = spans[k + 1];
    if (count == 0) LeaveEmptiedRow(y);
}

// Sixteen neighbouring rows of a polygon cut at once, for the common row whose cut meets one free
// span, found among the row's first kBlockSearch; the rest are cut one by one. Only where
// RowBlocksFit().
constexpr int32_t kBlockRows = 16;
constexpr int32_t kBlockSearch = 4;
struct RowBlock {
    int32_t left[kBlockRows];  // each row's [left, right), unclipped
    int32_t right[kBlockRows];
    int32_t start[kBlockRows];  // the piece of a row cut here
    int32_t end[kBlockRows];
    int32_t span[kBlockRows];  // and the span it lies in
    uint32_t cut;    // bit k: row k's piece [start, end) is cut, its span's ends already moved
    uint32_t done;   // bit k: row k needs no more than the rest of its cut
    uint32_t whole;  // bit k: the piece is the whole span, which is left to take out
    uint32_t split;  // bit k: the piece lies inside the span, which is left to split
};
// True when the CPU runs CutRowBlock and every row has room for more spans than it searches.
bool RowBlocksFit();
// Cuts the rows y .. y + kBlockRows - 1 (within the limits) of the block whose cuts meet one span
// and marks them, moving the spans' ends where the piece takes one; the others are left as they
// were.
void CutRowBlock(const SpanLimits& limits, int32_t y, RowBlock& block);

// The block's rows y + k with left < right in order: begin(k), then each free piece handed to
// draw(k, x0, x1) and taken out, as DrawRowPiecesWithin would do row by row.
template <typename Begin, typename Draw>
[[gnu::always_inline]] inline void DrawRowBlockWithin(const SpanLimits& limits,
                                                      const RenderView& view, int32_t y,
                                                      RowBlock& block, Begin&& begin,
                                                      Draw&& draw) {
    CutRowBlock(limits, y, block);
    for (int32_t k = 0; k < kBlockRows; ++k) {
        if (block.left[k] >= block.right[k]) continue;
        begin(k);
        const uint32_t bit = uint32_t{1} << k;
        if (!(block.done & bit)) {
            DrawRowPiecesWithin(limits, view, y + k, block.left[k], block.right[k],
                                [&](int32_t x0, int32_t x1) { draw(k, x0, x1); });
            continue;
        }
        if (!(block.cut & bit)) continue;
        draw(k, block.start[k], block.end[k]);
        if (block.whole & bit) {
            TakeOutSpan(y + k, block.span[k]);
        } else if (block.split & bit) {
            SplitSpan(view, y + k, &FreeSpansOf(y + k)[block.span[k]], block.start[k],
                      block.end[k]);
        }
    }
}

// The free pixels of [left, right) on row y (within the buffer), each piece saved for FinishFrame
// when Save is set; the spans stay as they are.
template <bool Save>
[[gnu::always_inline]] inline int32_t CountRowPieces(int32_t y, int32_t left, int32_t right) {
    const RowOfSpans spans = FreeSpansOf(y);
    const FreeSpan* const end = spans.first + TheSpanBuffer.spanCounts[y] * spans.stride;
    int32_t pixels = 0;
    for (const FreeSpan* at = spans.first; at != end; at += spans.stride) {
        const FreeSpan& span = *at;
        if (span.end <= left) continue;
        if (span.start >= right) break;
        const int32_t a = std::max(span.start, left);
        const int32_t b = std::min(span.end, right);
        pixels += b - a;
        if constexpr (Save) PushDeferredSpan(y, a, b);
    }
    return pixels;
}

// DrawRowPieces' saving of a see-through polygon's row within limits found before: a see-through
// polygon saves every row through it.
[[gnu::always_inline]] inline int32_t DeferRowPiecesWithin(const SpanLimits& limits, int32_t y,
                                                           int32_t left, int32_t right) {
    if (!ClipRow(limits, y, left, right)) return 0;
    return CountRowPieces<true>(y, left, right);
}

// DrawRowPieces' fill with a drawer: the free pieces of [left, right) on row y handed to
// draw(x0, x1) and taken out; the pixels concerned.
template <typename Draw>
[[gnu::always_inline]] inline int32_t DrawRowPiecesWith(const RenderView& view, int32_t y,
                                                        int32_t left, int32_t right,
                                                        Draw&& draw) {
    return DrawRowPiecesWithin(SpanLimitsFor(view), view, y, left, right, draw);
}
