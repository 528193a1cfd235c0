/*
 * Cuts each segment to the screen in 64-bit integers, then steps pixel by pixel along its longer
 * axis, so the stepping needs no bounds tests. Frame lines write or remap pixels over whatever is
 * there. Span-buffer lines must first take each pixel or row run as free, which keeps later span
 * drawing off it even when the view has no frame memory. Dashes count from the start left by the
 * cut, not from the caller's start.
 */
#include "render/screen_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "engine/palette.h"
#include "render/span_buffer.h"

namespace {

// True only when both ends lie beyond the same edge, so false does not prove that the line touches
// the screen: (-5, 3) to (3, -5) misses the corner and is rejected only after the left cut gives
// (0, -2).
bool Outside(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t width, int32_t height) {
    return (x0 < 0 && x1 < 0) || (x0 >= width && x1 >= width) || (y0 < 0 && y1 < 0) ||
           (y0 >= height && y1 >= height);
}

// Bresenham from (x0, y0); calls plot(x, y, step) for steps 0..count-1.
template <class Plot>
void WalkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t count, Plot plot) {
    const int64_t sx = x1 < x0 ? -1 : 1;
    const int64_t sy = y1 < y0 ? -1 : 1;
    const int64_t ax = std::llabs(x1 - x0);
    const int64_t ay = std::llabs(y1 - y0);
    const bool majorX = ay < ax;
    const int64_t major = majorX ? ax : ay;
    const int64_t minor = majorX ? ay : ax;
    // Starting half the major length below zero rounds the minor axis to the nearest pixel: (0, 0)
    // to (4, 2) starts at -2 and plots (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
    int64_t error = -((major + 1) / 2);
    int64_t x = x0;
    int64_t y = y0;
    for (int64_t i = 0; i < count; ++i) {
        plot(x, y, i);
        if (majorX) {
            x += sx;
        } else {
            y += sy;
        }
        error += minor;
        if (error >= 0) {
            error -= major;
            if (majorX) {
                y += sy;
            } else {
                x += sx;
            }
        }
    }
}

}  // namespace

bool ClipLineToScreen(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, int32_t width,
                      int32_t height) {
    if (width <= 0 || height <= 0 || Outside(x0, y0, x1, y1, width, height)) return false;
    if ((x0 < 0) != (x1 < 0)) {
        // Exactly one end is left of the screen, so the divisor is not zero and the crossing is
        // the same whichever end moves.
        const int64_t y = y0 - (y1 - y0) * x0 / (x1 - x0);
        if (x0 < 0) {
            x0 = 0;
            y0 = y;
        } else {
            x1 = 0;
            y1 = y;
        }
        if (Outside(x0, y0, x1, y1, width, height)) return false;
    }
    if ((x0 < width) != (x1 < width)) {
        // The cut lands on the last column: at width 320, (310, 0) to (330, 10) gives 9 * 10 / 20
        // = 4, so the end becomes (319, 4).
        const int64_t y = (width - x0 - 1) * (y1 - y0) / (x1 - x0) + y0;
        if (x0 >= width) {
            x0 = width - 1;
            y0 = y;
        } else {
            x1 = width - 1;
            y1 = y;
        }
        if (Outside(x0, y0, x1, y1, width, height)) return false;
    }
    if ((y0 < 0) != (y1 < 0)) {
        const int64_t x = x0 - (x1 - x0) * y0 / (y1 - y0);
        if (y0 < 0) {
            x0 = x;
            y0 = 0;
        } else {
            x1 = x;
            y1 = 0;
        }
        if (Outside(x0, y0, x1, y1, width, height)) return false;
    }
    if ((y0 < height) != (y1 < height)) {
        const int64_t x = (height - y0 - 1) * (x1 - x0) / (y1 - y0) + x0;
        if (y0 >= height) {
            x0 = x;
            y0 = height - 1;
        } else {
            x1 = x;
            y1 = height - 1;
        }
    }
    if (Outside(x0, y0, x1, y1, width, height)) return false;
    // Truncation in the cuts can leave an end a pixel off the screen; it is pulled back on.
    x0 = std::clamp<int64_t>(x0, 0, width - 1);
    x1 = std::clamp<int64_t>(x1, 0, width - 1);
    y0 = std::clamp<int64_t>(y0, 0, height - 1);
    y1 = std::clamp<int64_t>(y1, 0, height - 1);
    return true;
}

void DrawLine2D(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t colour, int32_t solid) {
    if (!view.firstRow) return;
    int64_t ax = x0, ay = y0, bx = x1, by = y1;
    if (!ClipLineToScreen(ax, ay, bx, by, view.width, view.height)) return;
    auto pixel = [&](int64_t x, int64_t y) -> uint8_t& {
        return view.firstRow[static_cast<ptrdiff_t>(y) * view.rowStride + x];
    };
    const int64_t major = std::max(std::llabs(bx - ax), std::llabs(by - ay));
    if (solid) {
        const auto c = static_cast<uint8_t>(colour);
        // The count stops before the end point, but at least 1 keeps a zero-length line visible as
        // one pixel.
        WalkLine(ax, ay, bx, by, std::max<int64_t>(major, 1),
                 [&](int64_t x, int64_t y, int64_t) { pixel(x, y) = c; });
        return;
    }
    // Only whole groups of eight steps have gaps. With major 21, dashed is 16: steps 0-3, 8-11 and
    // 16-21 are drawn.
    const int64_t dashed = major >= 8 ? major / 8 * 8 : 0;
    WalkLine(ax, ay, bx, by, major + 1, [&](int64_t x, int64_t y, int64_t i) {
        if (i >= dashed || (i & 7) < 4) pixel(x, y) = ContrastTable[pixel(x, y)];
    });
}

namespace {

void TakeFreeLinePixel(const RenderView& view, int64_t x, int64_t y, uint8_t colour) {
    // The take comes first in the condition, so the span buffer is updated even without frame
    // memory.
    if (TakeFreePixel(static_cast<int32_t>(y), static_cast<int32_t>(x)) && view.firstRow)
        view.firstRow[static_cast<ptrdiff_t>(y) * view.rowStride + x] = colour;
}

// The line's pixels one at a time in its order, its ends already on the screen.
void TakeEachLinePixel(const RenderView& view, int64_t x, int64_t y, int64_t bx, int64_t by,
                       uint8_t colour, int32_t pattern) {
    const int64_t dx = std::llabs(bx - x);
    const int64_t dy = std::llabs(by - y);
    const int64_t n = std::max(dx, dy);
    const int64_t sx = bx < x ? -1 : 1;
    const int64_t sy = by < y ? -1 : 1;
    // Both sums start at n and step at 2n, so the longer axis moves every time and the shorter one
    // rounds to nearest. For a single point n is 0, and the one pass plots it before stepping.
    int64_t ex = n;
    int64_t ey = n;
    for (int64_t i = 0; i <= n; ++i) {
        if (pattern == 1 || (i & 4) == 0) TakeFreeLinePixel(view, x, y, colour);
        ex += 2 * dx;
        if (ex >= 2 * n) {
            ex -= 2 * n;
            x += sx;
        }
        ey += 2 * dy;
        if (ey >= 2 * n) {
            ey -= 2 * n;
            y += sy;
        }
    }
}

}  // namespace

void DrawSpanBufferLine(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t colour, int32_t pattern) {
    int64_t ax = x0, ay = y0, bx = x1, by = y1;
    if (!ClipLineToScreen(ax, ay, bx, by, view.width, view.height)) return;
    const auto c = static_cast<uint8_t>(colour);
    const int64_t dx = std::llabs(bx - ax);
    const int64_t dy = std::llabs(by - ay);
    if (pattern != 1 || dx <= dy) {
        TakeEachLinePixel(view, ax, ay, bx, by, c, pattern);
        return;
    }
    // A shallow solid line steps x at every pixel: its pixels on one row are taken together,
    // those of a row without room for a split one by one in the line's order.
    const int64_t n = dx;
    const int64_t sx = bx < ax ? -1 : 1;
    const int64_t sy = by < ay ? -1 : 1;
    int64_t ey = n;
    int64_t x = ax;
    int64_t y = ay;
    const auto takeRun = [&](int64_t from, int64_t to) {
        const auto row = static_cast<int32_t>(y);
        const auto fill = [&](int32_t a, int32_t b) {
            if (view.firstRow)
                std::fill_n(view.firstRow + static_cast<ptrdiff_t>(row) * view.rowStride + a,
                            b - a, c);
        };
        if (TakeFreeRun(view, row, static_cast<int32_t>(std::min(from, to)),
                        static_cast<int32_t>(std::max(from, to) + 1), fill))
            return;
        // Runs in the line's direction, not left to right: when the row is short of span room, the
        // pixels tried first get what is left.
        for (int64_t px = from; px != to + sx; px += sx)
            TakeFreeLinePixel(view, px, y, c);
    };
    int64_t runStart = x;
    for (int64_t i = 0; i < n; ++i) {
        x += sx;
        ey += 2 * dy;
        if (ey >= 2 * n) {
            ey -= 2 * n;
            // x already stands on the next row's first pixel, so the run ends one step back, and
            // it must be taken before y changes because takeRun reads y. For (0, 0) to (4, 2) the
            // runs are 0-0, 1-2 and, from the call after the loop, 3-4.
            takeRun(runStart, x - sx);
            runStart = x;
            y += sy;
        }
    }
    takeRun(runStart, x);
}

void DrawSpanBufferLineByPixel(const RenderView& view, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1, int32_t colour, int32_t pattern) {
    int64_t ax = x0, ay = y0, bx = x1, by = y1;
    if (!ClipLineToScreen(ax, ay, bx, by, view.width, view.height)) return;
    TakeEachLinePixel(view, ax, ay, bx, by, static_cast<uint8_t>(colour), pattern);
}

void DrawSolidSpanBufferLine(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t colour) {
    DrawSpanBufferLine(view, x0, y0, x1, y1, colour, 1);
}
