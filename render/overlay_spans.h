// Pictures laid over the frame as runs of their opaque pixels: the cockpit's frame parts and
// the muzzle flashes. Laying them is a plain copy of runs, with no colour-key test per pixel.
#pragma once

#include <cstdint>
#include <vector>

struct Texture;

struct OverlaySpan {
    int32_t x;  // column in the picture and in the frame
    int32_t y;  // row
    int32_t length;
    const uint8_t* pixels;  // the run's own copy, held by its list
};

struct SpanList {
    std::vector<OverlaySpan> spans;
    std::vector<uint8_t> pixels;  // every run's pixels, one after the other
};

// The runs of the picture's rows first..last (those the picture has) that are not the colour
// key, the palette index nearest to magenta. A streamed picture's pixels are dropped again.
void BuildSpanList(SpanList& list, int32_t first, int32_t last, Texture* picture);

// Copies every run into the frame moved by (dx, dy), each cut to the frame.
void LaySpanList(const SpanList& list, uint8_t* frame, int32_t width, int32_t height, int32_t dx,
                 int32_t dy);
